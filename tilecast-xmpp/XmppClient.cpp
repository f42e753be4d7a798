// SPDX-License-Identifier: GPL-3.0-or-later
#include "tilecast-xmpp/XmppClient.h"

#include <QRandomGenerator>
#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <openssl/crypto.h>

#include "tilecast-xmpp/XmppText.h"

namespace {

// Set by the destructor when the connection thread could not be brought down, and read through
// leftAThreadRunning(); atomic, so the value can be read from any thread.
std::atomic<bool> threadLeftRunning{false};

int shortenedForTests(const char* variable, int value)
{
    bool ok = false;
    const int shorter = qEnvironmentVariableIntValue(variable, &ok);
    // Only a positive integer in the variable replaces the default; an unset, unparsable, zero or
    // negative value keeps it.
    return ok && shorter > 0 ? shorter : value;
}

} // namespace

XmppClient::XmppClient(QObject* parent)
    : QObject(parent),
      m_signInDeadlineMs(shortenedForTests("TILECAST_XMPP_SIGN_IN_DEADLINE_MS", SignInDeadlineMs)),
      m_idlePingMs(shortenedForTests("TILECAST_XMPP_IDLE_PING_MS", IdlePingMs)),
      m_pingAnswerMs(shortenedForTests("TILECAST_XMPP_PING_ANSWER_MS", PingAnswerMs))
{

    // The connection reports back only through these callbacks, each of which forwards to a
    // handler on this object.
    XmppConnection::Listener listener;
    listener.receiver = this;
    listener.established = [this](const QString& jid) { onEstablished(jid); };
    listener.ended = [this](Problem problem, const QString& detail) { onEnded(problem, detail); };
    listener.reply = [this](const QByteArray& id, const Stanza& reply) { onReply(id, reply); };
    listener.activity = [this] { onActivity(); };
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("XmppConnection"));
    // The connection is created here and moved to its thread before that thread starts; after
    // this, calls reach it through inConnection(), apart from abortSocket().
    m_connection = new XmppConnection(std::move(listener));
    m_connection->moveToThread(m_thread);
    m_thread->start();

    m_retry.setSingleShot(true);
    // Precise, so that the wait nextTryInMs() reports is the wait kept: a coarse timer may
    // add 5%, which would show a second more than announced.
    m_retry.setTimerType(Qt::PreciseTimer);
    connect(&m_retry, &QTimer::timeout, this, &XmppClient::connectNow);
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(m_signInDeadlineMs);
    // A sign-in that runs past the deadline is cut short by aborting the socket; the message gives
    // the deadline in seconds, so 1500 ms reads 1.5.
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        m_connection->abortSocket(
            QStringLiteral("no answer from the server within %1 s").arg(m_signInDeadlineMs / 1000.0));
    });
    m_idle.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, this, &XmppClient::ping);
}

XmppClient::~XmppClient()
{
    // Gives the server 200 ms to see the stream close; the connection is deleted only when stop()
    // confirms that it closed.
    const bool closed = stop(200);
    if (closed) {
        // Deleting the connection, releasing OpenSSL's state for the thread and quitting all run
        // on the connection's own thread, in that order, because the connection belongs to that
        // thread.
        inConnection([](XmppConnection* connection) {
            delete connection;
            // OpenSSL keeps state for each thread that used it, freed only when the thread says
            // it is done, or at its end if OpenSSL's own clean-up has not run yet.
            OPENSSL_thread_stop();
            QThread::currentThread()->quit();
        });
        // The thread object is deleted only after its thread has ended; if the thread does not end
        // within 2 s, both are left for the process exit.
        if (m_thread->wait(2000)) {
            delete m_thread;
            return;
        }
    }
    // Stuck inside libstrophe: neither it nor its thread can be taken down safely. The
    // process is leaving (see stop() and leftAThreadRunning()), which ends both.
    threadLeftRunning = true;
    std::fprintf(stderr, "tilecast-xmpp: the connection to the server did not close\n");
}

bool XmppClient::leftAThreadRunning()
{
    return threadLeftRunning;
}

void XmppClient::leaveNow(int code)
{
    std::fflush(stdout);
    std::fflush(stderr);
    // _Exit skips static destructors and atexit handlers, which could touch the thread still
    // running; since it also skips flushing, buffered output is flushed by hand first.
    std::_Exit(code);
}

