#pragma once

#include "app_theme.h"

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantAnimation>
#include <QVariantMap>

namespace corvana {

class PlatformBrightness;

// The current theme as QML reads it (singleton "Theme"): colour roles, palette, typography and
// component numbers. A change of brightness moves every colour over 180 ms.
class ThemeController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap colors READ colors NOTIFY changed)
    Q_PROPERTY(QVariantMap palette READ palette NOTIFY changed)
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(Mode mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    Q_PROPERTY(double lineHeight READ lineHeight CONSTANT)
    Q_PROPERTY(int animationMs READ animationMs CONSTANT)
    Q_PROPERTY(int tooltipDelayMs READ tooltipDelayMs CONSTANT)
public:
    enum class Mode { System, Light, Dark };
    Q_ENUM(Mode)
    enum class Tone { Neutral, Success, Warning, Danger };
    Q_ENUM(Tone)

    explicit ThemeController(QObject* parent = nullptr);

    QVariantMap colors() const { return m_colorMap; }
    QVariantMap palette() const { return m_paletteMap; }
    bool dark() const { return m_target == Brightness::dark; }
    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    // Whether the desktop prefers dark; read when the mode is System.
    void setSystemDark(bool dark);
    // The desktop's own light or dark setting, followed while the program runs (the tray
    // follows the same one). Without it, changes of the application palette are followed.
    void followDesktop(PlatformBrightness& brightness);

    const ColorScheme& currentColors() const { return m_colors; }
    const AppPalette& currentPalette() const { return m_palette; }
    bool animating() const { return m_animation.state() == QAbstractAnimation::Running; }

    QString fontFamily() const { return AppTheme::fontFamily; }
    double lineHeight() const { return AppTheme::lineHeight; }
    int animationMs() const { return AppTheme::animationMs; }
    int tooltipDelayMs() const { return AppTheme::tooltipDelayMs; }

    // The font of a typography style by name; bodyMedium for an unknown name.
    Q_INVOKABLE QFont font(const QString& style) const;
    Q_INVOKABLE QColor toneForeground(Tone tone) const;
    Q_INVOKABLE QColor toneFill(Tone tone) const;
    // `color` with its opacity replaced (Qt 6.4's QML has no Qt.alpha).
    Q_INVOKABLE QColor alpha(const QColor& color, double opacity) const {
        QColor out = color;
        out.setAlphaF(static_cast<float>(opacity));
        return out;
    }
    // A bundled asset as a file URL ("assets/icons/app_icon.png").
    Q_INVOKABLE QUrl assetUrl(const QString& assetPath) const;

    static Brightness resolve(Mode mode, bool systemDark);
    static bool systemPrefersDark();

Q_SIGNALS:
    void changed();
    void modeChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool desktopIsDark() const;
    void retarget();
    void apply(const ColorScheme& colors, const AppPalette& palette);

    Mode m_mode = Mode::System;
    bool m_systemDark = false;
    Brightness m_target = Brightness::light;
    ColorScheme m_colors;
    AppPalette m_palette;
    ColorScheme m_fromColors;
    AppPalette m_fromPalette;
    QVariantMap m_colorMap;
    QVariantMap m_paletteMap;
    QVariantAnimation m_animation;
    QPointer<PlatformBrightness> m_desktop;
};

} // namespace corvana
