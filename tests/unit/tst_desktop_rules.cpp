// The window and tray rules without a window: tray state and icon, the banner's placement, and
// what a stored geometry record restores.
#include "services/desktop/tray_appearance.h"
#include "services/desktop/window_geometry.h"

#include <QTest>

#include <optional>

using namespace corvana;

// The data tables below use these types as column types. QTest keeps each cell together with its
// meta type, so a type it does not know by itself has to be declared here before addColumn and
// QFETCH can use it.
Q_DECLARE_METATYPE(std::optional<QRectF>)
Q_DECLARE_METATYPE(SessionPhase)
Q_DECLARE_METATYPE(SignalingStatus)
Q_DECLARE_METATYPE(TrayState)
Q_DECLARE_METATYPE(std::optional<std::uint64_t>)

class TestDesktopRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rows fix an order of precedence: sharing or an established session comes first, then a
    // phase on the way to a session, and the signaling status decides only when the phase is idle
    // and nothing is shared. A new phase or status needs a row that shows where it falls in this
    // order.
    void trayState_data() {
        QTest::addColumn<SessionPhase>("phase");
        QTest::addColumn<bool>("sharing");
        QTest::addColumn<SignalingStatus>("status");
        QTest::addColumn<TrayState>("expected");
        using P = SessionPhase;
        using S = SignalingStatus;
        // Phase and status both point away from active here, so the sharing flag alone must carry
        // the result.
        QTest::newRow("sharing wins over offline") << P::idle << true << S::disconnected << TrayState::active;
        QTest::newRow("connected session") << P::connected << false << S::reconnecting << TrayState::active;
        QTest::newRow("disconnecting session") << P::disconnecting << false << S::connected << TrayState::active;
        QTest::newRow("requesting") << P::requesting << false << S::connected << TrayState::connecting;
        // The one row with a pending phase and no signaling connection: the phase still wins, so
        // the icon must not drop to offline while a request is open.
        QTest::newRow("awaiting approval") << P::awaitingApproval << false << S::disconnected << TrayState::connecting;
        QTest::newRow("selecting screen") << P::selectingScreen << false << S::connected << TrayState::connecting;
        QTest::newRow("negotiating") << P::negotiating << false << S::connected << TrayState::connecting;
        // From here on the phase is idle, so the status shows through: connected gives idle,
        // disconnected gives offline, and the three states in between all share the connecting
        // icon.
        QTest::newRow("idle signed in") << P::idle << false << S::connected << TrayState::idle;
        QTest::newRow("idle offline") << P::idle << false << S::disconnected << TrayState::offline;
        QTest::newRow("idle connecting") << P::idle << false << S::connecting << TrayState::connecting;
        QTest::newRow("idle registering") << P::idle << false << S::registering << TrayState::connecting;
        QTest::newRow("idle reconnecting") << P::idle << false << S::reconnecting << TrayState::connecting;
    }
    void trayState() {
        QFETCH(SessionPhase, phase);
        QFETCH(bool, sharing);
        QFETCH(SignalingStatus, status);
        QFETCH(TrayState, expected);
        QCOMPARE(resolveTrayState(phase, sharing, status), expected);
    }

    // The second argument picks the file suffix, true for _dark and false for _light. Each state
    // appears with one of the two suffixes, so a renamed icon file or a changed tooltip text has
    // to be updated here as well.
    void trayAssetsAndTooltips() {
        QCOMPARE(trayIconAsset(TrayState::idle, true), QStringLiteral("assets/tray/idle_dark.ico"));
        QCOMPARE(trayIconAsset(TrayState::offline, false), QStringLiteral("assets/tray/offline_light.ico"));
        QCOMPARE(trayIconAsset(TrayState::connecting, false), QStringLiteral("assets/tray/connecting_light.ico"));
        QCOMPARE(trayIconAsset(TrayState::active, true), QStringLiteral("assets/tray/active_dark.ico"));
        QCOMPARE(trayTooltip(TrayState::idle), QStringLiteral("Corvana — no screen is being shared"));
        QCOMPARE(trayTooltip(TrayState::connecting), QStringLiteral("Corvana — connecting"));
        QCOMPARE(trayTooltip(TrayState::active), QStringLiteral("Corvana — session active"));
        QCOMPARE(trayTooltip(TrayState::offline), QStringLiteral("Corvana — offline"));
    }

    // The optional number decides when it is there: 1 means a light taskbar, 0 a dark one. The
    // first two rows set platformDark to the opposite of the expected result, so they fail if the
    // desktop theme is consulted first. Without a number, platformDark is the answer.
    void darkBackground_data() {
        QTest::addColumn<bool>("platformDark");
        QTest::addColumn<std::optional<std::uint64_t>>("systemUsesLightTheme");
        QTest::addColumn<bool>("expected");
        QTest::newRow("light taskbar beats a dark app") << true << std::optional<std::uint64_t>(1) << false;
        QTest::newRow("dark taskbar") << false << std::optional<std::uint64_t>(0) << true;
        QTest::newRow("no value, dark desktop") << true << std::optional<std::uint64_t>() << true;
        QTest::newRow("no value, light desktop") << false << std::optional<std::uint64_t>() << false;
    }
    void darkBackground() {
        QFETCH(bool, platformDark);
        QFETCH(std::optional<std::uint64_t>, systemUsesLightTheme);
        QFETCH(bool, expected);
        QCOMPARE(trayUsesDarkBackground(platformDark, systemUsesLightTheme), expected);
    }

    // Expected rectangles are 680 by 88 expanded and 300 by 56 collapsed, with a margin of 12 to
    // the area's edges. Without a current rectangle the window goes to the bottom right: x = 1920
    // - 12 - 680 = 1228 and y = 1040 - 12 - 88 = 940.
    void sharingBounds_data() {
        QTest::addColumn<bool>("collapsed");
        QTest::addColumn<std::optional<QRectF>>("current");
        QTest::addColumn<QRectF>("area");
        QTest::addColumn<QRectF>("expected");
        const QRectF area(0, 0, 1920, 1040);
        QTest::newRow("expanded in the corner") << false << std::optional<QRectF>() << area << QRectF(1228, 940, 680, 88);
        // Resizing keeps the bottom right corner, not the top left. The old right edge is 1228 +
        // 680 = 1908 and the bottom 1028, so the smaller window starts at 1908 - 300 = 1608 and
        // 1028 - 56 = 972.
        QTest::newRow("collapsed keeps the corner")
            << true << std::optional<QRectF>(QRectF(1228, 940, 680, 88)) << area << QRectF(1608, 972, 300, 56);
        // The corner at 400,156 would put the wide window at x = 400 - 680 = -280, so x is pushed
        // back to the margin, 12. The y of 156 - 88 = 68 already fits and stays.
        QTest::newRow("expanding from a dragged spot")
            << false << std::optional<QRectF>(QRectF(100, 100, 300, 56)) << area << QRectF(12, 68, 680, 88);
        // The size does not change here, so only the clamp acts: x goes from 1800 to 1920 - 12 -
        // 300 = 1608 and y from 1000 to 1040 - 12 - 56 = 972.
        QTest::newRow("dragged past the edge stays inside")
            << true << std::optional<QRectF>(QRectF(1800, 1000, 300, 56)) << area << QRectF(1608, 972, 300, 56);
        QTest::newRow("200 high: margin 12, full height")
            << false << std::optional<QRectF>() << QRectF(0, 0, 1920, 200) << QRectF(1228, 100, 680, 88);
        // Too low for the usual margin and height: the margin shrinks to 10 and the window takes
        // what is left, 40 - 2 * 10 = 20. The same margin applies sideways, hence x = 1920 - 10 -
        // 680 = 1230.
        QTest::newRow("40 high: margin 10, 20 high")
            << false << std::optional<QRectF>() << QRectF(0, 0, 1920, 40) << QRectF(1230, 10, 680, 20);
        QTest::newRow("narrow area: width shrinks")
            << false << std::optional<QRectF>() << QRectF(0, 0, 400, 800) << QRectF(12, 700, 376, 88);
        // The area's own origin has to be added: x = 1920 + 1280 - 12 - 680 = 2508 and y = 24 +
        // 1000 - 12 - 88 = 924.
        QTest::newRow("second display")
            << false << std::optional<QRectF>() << QRectF(1920, 24, 1280, 1000) << QRectF(2508, 924, 680, 88);
    }
    void sharingBounds() {
        QFETCH(bool, collapsed);
        QFETCH(std::optional<QRectF>, current);
        QFETCH(QRectF, area);
        QFETCH(QRectF, expected);
        QCOMPARE(sharingWindowBounds(collapsed, current, area), expected);
    }

    // The window's centre picks the display, even when the window spans two. The middle cases sit
    // on either side of the border at x = 1920. A centre outside both areas, as at -2600,300,
    // falls back to the first area, and an empty list gives no area at all.
    void sharingWorkAreaHoldsTheCentre() {
        const std::vector<QRectF> areas{QRectF(0, 0, 1920, 1040), QRectF(1920, 0, 1280, 1024)};
        QCOMPARE(*sharingWorkArea(QRectF(2000, 100, 800, 600), areas), areas[1]);
        QCOMPARE(*sharingWorkArea(QRectF(1500, 100, 800, 600), areas), areas[0]); // centre 1900,400
        QCOMPARE(*sharingWorkArea(QRectF(1530, 100, 800, 600), areas), areas[1]); // centre 1930,400
        QCOMPARE(*sharingWorkArea(QRectF(-3000, 0, 800, 600), areas), areas[0]);
        QVERIFY(!sharingWorkArea(QRectF(0, 0, 10, 10), {}));
    }

    // Without a position and a visible size, the work area is the full display size at the origin.
    // When both are given they win, so the height is 1040 rather than 1080.
    void workAreaFallbacks() {
        DisplayInfo full{QSizeF(1920, 1080), std::nullopt, std::nullopt};
        QCOMPARE(workAreaOf(full), QRectF(0, 0, 1920, 1080));
        DisplayInfo panel{QSizeF(1920, 1080), QPointF(1920, 0), QSizeF(1920, 1040)};
        QCOMPARE(workAreaOf(panel), QRectF(1920, 0, 1920, 1040));
    }

    // A record is five strings: x, y, width, height and the maximised flag. Bounds and flag are
    // expected separately, because a record can lose one and keep the other.
    void restore_data() {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<std::optional<QRectF>>("expected");
        QTest::addColumn<bool>("maximized");
        const auto none = std::optional<QRectF>();
        QTest::newRow("plain") << QStringList{"120.0", "80.0", "900.0", "700.0", "false"}
                               << std::optional<QRectF>(QRectF(120, 80, 900, 700)) << false;
        QTest::newRow("fractions") << QStringList{"-8.5", "10.25", "1000.5", "700.0", "true"}
                                   << std::optional<QRectF>(QRectF(-8.5, 10.25, 1000.5, 700)) << true;
        // Sizes are clamped rather than rejected: width to 780 at least, height to 8000 at most.
        // The next row covers the opposite limits, width 8000 and height 600. The position is left
        // as stored.
        QTest::newRow("300 wide, 20000 high") << QStringList{"10.0", "10.0", "300.0", "20000.0", "false"}
                                              << std::optional<QRectF>(QRectF(10, 10, 780, 8000)) << false;
        QTest::newRow("too big and too small") << QStringList{"10.0", "10.0", "9000.0", "100.0", "false"}
                                               << std::optional<QRectF>(QRectF(10, 10, 8000, 600)) << false;
        // The numbers are valid but lie on neither display, so the position is dropped while the
        // flag survives.
        QTest::newRow("on a display that is gone, maximised")
            << QStringList{"5000.0", "100.0", "900.0", "700.0", "true"} << none << true;
        // This row and the next pin the limit to one unit: x = -207 is restored and -208 is not,
        // although 692 of the 900 units of width would still be on the display. Overlap of the
        // whole window is therefore not enough.
        QTest::newRow("band just overlaps the left edge")
            << QStringList{"-207.0", "0.0", "900.0", "700.0", "false"}
            << std::optional<QRectF>(QRectF(-207, 0, 900, 700)) << false;
        QTest::newRow("band just misses the left edge")
            << QStringList{"-208.0", "0.0", "900.0", "700.0", "false"} << none << false;
        QTest::newRow("band just misses the top") << QStringList{"100.0", "-48.0", "900.0", "700.0", "false"} << none
                                                  << false;
        // The right and bottom edges, 3400 and 1200, lie beyond this display, yet the rectangle
        // comes back unchanged: restoring does not move a window to make it fit.
        QTest::newRow("band on the second display")
            << QStringList{"2500.0", "500.0", "900.0", "700.0", "false"}
            << std::optional<QRectF>(QRectF(2500, 500, 900, 700)) << false;
        QTest::newRow("four entries") << QStringList{"1.0", "2.0", "900.0", "700.0"} << none << false;
        // The fifth entry is true, yet the flag is expected false: a record of the wrong length is
        // rejected as a whole.
        QTest::newRow("six entries") << QStringList{"1.0", "2.0", "900.0", "700.0", "true", "x"} << none << false;
        QTest::newRow("not a number abandons the maximised flag too")
            << QStringList{"left", "2.0", "900.0", "700.0", "true"} << none << false;
        // Infinity and NaN are legal double values, so a successful conversion does not prove a
        // number usable. A record holding one yields no bounds.
        QTest::newRow("infinite") << QStringList{"inf", "2.0", "900.0", "700.0", "false"} << none << false;
        QTest::newRow("nan") << QStringList{"1.0", "nan", "900.0", "700.0", "false"} << none << false;
        QTest::newRow("only exact true maximises")
            << QStringList{"1.0", "2.0", "900.0", "700.0", "TRUE"} << std::optional<QRectF>(QRectF(1, 2, 900, 700))
            << false;
    }
    // The flag is read from the record alone, without the display areas, which is why it can
    // outlive a display that is gone.
    void restore() {
        QFETCH(QStringList, stored);
        QFETCH(std::optional<QRectF>, expected);
        QFETCH(bool, maximized);
        const std::vector<QRectF> areas{QRectF(0, 0, 1920, 1040), QRectF(1920, 0, 1280, 1024)};
        QCOMPARE(restoredWindowBounds(stored, areas), expected);
        QCOMPARE(restoredWindowMaximized(stored), maximized);
    }

    // Whole numbers are written with a trailing .0 and fractions are kept, the same form the
    // restore rows read. Setting the maximised flag replaces only the last entry: the sizes 3.0
    // and 4.0 pass through unclamped. A record of four entries gives nothing.
    void recordText() {
        QCOMPARE(windowGeometryRecord(QRectF(120, -8.5, 1120, 780), false),
                 (QStringList{"120.0", "-8.5", "1120.0", "780.0", "false"}));
        QCOMPARE(windowGeometryRecord(QRectF(0, 0, 800.25, 600), true),
                 (QStringList{"0.0", "0.0", "800.25", "600.0", "true"}));
        QCOMPARE(*maximizedGeometryRecord({"1.0", "2.0", "3.0", "4.0", "false"}),
                 (QStringList{"1.0", "2.0", "3.0", "4.0", "true"}));
        QVERIFY(!maximizedGeometryRecord({"1.0", "2.0", "3.0", "4.0"}));
    }
};

// The rules work on plain values, so a core application without a display is enough to run them.
QTEST_GUILESS_MAIN(TestDesktopRules)
#include "tst_desktop_rules.moc"