void XmppClient::inConnection(std::function<void(XmppConnection*)> call)
{
    // Queued, so the call runs later on the connection's thread, in the order it was sent relative
    // to earlier calls.
    QMetaObject::invokeMethod(
        m_connection, [connection = m_connection, call = std::move(call)] { call(connection); },
        Qt::QueuedConnection);
}

int XmppClient::retryDelayMs(int attempt)
{
    // Doubles from 1 s: attempts 0 to 5 wait 1, 2, 4, 8, 16 and 32 s, and any attempt from 6 on
    // waits 60 s.
    return 1000 * (attempt >= 6 ? 60 : 1 << attempt);
}

QString XmppClient::describe(Problem problem, const QString& detail)
{
    switch (problem) {
    case Problem::None:
        return QString();
    case Problem::WrongPassword:
        return QStringLiteral("the server refused the password (wrong password or unknown account)");
    case Problem::UnknownHost:
        return QStringLiteral("cannot find the server %1").arg(detail);
    case Problem::Refused:
        return QStringLiteral("the server %1 refused the connection").arg(detail);
    case Problem::Certificate:
        return QStringLiteral("the server's certificate does not verify: %1").arg(detail);
    case Problem::NoTls:
        return QStringLiteral("the server does not offer TLS, which is required");
    case Problem::Lost:
        return detail.isEmpty() ? QStringLiteral("the connection to the server was lost") : detail;
    }
    return detail;
}

void XmppClient::start(const Options& options, bool keepTrying)
{
    m_options = options;
    m_keepTrying = keepTrying;
    m_stopping = false;
    // Resets the backoff, so the first retry after a fresh start waits 1 s.
    m_attempt = 0;
    connectNow();
}

void XmppClient::connectNow()
{
    // Ignores a retry or a call that arrives while an attempt is still open, and any call after
    // stop().
    if (m_stopping || m_attemptRunning)
        return;
    m_attemptRunning = true;
    m_deadline.start();
    inConnection([options = m_options](XmppConnection* connection) { connection->open(options); });
    Q_EMIT attemptStarted();
}

bool XmppClient::stop(int waitMs)
{
    // Set first so that onEnded() schedules no retry and onEstablished() does not report a sign-in
    // that completes while closing.
    m_stopping = true;
    m_signedIn = false;
    m_retry.stop();
    m_deadline.stop();
    m_idle.stop();
    // If the thread is not running, there is nothing to close.
    if (!m_thread->isRunning())
        return true;
    // Shared, because the queued call may still run after this function has returned on a timeout.
    const auto closed = std::make_shared<QSemaphore>();
    inConnection([waitMs, closed](XmppConnection* connection) {
        connection->close(waitMs);
        closed->release();
    });
    // Allows the close time plus 500 ms; if the connection's thread does not answer, the socket is
    // aborted from this thread and one more second is given.
    if (closed->tryAcquire(1, waitMs + 500))
        return true;
    m_connection->abortSocket(QStringLiteral("the connection was closed"));
    return closed->tryAcquire(1, 1000);
}

void XmppClient::onEstablished(const QString& boundJid)
{
    m_deadline.stop();
    // Activity from before the sign-in is dropped, so the ping check later looks only at traffic
    // after it.
    m_lastActivity.invalidate();
    if (m_stopping)
        return;
    m_signedIn = true;
    m_boundJid = boundJid;
    m_attempt = 0;
    m_idle.start(m_idlePingMs);
    Q_EMIT signedIn();
}

void XmppClient::onEnded(Problem problem, const QString& detail)
{
    m_attemptRunning = false;
    m_deadline.stop();
    m_idle.stop();
    m_signedIn = false;
    m_pingId.clear();
    // Every pending request is answered with nullptr now, instead of each waiting for its own
    // timer.
    failAllIqs();
    // A refused password is never retried, since each retry would be refused the same way;
    // otherwise the backoff grows with each failure, so the third failure in a row waits 4 s.
    const bool willRetry = m_keepTrying && !m_stopping && problem != Problem::WrongPassword;
    if (willRetry)
        m_retry.start(retryDelayMs(m_attempt++));
    Q_EMIT signedOut(problem, describe(problem, detail), willRetry);
}

