#include "platform/rtc/data_channel_shared.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace corvana::rtc {

using namespace detail;

namespace {
constexpr auto probeInterval = std::chrono::seconds(1);
// Probes older than this are forgotten: their replies no longer describe the current route.
constexpr auto probeExpiry = std::chrono::seconds(10);
constexpr const char* probeType = "rtt_probe";
constexpr const char* replyType = "rtt_reply";

DataChannelState stateFrom(GstWebRTCDataChannelState state) {
    switch (state) {
    case GST_WEBRTC_DATA_CHANNEL_STATE_OPEN: return DataChannelState::open;
    case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSING: return DataChannelState::closing;
    case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED: return DataChannelState::closed;
    default: return DataChannelState::connecting;
    }
}

using Weak = WeakRef<DataChannelShared>;

void post(gpointer data, std::function<void(DataChannel&)> event) {
    postIfAlive(Weak::of(data), [event = std::move(event)](DataChannelShared& shared) mutable {
        shared.dispatch(std::move(event));
    });
}

void onOpen(GstWebRTCDataChannel*, gpointer data) {
    post(data, [](DataChannel& c) { c.deliverState(DataChannelState::open); });
}
void onClose(GstWebRTCDataChannel*, gpointer data) {
    post(data, [](DataChannel& c) { c.deliverState(DataChannelState::closed); });
}
void onError(GstWebRTCDataChannel*, GError*, gpointer data) {
    post(data, [](DataChannel& c) { c.deliverState(DataChannelState::closed); });
}
// Whether UTF-8 `text` is longer than `limit` UTF-16 code units (QString's length), reading
// no further than needed: a code point of four bytes counts twice, continuation bytes not at
// all.
bool longerThan(const gchar* text, qsizetype limit) {
    qsizetype units = 0;
    for (auto p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if ((*p & 0xC0) == 0x80) continue;
        units += *p >= 0xF0 ? 2 : 1;
        if (units > limit) return true;
    }
    return false;
}

void onString(GstWebRTCDataChannel*, const gchar* text, gpointer data) {
    // Oversized texts are dropped here, before anything is copied or queued for the UI thread.
    if (!text || longerThan(text, DataChannel::maxTextLength)) return;
    const auto arrived = std::chrono::steady_clock::now();
    QString copy = fromUtf8(text);
    post(data, [copy = std::move(copy), arrived](DataChannel& c) { c.deliverText(copy, arrived); });
}
} // namespace

// The closures below live in friend scope of DataChannel.
void DataChannelShared::dispatch(std::function<void(DataChannel&)> event) {
    if (wrapper) {
        event(*wrapper);
    } else {
        pending.push_back(std::move(event));
    }
}

std::shared_ptr<DataChannelShared> DataChannelShared::wrap(GstWebRTCDataChannel* channel) {
    auto shared = std::make_shared<DataChannelShared>();
    shared->channel = GST_WEBRTC_DATA_CHANNEL(gst_object_ref(channel));
    auto connect = [&](const char* signal, GCallback callback) {
        shared->handlers.push_back(g_signal_connect_data(channel, signal, callback, Weak::make(shared), Weak::destroy,
                                                         GConnectFlags(0)));
    };
    connect("on-open", G_CALLBACK(onOpen));
    connect("on-close", G_CALLBACK(onClose));
    connect("on-error", G_CALLBACK(onError));
    connect("on-message-string", G_CALLBACK(onString));
    // Binary messages are not listened to at all: they are never copied or queued.
    return shared;
}

DataChannelShared::~DataChannelShared() {
    disconnectSignals();
    if (channel) gst_object_unref(channel);
}

void DataChannelShared::disconnectSignals() {
    for (gulong id : handlers) {
        if (g_signal_handler_is_connected(channel, id)) g_signal_handler_disconnect(channel, id);
    }
    handlers.clear();
}

void DataChannelShared::attach(DataChannel* w) {
    wrapper = w;
    auto events = std::move(pending);
    pending.clear();
    for (auto& event : events) {
        if (!wrapper) break;
        event(*wrapper);
    }
}

