/*
 * Runs each keyring operation as one QtKeychain job and turns its finished signal into a coroutine
 * result. A method sets up a job for m_service and one key and hands it to finish, which starts it
 * and returns its error code. The method then decides which codes it accepts, and fail throws for
 * the others.
 */
#include "keychain_credential_store.h"

#include "platform/async/completion.h"

#include <qt6keychain/keychain.h>

#include <memory>
#include <stdexcept>

namespace corvana {

namespace {

// Runs `job` and waits for its end; the job deletes itself afterwards.
QCoro::Task<QKeychain::Error> finish(QKeychain::Job* job) {
    Completion<QKeychain::Error> done;
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    // Connected before the job starts, so its end cannot be missed.
    QObject::connect(job, &QKeychain::Job::finished, [done](QKeychain::Job* finished) mutable {
        done.resolve(finished->error());
    });
    job->start();
    co_return co_await done;
}

[[noreturn]] void fail(QKeychain::Error error) {
    throw std::runtime_error("keyring error " + std::to_string(static_cast<int>(error)));
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service) : m_service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainCredentialStore::read(QString key) {
    auto* job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    auto value = std::make_shared<QString>();
    // This handler is connected before the one in finish, and Qt calls handlers in connection
    // order, so the text is stored before the coroutine resumes. The shared string outlives the
    // job, which deletes itself.
    QObject::connect(job, &QKeychain::Job::finished, job, [value](QKeychain::Job* finished) {
        *value = static_cast<QKeychain::ReadPasswordJob*>(finished)->textData();
    });
    const QKeychain::Error error = co_await finish(job);
    if (error == QKeychain::EntryNotFound) co_return std::nullopt;
    if (error != QKeychain::NoError) fail(error);
    const QString text = *value;
    co_return text;
}

QCoro::Task<> KeychainCredentialStore::write(QString key, QString value) {
    auto* job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(value);
    const QKeychain::Error error = co_await finish(job);
    if (error != QKeychain::NoError) fail(error);
}

QCoro::Task<> KeychainCredentialStore::remove(QString key) {
    auto* job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    const QKeychain::Error error = co_await finish(job);
    // An absent entry counts as removed, so removing a key twice succeeds.
    if (error != QKeychain::NoError && error != QKeychain::EntryNotFound) fail(error);
}

} // namespace corvana
