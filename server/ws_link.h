#pragma once

#include "ws_frame.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <QtGlobal>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::signal {

class WsLink;

// What a link reports to whoever serves it. Called on the io_context's thread, never from inside
// a call the server made on a link.
class WsLinkEvents {
public:
    virtual void linkOpened(WsLink& link) = 0;
    virtual void textReceived(WsLink& link, std::string_view utf8) = 0;
    virtual void binaryReceived(WsLink& link) = 0;
    virtual void pongReceived(WsLink& link, std::string_view payload) = 0;
    // After each batch read from the connection (pongs to the client's pings may have been queued).
    virtual void readDone(WsLink& link) = 0;
    // The client closed, broke the protocol or the connection failed: the link is closing.
    virtual void linkClosed(WsLink& link) = 0;

protected:
    ~WsLinkEvents() = default;
};

// What every link of one server shares: where to report, the TLS context (none for plain ws),
// and one read buffer, so an idle connection holds no buffer of its own.
struct WsLinkShared {
    WsLinkEvents* events = nullptr; // cleared when the server goes away
    boost::asio::ssl::context* tls = nullptr;
    std::size_t maxMessageBytes = 0;
    std::vector<char> readBuffer = std::vector<char>(64 * 1024);
};

// One WebSocket connection on Asio: the HTTP upgrade, the frames, an unbounded queue of frames
// to write (the server caps it through backlogBytes()), the close handshake. The server's own
// WebSocket code rather than a library's, so pongs and every other write the connection causes
// are counted in one place, and reading never waits for writing.
class WsLink : public std::enable_shared_from_this<WsLink> {
public:
    // Takes an accepted socket; call start() to run the handshake.
    static std::shared_ptr<WsLink> create(boost::asio::ip::tcp::socket socket, std::shared_ptr<WsLinkShared> shared);
    virtual ~WsLink() = default;

    virtual void start() = 0;

    void sendText(std::string_view utf8);
    void sendPing(std::string_view payload);
    // Sends a close frame with `code` and ends the connection. `graceful`: after every frame
    // already queued; otherwise what is queued is dropped and a write under way cut short.
    void close(std::uint16_t code, bool graceful);
    // Ends the connection at once, without a close frame.
    void abort();

    // Bytes queued to the client and not yet taken by the system.
    qint64 backlogBytes() const { return m_queuedBytes; }
    bool isOpen() const { return m_state == State::Open; }
    const boost::asio::ip::address& peerAddress() const { return m_peer; }

    // The server's record of this connection; null while it has none.
    void* owner = nullptr;

protected:
    enum class State { Handshaking, Open, Closing, Closed };

    WsLink(boost::asio::any_io_executor executor, std::shared_ptr<WsLinkShared> shared);

    // The transport under the frames.
    virtual void readSome() = 0;
    virtual void writeQueued(const std::vector<boost::asio::const_buffer>& buffers) = 0;
    virtual void shutdownSending() = 0;
    virtual void closeTransport() = 0;

    // For the transports: an HTTP request has been read (bytes after it in `rest`).
    void handshakeRead(std::string_view request, std::string_view rest);
    void received(const char* data, std::size_t size);
    void readFailed();
    void written(bool ok, std::size_t bytes);
    void armDeadline(std::chrono::milliseconds delay);
    void finish();
    WsLinkEvents* events() const { return m_shared->events; }

    std::shared_ptr<WsLinkShared> m_shared;
    boost::asio::ip::address m_peer;
    State m_state = State::Handshaking;

private:
    void enqueue(std::string frame);
    void flush();
    void process(std::string_view input, std::size_t& used);
    void failProtocol(std::uint16_t code);

    ws::FrameReader m_reader;
    boost::asio::steady_timer m_deadline;
    std::deque<std::string> m_queue;
    std::vector<boost::asio::const_buffer> m_writing;
    std::string m_partial; // the start of a frame not yet complete
    qint64 m_queuedBytes = 0;
    bool m_closeAfterWrite = false;
    bool m_closeSent = false;
};

} // namespace corvana::signal
