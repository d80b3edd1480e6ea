#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <string_view>

namespace corvana::fuzz {

// A broken promise of the code under test: prints `what` and aborts, which both libFuzzer and
// the replay test report as a failure of this input.
[[noreturn]] void broken(const char* what);
inline void require(bool condition, const char* what) {
    if (!condition) broken(what);
}

// The input as text the way the program receives it from the network (UTF-8, invalid
// sequences replaced).
QString text(std::string_view data);

// A private folder for this process, made on first use and removed at exit.
const QString& scratchFolder();

// Runs the event loop until `done` holds or `limit` passes; whether it held. Wakes on every
// event, so a reply on a loopback socket is seen at once.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5));

// Runs events already queued (finished coroutines, posted replies, deferred deletes).
void drainEvents();

} // namespace corvana::fuzz
