#include "device_list_rules.h"

#include "models/device_id.h"

#include <QDateTime>

#include <algorithm>

namespace corvana {

QString deviceSortName(DeviceSort sort) {
    switch (sort) {
    case DeviceSort::name:
        return QStringLiteral("name");
    case DeviceSort::lastConnected:
        return QStringLiteral("lastConnected");
    case DeviceSort::favorites:
        break;
    }
    return QStringLiteral("favorites");
}

std::optional<DeviceSort> deviceSortFromName(const QString& name) {
    for (DeviceSort sort : {DeviceSort::name, DeviceSort::lastConnected, DeviceSort::favorites}) {
        if (deviceSortName(sort) == name) return sort;
    }
    return std::nullopt;
}

namespace DeviceListRules {

namespace {

// Never-connected devices count as local midnight of 1 January 1970, which puts them after
// every real connection time.
UtcInstant lastConnectedKey(const SavedDevice& device) {
    if (device.lastConnected()) return *device.lastConnected();
    return UtcInstant::fromDateTime(QDate(1970, 1, 1).startOfDay(Qt::LocalTime));
}

// QString's operator< compares UTF-16 code units, which is the order names are shown in.
bool byName(const SavedDevice& a, const SavedDevice& b) { return a.alias().toLower() < b.alias().toLower(); }

} // namespace

bool matches(const SavedDevice& device, const QString& searchText) {
    const QString query = searchText.toLower().trimmed();
    if (query.isEmpty()) return true;
    const QString text = (device.alias() + QLatin1Char(' ') + device.notes() + QLatin1Char(' ') + device.group()).toLower();
    if (text.contains(query)) return true;
    const QString digits = DeviceId::digits(query);
    if (!digits.isEmpty()) return device.peerId().contains(digits);
    return device.peerId().contains(query);
}

bool before(const SavedDevice& a, const SavedDevice& b, DeviceSort sort) {
    switch (sort) {
    case DeviceSort::favorites:
        if (a.favorite() != b.favorite()) return a.favorite();
        return byName(a, b);
    case DeviceSort::lastConnected: {
        const UtcInstant left = lastConnectedKey(a);
        const UtcInstant right = lastConnectedKey(b);
        if (left != right) return left > right;
        return byName(a, b);
    }
    case DeviceSort::name:
        break;
    }
    return byName(a, b);
}

std::vector<SavedDevice> arrange(std::vector<SavedDevice> devices, const QString& searchText, DeviceSort sort) {
    std::erase_if(devices, [&](const SavedDevice& device) { return !matches(device, searchText); });
    std::stable_sort(devices.begin(), devices.end(),
                     [sort](const SavedDevice& a, const SavedDevice& b) { return before(a, b, sort); });
    return devices;
}

} // namespace DeviceListRules

} // namespace corvana
