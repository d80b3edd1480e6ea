#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

namespace corvana {

// Runs one change of the stored records the way every records screen reports it: `success`
// (when not empty) after it worked, the fixed storage notice after it failed, each through
// `notify` and only while `screen` still exists. Starts at once; nobody needs to await it.
void runReportedChange(QCoro::Task<> change, QObject* screen, std::function<void(const QString&)> notify,
                       const char* what, QString success = QString());

} // namespace corvana
