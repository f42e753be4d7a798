// SPDX-License-Identifier: GPL-3.0-or-later
#include "tilecast-xmpp/Keychain.h"

#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace keychain {

namespace {

const QString Service = QStringLiteral("tilecast-xmpp");

// Runs `job` to its end; QtKeychain answers through the event loop.
bool run(QKeychain::Job& job)
{
    // Auto-delete is off because the job lives on the caller's stack and is read after it
    // finishes.
    job.setAutoDelete(false);
    // Never a plain-text file when no keychain answers: the password stays out of files.
    job.setInsecureFallback(false);
    // A local event loop blocks the caller until QtKeychain emits finished, while still letting
    // the keychain's own dialogs and replies be processed.
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    // Any error counts as failure here, including a missing entry; each caller decides whether
    // that matters.
    return job.error() == QKeychain::NoError;
}

} // namespace

Outcome<QString> readPassword(const QString& bareJid)
{
    QKeychain::ReadPasswordJob job(Service);
    job.setKey(bareJid);
    // On success the stored text comes back as is; an empty stored password is returned as an
    // empty string, not as a failure.
    if (run(job))
        return job.textData();
    // A missing entry gets its own message naming the two ways to supply the password; any other
    // keychain error is passed on with QtKeychain's text.
    if (job.error() == QKeychain::EntryNotFound)
        return Failure{QStringLiteral("no password for %1 in the keychain: run tilecast-xmpp login %1, "
                                      "or give --password-file")
                           .arg(bareJid)};
    return Failure{QStringLiteral("cannot read the password from the keychain: %1").arg(job.errorString())};
}

Status writePassword(const QString& bareJid, const QString& password)
{
    QKeychain::WritePasswordJob job(Service);
    job.setKey(bareJid);
    job.setTextData(password);
    if (!run(job))
        return Failure{
            QStringLiteral("cannot store the password in the keychain: %1").arg(job.errorString())};
    return {};
}

Status deletePassword(const QString& bareJid)
{
    QKeychain::DeletePasswordJob job(Service);
    job.setKey(bareJid);
    // A missing entry counts as done, so deleting twice, or deleting an account that was never
    // stored, succeeds.
    if (!run(job) && job.error() != QKeychain::EntryNotFound)
        return Failure{
            QStringLiteral("cannot remove the password from the keychain: %1").arg(job.errorString())};
    return {};
}

} // namespace keychain
