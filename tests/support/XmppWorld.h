// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

#include "support/ProcessUnderTest.h"

class QProcess;

// What the XMPP tests share inside scripts/xmpp-world: its settings, the tilecast-xmpp program
// with a home of its own, and the account's watchers (tests/xmpp/xmpp_observer.py, slixmpp).
namespace testsupport {

// XMPP_WORLD_<name> of scripts/xmpp-world, e.g. xmppWorld("ALICE").
QString xmppWorld(const char* name);

// The line tilecast-xmpp prints once signed in: the account, then (captured) the address
// the server bound.
QRegularExpression bridgeSignedInLine(const QString& bareJid);

// `password` in the file `path`, which only its owner may read; the path (empty if it could not
// be written).
QString writePasswordFile(const QString& path, const QString& password);
// alice's, as dir/alice.password.
QString writeAlicePasswordFile(const QString& dir);

// The options that point tilecast-xmpp at an account instead of the stored one.
QStringList bridgeAccountArgs(const QString& jid, const QString& server, const QString& caFile,
                              const QString& passwordFile);

// tests/xmpp/hostile_server.py (`script`) for alice's account with the world's certificate,
// misbehaving as `behaviour` says, `extraArgs` after; not started yet.
std::unique_ptr<ProcessUnderTest> hostileServer(const QString& script, const QString& behaviour,
                                                const QStringList& extraArgs = {});
// The port a started test server says it listens on ({"event": "listening", "port": N}), waited
// for up to 10 s; 0 if it did not say.
int listeningPort(const ProcessUnderTest& server);

// tilecast-xmpp with `args`, its settings and data under `home`.
std::unique_ptr<ProcessUnderTest> xmppBridge(const QString& program, const QStringList& args,
                                             const QString& home);

// SIGTERM ends a running tilecast-xmpp within 5 s with exit code 0; what it printed goes to the
// test's log when it does not.
bool stopBridgeCleanly(ProcessUnderTest& bridge);

// Runs a command of tilecast-xmpp to its end: exit code (-1 if it did not end) and everything
// it printed.
std::pair<int, QString> runXmppBridge(const QString& program, const QStringList& args, const QString& home,
                                      int timeoutMs = 15000);

// Whether a program owns the messenger contract's name on the session bus (asked within the
// contract's time-out; false when the bus does not answer).
bool contractNameOwned();

// The events of `kind` in what a helper printed as one JSON object a line ({"event": kind, ...}),
// as the observer and the test servers report.
QList<QJsonObject> jsonEvents(const QByteArray& output, const QString& kind);

// gnome-keyring's Secret Service on the session bus, unlocked, its files under `home`, as a
// desktop session has it; null (the reason logged) when it is not on the bus within 10 s.
std::unique_ptr<QProcess> startKeyring(const QString& home);

// The world's Prosody stopped and started again, as a server restarts under its clients: the
// world's own at first, then the one started here, which is stopped when the object goes.
class WorldProsody
{
public:
    WorldProsody();
    ~WorldProsody();
    WorldProsody(const WorldProsody&) = delete;
    WorldProsody& operator=(const WorldProsody&) = delete;

    // Tells the running server to stop (SIGTERM) and returns at once, so that a test can
    // see how soon its clients notice.
    bool stop();
    // Waits for the stopped server to be gone, then starts another with the world's
    // configuration. It may still be starting up on return.
    bool startAgain();
    // What the server started here printed.
    QString report();

private:
    qint64 m_stopped = 0; // the server told to stop
    std::unique_ptr<QProcess> m_process;
    QString m_output;
};

// alice's contact bob and alice's other client, both signed in to the world's server through
// slixmpp, reporting what they see of alice's avatar as JSON events; they also act for
// alice on request (publish an avatar, write her vCard ...).
class AvatarWatchers
{
public:
    explicit AvatarWatchers(QString script);

    bool start();
    QString report() const { return m_process ? m_process->report() : QString(); }

    QList<QJsonObject> events(const QString& kind, const QString& as = QString()) const;
    // Avatar ids as `as` saw them, repeats in a row left out (one publish may notify twice).
    QStringList avatarIds(const QString& as) const;
    // The avatar event of `as` with this id whose data was fetched.
    std::optional<QJsonObject> fetched(const QString& as, const QString& id) const;
    // Sends `request` and waits for the next event of kind `answer`.
    std::optional<QJsonObject> ask(const QJsonObject& request, const QString& answer, int timeoutMs = 8000);

private:
    QString m_script;
    std::unique_ptr<ProcessUnderTest> m_process;
};

} // namespace testsupport
