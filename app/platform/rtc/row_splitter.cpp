#include "platform/rtc/row_splitter.h"

#include <pthread.h>

namespace corvana::rtc::detail {

RowSplitter::RowSplitter(std::string threadName) : m_name(std::move(threadName)) {}

RowSplitter::~RowSplitter() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_helper.joinable()) m_helper.join();
}

void RowSplitter::run(int top, int bottom, const std::function<void(int, int)>& work) {
    if (bottom - top < minimumSplitRows) {
        if (top < bottom) work(top, bottom);
        return;
    }
    // The helper takes the lower half; the split row is even so neither half shares a chroma row.
    const int middle = (top + (bottom - top) / 2) & ~1;
    {
        std::lock_guard lock(m_mutex);
        if (!m_helper.joinable()) m_helper = std::thread([this] { helperLoop(); });
        m_job = &work;
        m_from = middle;
        m_to = bottom;
    }
    m_wake.notify_one();
    work(top, middle);
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this] { return m_job == nullptr; });
}

void RowSplitter::helperLoop() {
    pthread_setname_np(pthread_self(), m_name.substr(0, 15).c_str());
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || m_job; });
        if (!m_job) return; // stopping with nothing left to do
        const auto* job = m_job;
        const int from = m_from;
        const int to = m_to;
        lock.unlock();
        (*job)(from, to);
        lock.lock();
        m_job = nullptr;
        m_done.notify_one();
    }
}

} // namespace corvana::rtc::detail
