/*
 * Puts text on the system clipboard at once and returns a finished task, so a missing GUI
 * application surfaces as an exception when the task is awaited.
 */
#include "clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

#include <stdexcept>

namespace corvana {

namespace {
QCoro::Task<> finished(bool ok) {
    if (!ok) throw std::runtime_error("no clipboard in this process");
    co_return;
}
} // namespace

QCoro::Task<> QtClipboard::setText(const QString& text) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return finished(false);
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
    return finished(true);
}

} // namespace corvana
