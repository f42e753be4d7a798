// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "platform/Outcome.h"

// The account's password in the desktop's Secret Service (GNOME Keyring, KWallet,
// KeePassXC ...) through QtKeychain, never in a file of ours. Each call waits for the
// keychain, which may ask the user to unlock it.
namespace keychain {

Outcome<QString> readPassword(const QString& bareJid);
Status writePassword(const QString& bareJid, const QString& password);
// Succeeds also when there was nothing to delete.
Status deletePassword(const QString& bareJid);

} // namespace keychain
