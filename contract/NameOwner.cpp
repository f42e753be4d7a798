// SPDX-License-Identifier: GPL-3.0-or-later
#include "contract/NameOwner.h"

#include <QDBusMessage>

#include "contract/MessengerContract.h"

namespace contract {

namespace {

// Asks the bus daemon's `method` about `name`, and takes its answer only if it is one value
// of type T (D-Bus `signature`).
template <typename T>
Outcome<T> askAboutName(const QDBusConnection& bus, const QString& method, const QString& name,
                        QLatin1StringView signature)
{
    // The name is the daemon method's only argument.
    const QDBusMessage reply = callBusDaemon(bus, method, {name});
    // An error reply and a time-out both end here, with the error's name and message.
    if (reply.type() != QDBusMessage::ReplyMessage)
        return Failure{QStringLiteral("the session bus's %1 failed: %2: %3")
                           .arg(method, reply.errorName(), reply.errorMessage())};
    const QVariant answer = reply.arguments().value(0);
    // Both the count and the type are checked: an extra value, or a bool where a uint was asked
    // for, fails. The message names the received signature and the expected one.
    if (reply.arguments().size() != 1 || answer.metaType() != QMetaType::fromType<T>())
        return Failure{QStringLiteral("the session bus's %1 answered \"%2\" instead of one \"%3\"")
                           .arg(method, reply.signature(), signature)};
    return answer.value<T>();
}

} // namespace

Status busConnected(const QDBusConnection& bus)
{
    if (!bus.isConnected())
        return Failure{
            QStringLiteral("cannot connect to the D-Bus session bus: %1").arg(bus.lastError().message())};
    return {};
}

Outcome<bool> nameHasOwner(const QDBusConnection& bus, const QString& name)
{
    // Checked first so that a missing bus reports the connection's own error rather than a failed
    // call.
    if (Status connected = busConnected(bus); !connected)
        return Failure{connected.failure()};
    return askAboutName<bool>(bus, QStringLiteral("NameHasOwner"), name, QLatin1StringView("b"));
}

Outcome<uint> ownerProcessId(const QDBusConnection& bus, const QString& name)
{
    // Unlike nameHasOwner, there is no connection check here: a disconnected bus fails inside the
    // call. A name with no owner comes back from the daemon as an error reply.
    return askAboutName<uint>(bus, QStringLiteral("GetConnectionUnixProcessID"), name,
                              QLatin1StringView("u"));
}

QDBusMessage callBusDaemon(const QDBusConnection& bus, const QString& method, const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                          QStringLiteral("/org/freedesktop/DBus"),
                                                          QStringLiteral("org.freedesktop.DBus"), method);
    message.setArguments(arguments);
    // Blocks the calling thread until the reply arrives or CallTimeoutMs passes, without running
    // the event loop meanwhile.
    return bus.call(message, QDBus::Block, CallTimeoutMs);
}

} // namespace contract
