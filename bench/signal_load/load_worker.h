#pragma once

#include <cstdint>
#include <string>

// One load-generator process: holds its share of the registered connections to corvana-signal
// and relays offers between pairs of them on command. Runs on its own Asio (epoll) loop, so the
// generator's cost follows the traffic, not the number of sockets it holds.
//
// Commands arrive one a line on `commandFd`; each answer is one line on `replyFd`:
//   connect                 -> "held N"
//   throughput SECONDS      -> "relayed N"   (closed loop, a window of offers in flight per pair)
//   rate PER_SECOND SECONDS -> "latencies MS MS ..." (paced offers, one latency each)
//   quit
struct LoadWorkerPlan {
    std::uint16_t port = 0;
    int connections = 0;
    // Source addresses 127.0.0.<firstAddress> … <firstAddress + addresses - 1>, in turn, so the
    // connections do not run out of ephemeral ports.
    int firstAddress = 1;
    int addresses = 1;
    int pairs = 0;
    int window = 8;
};

int runLoadWorker(const LoadWorkerPlan& plan, int commandFd, int replyFd);
