// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "platform/Outcome.h"

// Starting the bridge with the user's session, through an XDG autostart entry of the user's
// ($XDG_CONFIG_HOME/autostart/tilecast-xmpp.desktop). GNOME, Plasma and the smaller desktops
// all read it, with or without a systemd user session (systemd turns it into a unit of its own
// where it runs the session), and it needs no service to be asked: the file is the setting.
namespace autostart {

QString entryPath();
// On when our entry is there and not switched off inside (Hidden=true, or GNOME's
// X-GNOME-Autostart-enabled=false, as a desktop's own settings may write it).
bool isOn();
// Writes the entry, starting `program` (an absolute path) with its default command.
Status turnOn(const QString& program);
// Removes the entry; no failure when there is none.
Status turnOff();

// `argument` as one argument of a desktop entry's Exec key, quoted where it must be.
QString execArgument(const QString& argument);

} // namespace autostart
