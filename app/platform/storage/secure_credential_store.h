#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>

namespace corvana {

// The platform's store for secrets. The program keeps one kind of secret in it, the device key
// per signaling server, and removes the entry that earlier versions wrote.
class SecureCredentialStore {
public:
    virtual ~SecureCredentialStore() = default;
    virtual QCoro::Task<> remove(QString key) = 0;

    // The stored value, or none when the key is absent. Stores that keep nothing fail.
    virtual QCoro::Task<std::optional<QString>> read(QString /*key*/) {
        throw std::runtime_error("this credential store cannot read secrets");
        co_return std::nullopt;
    }

    // Stores `value` under `key`, replacing any earlier value.
    virtual QCoro::Task<> write(QString /*key*/, QString /*value*/) {
        throw std::runtime_error("this credential store cannot write secrets");
        co_return;
    }
};

} // namespace corvana
