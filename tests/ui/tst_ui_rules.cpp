/*
 * Checks UI rules against plain values: device ID grouping, layout choice, panel visibility,
 * session summaries, theme colours, fonts and the QR image. Most checks are tables: a slot ending
 * in _data fills rows, and the slot of the same name runs once per row and compares the result
 * with the expected column. Two small builders turn such columns into session states and history
 * entries. The slots that switch a running ThemeController poll with the event loop turning, since
 * changes arrive over time. One of them changes the application-wide palette and restores it at
 * the end.
 */
#include "features/home/device_id_formatter.h"
#include "features/home/qr_code.h"
#include "features/shell/session_events.h"
#include "features/shell/session_view.h"
#include "features/shell/shell_layout.h"
#include "models/connection_history.h"
#include "platform/desktop/platform_brightness.h"
#include "theme/app_theme.h"
#include "theme/theme_controller.h"

#include <QGuiApplication>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>

using namespace corvana;

// Declares the layout enum to Qt's type system, which addColumn and QFETCH go through. The macro
// specialises a Qt template, so it has to stand at global scope, outside the unnamed namespace
// below.
Q_DECLARE_METATYPE(ShellLayout::Content)

namespace {
SessionState stateOf(SessionPhase phase, std::optional<SessionRole> role, bool banner = false) {
    SessionState state = SessionState::initial();
    state.phase = phase;
    state.role = role;
    state.showSharingBanner = banner;
    return state;
}

// Alias, duration and route vary; the rest is fixed filler. The ID matters, though: with no alias
// the summary is expected to show it as 123 456 789.
HistoryEntry entryOf(std::optional<QString> alias, qint64 seconds, ConnectionRoute route) {
    return HistoryEntry(QStringLiteral("entry-1"), QStringLiteral("123456789"), QString(64, u'a'), alias,
                        SessionDirection::outgoing, UtcInstant::fromMicroseconds(0), seconds, route,
                        SessionOutcome::completed);
}
} // namespace

class TstUiRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The expected caret follows the digits, not the characters: it lands after as many digits as
    // stood before it in the input, with at most nine counted. For 1234 with the caret at 4, four
    // digits precede it, the text becomes 123 4 and the caret moves to 5 to clear the new space.
    void formatter_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("expectedText");
        QTest::addColumn<int>("expectedCaret");
        QTest::newRow("paste twelve digits keeps nine") << "123456789012" << 12 << "123 456 789" << 11;
        QTest::newRow("fourth digit after 1 2 3") << "1234" << 4 << "123 4" << 5;
        // At a group boundary the caret could sit on either side of the space. Three digits give
        // position 3, in front of it, so the next backspace removes a digit and not a space that
        // formatting would put back.
        QTest::newRow("deleting the space moves the caret before it") << "123456" << 3 << "123 456" << 3;
        QTest::newRow("letters and dashes dropped") << "12a-3b4" << 7 << "123 4" << 5;
        QTest::newRow("tenth digit ignored") << "123 456 7890" << 12 << "123 456 789" << 11;
        QTest::newRow("caret in the middle of a block") << "123 4567" << 6 << "123 456 7" << 6;
        QTest::newRow("caret at start") << "123" << 0 << "123" << 0;
        QTest::newRow("caret beyond the text is limited") << "12" << 40 << "12" << 2;
        QTest::newRow("only letters") << "abc" << 3 << "" << 0;
        QTest::newRow("empty") << "" << 0 << "" << 0;
        QTest::newRow("digit typed at the front") << "9123 456" << 1 << "912 345 6" << 1;
    }
    void formatter() {
        QFETCH(QString, text);
        QFETCH(int, caret);
        QFETCH(QString, expectedText);
        QFETCH(int, expectedCaret);
        const DeviceIdFormatter::Edit edit = DeviceIdFormatter::apply(text, caret);
        QCOMPARE(edit.text, expectedText);
        QCOMPARE(edit.caret, expectedCaret);
    }

    void railWidth_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("extended");
        QTest::newRow("1000 is extended") << 1000.0 << true;
        QTest::newRow("999 is compact") << 999.0 << false;
        QTest::newRow("wide") << 1920.0 << true;
        QTest::newRow("narrow") << 800.0 << false;
    }
    void railWidth() {
        QFETCH(double, width);
        QFETCH(bool, extended);
        QCOMPARE(ShellLayout::railExtended(width), extended);
    }

    void layoutChoice_data() {
        // Phase and role travel as int, so the content enum is the one type declared for a column.
        // The marker for no role relies on role values not being negative.
        QTest::addColumn<int>("phase");
        QTest::addColumn<int>("role"); // -1 none
        QTest::addColumn<bool>("banner");
        QTest::addColumn<ShellLayout::Content>("content");
        const int viewer = int(SessionRole::viewer);
        const int host = int(SessionRole::host);
        using P = SessionPhase;
        QTest::newRow("idle") << int(P::idle) << -1 << false << ShellLayout::Content::normal;
        QTest::newRow("viewer requesting stays normal") << int(P::requesting) << viewer << false << ShellLayout::Content::normal;
        QTest::newRow("viewer negotiating") << int(P::negotiating) << viewer << false << ShellLayout::Content::viewer;
        QTest::newRow("viewer connected") << int(P::connected) << viewer << false << ShellLayout::Content::viewer;
        QTest::newRow("viewer disconnecting") << int(P::disconnecting) << viewer << false << ShellLayout::Content::viewer;
        // A role can still be set after the phase has returned to idle, so the role alone must not
        // select the viewer content.
        QTest::newRow("viewer idle after a session") << int(P::idle) << viewer << false << ShellLayout::Content::normal;
        QTest::newRow("host connected never viewer") << int(P::connected) << host << false << ShellLayout::Content::normal;
        QTest::newRow("host negotiating never viewer") << int(P::negotiating) << host << false << ShellLayout::Content::normal;
        QTest::newRow("host sharing banner") << int(P::connected) << host << true << ShellLayout::Content::banner;
        QTest::newRow("banner wins over viewer") << int(P::connected) << viewer << true << ShellLayout::Content::banner;
    }
    void layoutChoice() {
        QFETCH(int, phase);
        QFETCH(int, role);
        QFETCH(bool, banner);
        QFETCH(ShellLayout::Content, content);
        std::optional<SessionRole> r;
        if (role >= 0) r = static_cast<SessionRole>(role);
        QCOMPARE(ShellLayout::choose(stateOf(static_cast<SessionPhase>(phase), r, banner)), content);
    }

    void sessionPanelVisibility_data() {
        QTest::addColumn<int>("phase");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("error");
        QTest::addColumn<bool>("visible");
        // The panel is expected to hide when three things hold together: idle phase, this exact
        // message and no error. Each row below breaks one of them, so a reworded resting message
        // has to be changed here as well.
        QTest::newRow("at rest") << int(SessionPhase::idle) << "Ready for a connection." << false << false;
        QTest::newRow("idle with another message") << int(SessionPhase::idle) << "Disconnected. No screen is being shared." << false << true;
        QTest::newRow("idle with an error") << int(SessionPhase::idle) << "Ready for a connection." << true << true;
        QTest::newRow("requesting") << int(SessionPhase::requesting) << "Ready for a connection." << false << true;
    }
    void sessionPanelVisibility() {
        QFETCH(int, phase);
        QFETCH(QString, message);
        QFETCH(bool, error);
        QFETCH(bool, visible);
        SessionState state = SessionState::initial().withPhase(static_cast<SessionPhase>(phase), message, error);
        QCOMPARE(SessionView::panelVisibleFor(state), visible);
    }

    void summary_data() {
        QTest::addColumn<QString>("alias"); // empty: none
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<int>("route");
        QTest::addColumn<QString>("expected");
        // 3599 is 59 * 60 + 59, the longest duration written as minutes and seconds. One second
        // more, in the next row, switches to hours, minutes and seconds with two digits each.
        QTest::newRow("59:59 in minutes") << "Office" << qint64(3599) << int(ConnectionRoute::direct)
                                          << "Session ended · Office · 59:59 · Direct";
        QTest::newRow("one hour in hours") << "Office" << qint64(3600) << int(ConnectionRoute::relayed)
                                           << "Session ended · Office · 01:00:00 · Relayed";
        // Qt Test reads these literals as UTF-8, so the file has to keep that encoding for the
        // middle dots to match the summary's own.
        QTest::newRow("no alias: grouped ID") << "" << qint64(5) << int(ConnectionRoute::unknown)
                                              << "Session ended · 123 456 789 · 00:05 · Route unavailable";
    }
    void summary() {
        QFETCH(QString, alias);
        QFETCH(qint64, seconds);
        QFETCH(int, route);
        QFETCH(QString, expected);
        std::optional<QString> a;
        if (!alias.isEmpty()) a = alias;
        QCOMPARE(SessionEvents::summaryFor(entryOf(a, seconds, static_cast<ConnectionRoute>(route))), expected);
    }

    void colourTable_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QColor>("expected");
        const auto argb = [](quint32 v) { return QColor::fromRgba(v); };
        QTest::newRow("light primary") << false << "primary" << argb(0xFF2563EB);
        QTest::newRow("light surface") << false << "surface" << argb(0xFFF5F8FF);
        QTest::newRow("light lowest") << false << "surfaceContainerLowest" << argb(0xFFFFFFFF);
        QTest::newRow("light low") << false << "surfaceContainerLow" << argb(0xFFF0F5FF);
        QTest::newRow("light onErrorContainer") << false << "onErrorContainer" << argb(0xFF781322);
        QTest::newRow("light scrim") << false << "scrim" << argb(0xFF091936);
        QTest::newRow("dark primary") << true << "primary" << argb(0xFFA9C7FF);
        QTest::newRow("dark surface") << true << "surface" << argb(0xFF0B1328);
        QTest::newRow("dark lowest") << true << "surfaceContainerLowest" << argb(0xFF080F20);
        QTest::newRow("dark low") << true << "surfaceContainerLow" << argb(0xFF101D36);
        QTest::newRow("dark inversePrimary") << true << "inversePrimary" << argb(0xFF2563EB);
        QTest::newRow("dark outlineVariant") << true << "outlineVariant" << argb(0xFF344764);
    }
    void colourTable() {
        QFETCH(bool, dark);
        QFETCH(QString, role);
        QFETCH(QColor, expected);
        const ThemeData theme = AppTheme::build(dark ? Brightness::dark : Brightness::light);
        // Looking a role up by name also guards the map's keys: an absent key yields an invalid
        // colour, which equals none of the expected ones.
        QCOMPARE(theme.colors.toMap().value(role).value<QColor>(), expected);
        QCOMPARE(theme.colors.toMap().size(), 34);
    }

    void typography_data() {
        QTest::addColumn<QString>("style");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("weight");
        QTest::newRow("displaySmall") << "displaySmall" << 32 << 600;
        QTest::newRow("headlineMedium") << "headlineMedium" << 24 << 600;
        QTest::newRow("titleLarge") << "titleLarge" << 18 << 600;
        QTest::newRow("bodySmall") << "bodySmall" << 12 << 400;
        QTest::newRow("labelMedium") << "labelMedium" << 12 << 500;
        QTest::newRow("labelSmall") << "labelSmall" << 11 << 500;
    }
    void typography() {
        QFETCH(QString, style);
        QFETCH(int, size);
        QFETCH(int, weight);
        ThemeController theme;
        const QFont font = theme.font(style);
        // QFont reports the family that was asked for, not the one the system found, so this holds
        // even where Inter is not installed.
        QCOMPARE(font.family(), QStringLiteral("Inter"));
        QCOMPARE(font.pixelSize(), size);
        QCOMPARE(int(font.weight()), weight);
        QCOMPARE(theme.lineHeight(), 1.45);
    }

    void paletteInterpolation() {
        const AppPalette light = AppPalette::light();
        const AppPalette dark = AppPalette::dark();
        QCOMPARE(light.lerp(dark, 0.0), light);
        QCOMPARE(light.lerp(dark, 1.0), dark);
        const AppPalette half = light.lerp(dark, 0.5);
        // The midpoint rounds a half upwards. Dark red is 0x7D, or 125; with a light value of 20,
        // say, the mean of 72.5 becomes (20 + 125 + 1) / 2 = 73.
        QCOMPARE(half.success.red(), (light.success.red() + dark.success.red() + 1) / 2);
        // Towards nothing keeps the palette; a theme without one falls back to light.
        QCOMPARE(dark.lerp(std::nullopt, 0.7), dark);
        QCOMPARE(AppPalette::of(std::nullopt), light);
        QCOMPARE(dark.success, QColor::fromRgba(0xFF7DDBAA));
        QCOMPARE(light.warningContainer, QColor::fromRgba(0xFFFFF1D6));
    }

    void themeChangeAnimates() {
        ThemeController theme;
        theme.setMode(ThemeController::Mode::Light);
        // Switching to Light may itself start a fade, depending on the brightness at the start. It
        // has to finish first, or its signals would be counted with those of the dark change.
        QTRY_VERIFY(!theme.animating());
        QCOMPARE(theme.currentColors(), ColorScheme::light());
        QSignalSpy changes(&theme, &ThemeController::changed);
        theme.setMode(ThemeController::Mode::Dark);
        // dark() reports the target at once, while the colours reach it by the time animating()
        // turns false.
        QVERIFY(theme.dark());
        QVERIFY(theme.animating());
        QTRY_VERIFY(!theme.animating());
        QCOMPARE(theme.currentColors(), ColorScheme::dark());
        QCOMPARE(theme.currentPalette(), AppPalette::dark());
        // In between, colours passed through values that are neither end.
        QVERIFY(changes.size() > 2);
    }

    // "System" follows a desktop switched between light and dark while the program runs.
    void systemModeFollowsTheDesktopWhileRunning() {
        const QPalette before = QGuiApplication::palette();
        ThemeController theme;
        QCOMPARE(theme.mode(), ThemeController::Mode::System);
        // Without the desktop's own setting, the application palette tells.
        QGuiApplication::setPalette(QPalette(QColor(240, 240, 240)));
        QTRY_VERIFY(!theme.dark());
        // QPalette derives its other roles from this one button colour, which also serves as the
        // window colour: 240 gives a light palette, 30 a dark one. The result is polled for
        // because the change may reach the controller after the call.
        QGuiApplication::setPalette(QPalette(QColor(30, 30, 30)));
        QTRY_VERIFY(theme.dark());
        // With it (the settings portal, which this machine does not run), it decides.
        struct ScriptedDesktop final : PlatformBrightness {
            // Changing the flag tells nobody; changed() has to be emitted afterwards for the
            // controller to take up the new value.
            bool darkNow = false;
            void start() override {}
            bool isDark() const override { return darkNow; }
        } desktop;
        // The palette is still dark here and the scripted desktop says light, so the plain check
        // that follows also requires followDesktop() to take effect at once, without waiting for
        // an event.
        theme.followDesktop(desktop);
        QVERIFY(!theme.dark());
        desktop.darkNow = true;
        Q_EMIT desktop.changed();
        QVERIFY(theme.dark());
        QGuiApplication::setPalette(QPalette(QColor(240, 240, 240)));
        QVERIFY(theme.dark());
        // An explicit choice is not moved by the desktop.
        theme.setMode(ThemeController::Mode::Light);
        desktop.darkNow = true;
        Q_EMIT desktop.changed();
        QVERIFY(!theme.dark());
        QGuiApplication::setPalette(before);
    }

    // Neutral and danger take their colours from the scheme, success and warning from the app's
    // palette, so both arguments should share one brightness.
    void toneColours() {
        const ColorScheme c = ColorScheme::light();
        const AppPalette p = AppPalette::light();
        QCOMPARE(AppTheme::toneForeground(StatusTone::neutral, c, p), c.onSurfaceVariant);
        QCOMPARE(AppTheme::toneFill(StatusTone::neutral, c, p), c.surfaceContainerHighest);
        QCOMPARE(AppTheme::toneForeground(StatusTone::success, c, p), p.success);
        QCOMPARE(AppTheme::toneFill(StatusTone::success, c, p), p.successContainer);
        QCOMPARE(AppTheme::toneForeground(StatusTone::warning, c, p), p.warning);
        QCOMPARE(AppTheme::toneFill(StatusTone::warning, c, p), p.warningContainer);
        QCOMPARE(AppTheme::toneForeground(StatusTone::danger, c, p), c.onErrorContainer);
        QCOMPARE(AppTheme::toneFill(StatusTone::danger, c, p), c.errorContainer);
    }

    void qrImage() {
        const QImage image = QrCode::render(QStringLiteral("123456789"));
        // Two margins of 10 leave 188 pixels for the code, so its modules cover pixels 10 to 197
        // in both directions.
        QCOMPARE(image.size(), QSize(208, 208));
        // The 10-pixel quiet zone is white; the top-left finder pattern starts right after it.
        for (int i = 0; i < 208; ++i) {
            QCOMPARE(image.pixel(i, 5), qRgb(255, 255, 255));
            QCOMPARE(image.pixel(5, i), qRgb(255, 255, 255));
        }
        QCOMPARE(image.pixel(10, 10), QrCode::moduleColor);
        QCOMPARE(image.pixel(197, 10), QrCode::moduleColor);
        QCOMPARE(image.pixel(10, 197), QrCode::moduleColor);
        // A QR code has no large finder pattern in the bottom-right corner, so the colour at 197,
        // 197 is not fixed like the other three. The first margin pixel beyond it has to be white.
        QCOMPARE(image.pixel(198, 198), qRgb(255, 255, 255));
    }
};

QTEST_MAIN(TstUiRules)
#include "tst_ui_rules.moc"
