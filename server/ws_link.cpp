/*
 * Carries one client connection over plain TCP or TLS, from the HTTP upgrade to the close
 * handshake, and reports what arrives to events(). A link starts in Handshaking, becomes Open once
 * the upgrade is accepted, goes to Closing when a close frame or refusal is queued, and ends in
 * Closed through finish(). Incoming bytes go from the transport to received(), then to
 * handshakeRead() or process(). Outgoing frames pass through enqueue(), flush() and the
 * transport's writeQueued(), with written() starting the next batch. Completion handlers share
 * ownership of the link and can run after finish(), hence the checks for Closed.
 */
#include "ws_link.h"

#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <QCryptographicHash>

namespace corvana::signal {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;

namespace {

// How long a new connection may take to complete the upgrade, and a closing one to finish.
constexpr std::chrono::milliseconds kHandshakeMs(10000);
constexpr std::chrono::milliseconds kCloseGraceMs(5000);
// Applies twice: received() gives up once more than this has come without a blank line, and the
// parser refuses a longer header that arrived complete.
constexpr std::size_t kMaxRequestBytes = 8192;
// Frames handed to the system in one write.
constexpr std::size_t kMaxGather = 64;

// The key is hashed as sent, without base64 decoding, together with the fixed string of RFC 6455;
// the 20-byte digest becomes 28 characters.
std::string acceptKey(std::string_view key) {
    QByteArray input(key.data(), qsizetype(key.size()));
    input += "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    return QCryptographicHash::hash(input, QCryptographicHash::Sha1).toBase64().toStdString();
}

// Plain TCP: waits until the socket is readable, then reads everything there is into the shared
// buffer, so a connection keeps no read buffer between messages.
class PlainLink final : public WsLink {
public:
    PlainLink(tcp::socket socket, std::shared_ptr<WsLinkShared> shared)
        : WsLink(socket.get_executor(), std::move(shared)), m_socket(std::move(socket)) {}

    // Kept apart from the constructor because shared_from_this() works only once a shared_ptr owns
    // the link. Non-blocking mode lets readBatch() read until would_block instead of stalling the
    // thread.
    void start() override {
        boost::system::error_code ec;
        m_peer = m_socket.remote_endpoint(ec).address();
        m_socket.set_option(tcp::no_delay(true), ec);
        m_socket.non_blocking(true, ec);
        armDeadline(kHandshakeMs);
        readSome();
    }

protected:
    void readSome() override {
        m_socket.async_wait(tcp::socket::wait_read, [self = shared_from_this(), this](boost::system::error_code ec) {
            if (ec || m_state == State::Closed) return;
            readBatch();
        });
    }

private:
    // A bounded share per wake-up: a client sending without pause must neither starve the others
    // nor escape the backlog check that follows each batch.
    void readBatch() {
        boost::system::error_code ec;
        std::vector<char>& buffer = m_shared->readBuffer;
        bool drained = false;
        for (int reads = 0; reads < kReadsPerWake && !drained; ++reads) {
            const std::size_t got = m_socket.read_some(asio::buffer(buffer), ec);
            if (ec == asio::error::would_block || ec == asio::error::try_again) {
                drained = true;
                break;
            }
            if (ec || got == 0) return readFailed();
            received(buffer.data(), got);
            if (m_state == State::Closed) return;
            // A short read means the socket was emptied; a full buffer leaves that open, so
            // another read follows, up to kReadsPerWake.
            drained = got < buffer.size();
        }
        if (m_state != State::Handshaking && m_state != State::Closed && events() && owner) events()->readDone(*this);
        if (m_state == State::Closed) return;
        // Asio's epoll registration is edge-triggered: bytes left in the socket raise no new
        // readiness, and a client whose window they fill sends nothing that would. So a batch
        // that stopped with bytes left reads on after the others had their turn, not on a wait.
        if (drained) readSome();
        else asio::post(m_socket.get_executor(), [self = shared_from_this(), this] {
            if (m_state != State::Closed) readBatch();
        });
    }

protected:
    void writeQueued(const std::vector<asio::const_buffer>& buffers) override {
        asio::async_write(m_socket, buffers,
                          [self = shared_from_this(), this](boost::system::error_code ec, std::size_t bytes) {
                              written(!ec, bytes);
                          });
    }

