#include "reported_change.h"

#include "platform/async/detach.h"
#include "platform/logging/log_categories.h"
#include "record_texts.h"

#include <exception>

namespace corvana {

namespace {

QCoro::Task<> report(QCoro::Task<> change, QPointer<QObject> screen, std::function<void(const QString&)> notify,
                     const char* what, QString success) {
    QString outcome = success;
    try {
        co_await std::move(change);
    } catch (const std::exception& e) {
        qCWarning(lcRecords).noquote() << what << "failed:" << e.what();
        outcome = RecordTexts::saveFailed;
    }
    if (screen && !outcome.isEmpty()) notify(outcome);
}

} // namespace

void runReportedChange(QCoro::Task<> change, QObject* screen, std::function<void(const QString&)> notify,
                       const char* what, QString success) {
    detach(report(std::move(change), QPointer<QObject>(screen), std::move(notify), what, std::move(success)),
           lcRecords(), what);
}

} // namespace corvana
