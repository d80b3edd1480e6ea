#pragma once

#include "platform/rtc/rtc_types.h"

#include <QObject>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

namespace corvana::rtc {

struct DataChannelShared; // adapter-internal

// An SCTP data channel of a peer connection. Lives on the main thread; its events arrive as
// queued signals.
//
// Round-trip time: GStreamer 1.22 reports no round-trip time on a receive-only peer, so the
// channel measures one itself. When probing is on, it sends {"type":"rtt_probe","id":…} once a
// second; the other side's channel answers at once with {"type":"rtt_reply","id":…}; the time
// between sending the probe and the reply's arrival (taken in the GStreamer callback, before
// the UI thread sees it) is the round trip over the selected candidate pair. Both types are
// consumed here and never reach the application; a peer that does not know them ignores them
// and no figure is produced.
//
// Incoming messages: only texts of at most maxTextLength UTF-16 code units arrive; longer texts
// and binary messages are dropped on the GStreamer thread as they arrive.
class DataChannel : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype maxTextLength = 4096;

    explicit DataChannel(std::shared_ptr<DataChannelShared> shared, QObject* parent = nullptr);
    ~DataChannel() override;

    QString label() const;
    DataChannelState readyState() const;
    quint64 bufferedAmount() const;

    // Sends one text message; throws std::runtime_error when the stack refuses it.
    void send(const QString& text);
    // Closes the channel; completes when it reports `closed`.
    QCoro::Task<> close();

    void setRoundTripProbing(bool enabled);
    // The last measured round trip, in seconds.
    std::optional<double> roundTripTime() const { return m_roundTrip; }

Q_SIGNALS:
    void stateChanged(corvana::rtc::DataChannelState state);
    void textMessage(const QString& text);

public:
    // Adapter-internal: events from GStreamer, already on the main thread.
    void deliverState(DataChannelState state);
    void deliverText(const QString& text, std::chrono::steady_clock::time_point arrived);
    std::shared_ptr<DataChannelShared> shared() const { return m_shared; }

private:
    void sendProbe();

    std::shared_ptr<DataChannelShared> m_shared;
    QTimer m_probeTimer;
    quint64 m_probeCounter = 0;
    std::map<QString, std::chrono::steady_clock::time_point> m_probes;
    std::optional<double> m_roundTrip;
};

} // namespace corvana::rtc
