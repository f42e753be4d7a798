// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ProcessUnderTest.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace testsupport {

namespace {

// True while any process of the group is alive. Zombies do not count: an orphan's zombie
// stays until the machine's init reaps it, which may take a while.
bool groupAlive(qint64 pgid)
{
    // Each all-digit folder name under /proc is a process id; the others, such as "self", fail the
    // number check below and are skipped.
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        // A process that ended between the listing and this read gives nullopt, so it is skipped
        // rather than counted; 'X' (dead) counts as gone, like a zombie.
        const std::optional<ProcessStatus> status = processStatus(pid);
        if (status && status->group == pgid && status->state != 'Z' && status->state != 'X')
            return true;
    }
    return false;
}

// Keeps the end of `text`, with a note of how much was dropped: 10000 bytes with max 6000 give
// "[... 4000 bytes before this ...]" and the last 6000 bytes.
QString tail(const QByteArray& text, qsizetype max)
{
    if (text.size() <= max)
        return QString::fromLocal8Bit(text);
    return QStringLiteral("[... %1 bytes before this ...]\n").arg(text.size() - max) +
           QString::fromLocal8Bit(text.right(max));
}

} // namespace

ProcessUnderTest::ProcessUnderTest(QString program, QStringList arguments, QObject* parent)
    : QObject(parent), m_program(std::move(program)), m_arguments(std::move(arguments))
{
    // All three signals drain both channels into m_lines, so lines arrive whenever any event loop
    // runs; `finished` picks up what is left at the end.
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &ProcessUnderTest::collect);
    connect(&m_process, &QProcess::readyReadStandardError, this, &ProcessUnderTest::collect);
    connect(&m_process, &QProcess::finished, this, &ProcessUnderTest::collect);
}

ProcessUnderTest::~ProcessUnderTest()
{
    stop();
}

void ProcessUnderTest::setEnv(const QString& name, const QString& value)
{
    // A later call for the same name replaces an earlier one, whether it set or unset it.
    m_envChanges.insert(name, value);
}

void ProcessUnderTest::unsetEnv(const QString& name)
{
    // nullopt in the map tells start() to remove the name rather than set it.
    m_envChanges.insert(name, std::nullopt);
}

void ProcessUnderTest::setWorkingDirectory(const QString& dir)
{
    m_process.setWorkingDirectory(dir);
}

bool ProcessUnderTest::start(int timeoutMs)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set before m_envChanges are applied, so setEnv or unsetEnv of QT_QPA_PLATFORM still has the
    // last word.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    for (auto it = m_envChanges.cbegin(); it != m_envChanges.cend(); ++it) {
        if (it.value())
            env.insert(it.key(), *it.value());
        else
            env.remove(it.key());
    }
    m_process.setProcessEnvironment(env);
    m_process.setProgram(m_program);
    m_process.setArguments(m_arguments);
    // A session of its own makes the program a process group leader: stopping the group
    // also stops whatever it started, and terminal signals aimed at the test pass it by.
    m_process.setChildProcessModifier([] { ::setsid(); });
    // The clock starts even if the launch fails, so elapsedMs() is no longer -1 after a failed
    // start().
    m_clock.start();
    m_process.start();
    if (!m_process.waitForStarted(timeoutMs)) {
        m_startError = m_process.errorString();
        return false;
    }
    // m_pid stays 0 when starting failed; waitForMatch, waitForExit and stop all treat 0 as
    // nothing to wait for or stop.
    m_pid = m_process.processId();
    return true;
}

bool ProcessUnderTest::isRunning() const
{
    // A process still starting counts as running too.
    return m_process.state() != QProcess::NotRunning;
}

qint64 ProcessUnderTest::elapsedMs() const
{
    return m_clock.isValid() ? m_clock.elapsed() : -1;
}

void ProcessUnderTest::collect()
{
    // A line counts only once its newline has arrived, so text split across reads is joined in
    // `partial`: partial "ab" plus chunk "c\r\nd" gives the line "abc" (CR dropped) and leaves
    // "d". m_lines interleaves both channels in the order their lines complete.
    const auto take = [this](QByteArray chunk, QByteArray& all, QByteArray& partial) {
        all += chunk;
        partial += chunk;
        qsizetype newline;
        while ((newline = partial.indexOf('\n')) >= 0) {
            QByteArray line = partial.left(newline);
            if (line.endsWith('\r'))
                line.chop(1);
            m_lines << QString::fromLocal8Bit(line);
            partial.remove(0, newline + 1);
        }
    };
    take(m_process.readAllStandardOutput(), m_stdout, m_partialOut);
    take(m_process.readAllStandardError(), m_stderr, m_partialErr);
}

// The first matching line in arrival order wins, even if later lines match too.
std::optional<QString> ProcessUnderTest::findLine(const std::function<bool(const QString&)>& matches) const
{
    for (const QString& line : m_lines) {
        if (matches(line))
            return line;
    }
    return std::nullopt;
}