    // Half-closes: the client sees the end of the stream while its own close frame can still be
    // read.
    void shutdownSending() override {
        boost::system::error_code ec;
        m_socket.shutdown(tcp::socket::shutdown_send, ec);
    }

    void closeTransport() override {
        boost::system::error_code ec;
        m_socket.close(ec);
    }

private:
    static constexpr int kReadsPerWake = 4;
    tcp::socket m_socket;
};

// TLS: reads through OpenSSL into a buffer of its own.
class TlsLink final : public WsLink {
public:
    // `shared` is copied into the base, not moved, because the next initializer still reads
    // shared->tls.
    TlsLink(tcp::socket socket, std::shared_ptr<WsLinkShared> shared)
        : WsLink(socket.get_executor(), shared), m_stream(std::move(socket), *shared->tls) {}

    void start() override {
        boost::system::error_code ec;
        m_peer = m_stream.next_layer().remote_endpoint(ec).address();
        m_stream.next_layer().set_option(tcp::no_delay(true), ec);
        armDeadline(kHandshakeMs);
        m_stream.async_handshake(asio::ssl::stream_base::server,
                                 [self = shared_from_this(), this](boost::system::error_code ec) {
                                     if (m_state == State::Closed) return;
                                     if (ec) return finish();
                                     readSome();
                                 });
    }

protected:
    // Reads directly instead of waiting for readability first: the stream may already hold bytes
    // taken from the socket, for which no wait would fire. The buffer is allocated at the first
    // read, so after the TLS handshake, and kept for the link's life.
    void readSome() override {
        if (!m_buffer) m_buffer = std::make_unique<char[]>(kBufferBytes);
        m_stream.async_read_some(asio::buffer(m_buffer.get(), kBufferBytes),
                                 [self = shared_from_this(), this](boost::system::error_code ec, std::size_t got) {
                                     if (m_state == State::Closed) return;
                                     if (ec || got == 0) return readFailed();
                                     received(m_buffer.get(), got);
                                     if (m_state == State::Closed) return;
                                     if (m_state != State::Handshaking && events() && owner) events()->readDone(*this);
                                     if (m_state != State::Closed) readSome();
                                 });
    }

    void writeQueued(const std::vector<asio::const_buffer>& buffers) override {
        asio::async_write(m_stream, buffers,
                          [self = shared_from_this(), this](boost::system::error_code ec, std::size_t bytes) {
                              written(!ec, bytes);
                          });
    }

    // A TLS close_notify would need a write of its own; the peer's close frame or EOF ends it.
    void shutdownSending() override {}

