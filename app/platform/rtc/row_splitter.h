#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace corvana::rtc::detail {

// Runs work over a picture's rows on two threads, the caller's and a helper of its own, so a
// whole frame's colour conversion takes about half as long while a core is free. A frame that
// changed in a few rows is converted on the caller's thread alone: waking the helper would cost
// more than it saves.
class RowSplitter {
public:
    // `threadName` names the helper (at most 15 characters), for profilers and CPU accounting.
    explicit RowSplitter(std::string threadName);
    ~RowSplitter();
    RowSplitter(const RowSplitter&) = delete;
    RowSplitter& operator=(const RowSplitter&) = delete;

    // Calls work(from, to) over [top, bottom) in parts split on even rows (a chroma row covers
    // two picture rows), and returns once every part is done. Not reentrant: one caller at a
    // time.
    void run(int top, int bottom, const std::function<void(int, int)>& work);

    // Ranges shorter than this run on the caller's thread only.
    static constexpr int minimumSplitRows = 128;

private:
    void helperLoop();

    std::string m_name;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    const std::function<void(int, int)>* m_job = nullptr; // guarded by m_mutex
    int m_from = 0;
    int m_to = 0;
    bool m_stopping = false;
    std::thread m_helper; // started on the first split
};

} // namespace corvana::rtc::detail
