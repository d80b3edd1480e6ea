#pragma once

#include <QObject>

namespace corvana {

// A counter that only grows (singleton "RemoteIdFocus"): each request asks the Home screen to
// put the caret in its remote-ID field.
class RemoteIdFocus : public QObject {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY changed)
public:
    using QObject::QObject;

    int count() const { return m_count; }
    Q_INVOKABLE void request() {
        ++m_count;
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();

private:
    int m_count = 0;
};

} // namespace corvana
