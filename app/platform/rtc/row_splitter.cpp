#include "platform/rtc/row_splitter.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>

namespace corvana::rtc::detail {

namespace {

// m_parts: run number (24 bits), part count (8 bits), next part (32 bits).
constexpr std::uint64_t packParts(std::uint32_t run, int count) {
    return (std::uint64_t(run & 0xffffff) << 40) | (std::uint64_t(count & 0xff) << 32);
}
constexpr int partCount(std::uint64_t parts) { return int((parts >> 32) & 0xff); }
constexpr std::uint32_t nextPart(std::uint64_t parts) { return std::uint32_t(parts); }

void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace

RowSplitter::RowSplitter(std::string threadName)
    : m_name(std::move(threadName)), m_split(std::thread::hardware_concurrency() != 1) {}

RowSplitter::~RowSplitter() {
    if (!m_helper.joinable()) return;
    m_stopping.store(true);
    m_posted.fetch_add(1);
    m_posted.notify_one();
    m_helper.join();
}

void RowSplitter::run(int top, int bottom, const std::function<void(int, int)>& work) {
    if (bottom - top < minimumSplitRows || !m_split) {
        if (top < bottom) work(top, bottom);
        return;
    }
    const int rows = bottom - top;
    const int count = std::clamp(rows / minimumPartRows, 2, maximumParts);
    m_partRows = (rows + count - 1) / count;
    m_job = &work;
    m_top = top;
    m_bottom = bottom;
    m_partsDone.store(0, std::memory_order_relaxed);
    // At least 64 rows a part and at most eight parts, so `count` parts of m_partRows cover
    // the rows with none left empty.
    m_parts.store(packParts(++m_run, count), std::memory_order_release);
    if (!m_helper.joinable()) {
        m_helper = std::thread([this] { helperLoop(); });
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
            for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
                if (CPU_ISSET(cpu, &allowed)) m_cpus.push_back(cpu);
            }
        }
    }
    keepHelperAway();
    m_posted.fetch_add(1, std::memory_order_release);
    m_posted.notify_one();
    takeParts();
    // What is left is in the helper's hands and running: a part's time at most, so spinning
    // beats being woken (which costs as much again).
    const auto deadline = std::chrono::steady_clock::now() + callerSpin;
    for (unsigned i = 0; m_partsDone.load(std::memory_order_acquire) != count; ++i) {
        pause();
        if (i % 64 == 63 && std::chrono::steady_clock::now() >= deadline) break;
    }
    for (int done = m_partsDone.load(std::memory_order_acquire); done != count;
         done = m_partsDone.load(std::memory_order_acquire)) {
        m_partsDone.wait(done, std::memory_order_acquire);
    }
}

void RowSplitter::takeParts() {
    for (;;) {
        const std::uint64_t taken = m_parts.fetch_add(1, std::memory_order_acq_rel);
        const int count = partCount(taken);
        const std::uint32_t part = nextPart(taken);
        if (part >= std::uint32_t(count)) return;
        // Inner bounds are even rows, so neither side of one shares a chroma row.
        const auto bound = [&](int i) { return i == 0 ? m_top : i == count ? m_bottom : (m_top + i * m_partRows) & ~1; };
        (*m_job)(bound(int(part)), bound(int(part) + 1));
        if (m_partsDone.fetch_add(1, std::memory_order_acq_rel) + 1 == count) m_partsDone.notify_one();
    }
}

void RowSplitter::keepHelperAway() {
    const int cpu = sched_getcpu();
    if (cpu < 0 || cpu == m_helperAvoids || m_cpus.size() < 2) return;
    cpu_set_t others;
    CPU_ZERO(&others);
    for (int allowed : m_cpus) {
        if (allowed != cpu) CPU_SET(allowed, &others);
    }
    // A refusal (a container's policy) leaves the scheduler's choice, which still works.
    pthread_setaffinity_np(m_helper.native_handle(), sizeof others, &others);
    m_helperAvoids = cpu;
}

void RowSplitter::helperLoop() {
    pthread_setname_np(pthread_self(), m_name.substr(0, 15).c_str());
    unsigned seen = 0;
    for (;;) {
        m_posted.wait(seen, std::memory_order_acquire);
        if (m_stopping.load()) return;
        seen = m_posted.load(std::memory_order_acquire);
        takeParts();
    }
}

} // namespace corvana::rtc::detail
