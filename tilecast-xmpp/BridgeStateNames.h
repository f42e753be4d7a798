// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "contract/MessengerContract.h"

// tilecast-xmpp's read-only status on the session bus, as org.tilecast.XmppBridge.xml (beside
// this file) describes it: the names spelled once for the bridge, the account window and the
// tests. Plain text, so that a reader needs nothing of the bridge's own to include it.
namespace bridgestate {

// The bridge's own bus name, the contract's: whoever owns it answers both.
inline const QString& Service = contract::Service;
inline const QString Path = QStringLiteral("/org/tilecast/XmppBridge");
inline const QString Interface = QStringLiteral("org.tilecast.XmppBridge");

// State() -> (s state, s account, s detail, u nextTryInSeconds)
inline const QString State = QStringLiteral("State");
// StateChanged(s state, s account, s detail, u nextTryInSeconds)
inline const QString StateChanged = QStringLiteral("StateChanged");

// The values of `state`.
inline const QString Connecting = QStringLiteral("connecting");
inline const QString SignedIn = QStringLiteral("signed-in");
inline const QString PasswordRefused = QStringLiteral("password-refused");
inline const QString CertificateRefused = QStringLiteral("certificate-refused");
inline const QString Stopping = QStringLiteral("stopping");

// `account` and `detail` are cut to this many characters (and one more to say so).
constexpr int MaxTextChars = 200;

} // namespace bridgestate