void XmppClient::onActivity()
{
    m_lastActivity.start();
    // While a ping is outstanding, its own timer runs and the idle timer is left alone;
    // m_lastActivity still records the traffic for the ping's check.
    if (m_signedIn && m_pingId.isEmpty())
        m_idle.start(m_idlePingMs);
}

void XmppClient::sendIq(const QString& xml, int timeoutMs, IqDone done)
{
    if (!m_signedIn) {
        // Queued so that done is never called from inside sendIq, just as with a real answer.
        QMetaObject::invokeMethod(
            this, [done] { done(nullptr); }, Qt::QueuedConnection);
        return;
    }
    request(xml, timeoutMs, std::move(done), false);
}

QByteArray XmppClient::request(const QString& xml, int timeoutMs, IqDone done, bool isPing)
{
    // Random, so that nobody else on the stream can answer in the server's name.
    quint64 bits[2];
    // 128 random bits, hex-encoded, give an id of "tc-" followed by 32 hex digits.
    QRandomGenerator::system()->fillRange(bits);
    const QByteArray id =
        "tc-" + QByteArray::fromRawData(reinterpret_cast<const char*>(bits), sizeof bits).toHex();

    PendingIq pending;
    pending.done = std::move(done);
    pending.isPing = isPing;
    pending.timer = new QTimer(this);
    pending.timer->setSingleShot(true);
    // Captures the id rather than the entry: if the reply came first, finishIq finds nothing and
    // returns, and isPing then reads as false from the default entry.
    connect(pending.timer, &QTimer::timeout, this, [this, id] {
        const bool wasPing = m_pending.value(id).isPing;
        finishIq(id, nullptr);
        // An unanswered request may mean a server that is gone without a word.
        if (!wasPing && m_signedIn && m_pingId.isEmpty())
            ping();
    });
    pending.timer->start(timeoutMs);
    m_pending.insert(id, pending);
    inConnection([id, xml](XmppConnection* connection) { connection->sendIq(id, xml); });
    return id;
}

void XmppClient::ping()
{
    if (!m_signedIn || !m_pingId.isEmpty())
        return;
    const QString domain = m_options.jid.section(QLatin1Char('@'), 1);
    const QString xml = QStringLiteral("<iq type='get' to='%1'><ping xmlns='urn:xmpp:ping'/></iq>")
                            .arg(xmpptext::escaped(domain));
    m_pingId = request(
        xml, m_pingAnswerMs,
        [this](xmpp_stanza_t* reply) {
            // Cleared first, so idle pings can start again whichever way this answer ends.
            m_pingId.clear();
            if (!m_signedIn)
                return;
            // An error (no ping support) is an answer too. And a server still sending is
            // alive: on a slow link the answer may wait behind a large stanza.
            if (reply || (m_lastActivity.isValid() && m_lastActivity.elapsed() < m_pingAnswerMs)) {
                m_idle.start(m_idlePingMs);
                return;
            }
            // Said at once: calls get NotSignedIn while the stream is taken down and signed in
            // again.
            m_signedIn = false;
            // Called directly rather than through inConnection(), as stop() also does when the
            // connection's thread may be busy.
            m_connection->abortSocket(
                QStringLiteral("the server stopped answering (no answer to a ping within %1 s)")
                    .arg(m_pingAnswerMs / 1000.0));
        },
        true);
}

void XmppClient::onReply(const QByteArray& id, const Stanza& reply)
{
    // Any reply shows the stream is alive, so the idle ping is put off again unless a ping is
    // already outstanding.
    if (m_signedIn && m_pingId.isEmpty())
        m_idle.start(m_idlePingMs);
    finishIq(id, reply.get());
}

void XmppClient::finishIq(const QByteArray& id, xmpp_stanza_t* reply)
{
    const auto it = m_pending.find(id);
    if (it == m_pending.end())
        return;
    // Copied and erased before done runs, so a done that sends a new request, or a second call for
    // the same id, does not find this entry.
    const PendingIq pending = it.value();
    m_pending.erase(it);
    pending.timer->deleteLater();
    pending.done(reply);
}

void XmppClient::failAllIqs()
{
    // The ids are copied first because finishIq erases from m_pending as the loop runs.
    const QList<QByteArray> ids = m_pending.keys();
    for (const QByteArray& id : ids)
        finishIq(id, nullptr);
}
