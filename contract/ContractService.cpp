// SPDX-License-Identifier: GPL-3.0-or-later
#include "contract/ContractService.h"

#include <QDBusArgument>
#include <QDBusMetaType>

#include "contract/MessengerContract.h"
#include "contract/NameOwner.h"
#include "messengeradaptor.h"

namespace {

// D-Bus signature of what arrived inside a variant, for error messages.
QString signatureOf(const QVariant& value)
{
    // A compound value that the adaptor did not convert stays a QDBusArgument and reports its own
    // signature. A plain Qt type is looked up in the D-Bus type registry, and an unregistered one
    // shows as '?'.
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        return value.value<QDBusArgument>().currentSignature();
    if (const char* signature = QDBusMetaType::typeToSignature(value.metaType()))
        return QString::fromLatin1(signature);
    return QStringLiteral("?");
}

} // namespace

// Keeps its own connection and incoming message, so the reply can still be sent after the D-Bus
// handler has returned.
PictureCall::PictureCall(const QDBusConnection& bus, const QDBusMessage& call, QString path)
    : m_bus(bus), m_call(call), m_path(std::move(path))
{
}

void PictureCall::accept() const
{
    // The reply carries no arguments: the answer to a method that returns nothing.
    m_bus.send(m_call.createReply());
}

void PictureCall::unusable(const QString& reason) const
{
    refuse(contract::error::InvalidArgument,
           QStringLiteral("Cannot use \"%1\" as the display picture: %2.").arg(m_path, reason));
}

void PictureCall::refuse(const QString& errorName, const QString& message) const
{
    m_bus.send(m_call.createErrorReply(errorName, message));
}

// The bus starts as an unnamed connection that is not connected, and publish() replaces it.
ContractService::ContractService(QObject* parent) : QObject(parent), m_bus(QString())
{
    // The adaptor is a child of this object, which deletes it. It relays the interface's calls to
    // the methods below.
    new MessengerAdaptor(this);
}

Status ContractService::publish(const QDBusConnection& bus)
{
    // Stored before the check, so bus() returns the given connection even when publishing fails.
    m_bus = bus;
    if (Status connected = contract::busConnected(m_bus); !connected)
        return connected;
    // The object goes up first, so that whoever sees the name appear can call it.
    if (!m_bus.registerObject(contract::Path, this, QDBusConnection::ExportAdaptors))
        return Failure{
            QStringLiteral("cannot export %1: %2").arg(contract::Path, m_bus.lastError().message())};
    // Never queued behind another owner and never handed over to a later one.
    const uint DoNotQueue = 0x4;
    const uint PrimaryOwner = 1;
    const uint AlreadyOwner = 4;
    const QDBusMessage reply =
        contract::callBusDaemon(m_bus, QStringLiteral("RequestName"), {contract::Service, DoNotQueue});
    if (reply.type() != QDBusMessage::ReplyMessage)
        return Failure{QStringLiteral("cannot own %1: %2").arg(contract::Service, reply.errorMessage())};
    // A missing or non-numeric first argument becomes 0. That is neither accepted answer, so it
    // fails.
    const uint answer = reply.arguments().value(0).toUInt();
    // Any other answer, such as being queued or the name already existing, is reported as another
    // owner.
    if (answer != PrimaryOwner && answer != AlreadyOwner)
        return Failure{
            QStringLiteral("another messenger already owns %1 on the session bus").arg(contract::Service)};
    return {};
}

QString ContractService::notSignedIn(const QString& account)
{
    return QStringLiteral("The account \"%1\" is not signed in.").arg(account);
}

// By default every call goes through the shared checks. A program overrides this to answer some
// calls itself.
bool ContractService::answeredFirst(const QString&, const QVariantList&)
{
    return false;
}

QString ContractService::MySigninName()
{
    // A true answer ends the method at once, with none of the checks below.
    if (answeredFirst(contract::MySigninName, {}))
        return {};
    if (!isSignedIn()) {
        // After sendErrorReply, QtDBus sends this error and not the empty string returned below.
        sendErrorReply(contract::error::NotSignedIn, notSignedIn(account()));
        return {};
    }
    return account();
}

void ContractService::SetMyProperty(int property, const QDBusVariant& value)
{
    // Unwrapped before answeredFirst, so an override sees the value itself and not the
    // QDBusVariant around it.
    const QVariant inner = value.variant();
    if (answeredFirst(contract::SetMyProperty, {property, inner}))
        return;
    // Signed out is said before any complaint about the arguments.
    if (!isSignedIn()) {
        sendErrorReply(contract::error::NotSignedIn, notSignedIn(account()));
        return;
    }
    // For example, property 5 gets InvalidArgument naming 5 and the one supported property.
    if (property != contract::UserTilePath) {
        sendErrorReply(
            contract::error::InvalidArgument,
            QStringLiteral("Property %1 cannot be set; only %2 (MCONTACTPROP_USERTILE_PATH) is supported.")
                .arg(property)
                .arg(contract::UserTilePath));
        return;
    }
    // Only a D-Bus string passes. An object path or a byte array arrives as another type and is
    // refused, even though it could name a file.
    if (inner.metaType() != QMetaType::fromType<QString>()) {
        sendErrorReply(
            contract::error::InvalidArgument,
            QStringLiteral("The value of property %1 must be a string (a file path), not of type '%2'.")
                .arg(contract::UserTilePath)
                .arg(signatureOf(inner)));
        return;
    }
    // QtDBus then does not answer when this method returns. The PictureCall keeps the message, so
    // applyPicture can answer once, now or later.
    setDelayedReply(true);
    applyPicture(PictureCall(connection(), message(), inner.toString()));
}
