// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

#include "tilecast-xmpp/XmppClient.h"

// Signs in once to prove an address and a password before anything is stored, without
// blocking the window: the connection runs on its own thread and the answer comes as a signal.
class SignInCheck : public QObject
{
    Q_OBJECT
public:
    // Beyond the client's own sign-in deadline, in case the connection's thread never answers.
    static constexpr int GiveUpMs = XmppClient::SignInDeadlineMs + 10000;

    explicit SignInCheck(QObject* parent = nullptr);
    ~SignInCheck() override;

    // One check at a time; a new one replaces one that runs.
    void start(const XmppClient::Options& options);
    bool isRunning() const { return m_client != nullptr; }

    // The sentence the window shows for a failed sign-in: what went wrong, in words a user can
    // act on, then the reason as the client gave it.
    static QString sentence(XmppClient::Problem problem, const QString& reason);

Q_SIGNALS:
    // `sentence` is empty when the account signed in.
    void finished(bool signedIn, const QString& sentence);

private:
    void end(bool signedIn, const QString& sentence);
    void close(std::unique_ptr<XmppClient> client);

    std::unique_ptr<XmppClient> m_client;
    std::unique_ptr<XmppClient> m_closing; // the last attempt's, until it is closed
    QTimer m_giveUp;
};
