#pragma once

#include <QFileDevice>
#include <QString>

namespace corvana {

// Nothing in the profile (records, preferences, credentials, exports) is for other local users:
// folders are created owner-only and files owner-read/write.
inline constexpr QFileDevice::Permissions ownerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
inline constexpr QFileDevice::Permissions ownerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Creates `path` (and missing parents) and makes the folder itself owner-only. False when it
// could not be created; a folder whose mode cannot be changed (not ours) is still usable.
bool makePrivateDirectory(const QString& path);

} // namespace corvana
