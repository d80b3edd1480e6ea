#pragma once

#include <QJSValue>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace corvana {

class Clipboard;
class RemoteIdDraft;
class SessionView;
class SignalingView;

// The Home screen's rules and actions (singleton "Home"): connect-form validation and the
// connect algorithm, the ID formatter, and copying an ID.
class HomeController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canConnect READ canConnect NOTIFY changed)
    Q_PROPERTY(QString connectLabel READ connectLabel NOTIFY changed)
    Q_PROPERTY(int passwordMaxLength READ passwordMaxLengthValue CONSTANT)
public:
    static inline const QString enterPassword = QStringLiteral("Enter the session password.");
    static inline const QString copied = QStringLiteral("Device ID copied.");
    static inline const QString copyFailed = QStringLiteral("The ID could not be copied. Please try again.");
    static constexpr int passwordMaxLength = 128;

    HomeController(SignalingView& signaling, SessionView& session, RemoteIdDraft& draft, Clipboard& clipboard,
                   QObject* parent = nullptr);

    int passwordMaxLengthValue() const { return passwordMaxLength; }
    // Online and idle.
    bool canConnect() const;
    // "Connect" at rest, else the label of the session's phase.
    QString connectLabel() const;

    // The message under the remote-ID field, or empty when the text is a valid ID of another device.
    Q_INVOKABLE QString remoteIdError(const QString& text) const;
    // The message under a password field, or empty.
    Q_INVOKABLE QString passwordError(const QString& text) const;
    // {text, caret} after one edit of the remote-ID field.
    Q_INVOKABLE QVariantMap formatRemoteId(const QString& text, int caret) const;
    // The connect algorithm. Returns {remoteIdError, passwordError, sent}: the two messages
    // (empty when valid) and whether a request was handed to the session. The caller clears
    // the password field when `sent` is true.
    Q_INVOKABLE QVariantMap connectToDevice(const QString& remoteText, const QString& password);
    // Puts `id` on the clipboard, then calls `done` with the notice to show.
    Q_INVOKABLE void copyDeviceId(const QString& id, const QJSValue& done);

Q_SIGNALS:
    void changed();

private:
    SignalingView& m_signaling;
    SessionView& m_session;
    RemoteIdDraft& m_draft;
    Clipboard& m_clipboard;
};

} // namespace corvana
