/*
 * Runs one end of a WebRTC session as a process driven by JSON lines: signals read from stdin go
 * to the service, and its own signals, readiness and frame readings go out on stdout. The
 * connection is brought up step by step first, then the Qt event loop takes over. Signals are
 * parked in a queue until the service has started, so the start call has to finish before the
 * queue is drained.
 */
#include "session_role.h"

#include "counter_painter.h"
#include "services/media/screen_capture_service.h"
#include "services/media/webrtc_service.h"
#include "task_runner.h"

#include <QGuiApplication>
#include <QSocketNotifier>

#include <unistd.h>

#include <iostream>
#include <utility>
#include <vector>

using namespace corvana;
using namespace corvana::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

const QString sessionId = QStringLiteral("0123456789abcdef0123456789abcdef");

// std::endl flushes every line, so a reader on a pipe gets it at once and not when the buffer
// fills.
void emitLine(const json& line) { std::cout << line.dump() << std::endl; }

// Feeds each JSON line of stdin to `handle`; quits the application when stdin closes.
class LineReader {
public:
    template <typename Handler>
    explicit LineReader(Handler handle) : m_notifier(STDIN_FILENO, QSocketNotifier::Read) {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, [this, handle] {
            char chunk[65536];
            const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
            // Zero is end of file and a negative value an error; both count as end of input. The
            // notifier is switched off because a closed pipe stays readable and would fire again
            // and again.
            if (got <= 0) {
                m_notifier.setEnabled(false);
                QCoreApplication::exit(0);
                return;
            }
            m_buffer.append(chunk, got);
            qsizetype end = 0;
            // One read may bring several lines or part of one: complete lines are taken off the
            // front, and the rest waits for the next read.
            while ((end = m_buffer.indexOf('\n')) >= 0) {
                const QByteArray line = m_buffer.left(end);
                m_buffer.remove(0, end + 1);
                // With exceptions turned off, a malformed line gives a discarded value and is
                // skipped.
                json message = json::parse(line.constData(), nullptr, false);
                if (!message.is_discarded()) handle(message);
            }
        });
    }

private:
    QSocketNotifier m_notifier;
    QByteArray m_buffer;
};

int run(QGuiApplication& app, bool isHost, const QString& display) {
    ScreenCaptureService capture(display);
    WebRtcService service(capture, rtc::gstreamerPeerConnections(), QStringLiteral("stun:127.0.0.1:3478"));
    QObject::connect(&service, &WebRtcService::outgoingSignal, &app,
                     [](const json& message) { emitLine(json{{"signal", message}}); });
    // The other side may speak first (its offer and candidates often come while this side
    // still starts): what arrives before the service has started is handed over once it has.
    bool started = false;
    // Declared before the reader, whose handler refers to it and to `started`, so both outlive the
    // reader.
    std::vector<json> early;
    LineReader reader([&](const json& message) {
        if (!message.contains("signal")) return;
        if (started) service.handleSignal(message["signal"]);
        else early.push_back(message["signal"]);
    });
    const auto startedNow = [&] {
        started = true;
        // The queue is emptied before the loop and the flag is already set, so a signal arriving
        // meanwhile goes straight to the service and not into the vector being walked.
        for (const json& signal : std::exchange(early, {})) service.handleSignal(signal);
    };
    if (isHost) {
        const auto sources = runTask(capture.sources(), 20s);
        if (sources.empty()) throw std::runtime_error("no screen to capture");
        runTask(service.start(false, sessionId, std::nullopt, sources.front()), 15s);
        startedNow();
        if (!waitUntil([&] { return service.status() == WebRtcStatus::connected; }, 45s)) {
            throw std::runtime_error("the host did not connect");
        }
        runTask(service.setQuality(VideoQuality::high));
        emitLine(json{{"ready", "host"}});
    } else {
        runTask(service.start(true, sessionId, std::nullopt), 15s);
        startedNow();
        // Being connected is not enough: the stream's tracks are read right after this wait.
        if (!waitUntil([&] { return service.status() == WebRtcStatus::connected && service.remoteStream(); }, 45s)) {
            throw std::runtime_error("the viewer did not connect");
        }
        auto track = service.remoteStream()->tracks().front();
        QObject::connect(track.get(), &rtc::MediaTrack::frameArrived, &app, [track] {
            // Taken before the counter is read, so the cost of reading the picture stays out of
            // the time.
            const qint64 now = steadyNowNs();
            const auto value = CounterPainter::read(track->currentFrame());
            emitLine(json{{"frame", value.value_or(-1)}, {"at", now}});
        });
        emitLine(json{{"ready", "viewer"}});
    }
    const int code = app.exec();
    runTask(service.close());
    return code;
}

} // namespace

std::optional<int> runSessionRole(int argc, char** argv) {
    QString role;
    QString display;
    // The bound keeps argv[i + 1] in range: a flag given last, without a value, is ignored.
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--role") == 0) role = QString::fromLatin1(argv[i + 1]);
        if (qstrcmp(argv[i], "--display") == 0) display = QString::fromLatin1(argv[i + 1]);
    }
    if (role.isEmpty()) return std::nullopt;
    // Neither side shows a window: the viewer reads the decoded frames themselves.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt picks its platform plugin when the application is built, so the variable has to be set by
    // now.
    QGuiApplication app(argc, argv);
    try {
        return run(app, role == QLatin1String("host"), display);
    } catch (const std::exception& e) {
        emitLine(json{{"error", e.what()}});
        return 1;
    }
}
