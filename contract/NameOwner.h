// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariantList>

#include "platform/Outcome.h"

namespace contract {

// Succeeds when `bus` is connected; otherwise fails with the reason Qt gives.
Status busConnected(const QDBusConnection& bus);

// Whether a program owns `name` on `bus`, asked of the bus itself within the contract's
// time-out (never the bus's default 25 s). Fails when there is no bus or it does not answer.
Outcome<bool> nameHasOwner(const QDBusConnection& bus, const QString& name);

// The process id of the program that owns `name` on `bus`, asked of the bus within the
// contract's time-out. Fails when nobody owns it or the bus does not answer.
Outcome<uint> ownerProcessId(const QDBusConnection& bus, const QString& name);

// Calls `method` of the bus daemon itself (org.freedesktop.DBus) within the contract's time-out.
// For what QDBusConnectionInterface would ask with the bus's default of 25 s: its object is
// shared by the whole connection, so its time-out is left alone.
QDBusMessage callBusDaemon(const QDBusConnection& bus, const QString& method, const QVariantList& arguments);

} // namespace contract
