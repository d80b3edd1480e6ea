#pragma once

#include <QObject>
#include <QString>

namespace corvana {

// The one memory of the remote-ID field across pages and sessions (singleton "RemoteIdDraft"):
// the digits of the last ID a connect action stored.
class RemoteIdDraft : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QString formatted READ formatted NOTIFY changed)
public:
    using QObject::QObject;

    const QString& text() const { return m_text; }
    QString formatted() const;
    // Keeps only the digits of `value`.
    Q_INVOKABLE void set(const QString& value);

Q_SIGNALS:
    void changed();

private:
    QString m_text;
};

} // namespace corvana
