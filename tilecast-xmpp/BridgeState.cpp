// SPDX-License-Identifier: GPL-3.0-or-later
#include "tilecast-xmpp/BridgeState.h"

#include "contract/NameOwner.h"
#include "platform/Printable.h"
#include "tilecast-xmpp/BridgeStateNames.h"
#include "xmppbridgeadaptor.h"

BridgeState::BridgeState(XmppClient* client, QObject* parent)
    : QObject(parent), m_client(client), m_state(bridgestate::Connecting)
{
    // The adaptor is made a child of this object, which is what ExportAdaptors in exportOn()
    // exports, and it is freed along with this object.
    new XmppBridgeAdaptor(this);
    connect(client, &XmppClient::attemptStarted, this, &BridgeState::onAttemptStarted);
    connect(client, &XmppClient::signedIn, this, &BridgeState::onSignedIn);
    connect(client, &XmppClient::signedOut, this, &BridgeState::onSignedOut);
}

Status BridgeState::exportOn(QDBusConnection bus)
{
    // Returns the bus's own failure before trying to register anything.
    if (Status connected = contract::busConnected(bus); !connected)
        return connected;
    if (!bus.registerObject(bridgestate::Path, this, QDBusConnection::ExportAdaptors))
        return Failure{
            QStringLiteral("cannot export %1: %2").arg(bridgestate::Path, bus.lastError().message())};
    return {};
}

void BridgeState::setStopping()
{
    // Goes through change() so the stopping state is emitted once; after that, change() returns
    // early and later client signals are dropped.
    change(bridgestate::Stopping, QString(), 0);
}

QString BridgeState::State(QString& account, QString& detail, uint& nextTryInSeconds) const
{
    account = m_account;
    detail = m_detail;
    // The wait as it is now; a signal gave it as it was at the change.
    nextTryInSeconds = m_nextTry > 0 ? secondsToNextTry() : 0;
    return m_state;
}

void BridgeState::onAttemptStarted()
{
    // Keeps the last failure as the detail while the new attempt runs, so the window still shows
    // why the bridge is connecting again.
    change(bridgestate::Connecting, m_lastProblem, 0);
}

void BridgeState::onSignedIn()
{
    // Cleared so an attempt that follows a later sign-out starts with no detail unless that
    // sign-out reports a new problem.
    m_lastProblem.clear();
    // The bound address is the server's word.
    change(bridgestate::SignedIn, printable(m_client->boundJid(), bridgestate::MaxTextChars), 0);
}

void BridgeState::onSignedOut(XmppClient::Problem problem, const QString& message, bool willRetry)
{
    // Closing the stream on the way out is no loss to report.
    if (m_client->isStopping())
        return;
    m_lastProblem = printable(message, bridgestate::MaxTextChars);
    // Read after the client has scheduled its retry, because XmppClient::onEnded starts the retry
    // timer before it emits signedOut.
    const uint next = willRetry ? secondsToNextTry() : 0;
    switch (problem) {
    case XmppClient::Problem::WrongPassword:
        // No wait is shown because the client never retries after a refused password.
        change(bridgestate::PasswordRefused, m_lastProblem, 0);
        return;
    case XmppClient::Problem::Certificate:
        change(bridgestate::CertificateRefused, m_lastProblem, next);
        return;
    default:
        change(bridgestate::Connecting, m_lastProblem, next);
        return;
    }
}

void BridgeState::change(const QString& state, const QString& detail, uint nextTryInSeconds)
{
    // Once stopping, nothing more is said.
    if (m_state == bridgestate::Stopping)
        return;
    // The client knows the account from its start on.
    const QString account = printable(m_client->bareJid(), bridgestate::MaxTextChars);
    // The account is part of the comparison, so a change of account alone is reported, while an
    // exact repeat, such as two identical connecting states, is dropped.
    if (state == m_state && account == m_account && detail == m_detail && nextTryInSeconds == m_nextTry)
        return;
    m_state = state;
    m_account = account;
    m_detail = detail;
    m_nextTry = nextTryInSeconds;
    Q_EMIT StateChanged(m_state, m_account, m_detail, m_nextTry);
}

uint BridgeState::secondsToNextTry() const
{
    // Rounds up: 1 ms left gives 1 s, 1000 ms gives 1 s, 1001 ms gives 2 s, and 0 gives 0.
    return uint((m_client->nextTryInMs() + 999) / 1000);
}
