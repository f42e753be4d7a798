// SPDX-License-Identifier: GPL-3.0-or-later
#include "messenger/ContractClient.h"

#include <QCoreApplication>
#include <QDBusVariant>

#include "contract/MessengerContract.h"
#include "messenger/ReplyThread.h"

ContractClient::ContractClient(const QDBusConnection& bus)
    : m_messenger(bus,
                  {contract::Service, contract::Path, contract::Interface, QStringLiteral("the messenger")})
{
}

// Checks that the contract's service answers on the session bus before building a client, so a
// missing program fails here with the reachability reason rather than on a later call.
Outcome<std::unique_ptr<Messenger>> ContractClient::create()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (Status up = CheckedCall::reachable(bus, contract::Service,
                                           QStringLiteral("no program answers the messenger contract"));
        !up)
        return Failure{up.failure()};
    return std::unique_ptr<Messenger>(new ContractClient(bus));
}

Outcome<QString> ContractClient::signinName()
{
    return m_messenger.callFor<QString>(contract::MySigninName);
}

Status ContractClient::applyDisplayPicture(const QString& path)
{
    // The path is wrapped in a QDBusVariant so that it goes on the bus as a variant value for the
    // UserTilePath property.
    return m_messenger.callVoid(contract::SetMyProperty,
                                {contract::UserTilePath, QVariant::fromValue(QDBusVariant(path))});
}

void ContractClient::checkSigninName(const QString& shown, NameAnswer answer)
{
    // One question at a time: a messenger that hangs is reported once, after the
    // time-out, as a blocking read would have reported it.
    if (m_nameAsked && !m_nameAsked->isFinished())
        return;
    m_nameAsked = m_messenger.callForLater<QString>(
        contract::MySigninName, replyThread(),
        [shown, answer = std::move(answer)](const Outcome<QString>& name) {
            // A matching name means there is nothing to report: the answer runs only on a failed
            // call or a different name.
            if (name && name.value() == shown)
                return;
            // Posted to the application object, so the answer runs in its thread's event loop
            // rather than in whatever thread delivers the reply.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [answer, name] { answer(name); }, Qt::QueuedConnection);
        });
}
