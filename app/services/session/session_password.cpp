#include "services/session/session_password.h"

#include <QRandomGenerator>

#include <limits>

namespace corvana {

SessionPassword::SessionPassword(QObject* parent) : SessionPassword(&SessionPassword::secureRandomBelow, parent) {}

SessionPassword::SessionPassword(RandomBelow random, QObject* parent)
    : QObject(parent), m_random(std::move(random)), m_value(generate(m_random)) {}

quint32 SessionPassword::secureRandomBelow(quint32 bound) {
    // Rejection sampling: QRandomGenerator::bounded() scales, which leaves a tiny bias.
    const quint32 limit = std::numeric_limits<quint32>::max() - std::numeric_limits<quint32>::max() % bound;
    for (;;) {
        const quint32 draw = QRandomGenerator::system()->generate();
        if (draw < limit) return draw % bound;
    }
}

QString SessionPassword::generate(const RandomBelow& random) {
    QString out;
    out.reserve(length);
    for (int i = 0; i < length; ++i) out.append(alphabet.at(random(static_cast<quint32>(alphabet.size()))));
    return out;
}

void SessionPassword::regenerate() {
    m_value = generate(m_random);
    Q_EMIT changed();
}

} // namespace corvana
