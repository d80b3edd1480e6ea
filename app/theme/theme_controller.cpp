/*
 * Decides between light and dark from the chosen mode and the desktop's preference, and fades the
 * visible colours to the result. Mode and desktop changes both end in retarget(), which starts the
 * animation; its ticks pass blended colours to apply(), which stores them and signals QML.
 * m_target is where the fade is heading, while m_colors and m_palette are what is shown at the
 * moment.
 */
#include "theme_controller.h"

#include "platform/asset_paths.h"
#include "platform/desktop/platform_brightness.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace corvana {

ThemeController::ThemeController(QObject* parent) : QObject(parent) {
    m_systemDark = systemPrefersDark();
    m_target = resolve(m_mode, m_systemDark);
    const ThemeData theme = AppTheme::build(m_target);
    // The first theme is applied directly, without a fade, so the colour maps are filled before
    // anything reads them.
    apply(theme.colors, AppPalette::of(theme.palette));
    m_animation.setDuration(AppTheme::animationMs);
    // The animation carries only a progress from 0 to 1; the colours are worked out from it on
    // each tick, so one animation serves both directions.
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double t = value.toDouble();
        const ThemeData target = AppTheme::build(m_target);
        apply(ColorScheme::lerp(m_fromColors, target.colors, t), m_fromPalette.lerp(target.palette, t));
    });
    // Emitted when the animation runs to its end, not when retarget() stops it early, so an
    // interrupted fade does not snap to its target.
    connect(&m_animation, &QVariantAnimation::finished, this, [this] {
        const ThemeData target = AppTheme::build(m_target);
        apply(target.colors, AppPalette::of(target.palette));
    });
    // A desktop switched between light and dark while the program runs.
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

void ThemeController::followDesktop(PlatformBrightness& brightness) {
    if (m_desktop == &brightness) return;
    // Only one desktop source may drive the theme, so the earlier one is cut off before the new
    // one is connected.
    if (m_desktop) disconnect(m_desktop, nullptr, this, nullptr);
    m_desktop = &brightness;
    brightness.start();
    connect(&brightness, &PlatformBrightness::changed, this, [this] { setSystemDark(desktopIsDark()); });
    // Takes over the current setting at once; the signal only reports later changes.
    setSystemDark(desktopIsDark());
}

// m_desktop is a QPointer: if the source is destroyed it becomes null, and the window colour and
// the event filter take over again.
bool ThemeController::desktopIsDark() const { return m_desktop ? m_desktop->isDark() : systemPrefersDark(); }

bool ThemeController::eventFilter(QObject* watched, QEvent* event) {
    // The desktop source reports palette changes itself.
    if (!m_desktop && watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) {
        setSystemDark(systemPrefersDark());
    }
    return QObject::eventFilter(watched, event);
}

Brightness ThemeController::resolve(Mode mode, bool systemDark) {
    if (mode == Mode::Dark) return Brightness::dark;
    if (mode == Mode::Light) return Brightness::light;
    return systemDark ? Brightness::dark : Brightness::light;
}

bool ThemeController::systemPrefersDark() {
    // Qt 6.4 has no colour-scheme hint; a dark desktop shows as a dark window colour.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    // Lightness runs from 0 to 255, so a window colour at 127 counts as dark and one at 128 as
    // light.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

void ThemeController::setMode(Mode mode) {
    if (mode == m_mode) return;
    m_mode = mode;
    // Sent even if the colours stay the same, as when going from System to Dark on a dark desktop;
    // retarget() then starts no fade.
    Q_EMIT modeChanged();
    retarget();
}

void ThemeController::setSystemDark(bool dark) {
    if (dark == m_systemDark) return;
    // Stored in every mode, so that a later return to System uses the latest preference.
    m_systemDark = dark;
    retarget();
}

void ThemeController::retarget() {
    const Brightness next = resolve(m_mode, m_systemDark);
    if (next == m_target) return;
    // Start from what is on screen now, so a change during a change does not jump.
    m_fromColors = m_colors;
    m_fromPalette = m_palette;
    // Must be set before the start, because the tick handler builds its end colours from m_target.
    m_target = next;
    m_animation.stop();
    m_animation.start();
}

void ThemeController::apply(const ColorScheme& colors, const AppPalette& palette) {
    m_colors = colors;
    m_palette = palette;
    // The maps are rebuilt before the signal, since QML bindings read them again in response to
    // it.
    m_colorMap = colors.toMap();
    m_paletteMap = palette.toMap();
    Q_EMIT changed();
}

QFont ThemeController::font(const QString& style) const {
    const TextStyle text = AppTheme::textStyle(style).value_or(TextStyle{14, 400});
    QFont font(AppTheme::fontFamily);
    font.setPixelSize(text.pixelSize);
    font.setWeight(static_cast<QFont::Weight>(text.weight));
    return font;
}

QColor ThemeController::toneForeground(Tone tone) const {
    // The cast relies on Tone and StatusTone listing their values in the same order. During a fade
    // the result comes from the blended colours, so chips move along with the rest.
    return AppTheme::toneForeground(static_cast<StatusTone>(tone), m_colors, m_palette);
}

QColor ThemeController::toneFill(Tone tone) const {
    return AppTheme::toneFill(static_cast<StatusTone>(tone), m_colors, m_palette);
}

} // namespace corvana

namespace corvana {

QUrl ThemeController::assetUrl(const QString& assetPath) const {
    return QUrl::fromLocalFile(AssetPaths::resolve(assetPath));
}

} // namespace corvana
