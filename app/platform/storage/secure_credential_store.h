#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

namespace corvana {

// The platform's store for secrets. The program keeps no secret in it; it only removes the
// entry that earlier versions wrote.
class SecureCredentialStore {
public:
    virtual ~SecureCredentialStore() = default;
    virtual QCoro::Task<> remove(QString key) = 0;
};

} // namespace corvana
