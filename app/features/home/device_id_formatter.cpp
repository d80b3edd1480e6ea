#include "device_id_formatter.h"

#include "models/device_id.h"

#include <algorithm>

namespace corvana::DeviceIdFormatter {

Edit apply(const QString& newText, int caret) {
    const QString digits = DeviceId::digits(newText).left(9);
    const QString text = DeviceId::format(digits);
    const int limited = std::clamp(caret, 0, static_cast<int>(newText.size()));
    int before = 0;
    for (int i = 0; i < limited; ++i) {
        if (newText.at(i) >= u'0' && newText.at(i) <= u'9') ++before;
    }
    const int n = std::min(before, static_cast<int>(digits.size()));
    // Each complete block of three before the caret is followed by one space.
    const int position = n >= 1 ? n + (n - 1) / 3 : 0;
    return {text, std::min(position, static_cast<int>(text.size()))};
}

} // namespace corvana::DeviceIdFormatter
