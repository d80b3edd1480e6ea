// The real program on a desktop with a tray: its tray menu's "Quit Corvana", chosen with the
// real pointer, ends the process cleanly (exit code 0).
#include "desktop_session.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace corvana::testing;

namespace {

// Starts the built program as a separate process with a temporary home directory and steers it
// from outside through xdotool. Window positions are read from xdotool's text output, turned into
// rectangles and picked by size and place; the pointer then clicks at points worked out from them.
// Nothing announces when the icon or the menu appears, so each lookup is repeated by polling until
// it yields a valid rectangle.
QString run(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The program's windows that match `accept`, by their place on screen.
template <typename Accept>
QRect programWindow(Accept accept, bool onlyVisible = false) {
    QStringList search{QStringLiteral("search")};
    if (onlyVisible) search << QStringLiteral("--onlyvisible");
    search << QStringLiteral("--class") << QStringLiteral("corvana");
    // The search prints one window id per line; the first whose rectangle `accept` takes wins.
    for (const QString& id : run(search).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString geometry = run({QStringLiteral("getwindowgeometry"), id});
        const auto position = QRegularExpression(QStringLiteral("Position: (\\d+),(\\d+)")).match(geometry);
        const auto size = QRegularExpression(QStringLiteral("Geometry: (\\d+)x(\\d+)")).match(geometry);
        // A window can vanish between the search and this query; its output then lacks these lines
        // and it is skipped.
        if (!position.hasMatch() || !size.hasMatch()) continue;
        const QRect rect(position.captured(1).toInt(), position.captured(2).toInt(), size.captured(1).toInt(),
                         size.captured(2).toInt());
        if (accept(rect)) return rect;
    }
    // A null rectangle is not valid, which the polling callers read as "not there yet".
    return QRect();
}

// The tray icon: a small window embedded in the panel along the bottom edge.
QRect trayIcon() {
    return programWindow([](const QRect& r) { return r.width() < 64 && r.top() > 1000; });
}

// Checks up to 400 times with 50 ms between, so about 20 s plus the time the checks take, then
// once more after the last pause.
template <typename Condition>
bool waitFor(Condition condition) {
    for (int i = 0; i < 400; ++i) {
        if (condition()) return true;
        QThread::msleep(50);
    }
    return condition();
}

} // namespace

class TestDesktopAppQuit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void quitFromTheTrayMenuEndsTheProgram() {
        // Declared before the process, so on an early return the process is ended before its
        // directory is removed.
        QTemporaryDir home;
        QProcess app;
        // Starts from the test's own environment and overrides only the entries below, so the
        // display setting is passed on.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start(qEnvironmentVariable("CORVANA_BUILD_DIR") + QStringLiteral("/corvana"), {});
        QVERIFY(app.waitForStarted(10000));
        QRect icon;
        QVERIFY(waitFor([&] {
            icon = trayIcon();
            return icon.isValid();
        }));
        const QPoint centre = icon.center();
        run({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
             QStringLiteral("click"), QStringLiteral("3")});
        // The menu opens above the icon; "Quit Corvana" is its last entry.
        QRect menu;
        QVERIFY(waitFor([&] {
            // The width of at least 60 and the place above the icon tell the menu from other
            // windows. With the icon's top at 1050, the menu's bottom may reach 1052.
            menu = programWindow(
                [&](const QRect& r) { return r.height() < 120 && r.width() >= 60 && r.bottom() <= icon.top() + 2; },
                true);
            return menu.isValid();
        }));
        // Ten pixels above the bottom edge falls inside the last entry.
        run({QStringLiteral("mousemove"), QString::number(menu.center().x()), QString::number(menu.bottom() - 10),
             QStringLiteral("click"), QStringLiteral("1")});
        QVERIFY2(app.waitForFinished(15000), "the program did not end");
        // The exit code means something only after a normal exit, so a crash is ruled out first.
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
    }
};

int main(int argc, char** argv) {
    DesktopSession session(DesktopSession::Tray::present);
    QCoreApplication app(argc, argv);
    TestDesktopAppQuit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktop_app_quit.moc"
