// SPDX-License-Identifier: GPL-3.0-or-later
#include "contract/NameOwner.h"

#include <QDBusMessage>

#include "contract/MessengerContract.h"

namespace contract {

Outcome<bool> nameHasOwner(const QDBusConnection& bus, const QString& name)
{
    if (!bus.isConnected())
        return Failure{
            QStringLiteral("cannot connect to the D-Bus session bus: %1").arg(bus.lastError().message())};
    const QDBusMessage reply = callBusDaemon(bus, QStringLiteral("NameHasOwner"), {name});
    if (reply.type() != QDBusMessage::ReplyMessage)
        return Failure{QStringLiteral("the session bus's NameHasOwner failed: %1: %2")
                           .arg(reply.errorName(), reply.errorMessage())};
    const QVariant owned = reply.arguments().value(0);
    if (reply.arguments().size() != 1 || owned.metaType() != QMetaType::fromType<bool>())
        return Failure{QStringLiteral("the session bus's NameHasOwner answered \"%1\" instead of one \"b\"")
                           .arg(reply.signature())};
    return owned.toBool();
}

Outcome<uint> ownerProcessId(const QDBusConnection& bus, const QString& name)
{
    const QDBusMessage reply = callBusDaemon(bus, QStringLiteral("GetConnectionUnixProcessID"), {name});
    if (reply.type() != QDBusMessage::ReplyMessage)
        return Failure{QStringLiteral("the session bus's GetConnectionUnixProcessID failed: %1: %2")
                           .arg(reply.errorName(), reply.errorMessage())};
    const QVariant pid = reply.arguments().value(0);
    if (reply.arguments().size() != 1 || pid.metaType() != QMetaType::fromType<uint>())
        return Failure{
            QStringLiteral(
                "the session bus's GetConnectionUnixProcessID answered \"%1\" instead of one \"u\"")
                .arg(reply.signature())};
    return pid.toUInt();
}

QDBusMessage callBusDaemon(const QDBusConnection& bus, const QString& method, const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                          QStringLiteral("/org/freedesktop/DBus"),
                                                          QStringLiteral("org.freedesktop.DBus"), method);
    message.setArguments(arguments);
    return bus.call(message, QDBus::Block, CallTimeoutMs);
}

} // namespace contract
