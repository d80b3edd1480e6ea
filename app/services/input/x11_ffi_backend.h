#pragma once

#include "services/input/x11_backend.h"

#include <QStringList>

#include <memory>

namespace corvana {

// X11 access through libX11, libXtst and libXrandr opened by file name at run time, so the
// program starts (and shares the screen) on machines without them.

class X11FfiBackend final : public X11Backend {
public:
    using Libraries = X11Libraries;

    // Opens the libraries and the default display and checks XTest, RandR 1.5+, the monitors
    // and the key names. Throws std::runtime_error; nothing stays open after a failure.
    X11FfiBackend() : X11FfiBackend(X11Libraries()) {}
    explicit X11FfiBackend(const X11Libraries& libraries);
    ~X11FfiBackend() override;

    QList<X11Monitor> monitors() override;
    QHash<QString, int> keyNames() override;
    void key(int keycode, bool down) override;
    void button(int button, bool down) override;
    void moveTo(int x, int y) override;
    void flush() override;
    void close() override;

    struct Api;

private:
    std::unique_ptr<Api> m_api;
};

} // namespace corvana
