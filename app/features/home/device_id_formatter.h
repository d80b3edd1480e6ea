#pragma once

#include <QString>

namespace corvana::DeviceIdFormatter {

struct Edit {
    QString text;
    int caret = 0;
    bool operator==(const Edit&) const = default;
};

// Applied to every edit of the remote-ID field: keeps the first nine digits grouped in threes
// and puts the caret after the same number of digits it stood after (selections collapse).
Edit apply(const QString& newText, int caret);

} // namespace corvana::DeviceIdFormatter
