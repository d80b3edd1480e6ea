#include "load_worker.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <unordered_map>
#include <cmath>
#include <memory>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

std::int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// A client frame: masked, as clients must, with the all-zero key (the payload stays as it is).
std::string clientFrame(int opcode, std::string_view payload) {
    std::string frame;
    frame.push_back(char(0x80 | opcode));
    if (payload.size() < 126) {
        frame.push_back(char(0x80 | payload.size()));
    } else {
        frame.push_back(char(0x80 | 126));
        frame.push_back(char(payload.size() >> 8));
        frame.push_back(char(payload.size() & 0xff));
    }
    frame.append(4, '\0');
    frame.append(payload);
    return frame;
}

enum class Mode { Idle, ClosedLoop, Paced };

class Worker;

struct Connection {
    Connection(asio::io_context& io, Worker& worker) : socket(io), owner(worker) {}
    tcp::socket socket;
    Worker& owner;
    std::string partial;
    std::string id;
    bool upgraded = false;
    bool closed = false;
    Connection* partner = nullptr; // a viewer's host
    std::deque<std::string> queue;
    bool writing = false;

    void send(std::string frame);
    void flush();
    void read();
    void consume(const char* data, std::size_t size);
};

class Worker {
public:
    explicit Worker(const LoadWorkerPlan& plan) : m_plan(plan) {}

    int run(int commandFd, int replyFd) {
        FILE* commands = fdopen(commandFd, "r");
        char line[256];
        while (commands && std::fgets(line, sizeof line, commands)) {
            std::istringstream in(line);
            std::string verb;
            in >> verb;
            std::string reply;
            if (verb == "connect") {
                reply = "held " + std::to_string(connectAll());
            } else if (verb == "throughput") {
                double seconds = 0;
                in >> seconds;
                reply = "relayed " + std::to_string(closedLoop(seconds));
            } else if (verb == "rate") {
                double perSecond = 0, seconds = 0;
                in >> perSecond >> seconds;
                reply = "latencies";
                for (double ms : paced(perSecond, seconds)) reply += " " + std::to_string(ms);
            } else {
                break;
            }
            reply += '\n';
            for (std::size_t done = 0; done < reply.size();) {
                const ssize_t wrote = ::write(replyFd, reply.data() + done, reply.size() - done);
                if (wrote <= 0) return 1;
                done += std::size_t(wrote);
            }
        }
        return 0;
    }

    // Called by the connections.
    void registered(Connection& connection, std::string id) {
        connection.id = std::move(id);
        ++m_registered;
        --m_inFlight;
        openMore();
    }
    void relayArrived(Connection& host, std::string_view text) {
        ++m_relayed;
        if (m_mode == Mode::Paced) {
            const auto at = text.find("\"sentNs\":");
            if (at != std::string_view::npos) {
                const std::int64_t sent = std::strtoll(text.data() + at + 9, nullptr, 10);
                m_latencies.push_back(double(monotonicNs() - sent) / 1e6);
            }
        } else if (m_mode == Mode::ClosedLoop) {
            for (Connection* viewer : m_viewerOf[&host]) {
                viewer->send(offer(*viewer));
                break;
            }
        }
    }
    void lost(Connection& connection) {
        if (!connection.id.empty()) --m_registered;
        else if (!connection.closed) --m_inFlight;
        openMore();
    }
    static void pong(Connection& connection, std::string_view payload) {
        connection.send(clientFrame(0xA, payload));
    }

private:
    std::string offer(const Connection& viewer) {
        char text[200];
        const int size = std::snprintf(text, sizeof text,
                                       "{\"type\":\"offer\",\"targetId\":\"%s\",\"sessionId\":\"%s\",\"sdp\":\"v=0\","
                                       "\"sentNs\":%lld}",
                                       viewer.partner->id.c_str(), std::string(32, 'a').c_str(),
                                       static_cast<long long>(monotonicNs()));
        return clientFrame(0x1, std::string_view(text, std::size_t(size)));
    }

