#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace corvana {

// The profile folder chosen on the command line ("--profile DIR" or "--profile=DIR"), so a second
// copy with its own ID, password and records can run beside the first. None means the standard
// application data folder.
struct ProfileOption {
    std::optional<QString> directory; // absolute
    QString error;                    // set when the option is malformed
};

ProfileOption parseProfileOption(const QStringList& arguments);

} // namespace corvana
