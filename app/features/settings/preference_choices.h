#pragma once

#include "models/ui_preferences.h"

#include <QString>
#include <QVariantList>

#include <optional>

namespace corvana::PreferenceChoices {

// The drop-downs of the Settings screen as {label, value} pairs, in display order.
QVariantList themeOptions();
QVariantList retentionOptions();
QVariantList logLevelOptions();

// The value each drop-down shows for the stored preferences.
QString themeValue(const UiPreferences& preferences);
// "30", "90" or "forever".
QString retentionValue(const UiPreferences& preferences);

// The one-field change a drop-down value stands for; none for a value no item carries, so a
// drop-down without a selection changes nothing.
std::optional<UiPreferences> withTheme(const UiPreferences& preferences, const QString& value);
std::optional<UiPreferences> withRetention(const UiPreferences& preferences, const QString& value);
std::optional<UiPreferences> withLogLevel(const UiPreferences& preferences, const QString& value);

} // namespace corvana::PreferenceChoices
