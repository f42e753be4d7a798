// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/XmppWorld.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>

#include <csignal>

#include "contract/MessengerContract.h"
#include "contract/NameOwner.h"

namespace testsupport {

QString xmppWorld(const char* name)
{
    // For example, "ALICE" reads XMPP_WORLD_ALICE; an unset variable gives an empty string.
    return qEnvironmentVariable(QByteArray("XMPP_WORLD_") + name);
}

QRegularExpression bridgeSignedInLine(const QString& bareJid)
{
    const QString jid = QRegularExpression::escape(bareJid);
    return QRegularExpression(QStringLiteral("^tilecast-xmpp: signed in as %1 \\((%1/.+)\\)$").arg(jid));
}

QString writePasswordFile(const QString& path, const QString& password)
{
    QFile file(path);
    // The newline means even an empty password writes one byte. Any failed step returns an empty
    // name, and the file ends up readable and writable by its owner only.
    if (!file.open(QIODevice::WriteOnly) || file.write(password.toUtf8() + '\n') <= 0 ||
        !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
        return {};
    return file.fileName();
}

QString writeAlicePasswordFile(const QString& dir)
{
    return writePasswordFile(dir + QStringLiteral("/alice.password"), xmppWorld("ALICE_PASSWORD"));
}

QStringList bridgeAccountArgs(const QString& jid, const QString& server, const QString& caFile,
                              const QString& passwordFile)
{
    return {QStringLiteral("--jid"),     jid,    QStringLiteral("--server"),        server,
            QStringLiteral("--ca-file"), caFile, QStringLiteral("--password-file"), passwordFile};
}

std::unique_ptr<ProcessUnderTest> hostileServer(const QString& script, const QString& behaviour,
                                                const QStringList& extraArgs)
{
    // The process is only built here, not started. --user is the part of Alice's JID before '@',
    // and extraArgs come after the behaviour.
    return std::make_unique<ProcessUnderTest>(
        QStringLiteral("/usr/bin/python3"),
        QStringList{script, QStringLiteral("--cert"), xmppWorld("CERT"), QStringLiteral("--key"),
                    xmppWorld("KEY"), QStringLiteral("--domain"), xmppWorld("DOMAIN"),
                    QStringLiteral("--user"), xmppWorld("ALICE").section(QLatin1Char('@'), 0, 0),
                    QStringLiteral("--password"), xmppWorld("ALICE_PASSWORD"), QStringLiteral("--behaviour"),
                    behaviour} +
            extraArgs);
}

int listeningPort(const ProcessUnderTest& server)
{
    // The server reports readiness as a JSON line with event "listening" on its standard output.
    // The first such event's port is used, and 0 means none came within 10 s.
    const auto said = [&] { return jsonEvents(server.standardOutput(), QStringLiteral("listening")); };
    if (!QTest::qWaitFor([&] { return !said().isEmpty(); }, 10000))
        return 0;
    return said().first().value(QLatin1String("port")).toInt();
}

std::unique_ptr<ProcessUnderTest> xmppBridge(const QString& program, const QStringList& args,
                                             const QString& home)
{
    // Config and data directories under home give each bridge its own state. The process is
    // returned unstarted.
    auto process = std::make_unique<ProcessUnderTest>(program, args);
    process->setEnv(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    process->setEnv(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    return process;
}

bool stopBridgeCleanly(ProcessUnderTest& bridge)
{
    // The chain short-circuits, so a signal that could not be sent skips the 5 s wait. Only a
    // normal exit with code 0 counts, and anything else logs the process report.
    const bool ended = bridge.signal(SIGTERM) && bridge.waitForExit(5000) &&
                       bridge.exitStatus() == QProcess::NormalExit && bridge.exitCode() == 0;
    if (!ended)
        qWarning().noquote() << bridge.report();
    return ended;
}

std::pair<int, QString> runXmppBridge(const QString& program, const QStringList& args, const QString& home,
                                      int timeoutMs)
{
    auto process = xmppBridge(program, args, home);
    // -1 marks a bridge that did not start or did not exit within timeoutMs. Otherwise the output
    // is standard output followed by standard error, not interleaved.
    if (!process->start() || !process->waitForExit(timeoutMs))
        return {-1, process->report()};
    return {process->exitCode(),
            QString::fromLocal8Bit(process->standardOutput() + process->standardError())};
}

std::unique_ptr<QProcess> startKeyring(const QString& home)
{
    const QString run = home + QStringLiteral("/run");
    // The runtime directory is limited to its owner before the daemon is started in it.
    if (!QDir().mkpath(run) ||
        !QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return nullptr;
    auto keyring = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/keyring-data"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
    keyring->setProcessEnvironment(environment);
    keyring->setProcessChannelMode(QProcess::MergedChannels);
    keyring->start(
        QStringLiteral("gnome-keyring-daemon"),
        {QStringLiteral("--foreground"), QStringLiteral("--components=secrets"), QStringLiteral("--unlock")});
    if (!keyring->waitForStarted()) {
        qWarning().noquote() << "gnome-keyring-daemon:" << keyring->errorString();
        return nullptr;
    }
    // With --unlock the daemon reads the keyring password from standard input, so the channel is
    // closed once it is written.
    keyring->write("keyring-password");
    keyring->closeWriteChannel();
    // The daemon counts as ready only when org.freedesktop.secrets has an owner on the session
    // bus; a failed ownership query counts as not yet.
    const bool onTheBus = QTest::qWaitFor(
        [] {
            const Outcome<bool> owned = contract::nameHasOwner(QDBusConnection::sessionBus(),
                                                               QStringLiteral("org.freedesktop.secrets"));
            return owned && owned.value();
        },
        10000);
    if (!onTheBus) {
        // On timeout the merged output is logged and the daemon is stopped, so no failing start
        // leaves it running.
        qWarning().noquote() << "gnome-keyring-daemon:" << QString::fromLocal8Bit(keyring->readAll());
        keyring->terminate();
        keyring->waitForFinished(3000);
        return nullptr;
    }
    return keyring;
}

WorldProsody::WorldProsody() = default;

WorldProsody::~WorldProsody()
{
    // Only a Prosody this object started is terminated here; the world's own server, stopped by
    // pid, is never touched.
    if (m_process) {
        m_process->terminate();
        m_process->waitForFinished(3000);
    }
}

bool WorldProsody::stop()
{
    if (m_process) {
        // A restarted server that is no longer running cannot be stopped again, and m_stopped is
        // left unchanged.
        if (m_process->state() != QProcess::Running)
            return false;
        // m_stopped records which pid startAgain must wait for; terminate only sends the signal
        // and does not wait.
        m_stopped = m_process->processId();
        m_process->terminate();
        return true;
    }
    // With no restarted server yet, the pid comes from XMPP_WORLD_PROSODY_PID; a missing or
    // unparsable value gives 0 and returns false.
    m_stopped = xmppWorld("PROSODY_PID").toLongLong();
    return m_stopped > 0 && ::kill(pid_t(m_stopped), SIGTERM) == 0;
}

bool WorldProsody::startAgain()
{
    // Only a successful stop leaves m_stopped positive.
    if (m_stopped <= 0)
        return false;
    // The world's server is scripts/xmpp-world's child: gone once it is a zombie, or reaped.
    const auto gone = [pid = m_stopped] {
        const std::optional<ProcessStatus> status = processStatus(pid);
        // No status means no such process exists any more.
        return !status || status->state == 'Z';
    };
    if (m_process) {
        // The old server must have ended before the new one starts, so the two never run at once;
        // its output is kept for report.
        if (!m_process->waitForFinished(10000))
            return false;
        m_output += QString::fromLocal8Bit(m_process->readAll());
    } else if (!QTest::qWaitFor(gone, 10000)) {
        return false;
    }
    m_stopped = 0;
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // -F keeps Prosody in the foreground as this QProcess's child, reading the world's config.
    m_process->start(QStringLiteral("prosody"),
                     {QStringLiteral("-F"), QStringLiteral("--config"), xmppWorld("PROSODY_CONFIG")});
    return m_process->waitForStarted();
}

QString WorldProsody::report()
{
    // Output is appended on each call, so it collects across restarts.
    if (m_process)
        m_output += QString::fromLocal8Bit(m_process->readAll());
    return QStringLiteral("Prosody started again:\n") + m_output;
}

AvatarWatchers::AvatarWatchers(QString script) : m_script(std::move(script)) {}

bool AvatarWatchers::start()
{
    const QString server = xmppWorld("XMPP");
    m_process = std::make_unique<ProcessUnderTest>(
        QStringLiteral("/usr/bin/python3"),
        QStringList{m_script, server.section(u':', 0, 0), server.section(u':', 1), xmppWorld("CA"),
                    xmppWorld("ALICE"), xmppWorld("ALICE_PASSWORD"), xmppWorld("BOB"),
                    xmppWorld("BOB_PASSWORD")});
    // Ready means this exact JSON line was printed within 20 s.
    return m_process->start() && m_process->waitForLine(QStringLiteral("{\"event\": \"ready\"}"), 20000);
}

bool contractNameOwned()
{
    // A failed ownership query counts as not owned.
    const Outcome<bool> owned = contract::nameHasOwner(QDBusConnection::sessionBus(), contract::Service);
    return owned && owned.value();
}

QList<QJsonObject> jsonEvents(const QByteArray& output, const QString& kind)
{
    QList<QJsonObject> found;
    for (const QByteArray& line : output.split('\n')) {
        // Lines that are not JSON objects, the empty one after the last newline included, give an
        // empty object whose event is empty, so they match only an empty kind.
        const QJsonObject event = QJsonDocument::fromJson(line).object();
        if (event.value(QLatin1String("event")).toString() == kind)
            found << event;
    }
    return found;
}

QList<QJsonObject> AvatarWatchers::events(const QString& kind, const QString& as) const
{
    QList<QJsonObject> found;
    if (!m_process)
        return found;
    // An empty as accepts events for every watcher.
    for (const QJsonObject& event : jsonEvents(m_process->standardOutput(), kind))
        if (as.isEmpty() || event.value(QLatin1String("as")).toString() == as)
            found << event;
    return found;
}

QStringList AvatarWatchers::avatarIds(const QString& as) const
{
    QStringList ids;
    for (const QJsonObject& event : events(QStringLiteral("avatar"), as)) {
        const QString id = event.value(QLatin1String("id")).toString();
        // Only repeats that follow each other collapse: a, a, b, a gives a, b, a.
        if (ids.isEmpty() || ids.last() != id)
            ids << id;
    }
    return ids;
}

std::optional<QJsonObject> AvatarWatchers::fetched(const QString& as, const QString& id) const
{
    // The first avatar event for this id that carries a non-empty sha1 is returned.
    for (const QJsonObject& event : events(QStringLiteral("avatar"), as))
        if (event.value(QLatin1String("id")).toString() == id &&
            !event.value(QLatin1String("sha1")).toString().isEmpty())
            return event;
    return std::nullopt;
}

std::optional<QJsonObject> AvatarWatchers::ask(const QJsonObject& request, const QString& answer,
                                               int timeoutMs)
{
    // Answers are counted before the request is written, so an earlier answer of the same kind is
    // not taken for the reply. Must follow start(), since m_process is used here without a check.
    const qsizetype before = events(answer).size();
    m_process->write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    if (!QTest::qWaitFor([&] { return events(answer).size() > before; }, timeoutMs))
        return std::nullopt;
    // The first new answer is returned; for example, with before = 2 it is events(answer)[2].
    return events(answer).at(before);
}

} // namespace testsupport
