/*
 * Turns the command line into an Options value or a reason for refusing it. parseOptions checks in
 * stages: server and profile first, then the role, the capture pacing, and last the options of the
 * chosen role. The first failing check sets the error and returns none, so the caller gets no
 * half-checked result. A host's options are returned before the viewer's are read, and a viewer
 * skips the host's, so an option of the other role is accepted without its value being checked.
 */
#include "peer_options.h"

#include "models/app_settings.h"
#include "models/device_id.h"
#include "models/video_quality.h"

#include <QCommandLineParser>
#include <QHostAddress>
#include <QUrl>

namespace corvana::peer {

// Looks at the host part alone, so port and path don't matter. Names other than localhost are not
// resolved: QHostAddress stays null for them, as it does for an empty host, and the result is
// false even if the name would lead to this machine.
bool isLoopbackUrl(const QString& url) {
    const QString host = QUrl(url.trimmed()).host();
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

std::optional<Options> parseOptions(const QStringList& arguments, QString& error) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Headless Corvana peer for tests and smoke checks."));
    const QCommandLineOption server(QStringLiteral("server"), QStringLiteral("Signaling server URL."), QStringLiteral("URL"));
    const QCommandLineOption stun(QStringLiteral("stun"), QStringLiteral("STUN URL instead of the built-in one (tests keep ICE on this machine)."), QStringLiteral("URL"));
    const QCommandLineOption profile(QStringLiteral("profile"), QStringLiteral("Directory for this peer's data."), QStringLiteral("DIR"));
    const QCommandLineOption approve(QStringLiteral("approve"), QStringLiteral("view, control, reject or ignore."), QStringLiteral("MODE"), QStringLiteral("view"));
    const QCommandLineOption monitor(QStringLiteral("monitor"), QStringLiteral("Monitor index to share."), QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption passwordFile(QStringLiteral("password-file"), QStringLiteral("Session password file."), QStringLiteral("FILE"));
    const QCommandLineOption target(QStringLiteral("target"), QStringLiteral("Host device ID."), QStringLiteral("ID"));
    const QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("Seconds to stay connected."), QStringLiteral("S"), QStringLiteral("10"));
    const QCommandLineOption quality(QStringLiteral("quality"), QStringLiteral("low, medium or high."), QStringLiteral("Q"));
    const QCommandLineOption ping(QStringLiteral("ping"), QStringLiteral("Pings to send."), QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption inputScript(QStringLiteral("input-script"), QStringLiteral("One RemoteInput JSON object per line."), QStringLiteral("FILE"));
    const QCommandLineOption pacing(QStringLiteral("capture-pacing"), QStringLiteral("change (default) or tick: when the host takes a picture."), QStringLiteral("P"), QStringLiteral("change"));
    const QCommandLineOption stopCapture(QStringLiteral("stop-capture-after-ms"), QStringLiteral("Host: stop each session's screen capture this long after it started, keeping the session (tests of a starved viewer)."), QStringLiteral("MS"));
    parser.addOptions({server, stun, profile, approve, monitor, passwordFile, target, seconds, quality, ping, inputScript,
                       pacing, stopCapture});
    parser.addPositionalArgument(QStringLiteral("role"), QStringLiteral("host or viewer"));
    // parse() reports a bad command line through its return value, where process() would print the
    // message and end the program itself.
    if (!parser.parse(arguments)) {
        error = parser.errorText();
        return std::nullopt;
    }

    Options out;
    out.server = parser.value(server).trimmed();
    out.profile = parser.value(profile);
    out.stun = parser.value(stun);
    // An option that is absent and has no default reads as an empty string, so leaving out
    // --server and passing an empty one are the same error. The server is trimmed before this
    // test, so blanks alone count as missing too.
    if (out.server.isEmpty() || out.profile.isEmpty()) {
        error = QStringLiteral("--server and --profile are required");
        return std::nullopt;
    }
    // The optional carries the reason for a refusal, so a value here means failure and none means
    // the URL passed.
    if (const auto invalid = AppSettings(out.server).validateServerUrl()) {
        error = *invalid;
        return std::nullopt;
    }
    const QStringList positional = parser.positionalArguments();
    // The size test has to come first: it keeps positional[0] from being read on an empty list.
    if (positional.size() != 1 || (positional[0] != u"host" && positional[0] != u"viewer")) {
        error = QStringLiteral("give exactly one role: host or viewer");
        return std::nullopt;
    }
    out.role = positional[0] == u"host" ? Role::host : Role::viewer;
    out.passwordFile = parser.value(passwordFile);
    const QString pacingName = parser.value(pacing);
    if (pacingName != u"change" && pacingName != u"tick") {
        error = QStringLiteral("--capture-pacing must be change or tick");
        return std::nullopt;
    }
    out.tickCapture = pacingName == u"tick";

    bool ok = false;
    // Reads one whole number and checks its lower bound. Text that is no number, or one too large
    // for an int, clears ok. For example, --seconds=-1 with low 0 parses, fails the bound and
    // yields "--seconds needs a whole number of at least 0". The target is overwritten even on
    // failure, so callers must give up when this returns false.
    auto integer = [&](const QCommandLineOption& option, int low, int& into) {
        into = parser.value(option).toInt(&ok);
        if (!ok || into < low) error = QStringLiteral("--%1 needs a whole number of at least %2").arg(option.names().first()).arg(low);
        return ok && into >= low;
    };

    if (out.role == Role::host) {
        // Without --approve this is the default, view, so a host started with no mode at all must
        // also meet the loopback rule below.
        const QString mode = parser.value(approve);
        if (mode == u"view") out.approve = Approval::view;
        else if (mode == u"control") out.approve = Approval::control;
        else if (mode == u"reject") out.approve = Approval::reject;
        else if (mode == u"ignore") out.approve = Approval::ignore;
        else {
            error = QStringLiteral("--approve takes view, control, reject or ignore");
            return std::nullopt;
        }
        // Approving strangers automatically is only for test rigs on this machine.
        if ((out.approve == Approval::view || out.approve == Approval::control) && !isLoopbackUrl(out.server)) {
            error = QStringLiteral("--approve view|control is only allowed with a loopback server URL");
            return std::nullopt;
        }
        // Only the lower bound can be checked here, as the screens aren't known yet; pickMonitor
        // deals with an index past the end.
        if (!integer(monitor, 0, out.monitor)) return std::nullopt;
        // Tested with isSet because 0 is a valid delay and must stay distinct from an absent
        // option, which leaves the field empty and the capture running.
        if (parser.isSet(stopCapture)) {
            int afterMs = 0;
            if (!integer(stopCapture, 0, afterMs)) return std::nullopt;
            out.stopCaptureAfterMs = afterMs;
        }
        return out;
    }

    out.target = DeviceId::digits(parser.value(target));
    if (!DeviceId::matchesPattern(out.target)) {
        error = QStringLiteral("--target needs a nine-digit device ID");
        return std::nullopt;
    }
    if (out.passwordFile.isEmpty()) {
        error = QStringLiteral("--password-file is required for a viewer");
        return std::nullopt;
    }
    if (!integer(seconds, 0, out.seconds) || !integer(ping, 0, out.pings)) return std::nullopt;
    if (parser.isSet(quality)) {
        // Only the check matters here, as the name itself is stored. PeerRun::viewerReact parses
        // it again and dereferences the result without a test, so no unparsed name may get past
        // this point.
        if (!videoquality::parse(parser.value(quality))) {
            error = QStringLiteral("--quality takes low, medium or high");
            return std::nullopt;
        }
        out.quality = parser.value(quality);
    }
    out.inputScript = parser.value(inputScript);
    return out;
}

} // namespace corvana::peer
