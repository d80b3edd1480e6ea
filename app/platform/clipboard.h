#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

namespace corvana {

// The system clipboard, plain text only.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual QCoro::Task<> setText(const QString& text) = 0;
};

// The clipboard of the running Qt GUI application.
class QtClipboard final : public Clipboard {
public:
    QCoro::Task<> setText(const QString& text) override;
};

} // namespace corvana
