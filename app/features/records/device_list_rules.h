#pragma once

#include "models/saved_device.h"

#include <QString>

#include <optional>
#include <vector>

namespace corvana {

// The orders the Address Book offers; the screen starts with favourites first.
enum class DeviceSort { name, lastConnected, favorites };

QString deviceSortName(DeviceSort sort);
std::optional<DeviceSort> deviceSortFromName(const QString& name);

namespace DeviceListRules {

// Whether `device` stays in the list for the search text as typed. The alias, notes and group
// are searched as one text; digits in the query are also looked for in the ID with the
// grouping spaces dropped, so "123 4" finds 123456789.
bool matches(const SavedDevice& device, const QString& searchText);

// a before b under `sort`.
bool before(const SavedDevice& a, const SavedDevice& b, DeviceSort sort);

// The devices the search keeps, in the chosen order (stable for equal keys).
std::vector<SavedDevice> arrange(std::vector<SavedDevice> devices, const QString& searchText, DeviceSort sort);

} // namespace DeviceListRules

} // namespace corvana
