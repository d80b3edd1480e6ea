/*
 * Holds the light and dark colour values and blends one scheme into another. A private table ties
 * each role name to its member, and building a scheme, blending two and exporting the QML map all
 * walk that table. The value lists carry no names, so they depend on the table's order.
 */
#include "color_scheme.h"

#include <functional>
#include <utility>
#include <vector>

namespace corvana {

namespace {

using Role = QColor ColorScheme::*;

// One table drives copying, interpolation and the QML map, so a role cannot be missed in one.
const std::vector<std::pair<const char*, Role>>& roles() {
    // The order here is the order of the value lists in light() and dark(). A role inserted in the
    // middle needs its value at the same position in both lists, or the colours after it shift by
    // one role. The names are also the keys QML looks up.
    static const std::vector<std::pair<const char*, Role>> table = {
        {"primary", &ColorScheme::primary},
        {"onPrimary", &ColorScheme::onPrimary},
        {"primaryContainer", &ColorScheme::primaryContainer},
        {"onPrimaryContainer", &ColorScheme::onPrimaryContainer},
        {"secondary", &ColorScheme::secondary},
        {"onSecondary", &ColorScheme::onSecondary},
        {"secondaryContainer", &ColorScheme::secondaryContainer},
        {"onSecondaryContainer", &ColorScheme::onSecondaryContainer},
        {"tertiary", &ColorScheme::tertiary},
        {"onTertiary", &ColorScheme::onTertiary},
        {"tertiaryContainer", &ColorScheme::tertiaryContainer},
        {"onTertiaryContainer", &ColorScheme::onTertiaryContainer},
        {"surface", &ColorScheme::surface},
        {"surfaceDim", &ColorScheme::surfaceDim},
        {"surfaceBright", &ColorScheme::surfaceBright},
        {"surfaceContainerLowest", &ColorScheme::surfaceContainerLowest},
        {"surfaceContainerLow", &ColorScheme::surfaceContainerLow},
        {"surfaceContainer", &ColorScheme::surfaceContainer},
        {"surfaceContainerHigh", &ColorScheme::surfaceContainerHigh},
        {"surfaceContainerHighest", &ColorScheme::surfaceContainerHighest},
        {"onSurface", &ColorScheme::onSurface},
        {"onSurfaceVariant", &ColorScheme::onSurfaceVariant},
        {"outline", &ColorScheme::outline},
        {"outlineVariant", &ColorScheme::outlineVariant},
        {"error", &ColorScheme::error},
        {"onError", &ColorScheme::onError},
        {"errorContainer", &ColorScheme::errorContainer},
        {"onErrorContainer", &ColorScheme::onErrorContainer},
        {"inverseSurface", &ColorScheme::inverseSurface},
        {"onInverseSurface", &ColorScheme::onInverseSurface},
        {"inversePrimary", &ColorScheme::inversePrimary},
        {"surfaceTint", &ColorScheme::surfaceTint},
        {"shadow", &ColorScheme::shadow},
        {"scrim", &ColorScheme::scrim},
    };
    return table;
}

// fromRgba keeps the top byte as alpha, which the QColor constructor taking a QRgb would ignore:
// 0xFF2563EB is alpha 255, red 37, green 99, blue 235.
QColor argb(quint32 value) { return QColor::fromRgba(value); }

// Pairs values with roles by position: values[0] goes to primary, values[1] to onPrimary. The loop
// ends with the shorter list, so a missing value leaves its role an invalid QColor and a surplus
// one is ignored.
ColorScheme fromValues(Brightness brightness, const std::vector<quint32>& values) {
    ColorScheme scheme;
    scheme.brightness = brightness;
    const auto& table = roles();
    for (std::size_t i = 0; i < table.size() && i < values.size(); ++i) scheme.*(table[i].second) = argb(values[i]);
    return scheme;
}

} // namespace

// Values in the order of roles().
ColorScheme ColorScheme::light() {
    return fromValues(Brightness::light,
                      {0xFF2563EB, 0xFFFFFFFF, 0xFFDBEAFE, 0xFF1E3A8A, 0xFF1E3A8A, 0xFFFFFFFF, 0xFFE4EAFB,
                       0xFF0B1F55, 0xFF0369A1, 0xFFFFFFFF, 0xFFE0F2FE, 0xFF0C4A6E, 0xFFF5F8FF, 0xFFD8E2F3,
                       0xFFF8FAFF, 0xFFFFFFFF, 0xFFF0F5FF, 0xFFEAF0FD, 0xFFE2EAF8, 0xFFDAE4F5, 0xFF10213F,
                       0xFF475B78, 0xFF7385A1, 0xFFC6D4EB, 0xFFB42335, 0xFFFFFFFF, 0xFFFEE4E7, 0xFF781322,
                       0xFF172A4A, 0xFFF1F5FF, 0xFFA9C7FF, 0xFF2563EB, 0xFF091936, 0xFF091936});
}

ColorScheme ColorScheme::dark() {
    return fromValues(Brightness::dark,
                      {0xFFA9C7FF, 0xFF102B66, 0xFF1E3A8A, 0xFFDBEAFE, 0xFF9BB8EF, 0xFF142D59, 0xFF223757,
                       0xFFDCE8FF, 0xFF38BDF8, 0xFF062F49, 0xFF073956, 0xFFBAE6FD, 0xFF0B1328, 0xFF080F20,
                       0xFF253651, 0xFF080F20, 0xFF101D36, 0xFF15233F, 0xFF1C2C49, 0xFF253651, 0xFFE6EEFF,
                       0xFFB2C2DF, 0xFF7F92B2, 0xFF344764, 0xFFFFB2BA, 0xFF610B1B, 0xFF842134, 0xFFFFDADF,
                       0xFFE6EEFF, 0xFF192B48, 0xFF2563EB, 0xFFA9C7FF, 0xFF030817, 0xFF030817});
}

QColor lerpColor(const QColor& from, const QColor& to, double t) {
    const auto mix = [t](float a, float b) { return a + (b - a) * static_cast<float>(t); };
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                            mix(a.alphaF(), b.alphaF()));
}

ColorScheme ColorScheme::lerp(const ColorScheme& from, const ColorScheme& to, double t) {
    // The ends return the inputs themselves, free of rounding, so a finished blend compares equal
    // to its target. This also keeps t within range for lerpColor.
    if (t <= 0.0) return from;
    if (t >= 1.0) return to;
    ColorScheme out = to;
    // Brightness cannot be blended, so it switches once: t = 0.49 still gives that of `from`, t =
    // 0.5 already that of `to`.
    out.brightness = t < 0.5 ? from.brightness : to.brightness;
    for (const auto& [name, role] : roles()) out.*role = lerpColor(from.*role, to.*role, t);
    return out;
}

QVariantMap ColorScheme::toMap() const {
    QVariantMap map;
    for (const auto& [name, role] : roles()) map.insert(QString::fromLatin1(name), this->*role);
    return map;
}

} // namespace corvana
