#include "fuzz_entries.h"
#include "fuzz_support.h"

#include "models/session_id.h"
#include "platform/async/detach.h"
#include "platform/async/serial_queue.h"
#include "platform/logging/log_categories.h"
#include "services/session/session_control.h"
#include "session_fakes.h"

#include <memory>

namespace corvana::fuzz {

namespace {

// A connected session as the data-channel protocol sees it. Ending the session only leaves
// the connected phase, as the real session does before it tears anything down.
class ConnectedSession final : public SessionControlOwner {
public:
    explicit ConnectedSession(SessionRole role) {
        m_state.phase = SessionPhase::connected;
        m_state.role = role;
        m_state.peerId = QStringLiteral("222222222");
        m_state.sessionId = QStringLiteral("0123456789abcdef0123456789abcdef");
        m_state.controlSupported = true;
    }

    const SessionState& state() const override { return m_state; }
    quint64 epoch() const override { return 1; }
    bool isDisposed() const override { return false; }
    void publish(SessionState next) override { m_state = std::move(next); }
    const std::optional<ScreenSource>& selectedSource() const override { return m_source; }
    void endWithError(const QString& message) override { m_state = m_state.withPhase(SessionPhase::idle, message, true); }
    QCoro::Task<> endNowWithError(const QString& message) override {
        endWithError(message);
        co_return;
    }

private:
    SessionState m_state;
    std::optional<ScreenSource> m_source{ScreenSource(QStringLiteral("0"), QStringLiteral("Screen 1"))};
};

} // namespace

// First byte: even for the host side, odd for the viewer. The rest is one data-channel text per
// line. On the host, control is granted first, and "TOKEN" in a line stands for the granted
// input token (a fuzzer cannot guess 128 random bits, but the input path must be reached).
void controlMessage(std::string_view data) {
    if (data.empty()) return;
    const SessionRole role = (data.front() & 1) ? SessionRole::viewer : SessionRole::host;
    data.remove_prefix(1);

    ConnectedSession session(role);
    testing::FakeTransport transport;
    auto injector = std::make_shared<testing::RecordingInjector>();
    SerialQueue nativeQueue;
    {
        SessionControl control(session, transport, injector, nativeQueue);
        control.setQualityTimeout(std::chrono::hours(1));
        control.sessionConnected();
        if (role == SessionRole::host) {
            detach(control.setAllowControl(true), lcSession(), "Granting control");
            drainEvents();
            require(control.inputToken().has_value(), "control was not granted");
        }
        const QString token = control.inputToken().value_or(QString());
        for (const QString& line : text(data).split(u'\n')) {
            QString message = line;
            if (!token.isEmpty()) message.replace(QStringLiteral("TOKEN"), token);
            control.onIncomingData(message);
            drainEvents();
            const SessionState& state = session.state();
            if (state.phase != SessionPhase::connected) break;
            require(state.controlMessage.size() <= 512, "a peer's reason is shown beyond its bound");
            if (role == SessionRole::viewer && state.controlAllowed) {
                require(control.inputToken() && SessionId::isValid(*control.inputToken()),
                        "control allowed without a valid input token");
            }
        }
        control.reset();
        drainEvents();
    }
    drainEvents();
    // Every reply the session sent is JSON an honest peer can read.
    for (const QString& sent : transport.dataSent) {
        require(!nlohmann::json::parse(sent.toStdString(), nullptr, false).is_discarded(), "a reply is not JSON");
    }
}

} // namespace corvana::fuzz
