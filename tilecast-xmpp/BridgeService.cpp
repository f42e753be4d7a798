// SPDX-License-Identifier: GPL-3.0-or-later
#include "tilecast-xmpp/BridgeService.h"

#include "contract/MessengerContract.h"
#include "tilecast-xmpp/AvatarImage.h"
#include "tilecast-xmpp/AvatarPublisher.h"
#include "tilecast-xmpp/PictureThread.h"
#include "tilecast-xmpp/XmppClient.h"

BridgeService::BridgeService(XmppClient* client, AvatarPublisher* publisher, PictureThread* pictures,
                             QObject* parent)
    : ContractService(parent), m_client(client), m_publisher(publisher), m_pictures(pictures)
{
}

int BridgeService::Apply::remainingMs() const
{
    // Counts down from when the call arrived, not from when its turn came, so time spent in the
    // queue is already spent; the value goes to zero or below once the budget is used up, which
    // the callers take to mean the caller has given up.
    return int(AvatarPublisher::BudgetMs - waiting.elapsed());
}

bool BridgeService::isSignedIn() const
{
    return m_client->isSignedIn();
}

QString BridgeService::account() const
{
    return m_client->bareJid();
}

void BridgeService::applyPicture(const PictureCall& call)
{
    // MaxWaiting counts only the calls in the queue, not the one being converted or published, so
    // with 4 waiting a fifth is refused at once and never enters the queue.
    if (m_queue.size() >= MaxWaiting) {
        call.refuse(contract::error::Failed,
                    QStringLiteral("Busy: %1 pictures wait to be published already.").arg(m_queue.size()));
        return;
    }
    Apply apply{call, {}};
    apply.waiting.start();
    m_queue.append(apply);
    // Begins the call only if nothing else is running; otherwise it waits until converted() clears
    // m_busy and starts the next one.
    startNext();
}

void BridgeService::startNext()
{
    // m_busy keeps one picture at a time between conversion and publish; only the next step in
    // converted() clears it.
    if (m_busy || m_queue.isEmpty())
        return;
    const Apply apply = m_queue.takeFirst();
    if (apply.remainingMs() <= 0) {
        finish(apply, contract::error::Failed, QStringLiteral("its turn came after the caller had given up"));
        // Moves on to the next waiting call at once, so several expired calls are all answered in
        // one pass.
        startNext();
        return;
    }
    m_busy = true;
    const QString path = apply.call.path();
    // Only the path is copied into the work done on the picture thread, so that work touches no
    // member; the result comes back through the second callable.
    m_pictures->run<Outcome<AvatarImage>>(
        [path] { return makeAvatarImage(path); },
        [this, apply](const Outcome<AvatarImage>& image) { converted(apply, image); });
}

void BridgeService::converted(const Apply& apply, const Outcome<AvatarImage>& made)
{
    // Every branch below must end with next(), or m_busy stays set and the queue never moves
    // again.
    const auto next = [this] {
        m_busy = false;
        startNext();
    };
    if (!made) {
        // Nothing is published for a picture that cannot be used.
        finish(apply, contract::error::InvalidArgument, made.failure());
        next();
        return;
    }
    // Checked again after conversion, because the time conversion took counts against the same
    // budget.
    if (apply.remainingMs() <= 0) {
        finish(apply, contract::error::Failed,
               QStringLiteral("converting it took longer than the caller waits"));
        next();
        return;
    }
    if (!m_client->isSignedIn()) {
        finish(apply, contract::error::NotSignedIn,
               QStringLiteral("%1 is not signed in").arg(m_client->bareJid()));
        next();
        return;
    }
    const AvatarImage& image = made.value();
    const QString hash = QString::fromLatin1(image.sha1Hex);
    // The remaining budget is passed on so the publish waits no longer than the caller does;
    // next() runs only from this callback, so the following picture starts after this publish has
    // answered.
    m_publisher->apply(
        image,
        [this, apply, hash, next](const Status& outcome) {
            if (outcome)
                finish(apply, QString(), QString(), hash);
            else
                finish(apply, contract::error::Failed, outcome.failure(), hash);
            next();
        },
        apply.remainingMs());
}

void BridgeService::finish(const Apply& apply, const QString& errorName, const QString& error,
                           const QString& hash)
{
    const PictureCall& call = apply.call;
    // An empty errorName means success; InvalidArgument is answered through unusable() with the
    // conversion's own message, and any other error is wrapped with the path.
    if (errorName.isEmpty())
        call.accept();
    else if (errorName == contract::error::InvalidArgument)
        call.unusable(error);
    else
        call.refuse(errorName, QStringLiteral("Cannot make \"%1\" the avatar: %2.").arg(call.path(), error));
    // Emitted for each call that reaches finish(), including calls stopped before publishing,
    // whose hash is then empty; calls refused for a full queue never get here.
    Q_EMIT applied(call.path(), hash, error);
}