    void openMore() {
        // A bounded number of handshakes at once keeps the server's listen queue from overflowing.
        while (m_opened < m_plan.connections && m_inFlight < 256) {
            auto connection = std::make_unique<Connection>(m_io, *this);
            Connection* raw = connection.get();
            m_connections.push_back(std::move(connection));
            const int address = m_plan.firstAddress + (m_opened % m_plan.addresses);
            ++m_opened;
            ++m_inFlight;
            boost::system::error_code ec;
            raw->socket.open(tcp::v4(), ec);
            // The port is picked at connect time, per destination: many more connections than
            // one address's bind-time ports.
            const int yes = 1;
            ::setsockopt(raw->socket.native_handle(), IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &yes, sizeof yes);
            raw->socket.bind(tcp::endpoint(asio::ip::address_v4((127u << 24) | unsigned(address)), 0), ec);
            raw->socket.async_connect(
                tcp::endpoint(asio::ip::address_v4::loopback(), m_plan.port), [this, raw](boost::system::error_code error) {
                    if (error) {
                        raw->closed = true;
                        --m_inFlight;
                        ++m_failed;
                        return openMore();
                    }
                    raw->socket.set_option(tcp::no_delay(true), error);
                    raw->socket.non_blocking(true, error);
                    raw->send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
                    raw->read();
                });
        }
    }

    int connectAll() {
        openMore();
        // Give up once nothing has progressed for 20 seconds.
        int last = -1;
        auto lastChange = std::chrono::steady_clock::now();
        while (m_registered + m_failed < m_plan.connections) {
            m_io.run_for(std::chrono::milliseconds(100));
            if (m_registered != last) {
                last = m_registered;
                lastChange = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - lastChange > std::chrono::seconds(20)) {
                break;
            }
        }
        // Pairs: viewer 2i sends to host 2i+1.
        std::vector<Connection*> ready;
        for (auto& connection : m_connections) {
            if (!connection->id.empty() && !connection->closed) ready.push_back(connection.get());
        }
        for (int i = 0; i < m_plan.pairs && 2 * i + 1 < int(ready.size()); ++i) {
            ready[2 * i]->partner = ready[2 * i + 1];
            m_viewerOf[ready[2 * i + 1]].push_back(ready[2 * i]);
            m_viewers.push_back(ready[2 * i]);
        }
        return m_registered;
    }

    void drain(std::chrono::milliseconds time) { m_io.run_for(time); }

    long long closedLoop(double seconds) {
        m_mode = Mode::ClosedLoop;
        for (Connection* viewer : m_viewers) {
            for (int i = 0; i < m_plan.window; ++i) viewer->send(offer(*viewer));
        }
        drain(std::chrono::milliseconds(500)); // warm-up
        const long long from = m_relayed;
        drain(std::chrono::milliseconds(std::int64_t(seconds * 1000)));
        const long long counted = m_relayed - from;
        m_mode = Mode::Idle;
        drain(std::chrono::milliseconds(1000)); // what was in flight arrives uncounted
        return counted;
    }

    std::vector<double> paced(double perSecond, double seconds) {
        m_mode = Mode::Paced;
        m_latencies.clear();
        const long long total = std::llround(perSecond * seconds);
        long long sent = 0;
        const auto start = std::chrono::steady_clock::now();
        asio::steady_timer tick(m_io);
        std::function<void()> pace = [&] {
            const double elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const long long due = std::min(total, static_cast<long long>(elapsed * perSecond));
            for (; sent < due && !m_viewers.empty(); ++sent) {
                Connection* viewer = m_viewers[std::size_t(sent) % m_viewers.size()];
                viewer->send(offer(*viewer));
            }
            if (sent >= total) return;
            tick.expires_after(std::chrono::microseconds(200));
            tick.async_wait([&](boost::system::error_code ec) {
                if (!ec) pace();
            });
        };
        pace();
        const auto limit = start + std::chrono::duration<double>(seconds + 3);
        while ((sent < total || std::ssize(m_latencies) < sent) && std::chrono::steady_clock::now() < limit) {
            m_io.run_for(std::chrono::milliseconds(50));
        }
        tick.cancel();
        m_io.run_for(std::chrono::milliseconds(10));
        m_mode = Mode::Idle;
        return std::move(m_latencies);
    }