DataChannel::DataChannel(std::shared_ptr<DataChannelShared> shared, QObject* parent)
    : QObject(parent), m_shared(std::move(shared)) {
    m_probeTimer.setInterval(probeInterval);
    connect(&m_probeTimer, &QTimer::timeout, this, &DataChannel::sendProbe);
    // Events that arrived before this wrapper existed are replayed once the caller had a
    // chance to connect: queue the attachment.
    QMetaObject::invokeMethod(
        this, [this] { m_shared->attach(this); }, Qt::QueuedConnection);
}

DataChannel::~DataChannel() { m_shared->disconnectSignals(); }

QString DataChannel::label() const {
    gchar* raw = nullptr;
    g_object_get(m_shared->channel, "label", &raw, nullptr);
    CharPtr label(raw);
    return fromUtf8(label.get());
}

DataChannelState DataChannel::readyState() const {
    if (m_shared->closed) return DataChannelState::closed;
    GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CONNECTING;
    g_object_get(m_shared->channel, "ready-state", &state, nullptr);
    return stateFrom(state);
}

quint64 DataChannel::bufferedAmount() const {
    guint64 amount = 0;
    g_object_get(m_shared->channel, "buffered-amount", &amount, nullptr);
    return amount;
}

void DataChannel::send(const QString& text) {
    GError* raw = nullptr;
    const QByteArray utf8 = text.toUtf8();
    const gboolean ok = gst_webrtc_data_channel_send_string_full(m_shared->channel, utf8.constData(), &raw);
    ErrorPtr error(raw);
    if (!ok) throw std::runtime_error(error ? error->message : "the data channel refused the message");
}

QCoro::Task<> DataChannel::close() {
    auto shared = m_shared;
    if (shared->closed) co_return;
    Completion<void> closed;
    shared->closeWaiters.push_back(closed);
    gst_webrtc_data_channel_close(shared->channel);
    co_await closed;
}

void DataChannel::setRoundTripProbing(bool enabled) {
    if (enabled && readyState() == DataChannelState::open) {
        if (!m_probeTimer.isActive()) {
            m_probeTimer.start();
            sendProbe();
        }
    } else if (!enabled) {
        m_probeTimer.stop();
        m_probes.clear();
    }
}

void DataChannel::sendProbe() {
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(m_probes, [now](const auto& entry) { return now - entry.second > probeExpiry; });
    const QString id = QString::number(++m_probeCounter);
    const nlohmann::json probe{{"type", probeType}, {"id", id.toStdString()}};
    m_probes[id] = std::chrono::steady_clock::now();
    try {
        send(QString::fromStdString(probe.dump()));
    } catch (const std::exception&) {
        m_probes.erase(id);
    }
}

void DataChannel::deliverState(DataChannelState state) {
    if (state == DataChannelState::closed) {
        if (m_shared->closed) return;
        m_shared->closed = true;
        m_probeTimer.stop();
        auto waiters = std::move(m_shared->closeWaiters);
        m_shared->closeWaiters.clear();
        for (auto& waiter : waiters) waiter.resolve();
    }
    if (state == DataChannelState::open && m_probes.empty() && m_probeTimer.isActive()) sendProbe();
    Q_EMIT stateChanged(state);
}

void DataChannel::deliverText(const QString& text, std::chrono::steady_clock::time_point arrived) {
    // Cheap test first: only our own probe messages are parsed here.
    if (text.contains(QLatin1String("\"rtt_"))) {
        const auto parsed = nlohmann::json::parse(text.toStdString(), nullptr, false);
        if (parsed.is_object() && parsed.contains("type") && parsed["type"].is_string() && parsed.contains("id") &&
            parsed["id"].is_string()) {
            const auto type = parsed["type"].get<std::string>();
            const QString id = QString::fromStdString(parsed["id"].get<std::string>());
            if (type == probeType) {
                if (id.size() <= 64) {
                    const nlohmann::json reply{{"type", replyType}, {"id", id.toStdString()}};
                    try {
                        send(QString::fromStdString(reply.dump()));
                    } catch (const std::exception&) {
                    }
                }
                return;
            }
            if (type == replyType) {
                const auto it = m_probes.find(id);
                if (it != m_probes.end()) {
                    m_roundTrip = std::chrono::duration<double>(arrived - it->second).count();
                    m_probes.erase(it);
                }
                return;
            }
        }
    }
    Q_EMIT textMessage(text);
}

} // namespace corvana::rtc
