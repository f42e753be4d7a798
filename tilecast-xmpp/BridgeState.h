// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include "platform/Outcome.h"
#include "tilecast-xmpp/XmppClient.h"

// What the bridge is doing, for the account window to show as it changes: the read-only
// object at bridgestate::Path (org.tilecast.XmppBridge.xml, names in BridgeStateNames.h).
// It follows the client's signals and keeps the answer, so that State() answers from
// memory whatever the connection's thread is stuck in. It follows a client started to keep
// trying, as the service's is.
class BridgeState : public QObject
{
    Q_OBJECT
public:
    explicit BridgeState(XmppClient* client, QObject* parent = nullptr);

    // Exports the object with its adaptor. Called before the name is owned, so that whoever
    // sees the name appear finds the object.
    Status exportOn(QDBusConnection bus);
    // The program is ending and closes the stream: said once, before the name goes, and
    // nothing is said after it.
    void setStopping();

    // org.tilecast.XmppBridge; the adaptor generated from the interface file calls it.
    QString State(QString& account, QString& detail, uint& nextTryInSeconds) const;

Q_SIGNALS:
    void StateChanged(const QString& state, const QString& account, const QString& detail,
                      uint nextTryInSeconds);

private:
    void onAttemptStarted();
    void onSignedIn();
    void onSignedOut(XmppClient::Problem problem, const QString& message, bool willRetry);
    // Takes the new values and says so, unless nothing changed.
    void change(const QString& state, const QString& detail, uint nextTryInSeconds);
    // Rounded up, so that a wait still running never reads as none.
    uint secondsToNextTry() const;

    XmppClient* m_client;
    QString m_state;
    QString m_account;
    QString m_detail;
    uint m_nextTry = 0;    // as of the change
    QString m_lastProblem; // shown while connecting again
};
