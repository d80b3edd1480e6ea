#pragma once

#include <QRect>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace corvana::x11 {

// Takes pictures of one area of an X screen over a display connection of its own. Every call
// except wake() belongs to the thread that made the grabber.
class ScreenGrabber {
public:
    struct Options {
        QString displayName;      // empty: $DISPLAY
        QRect area;               // inside the X screen
        bool drawPointer = false; // paint the pointer into every picture
        bool watchChanges = true; // report changes through XDamage when the server has it
    };

    // Throws std::runtime_error when the display cannot be opened, the area is empty or the
    // screen's pixels are not 32-bit true colour.
    explicit ScreenGrabber(const Options& options);
    ~ScreenGrabber();
    ScreenGrabber(const ScreenGrabber&) = delete;
    ScreenGrabber& operator=(const ScreenGrabber&) = delete;

    // Whether changes are reported by the server; without it every wait ends changed.
    bool watchesChanges() const;
    bool usesSharedMemory() const;
    int width() const;
    int height() const;
    // Bytes per picture: width × height × 4.
    qsizetype frameBytes() const;

    // Waits at most `timeout` for the area to change (or the drawn pointer to move). True when
    // it changed since the last grab, at once if that is already known; false on time-out or
    // wake(). Without change reports it waits the whole time-out and answers true.
    bool waitForChange(std::chrono::nanoseconds timeout);
    // Waits at most `timeout` for wake() only.
    void pause(std::chrono::nanoseconds timeout);
    // Any thread: ends the current (or the next) wait at once.
    void wake();

    // Copies the area as BGRx rows of width × 4 bytes into `out` (frameBytes() long), the
    // pointer painted when asked for. False when the server refused the picture (the area left
    // the screen); `out` is then unchanged.
    bool grab(unsigned char* out);

    // The grabber's own copy of a picture: BGRx rows `bytesPerLine` apart, valid until the
    // next grab or the grabber's end.
    struct Picture {
        const unsigned char* pixels = nullptr;
        qsizetype bytesPerLine = 0;
        // Rows [changedTop, changedBottom) may differ from the previous picture; the others
        // are as they were. Every row after a refused picture or without change reports.
        int changedTop = 0;
        int changedBottom = 0;
    };
    // Like grab(), without the copy: a consumer that converts the picture anyway reads it where
    // the server put it. Through shared memory with change reports, only the rows that changed
    // (and those of the drawn pointer) are read again. Empty when the server refused the picture.
    std::optional<Picture> grabInPlace();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace corvana::x11
