#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace corvana {

// The host's one-time session password: twelve characters from an alphabet without look-alike
// characters, drawn uniformly from the system's secure random source. Held in memory only.
class SessionPassword : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString value READ value NOTIFY changed)
public:
    static inline const QString alphabet =
        QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789");
    static constexpr int length = 12;

    // Returns a uniform integer in [0, bound); the default draws from the secure source.
    using RandomBelow = std::function<quint32(quint32 bound)>;

    explicit SessionPassword(QObject* parent = nullptr);
    SessionPassword(RandomBelow random, QObject* parent = nullptr);

    const QString& value() const { return m_value; }

    static QString generate(const RandomBelow& random);
    static quint32 secureRandomBelow(quint32 bound);

public Q_SLOTS:
    void regenerate();

Q_SIGNALS:
    void changed();

private:
    RandomBelow m_random;
    QString m_value;
};

} // namespace corvana