    void closeTransport() override {
        boost::system::error_code ec;
        m_stream.next_layer().close(ec);
    }

private:
    static constexpr std::size_t kBufferBytes = 16 * 1024;
    asio::ssl::stream<tcp::socket> m_stream;
    std::unique_ptr<char[]> m_buffer;
};

} // namespace

std::shared_ptr<WsLink> WsLink::create(tcp::socket socket, std::shared_ptr<WsLinkShared> shared) {
    if (shared->tls) return std::make_shared<TlsLink>(std::move(socket), std::move(shared));
    return std::make_shared<PlainLink>(std::move(socket), std::move(shared));
}

// The reader is built from m_shared because the parameter has been moved from by then; m_shared
// must therefore be declared ahead of m_reader.
WsLink::WsLink(asio::any_io_executor executor, std::shared_ptr<WsLinkShared> shared)
    : m_shared(std::move(shared)), m_reader(m_shared->maxMessageBytes), m_deadline(std::move(executor)) {}

// One timer serves the handshake and the closing grace, so arming it again replaces the earlier
// wait, which then completes with an error and does nothing. The pending wait also keeps the link
// alive.
void WsLink::armDeadline(std::chrono::milliseconds delay) {
    m_deadline.expires_after(delay);
    m_deadline.async_wait([self = shared_from_this(), this](boost::system::error_code ec) {
        if (!ec) finish();
    });
}

// Can be repeated without effect, as the state is set before anything else happens. linkClosed()
// is reported only from Open: a link already in Closing was reported by process() or
// failProtocol(), was closed through close(), which makes no such call for a queued close frame,
// or never opened.
void WsLink::finish() {
    if (m_state == State::Closed) return;
    const bool wasOpen = m_state == State::Open;
    m_state = State::Closed;
    m_deadline.cancel();
    closeTransport();
    m_queue.clear();
    m_queuedBytes = 0;
    std::string().swap(m_partial);
    if (wasOpen && events()) events()->linkClosed(*this);
}

void WsLink::received(const char* data, std::size_t size) {
    if (m_state == State::Closed) return;
    if (m_state == State::Handshaking) {
        const std::size_t seen = m_partial.size();
        m_partial.append(data, size);
        // The blank line may straddle two reads, so the search backs up three bytes: with 100
        // bytes seen, it starts at 97.
        const std::size_t end = m_partial.find("\r\n\r\n", seen >= 3 ? seen - 3 : 0);
        if (end == std::string::npos) {
            if (m_partial.size() > kMaxRequestBytes) finish();
            return;
        }
        std::string buffered = std::move(m_partial);
        m_partial.clear();
        handshakeRead(std::string_view(buffered).substr(0, end + 4), std::string_view(buffered).substr(end + 4));
        return;
    }
    std::string_view input(data, size);
    // Leftover bytes go first so that the frame is contiguous; without any, the caller's buffer is
    // parsed in place.
    if (!m_partial.empty()) {
        m_partial.append(data, size);
        input = m_partial;
    }
    std::size_t used = 0;
    process(input, used);
    // finish() has emptied m_partial, which `input` may point into, so neither may be used now.
    if (m_state == State::Closed) return;
    if (!m_partial.empty()) {
        m_partial.erase(0, used);
        if (m_partial.empty() && m_partial.capacity() > 4096) std::string().swap(m_partial);
    } else if (used < input.size()) {
        m_partial.assign(input.substr(used));
    }
    if (m_partial.empty()) m_reader.releaseMemory();
}

void WsLink::process(std::string_view input, std::size_t& used) {
    using Kind = ws::FrameEvent::Kind;
    while (m_state == State::Open || m_state == State::Closing) {
        std::size_t took = 0;
        const ws::FrameEvent event = m_reader.next(input.substr(used), took);
        used += took;
        if (event.kind == Kind::NeedMore) return;
        if (m_state == State::Closing) {
            // Only the answer to our close frame still matters.
            if (event.kind == Kind::Close || event.kind == Kind::Failed) return finish();
            continue;
        }
        switch (event.kind) {
        case Kind::NeedMore:
        case Kind::Consumed:
            break;
        case Kind::Text:
            if (events() && owner) events()->textReceived(*this, event.payload);
            break;
        case Kind::Binary:
            if (events() && owner) events()->binaryReceived(*this);
            break;
        case Kind::Ping:
            enqueue(ws::encodeFrame(ws::Opcode::Pong, event.payload));
            break;
        case Kind::Pong:
            if (events() && owner) events()->pongReceived(*this, event.payload);
            break;
        case Kind::Close: {
            // Answer with the client's own code, then hang up once the answer is out.
            m_state = State::Closing;
            m_closeAfterWrite = true;
            enqueue(ws::encodeFrame(ws::Opcode::Close, event.code ? ws::closePayload(event.code) : std::string()));
            m_closeSent = true;
            armDeadline(kCloseGraceMs);
            if (events()) events()->linkClosed(*this);
            return;
        }
        case Kind::Failed:
            return failProtocol(event.code);
        }
    }
}

// A graceful close() only queues the frame and reports nothing, so linkClosed() is called here.
void WsLink::failProtocol(std::uint16_t code) {
    close(code, true);
    if (events()) events()->linkClosed(*this);
}

void WsLink::handshakeRead(std::string_view request, std::string_view rest) {
    http::request_parser<http::empty_body> parser;
    parser.header_limit(kMaxRequestBytes);
    parser.eager(true);
    boost::system::error_code ec;
    parser.put(asio::buffer(request.data(), request.size()), ec);
    const auto refuse = [&](std::string_view status) {
        // The only reply a failed upgrade gets; the connection ends once it is out.
        m_state = State::Closing;
        m_closeAfterWrite = true;
        m_closeSent = true;
        enqueue(std::string("HTTP/1.1 ") + std::string(status) +
                "\r\nConnection: close\r\nContent-Length: 0\r\nSec-WebSocket-Version: 13\r\n\r\n");
        armDeadline(kCloseGraceMs);
    };
    if (ec || !parser.is_header_done()) return refuse("400 Bad Request");
    const auto& message = parser.get();
    const auto key = message[http::field::sec_websocket_key];
    if (message.method() != http::verb::get || !boost::beast::websocket::is_upgrade(message) || key.empty()) {
        return refuse("400 Bad Request");
    }
    if (message[http::field::sec_websocket_version] != "13") return refuse("426 Upgrade Required");

    // Open must be set before linkOpened(), because sendText() drops everything otherwise, and the
    // 101 reply is queued first so that nothing sent by the callback can precede it.
    m_state = State::Open;
    m_deadline.cancel();
    enqueue("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
            acceptKey(std::string_view(key.data(), key.size())) + "\r\n\r\n");
    if (events()) events()->linkOpened(*this);
    // A client may send its first frames along with the request; they are handled after
    // linkOpened(), once the link is Open.
    if (!rest.empty() && m_state != State::Closed) {
        const std::string copy(rest);
        received(copy.data(), copy.size());
    }
}

void WsLink::readFailed() {
    finish();
}

void WsLink::sendText(std::string_view utf8) {
    if (m_state != State::Open) return;
    enqueue(ws::encodeFrame(ws::Opcode::Text, utf8));
}

void WsLink::sendPing(std::string_view payload) {
    if (m_state != State::Open) return;
    enqueue(ws::encodeFrame(ws::Opcode::Ping, payload));
}

// A graceful close puts the close frame behind everything queued; otherwise pending frames are
// discarded. When a write is in flight its buffers point into m_queue, so the queue can't be
// cleared while the socket is open, and finish() cuts the connection at once. m_closeSent turns
// later calls into no-ops, so a second close frame is never queued here.
void WsLink::close(std::uint16_t code, bool graceful) {
    if (m_state == State::Closed || m_closeSent) return;
    if (!graceful) {
        if (!m_writing.empty()) return finish(); // the system still holds an earlier write: cut it short
        m_queue.clear();
        m_queuedBytes = 0;
    }
    m_state = State::Closing;
    m_closeAfterWrite = true;
    m_closeSent = true;
    enqueue(ws::encodeFrame(ws::Opcode::Close, ws::closePayload(code)));
    armDeadline(kCloseGraceMs);
}

void WsLink::abort() { finish(); }

// A non-empty m_writing means a write is in flight, and a second one must not start before it
// completes, or their bytes could interleave. The frame then waits for written().
void WsLink::enqueue(std::string frame) {
    if (m_state == State::Closed) return;
    m_queuedBytes += qint64(frame.size());
    m_queue.push_back(std::move(frame));
    if (m_writing.empty()) flush();
}

// The buffers point into the strings at the front of m_queue, so those must stay until written()
// runs. With 100 frames waiting, one call hands over 64 and the next 36.
void WsLink::flush() {
    m_writing.clear();
    for (std::size_t i = 0; i < m_queue.size() && i < kMaxGather; ++i) {
        m_writing.emplace_back(m_queue[i].data(), m_queue[i].size());
    }
    if (!m_writing.empty()) writeQueued(m_writing);
}

void WsLink::written(bool ok, std::size_t) {
    if (m_state == State::Closed) return;
    if (!ok) return finish();
    // The write succeeded as a whole, so exactly the m_writing.size() frames at the front are
    // done; any queued meanwhile sit behind them. m_queuedBytes thus falls per batch, not with
    // each partial write.
    for (std::size_t i = 0; i < m_writing.size(); ++i) {
        m_queuedBytes -= qint64(m_queue.front().size());
        m_queue.pop_front();
    }
    m_writing.clear();
    if (!m_queue.empty()) return flush();
    if (m_closeAfterWrite) {
        // Our close frame is out: the client answers it and hangs up (read on until then).
        shutdownSending();
    }
}

} // namespace corvana::signal
