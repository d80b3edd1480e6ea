#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace corvana {

// A named channel to native code: string method names, arguments and results as maps of
// strings, booleans and numbers in insertion order (null when there are none). A failed call
// throws.
class MethodChannel {
public:
    virtual ~MethodChannel() = default;
    virtual QString name() const = 0;
    virtual QCoro::Task<nlohmann::ordered_json> invokeMethod(QString method, nlohmann::ordered_json arguments) = 0;
};

} // namespace corvana