std::optional<QString> ProcessUnderTest::waitForMatch(const std::function<bool(const QString&)>& matches,
                                                      int timeoutMs)
{
    collect();
    std::optional<QString> found = findLine(matches);
    // A line already printed is returned without waiting.
    if (found || m_pid == 0)
        return found;
    (void)QTest::qWaitFor(
        [&] {
            collect();
            found = findLine(matches);
            // Ending the wait once the program has exited avoids sitting out the whole timeout for
            // a line that cannot come.
            return found.has_value() || !isRunning();
        },
        timeoutMs);
    if (!found) {
        // A program that just ended may still have its last words in the pipe.
        collect();
        found = findLine(matches);
    }
    return found;
}

std::optional<QString> ProcessUnderTest::waitForLine(const QString& line, int timeoutMs)
{
    return waitForMatch([&line](const QString& l) { return l == line; }, timeoutMs);
}

std::optional<QString> ProcessUnderTest::waitForLine(const QRegularExpression& pattern, int timeoutMs)
{
    return waitForMatch([&pattern](const QString& l) { return pattern.match(l).hasMatch(); }, timeoutMs);
}

bool ProcessUnderTest::waitForExit(int timeoutMs)
{
    if (m_pid == 0)
        return false;
    // qWaitFor runs the event loop, so output keeps being collected while waiting; the collect()
    // after it takes what the pipes still hold.
    const bool ended = QTest::qWaitFor([this] { return !isRunning(); }, timeoutMs);
    collect();
    return ended;
}

int ProcessUnderTest::exitCode() const
{
    return m_process.exitCode();
}

QProcess::ExitStatus ProcessUnderTest::exitStatus() const
{
    return m_process.exitStatus();
}

void ProcessUnderTest::write(const QByteArray& data)
{
    m_process.write(data);
    // The result is not checked: after a second the call returns whether or not everything was
    // written.
    m_process.waitForBytesWritten(1000);
}

bool ProcessUnderTest::signal(int sig)
{
    // A positive pid reaches the program alone, not the group that stop() signals.
    return isRunning() && ::kill(static_cast<pid_t>(m_pid), sig) == 0;
}

void ProcessUnderTest::stop(int graceMs)
{
    if (m_pid == 0)
        return;
    // A negative pid addresses the whole process group; setsid() in start() made the program's pid
    // its group id.
    const auto group = static_cast<pid_t>(-m_pid);
    // The group, not just QProcess's child, is checked because what the program started may
    // outlive it.
    if (groupAlive(m_pid)) {
        ::kill(group, SIGTERM);
        ::kill(group, SIGCONT); // a stopped process only sees the TERM once it runs again
        QElapsedTimer waited;
        waited.start();
        while (groupAlive(m_pid) && waited.elapsed() < graceMs) {
            // Lets QProcess notice and reap the leader while the group is polled about every 30 ms
            // until graceMs runs out.
            m_process.waitForFinished(20);
            QTest::qSleep(10);
        }
        // Whatever ignored TERM or outlived the grace period is killed outright.
        if (groupAlive(m_pid))
            ::kill(group, SIGKILL);
    }
    // After a KILL the leader may not have been reaped yet.
    if (m_process.state() != QProcess::NotRunning)
        m_process.waitForFinished(2000);
    collect();
}

std::optional<ProcessStatus> processStatus(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    // "pid (comm) state ppid pgrp ...": comm may hold spaces and parentheses.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // close + 2 skips ") ", leaving state, ppid, pgrp: for "12 (a) b) S 1 12 ..." the last ')' is
    // the one before " S", so the fields start S, 1, 12.
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // The state must be exactly one character; anything else is read as an unknown format.
    if (fields.size() < 3 || fields.at(0).size() != 1)
        return std::nullopt;
    return ProcessStatus{fields.at(0).at(0), fields.at(2).toLongLong()};
}

QString ProcessUnderTest::report() const
{
    QString text = QStringLiteral("program: %1 %2\n").arg(m_program, m_arguments.join(u' '));
    // A start error is reported first; a pid of 0 without one means start() was never called.
    if (!m_startError.isEmpty())
        text += QStringLiteral("could not start: %1\n").arg(m_startError);
    else if (m_pid == 0)
        text += QStringLiteral("not started\n");
    else if (isRunning())
        text += QStringLiteral("running as pid %1 for %2 ms\n").arg(m_pid).arg(elapsedMs());
    else if (m_process.exitStatus() == QProcess::CrashExit)
        text += QStringLiteral("killed by signal %1\n").arg(m_process.exitCode());
    else
        text += QStringLiteral("exited with code %1\n").arg(m_process.exitCode());
    // Each channel is cut to its last 6000 bytes, so the report keeps the end of the output.
    text += QStringLiteral("--- stdout ---\n") + tail(m_stdout, 6000);
    text += QStringLiteral("\n--- stderr ---\n") + tail(m_stderr, 6000) + u'\n';
    return text;
}

} // namespace testsupport
