#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace corvana::peer {

enum class Role { host, viewer };
enum class Approval { view, control, reject, ignore };

struct Options {
    QString server;
    QString stun; // empty: the build-time public STUN server
    QString profile;
    Role role = Role::host;
    Approval approve = Approval::view;
    int monitor = 0;
    QString passwordFile;
    QString target;
    int seconds = 10;
    std::optional<QString> quality;
    int pings = 0;
    QString inputScript;
    bool tickCapture = false; // --capture-pacing tick
    // Host only: stop each session's capture this long after it started (none: never).
    std::optional<int> stopCaptureAfterMs;
};

// Parses the command line; on error returns none and sets `error` to the reason.
std::optional<Options> parseOptions(const QStringList& arguments, QString& error);

// Whether the URL's host is a loopback address (127.0.0.0/8, ::1 or localhost).
bool isLoopbackUrl(const QString& url);

} // namespace corvana::peer
