/*
 * Wraps each password operation in a QKeychain job and turns the job's single finished signal into
 * the caller's result type. run() sets up every job the same way, keys it by account, guards the
 * answer with the caller's context and starts it. Each operation's lambda then maps QKeychain's
 * error codes onto Status, or onto an ok flag with an error string.
 */
#include "platform/Keychain.h"

#include <QPointer>

#include <qt6keychain/keychain.h>

namespace platform {

namespace {

// Wires a job's single answer to the callback, unless the caller's context has gone meanwhile.
template <typename JobType, typename Handler>
void run(JobType* job, const QString& account, QObject* context, Handler handler)
{
    // The job deletes itself once it has finished, so no code here frees it.
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(account);
    QPointer<QObject> guard(context);
    // A QPointer reads null both for a context never given and for one destroyed since. This flag
    // tells the two apart, so a null context still gets its answer.
    const bool hasContext = context != nullptr;
    QObject::connect(job, &QKeychain::Job::finished, job, [guard, hasContext, handler = std::move(handler)](QKeychain::Job* done) {
        if (hasContext && !guard) {
            return;
        }
        // The cast is to the type run() was called with, so each operation's lambda can read that
        // job's own data, such as textData().
        handler(*static_cast<JobType*>(done));
    });
    job->start();
}

}  // namespace

void Keychain::readPassword(const QString& service, const QString& account, QObject* context, ReadCallback done)
{
    auto* job = new QKeychain::ReadPasswordJob(service);
    run(job, account, context, [done = std::move(done)](QKeychain::ReadPasswordJob& finished) {
        ReadResult result;
        switch (finished.error()) {
        case QKeychain::NoError:
            result.status = Status::Found;
            result.password = finished.textData();
            break;
        case QKeychain::EntryNotFound:
            result.status = Status::NotFound;
            break;
        default:
            result.status = Status::Unavailable;
            result.error = finished.errorString();
            break;
        }
        if (done) {
            done(result);
        }
    });
}

void Keychain::writePassword(const QString& service, const QString& account, const QString& password, QObject* context,
                             WriteCallback done)
{
    auto* job = new QKeychain::WritePasswordJob(service);
    job->setTextData(password);
    run(job, account, context, [done = std::move(done)](QKeychain::WritePasswordJob& finished) {
        const bool ok = finished.error() == QKeychain::NoError;
        if (done) {
            done(WriteResult{ok, ok ? QString() : finished.errorString()});
        }
    });
}

void Keychain::deletePassword(const QString& service, const QString& account, QObject* context, WriteCallback done)
{
    auto* job = new QKeychain::DeletePasswordJob(service);
    run(job, account, context, [done = std::move(done)](QKeychain::DeletePasswordJob& finished) {
        // A delete that finds no item leaves the store as the caller wanted, so it reports ok with
        // an empty error.
        const bool ok = finished.error() == QKeychain::NoError || finished.error() == QKeychain::EntryNotFound;
        if (done) {
            done(WriteResult{ok, ok ? QString() : finished.errorString()});
        }
    });
}

}  // namespace platform
