// SPDX-License-Identifier: GPL-3.0-or-later
#include "tilecast-xmpp-account/SignInCheck.h"

#include "platform/Printable.h"

// Arms the single-shot give-up timer. If the client never reports, the check ends as a Lost
// problem, with GiveUpMs shown in whole seconds.
SignInCheck::SignInCheck(QObject* parent) : QObject(parent)
{
    m_giveUp.setSingleShot(true);
    connect(&m_giveUp, &QTimer::timeout, this, [this] {
        end(false, sentence(XmppClient::Problem::Lost,
                            QStringLiteral("no answer from the server within %1 s").arg(GiveUpMs / 1000)));
    });
}

SignInCheck::~SignInCheck()
{
    // Both the running attempt and one still waiting for its deferred close are stopped, because
    // the zero-time close may not have run yet when this object goes.
    for (auto* client : {m_client.get(), m_closing.get()})
        if (client)
            client->stop();
}

void SignInCheck::close(std::unique_ptr<XmppClient> client)
{
    if (!client)
        return;
    // Cutting the old client's signals first keeps a late signedIn or signedOut from ending the
    // check that replaces it.
    client->disconnect(this);
    m_closing = std::move(client);
    // Closed once the signal that ended the attempt has returned, never inside it.
    QTimer::singleShot(0, this, [this] {
        if (m_closing) {
            m_closing->stop();
            m_closing.reset();
        }
    });
}

// Any attempt still in progress is closed before the new client exists, so only the new client's
// signals reach end().
void SignInCheck::start(const XmppClient::Options& options)
{
    close(std::move(m_client));
    m_client = std::make_unique<XmppClient>();
    connect(m_client.get(), &XmppClient::signedIn, this, [this] { end(true, QString()); });
    connect(m_client.get(), &XmppClient::signedOut, this,
            [this](XmppClient::Problem problem, const QString& reason, bool) {
                end(false, sentence(problem, reason));
            });
    // The give-up timer starts before the client, so even a start that never reports back is
    // bounded.
    m_giveUp.start(GiveUpMs);
    m_client->start(options, false);
}

// The timer is stopped and the client handed to close() before finished is emitted. Handlers
// therefore already see isRunning() as false and may call start() again.
void SignInCheck::end(bool signedIn, const QString& text)
{
    m_giveUp.stop();
    close(std::move(m_client));
    Q_EMIT finished(signedIn, text);
}

QString SignInCheck::sentence(XmppClient::Problem problem, const QString& reason)
{
    // The reason may quote the server: one bounded line.
    const QString why = printable(reason);
    // Problem::None gives an empty sentence. The host, refusal and lost cases break out to the
    // shared "could not be reached" sentence below.
    switch (problem) {
    case XmppClient::Problem::None:
        return QString();
    case XmppClient::Problem::WrongPassword:
        return QStringLiteral("The server refused the password. Check the address and the password (%1).")
            .arg(why);
    case XmppClient::Problem::Certificate:
        return QStringLiteral("The server's certificate was refused, so nothing was sent to it (%1).")
            .arg(why);
    case XmppClient::Problem::NoTls:
        return QStringLiteral("The server does not offer an encrypted connection, which is required (%1).")
            .arg(why);
    case XmppClient::Problem::UnknownHost:
    case XmppClient::Problem::Refused:
    case XmppClient::Problem::Lost:
        break;
    }
    return QStringLiteral("The server could not be reached. Check the address, the server and the port "
                          "(%1).")
        .arg(why);
}
