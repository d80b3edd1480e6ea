#pragma once

#include "server_options.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace boost::asio {
class io_context;
}

namespace corvana::signal {

// The signaling server: registers devices, routes session messages between them with the
// sender's real ID, adds TURN credentials, tracks sessions to tell a survivor why its peer went
// away, and drops connections that stop answering pings, flood it or send oversized frames.
// Single-threaded: everything runs on the one thread that runs `io` (epoll under Asio), so the
// registry and the sessions need no locks.
class SignalServer {
public:
    SignalServer(ServerOptions options, boost::asio::io_context& io);
    ~SignalServer();
    SignalServer(const SignalServer&) = delete;
    SignalServer& operator=(const SignalServer&) = delete;

    // Opens (or migrates) the device ID database and starts listening; an error text when either
    // fails.
    std::optional<QString> start();
    // The URL clients use, with the port actually bound.
    QString url() const;

    // Tells everyone in a session that the server is going away, closes every connection and
    // calls `stopped` once they are gone (or after a short grace period).
    void shutdown(std::function<void()> stopped);

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace corvana::signal