    LoadWorkerPlan m_plan;
    asio::io_context m_io{1};
    std::vector<std::unique_ptr<Connection>> m_connections;
    std::vector<Connection*> m_viewers;
    std::unordered_map<Connection*, std::vector<Connection*>> m_viewerOf;
    std::vector<double> m_latencies;
    Mode m_mode = Mode::Idle;
    int m_opened = 0;
    int m_inFlight = 0;
    int m_registered = 0;
    int m_failed = 0;
    long long m_relayed = 0;

public:
    std::vector<char> readBuffer = std::vector<char>(64 * 1024);
};

void Connection::send(std::string frame) {
    if (closed) return;
    queue.push_back(std::move(frame));
    if (!writing) flush();
}

void Connection::flush() {
    std::vector<asio::const_buffer> buffers;
    for (const std::string& frame : queue) buffers.emplace_back(frame.data(), frame.size());
    const std::size_t count = queue.size();
    writing = true;
    asio::async_write(socket, buffers, [this, count](boost::system::error_code ec, std::size_t) {
        writing = false;
        if (ec) return;
        for (std::size_t i = 0; i < count; ++i) queue.pop_front();
        if (!queue.empty()) flush();
    });
}

void Connection::read() {
    socket.async_wait(tcp::socket::wait_read, [this](boost::system::error_code ec) {
        if (ec || closed) return;
        std::vector<char>& buffer = owner.readBuffer;
        for (;;) {
            const std::size_t got = socket.read_some(asio::buffer(buffer), ec);
            if (ec == asio::error::would_block || ec == asio::error::try_again) break;
            if (ec || got == 0) {
                owner.lost(*this);
                closed = true;
                return;
            }
            consume(buffer.data(), got);
            if (closed) return;
        }
        read();
    });
}

void Connection::consume(const char* data, std::size_t size) {
    partial.append(data, size);
    std::size_t at = 0;
    if (!upgraded) {
        const auto end = partial.find("\r\n\r\n");
        if (end == std::string::npos) return;
        upgraded = true;
        at = end + 4;
        // Like any client, it speaks only once the upgrade is answered.
        send(clientFrame(0x1, "{\"type\":\"register\"}"));
    }
    for (;;) {
        if (partial.size() - at < 2) break;
        const auto byte = [&](std::size_t i) { return std::uint8_t(partial[at + i]); };
        const int opcode = byte(0) & 0x0f;
        std::uint64_t length = byte(1) & 0x7f;
        std::size_t header = 2;
        if (length == 126) {
            if (partial.size() - at < 4) break;
            length = (std::uint64_t(byte(2)) << 8) | byte(3);
            header = 4;
        } else if (length == 127) {
            if (partial.size() - at < 10) break;
            length = 0;
            for (int i = 0; i < 8; ++i) length = (length << 8) | byte(2 + i);
            header = 10;
        }
        if (partial.size() - at - header < length) break;
        const std::string_view payload(partial.data() + at + header, std::size_t(length));
        at += header + std::size_t(length);
        if (opcode == 0x1) {
            if (id.empty()) {
                const auto found = payload.find("\"id\":\"");
                if (payload.find("\"registered\"") != std::string_view::npos && found != std::string_view::npos) {
                    owner.registered(*this, std::string(payload.substr(found + 6, 9)));
                }
            } else {
                owner.relayArrived(*this, payload);
            }
        } else if (opcode == 0x9) {
            Worker::pong(*this, payload);
        } else if (opcode == 0x8) {
            if (!closed) owner.lost(*this);
            closed = true;
        }
    }
    partial.erase(0, at);
    if (partial.empty()) std::string().swap(partial);
}

} // namespace

int runLoadWorker(const LoadWorkerPlan& plan, int commandFd, int replyFd) {
    Worker worker(plan);
    return worker.run(commandFd, replyFd);
}
