#pragma once

#include "history_row_list_model.h"

#include <QObject>
#include <QString>

namespace corvana {

class ConnectionGate;
class RecordsEntries;

// The home screen's "Recently connected" strip: the two most recently seen distinct devices of
// the current scope, for a quick reconnect.
class RecentStripViewModel : public QObject {
    Q_OBJECT
    // "loading", "error" or "data".
    Q_PROPERTY(QString status READ status NOTIFY listChanged)
    // The error or empty card's sentence; empty while chips are shown or loading.
    Q_PROPERTY(QString message READ message NOTIFY listChanged)
    Q_PROPERTY(QObject* devices READ devices CONSTANT)
    Q_PROPERTY(bool canConnect READ canConnect NOTIFY canConnectChanged)
public:
    static constexpr int shownDevices = 2;

    RecentStripViewModel(RecordsEntries& records, ConnectionGate* gate, QObject* parent = nullptr);

    QString status() const;
    QString message() const;
    QObject* devices() { return &m_devices; }
    const HistoryRowListModel& deviceRows() const { return m_devices; }
    bool canConnect() const;

    Q_INVOKABLE void retry();

Q_SIGNALS:
    void listChanged();
    void canConnectChanged();

private:
    void rebuild();

    RecordsEntries& m_records;
    ConnectionGate* m_gate;
    HistoryRowListModel m_devices;
};

} // namespace corvana
