#pragma once

#include <QString>

#include <memory>

namespace corvana {

// An exclusive, non-blocking lock held on a file for the lifetime of this object. The file is
// created (truncated) when the lock is taken and deleted when it is released.
class ExclusiveFileLock {
public:
    // Throws std::runtime_error when the file cannot be created or another holder has the lock.
    static std::unique_ptr<ExclusiveFileLock> acquire(const QString& path);
    ~ExclusiveFileLock();

    ExclusiveFileLock(const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

    const QString& path() const { return m_path; }

private:
    ExclusiveFileLock(QString path, qintptr handle) : m_path(std::move(path)), m_handle(handle) {}

    QString m_path;
    qintptr m_handle;
};

} // namespace corvana
