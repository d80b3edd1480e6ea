#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <atomic>
#include <chrono>
#include <optional>

// Paints a frame counter as large black and white blocks on the root window of an X display
// at 60 Hz and remembers when each value reached the screen; reads the counter back from a
// picture of the screen (any scale).
class CounterPainter : public QObject {
public:
    static constexpr int bits = 16;

    explicit CounterPainter(const QString& displayName);
    ~CounterPainter() override;

    void start();
    void stop();
    // From now on paints into a window of its own over the counter's area, raised above every
    // other window (a full-screen workload covers the root window). Waits until `windows`
    // other windows are mapped first, at most `limit`; false when they never were.
    bool paintOnTop(int windows, std::chrono::milliseconds limit);

    // The counter shown in `frame` (a picture of the whole 1920 × 1080 screen), or none when the
    // blocks do not read consistently (a frame caught mid-change).
    static std::optional<int> read(const QImage& frame);
    static std::optional<int> readBgrx(const uchar* data, int width, int height, int stride);

    // When `value` was drawn, in steady-clock nanoseconds; 0 when unknown. Thread-safe.
    qint64 drawnAt(int value) const { return m_drawn[size_t(value) % m_drawn.size()].load(); }

private:
    void paint();

    struct Impl;
    Impl* m_impl;
    QTimer m_timer;
    int m_counter = 0;
    std::array<std::atomic<qint64>, 1 << bits> m_drawn{};
};

inline qint64 steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
