#include "profile_option.h"

#include <QDir>

namespace corvana {

ProfileOption parseProfileOption(const QStringList& arguments) {
    ProfileOption out;
    const QString flag = QStringLiteral("--profile");
    // The first argument is the program itself.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        QString value;
        if (argument == flag) {
            if (i + 1 >= arguments.size()) {
                out.error = QStringLiteral("--profile needs a folder");
                return out;
            }
            value = arguments.at(++i);
        } else if (argument.startsWith(flag + u'=')) {
            value = argument.mid(flag.size() + 1);
        } else {
            continue;
        }
        if (value.trimmed().isEmpty()) {
            out.error = QStringLiteral("--profile needs a folder");
            return out;
        }
        out.directory = QDir::cleanPath(QDir(value).absolutePath());
    }
    return out;
}

} // namespace corvana
