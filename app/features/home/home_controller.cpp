#include "home_controller.h"

#include "device_id_formatter.h"
#include "features/shell/session_view.h"
#include "features/shell/signaling_view.h"
#include "models/device_id.h"
#include "platform/async/detach.h"
#include "platform/clipboard.h"
#include "platform/logging/log_categories.h"
#include "remote_id_draft.h"

#include <QPointer>

namespace corvana {

namespace {
// A named coroutine (not a lambda in a co_await): see docs/coroutine-pitfalls.md.
QCoro::Task<> copyThenReport(Clipboard& clipboard, QString id, QPointer<QObject> owner, QJSValue done) {
    QString notice = HomeController::copied;
    try {
        co_await clipboard.setText(id);
    } catch (...) {
        notice = HomeController::copyFailed;
    }
    if (owner && done.isCallable()) done.call({QJSValue(notice)});
}
} // namespace

HomeController::HomeController(SignalingView& signaling, SessionView& session, RemoteIdDraft& draft,
                               Clipboard& clipboard, QObject* parent)
    : QObject(parent), m_signaling(signaling), m_session(session), m_draft(draft), m_clipboard(clipboard) {
    connect(&m_signaling, &SignalingView::changed, this, &HomeController::changed);
    connect(&m_session, &SessionView::changed, this, &HomeController::changed);
}

bool HomeController::canConnect() const { return m_signaling.online() && m_session.idle(); }

QString HomeController::connectLabel() const {
    return m_session.idle() ? QStringLiteral("Connect") : m_session.phaseLabel();
}

QString HomeController::remoteIdError(const QString& text) const {
    std::optional<QString> own;
    if (m_signaling.hasDeviceId()) own = m_signaling.deviceId();
    return DeviceId::validate(text, own).value_or(QString());
}

QString HomeController::passwordError(const QString& text) const {
    return text.isEmpty() ? enterPassword : QString();
}

QVariantMap HomeController::formatRemoteId(const QString& text, int caret) const {
    const DeviceIdFormatter::Edit edit = DeviceIdFormatter::apply(text, caret);
    return {{QStringLiteral("text"), edit.text}, {QStringLiteral("caret"), edit.caret}};
}

QVariantMap HomeController::connectToDevice(const QString& remoteText, const QString& password) {
    const QString idError = remoteIdError(remoteText);
    const QString pwError = passwordError(password);
    QVariantMap result{{QStringLiteral("remoteIdError"), idError},
                       {QStringLiteral("passwordError"), pwError},
                       {QStringLiteral("sent"), false}};
    if (!idError.isEmpty() || !pwError.isEmpty() || !canConnect()) return result;
    const QString digits = DeviceId::digits(remoteText);
    m_draft.set(digits);
    // Refusals come back as the session's message, shown by the session panel.
    m_session.requestConnection(digits, password);
    result.insert(QStringLiteral("sent"), true);
    return result;
}

void HomeController::copyDeviceId(const QString& id, const QJSValue& done) {
    detach(copyThenReport(m_clipboard, id, QPointer<QObject>(this), done), lcUi(), "Copying a device ID");
}

} // namespace corvana
