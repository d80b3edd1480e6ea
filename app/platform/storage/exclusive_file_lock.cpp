/*
 * Holds an operating system lock on a file, so that a second acquire on the same path fails at
 * once with an exception instead of waiting. The object returned by acquire owns the open handle
 * or descriptor, and its destructor deletes the file, unlocks it and closes it, in that order.
 * Windows locks one byte with LockFileEx; other systems use flock and then check that the path
 * still names the locked file.
 */
#include "exclusive_file_lock.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace corvana {

namespace {
[[noreturn]] void fail(const QString& path, const QString& reason) {
    throw std::runtime_error(QStringLiteral("Could not lock %1: %2").arg(path, reason).toStdString());
}
} // namespace

#ifdef Q_OS_WIN

std::unique_ptr<ExclusiveFileLock> ExclusiveFileLock::acquire(const QString& path) {
    // Sharing for deletion lets the destructor remove the file while this handle is open. Sharing
    // for reading and writing lets a second opener get as far as LockFileEx, which turns it away.
    HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) fail(path, QStringLiteral("error %1").arg(GetLastError()));
    OVERLAPPED overlapped{};
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &overlapped)) {
        const DWORD error = GetLastError();
        CloseHandle(handle);
        fail(path, QStringLiteral("error %1").arg(error));
    }
    return std::unique_ptr<ExclusiveFileLock>(new ExclusiveFileLock(path, reinterpret_cast<qintptr>(handle)));
}

ExclusiveFileLock::~ExclusiveFileLock() {
    HANDLE handle = reinterpret_cast<HANDLE>(m_handle);
    QFile::remove(m_path);
    OVERLAPPED overlapped{};
    UnlockFileEx(handle, 0, 1, 0, &overlapped);
    CloseHandle(handle);
}

#else

std::unique_ptr<ExclusiveFileLock> ExclusiveFileLock::acquire(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    // A holder that releases deletes the file first and unlocks after, so a lock taken on a
    // file that is no longer at `path` is stale: try again on the file that is there now.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) fail(path, QString::fromLocal8Bit(std::strerror(errno)));
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // Kept before close, which may change errno.
            const int error = errno;
            ::close(fd);
            fail(path, error == EWOULDBLOCK ? QStringLiteral("held by another running copy")
                                            : QString::fromLocal8Bit(std::strerror(error)));
        }
        // Say A holds inode 10 and B has just opened it. A unlinks and unlocks, so B's flock
        // succeeds on inode 10, but the path is now gone or names inode 11. B closes its
        // descriptor and tries again.
        struct stat held {};
        struct stat current {};
        if (::fstat(fd, &held) == 0 && ::stat(native.constData(), &current) == 0 && held.st_dev == current.st_dev &&
            held.st_ino == current.st_ino) {
            return std::unique_ptr<ExclusiveFileLock>(new ExclusiveFileLock(path, fd));
        }
        ::close(fd);
    }
    fail(path, QStringLiteral("the lock file keeps changing"));
}

// If the unlock came first, another process could lock the file and pass the inode check, and the
// unlink would then delete a lock file in use.
ExclusiveFileLock::~ExclusiveFileLock() {
    ::unlink(QFile::encodeName(m_path).constData());
    ::flock(static_cast<int>(m_handle), LOCK_UN);
    ::close(static_cast<int>(m_handle));
}

#endif

} // namespace corvana
