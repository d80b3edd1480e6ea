#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace corvana::rtc::detail {

// Runs work over a picture's rows on two threads, the caller's and a helper of its own, so a
// whole frame's colour conversion takes about half as long while a core is free. A frame that
// changed in a few rows is converted on the caller's thread alone: waking the helper would cost
// more than it saves.
//
// The rows are cut into a few parts that both threads take in turn until none is left, so the
// caller never waits for a helper that has not started. The helper is also kept off the caller's
// core: where the scheduler sees no cache shared between cores (as in many virtual machines) it
// queues a woken thread on its waker's core, and the helper then started only when the caller
// was done or after the scheduler's time slice (about 2 ms measured), not beside it.
class RowSplitter {
public:
    // `threadName` names the helper (at most 15 characters), for profilers and CPU accounting.
    explicit RowSplitter(std::string threadName);
    ~RowSplitter();
    RowSplitter(const RowSplitter&) = delete;
    RowSplitter& operator=(const RowSplitter&) = delete;

    // Calls work(from, to) over [top, bottom) in parts split on even rows (a chroma row covers
    // two picture rows), in any order and on either thread, and returns once every part is done.
    // Not reentrant: one caller at a time.
    void run(int top, int bottom, const std::function<void(int, int)>& work);

    // Ranges shorter than this run on the caller's thread only.
    static constexpr int minimumSplitRows = 128;
    // Parts are at least this many rows, and a range is cut into at most maximumParts.
    static constexpr int minimumPartRows = minimumSplitRows / 2;
    static constexpr int maximumParts = 8;
    // How long the caller spins for the parts still running on the helper before it sleeps:
    // about a part's time, and less than a wake-up can take.
    static constexpr std::chrono::microseconds callerSpin{300};

private:
    void helperLoop();
    // Keeps the helper off the caller's current core.
    void keepHelperAway();
    // Takes and runs parts of the current run until none is left.
    void takeParts();

    std::string m_name;
    bool m_split; // false on a single core, where a second thread only adds switching
    // The current run's parts: the run's number, its part count and the next part to take, in one
    // word so that a take can never pair a part of one run with the count of another.
    std::atomic<std::uint64_t> m_parts{0};
    std::atomic<int> m_partsDone{0};
    std::atomic<unsigned> m_posted{0}; // wakes the helper
    std::atomic<bool> m_stopping{false};
    // The current run; read only by the holder of one of its parts, so stable while read.
    const std::function<void(int, int)>* m_job = nullptr;
    int m_top = 0;
    int m_bottom = 0;
    int m_partRows = 0;
    std::uint32_t m_run = 0; // caller only
    std::thread m_helper;    // started on the first split
    std::vector<int> m_cpus; // the cores this process may run on
    int m_helperAvoids = -1; // the core the helper is kept off
};

} // namespace corvana::rtc::detail
