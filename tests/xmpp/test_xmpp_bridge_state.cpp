// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <functional>

#include "contract/MessengerContract.h"
#include "support/ProcessUnderTest.h"
#include "support/XmppWorld.h"
#include "tilecast-xmpp/BridgeStateNames.h"

using namespace Qt::StringLiterals;
using testsupport::ProcessUnderTest;
using testsupport::xmppWorld;

namespace {

const QString HostileServer = QStringLiteral(TILECAST_SOURCE_DIR "/tests/xmpp/hostile_server.py");

// The four values of State() and StateChanged.
struct Report
{
    QString state;
    QString account;
    QString detail;
    uint nextTryInSeconds = 0;

    bool operator==(const Report& other) const
    {
        return state == other.state && account == other.account && detail == other.detail &&
               nextTryInSeconds == other.nextTryInSeconds;
    }
    bool operator!=(const Report& other) const { return !(*this == other); }
    QString text() const
    {
        return u"(%1, %2, \"%3\", %4)"_s.arg(state, account, detail).arg(nextTryInSeconds);
    }
};

// For QCOMPARE's message.
char* toString(const Report& report)
{
    return QTest::toString(report.text());
}

// Collects StateChanged as the account window would get it: from the owner of the name.
class StateSignals : public QObject
{
    Q_OBJECT
public:
    QList<Report> seen;

    QString text() const
    {
        QStringList lines;
        for (const Report& report : seen)
            lines << report.text();
        return u"StateChanged seen:\n  "_s + lines.join(u"\n  "_s) + u'\n';
    }

public Q_SLOTS:
    void stateChanged(const QString& state, const QString& account, const QString& detail, uint nextTry)
    {
        seen << Report{state, account, detail, nextTry};
    }
};

QDBusMessage stateCall()
{
    return QDBusMessage::createMethodCall(bridgestate::Service, bridgestate::Path, bridgestate::Interface,
                                          bridgestate::State);
}

} // namespace

// tilecast-xmpp's read-only state on the bus (org.tilecast.XmppBridge), as the account window
// follows it: StateChanged as the connection to a real Prosody comes, goes and is refused, and
// State() always agreeing with it, answered at once whatever the connection is stuck in.
class TestXmppBridgeState : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    QString m_passwordFile;
    QString m_wrongPasswordFile;
    StateSignals m_signals;
    qsizetype m_next = 0; // the first signal not yet waited for
    std::unique_ptr<ProcessUnderTest> m_server;
    std::unique_ptr<ProcessUnderTest> m_bridge;
    testsupport::WorldProsody m_prosody;

    QString report()
    {
        QString text = m_signals.text();
        for (const auto* p : {m_server.get(), m_bridge.get()})
            if (p)
                text += p->report() + u'\n';
        return text + m_prosody.report();
    }

    bool startBridge(const QStringList& args)
    {
        m_bridge = testsupport::xmppBridge(QStringLiteral(TILECAST_XMPP_BIN), args, m_home.path());
        return m_bridge->start();
    }

    // The next signal that `matches`, from where the last wait left off. A generous limit: on a
    // starved machine a TLS handshake alone can take seconds.
    std::optional<Report> waitForSignal(const std::function<bool(const Report&)>& matches,
                                        int timeoutMs = 30000)
    {
        std::optional<Report> found;
        (void)QTest::qWaitFor(
            [&] {
                for (; m_next < m_signals.seen.size(); ++m_next)
                    if (matches(m_signals.seen.at(m_next))) {
                        found = m_signals.seen.at(m_next++);
                        return true;
                    }
                return false;
            },
            timeoutMs);
        return found;
    }

    std::optional<Report> waitForState(const QString& state, int timeoutMs = 30000)
    {
        return waitForSignal([&](const Report& r) { return r.state == state; }, timeoutMs);
    }

    // State() as the account window calls it, within the contract's time-out; nullopt when it
    // did not answer.
    static std::optional<Report> stateNow()
    {
        const QDBusMessage reply =
            QDBusConnection::sessionBus().call(stateCall(), QDBus::Block, contract::CallTimeoutMs);
        const QVariantList values = reply.arguments();
        if (reply.type() != QDBusMessage::ReplyMessage || values.size() != 4 ||
            values.at(3).metaType() != QMetaType::fromType<uint>())
            return std::nullopt;
        return Report{values.at(0).toString(), values.at(1).toString(), values.at(2).toString(),
                      values.at(3).toUInt()};
    }

    // State() says what the last signal said, its wait counted down since. Asked again while a
    // change is on its way (a retry's wait of a second runs out quickly).
    bool stateAgreesWithLastSignal()
    {
        return QTest::qWaitFor(
            [&] {
                const std::optional<Report> now = stateNow();
                QCoreApplication::processEvents();
                if (!now || m_signals.seen.isEmpty())
                    return false;
                const Report& last = m_signals.seen.last();
                return now->state == last.state && now->account == last.account &&
                       now->detail == last.detail &&
                       (last.nextTryInSeconds == 0
                            ? now->nextTryInSeconds == 0
                            : now->nextTryInSeconds > 0 && now->nextTryInSeconds <= last.nextTryInSeconds);
            },
            10000);
    }

    // SIGTERM: "stopping" is said while the name is still there, then the name goes and the
    // program ends cleanly.
    void stopAndSeeItGo()
    {
        QVERIFY(m_bridge->signal(SIGTERM));
        VERIFY_WITH_REPORT(waitForState(bridgestate::Stopping, 10000), report());
        QCOMPARE(m_signals.seen.last(),
                 (Report{bridgestate::Stopping, m_signals.seen.first().account, {}, 0}));
        VERIFY_WITH_REPORT(QTest::qWaitFor([] { return !testsupport::contractNameOwned(); }, 10000),
                           report());
        VERIFY_WITH_REPORT(m_bridge->waitForExit(10000) && m_bridge->exitCode() == 0, report());
    }

    QList<QJsonObject> serverEvents(const QString& kind) const
    {
        return testsupport::jsonEvents(m_server->standardOutput(), kind);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!xmppWorld("XMPP").isEmpty(), "run through scripts/xmpp-world");
        QVERIFY(m_home.isValid());
        m_passwordFile = testsupport::writeAlicePasswordFile(m_home.path());
        m_wrongPasswordFile =
            testsupport::writePasswordFile(m_home.filePath(u"wrong.password"_s), u"not-alices"_s);
        QVERIFY(!m_passwordFile.isEmpty() && !m_wrongPasswordFile.isEmpty());
        QVERIFY(QDBusConnection::sessionBus().connect(
            bridgestate::Service, bridgestate::Path, bridgestate::Interface, bridgestate::StateChanged,
            &m_signals, SLOT(stateChanged(QString, QString, QString, uint))));
    }

    void init()
    {
        QVERIFY(!testsupport::contractNameOwned());
        m_signals.seen.clear();
        m_next = 0;
    }

    void cleanup()
    {
        // Said only when something changed.
        for (qsizetype k = 1; k < m_signals.seen.size(); ++k)
            QVERIFY2(m_signals.seen.at(k) != m_signals.seen.at(k - 1), qPrintable(m_signals.text()));
        m_bridge.reset();
        m_server.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!testsupport::contractNameOwned(), 10000);
        // What the last bridge said on its way out is not the next test's.
        QCoreApplication::processEvents();
    }

    // Signed in, the server gone (a wait and why), back (signed in again), then SIGTERM.
    void followsTheServerGoingAndComingBack()
    {
        const QString alice = xmppWorld("ALICE");
        QVERIFY(startBridge(
            testsupport::bridgeAccountArgs(alice, xmppWorld("XMPP"), xmppWorld("CA"), m_passwordFile)));
        VERIFY_WITH_REPORT(waitForState(bridgestate::SignedIn), report());
        // The first attempt has no problem to show yet.
        QCOMPARE(m_signals.seen.first(), (Report{bridgestate::Connecting, alice, {}, 0}));
        VERIFY_WITH_REPORT(m_signals.seen.last().detail.startsWith(alice + u'/'), report());
        VERIFY_WITH_REPORT(stateAgreesWithLastSignal(), report());

        QVERIFY(m_prosody.stop());
        const std::optional<Report> lost = waitForSignal(
            [](const Report& r) { return r.state == bridgestate::Connecting && r.nextTryInSeconds > 0; });
        VERIFY_WITH_REPORT(lost, report());
        VERIFY_WITH_REPORT(!lost->detail.isEmpty(), report());
        QCOMPARE(lost->account, alice);
        VERIFY_WITH_REPORT(stateAgreesWithLastSignal(), report());
        // An attempt that runs has no wait, and shows why the last one failed.
        const std::optional<Report> again = waitForSignal(
            [](const Report& r) { return r.state == bridgestate::Connecting && r.nextTryInSeconds == 0; });
        VERIFY_WITH_REPORT(again && !again->detail.isEmpty(), report());

        VERIFY_WITH_REPORT(m_prosody.startAgain(), report());
        // After the server's absence the bridge waits longer between attempts.
        const std::optional<Report> back = waitForState(bridgestate::SignedIn, 90000);
        VERIFY_WITH_REPORT(back && back->detail.startsWith(alice + u'/'), report());
        VERIFY_WITH_REPORT(stateAgreesWithLastSignal(), report());

        stopAndSeeItGo();
    }

    // Refused: a wrong password ends the attempts; a certificate that does not verify is
    // tried again, later each time.
    void refusedSignIns_data()
    {
        QTest::addColumn<QString>("jid");
        QTest::addColumn<QString>("caFile");
        QTest::addColumn<bool>("rightPassword");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("detail");

        QTest::newRow("wrong password") << xmppWorld("ALICE") << xmppWorld("CA") << false
                                        << bridgestate::PasswordRefused << u"refused the password"_s;
        QTest::newRow("certificate from another authority")
            << xmppWorld("ALICE") << xmppWorld("OTHER_CA") << true << bridgestate::CertificateRefused
            << u"certificate does not verify"_s;
        QTest::newRow("certificate for another domain")
            << xmppWorld("MISMATCHED") << xmppWorld("CA") << true << bridgestate::CertificateRefused
            << u"certificate does not verify"_s;
    }

    void refusedSignIns()
    {
        QFETCH(QString, jid);
        QFETCH(QString, caFile);
        QFETCH(bool, rightPassword);
        QFETCH(QString, state);
        QFETCH(QString, detail);

        QVERIFY(startBridge(testsupport::bridgeAccountArgs(
            jid, xmppWorld("XMPP"), caFile, rightPassword ? m_passwordFile : m_wrongPasswordFile)));
        const std::optional<Report> refused = waitForState(state);
        VERIFY_WITH_REPORT(refused, report());
        QCOMPARE(refused->account, jid);
        VERIFY_WITH_REPORT(refused->detail.contains(detail), report());
        VERIFY_WITH_REPORT(stateAgreesWithLastSignal(), report());

        if (state == bridgestate::PasswordRefused) {
            QCOMPARE(refused->nextTryInSeconds, 0u);
            // Three retries' worth of time: no attempt, nothing said, still owning the name.
            const qsizetype said = m_signals.seen.size();
            QTest::qWait(3500);
            QCOMPARE(m_signals.seen.size(), said);
            VERIFY_WITH_REPORT(stateAgreesWithLastSignal(), report());
            QVERIFY(testsupport::contractNameOwned());
        } else {
            // 1 s, then 2 s: each attempt is shown running, then refused again.
            VERIFY_WITH_REPORT(refused->nextTryInSeconds == 1, report());
            const std::optional<Report> retry = waitForSignal([](const Report&) { return true; });
            VERIFY_WITH_REPORT(retry, report());
            QCOMPARE(*retry, (Report{bridgestate::Connecting, jid, refused->detail, 0}));
            const std::optional<Report> again = waitForSignal([](const Report&) { return true; });
            VERIFY_WITH_REPORT(again, report());
            QCOMPARE(*again, (Report{state, jid, refused->detail, 2}));
        }
        stopAndSeeItGo();
    }

    // A hostile caller: while the connection's thread is stuck in a TLS handshake that the server
    // never finishes, a burst of State() calls (and one with arguments it does not take) is
    // answered within the contract's time-out, from memory.
    void answersWhileTheConnectionIsStuck()
    {
        m_server = testsupport::hostileServer(HostileServer, u"stall-after-proceed"_s);
        QVERIFY(m_server->start());
        const int port = testsupport::listeningPort(*m_server);
        VERIFY_WITH_REPORT(port > 0, report());
        QVERIFY(startBridge(testsupport::bridgeAccountArgs(xmppWorld("ALICE"), u"127.0.0.1:%1"_s.arg(port),
                                                           xmppWorld("CA"), m_passwordFile)));
        VERIFY_WITH_REPORT(QTest::qWaitFor([&] { return !serverEvents(u"stalled"_s).isEmpty(); }, 10000),
                           report());

        QList<QDBusPendingCall> calls;
        for (int k = 0; k < 50; ++k)
            calls << QDBusConnection::sessionBus().asyncCall(stateCall(), contract::CallTimeoutMs);
        QDBusMessage withArguments = stateCall();
        withArguments.setArguments({u"all of it"_s});
        const QDBusMessage refused =
            QDBusConnection::sessionBus().call(withArguments, QDBus::Block, contract::CallTimeoutMs);
        QCOMPARE(refused.type(), QDBusMessage::ErrorMessage);
        QVERIFY2(refused.errorName() != u"org.freedesktop.DBus.Error.NoReply"_s,
                 qPrintable(refused.errorMessage()));
        for (QDBusPendingCall& call : calls) {
            call.waitForFinished();
            const QDBusMessage reply = call.reply();
            QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
            QCOMPARE(reply.arguments().value(0).toString(), bridgestate::Connecting);
            QCOMPARE(reply.arguments().value(1).toString(), xmppWorld("ALICE"));
        }
        // Still inside the handshake: the 20 s sign-in deadline has not run out.
        QCOMPARE(serverEvents(u"connected"_s).size(), 1);
        stopAndSeeItGo();
    }

    // "tilecast-xmpp settings" starts the account window beside it (a copy of the bridge here,
    // beside a stand-in window that writes down its arguments), passing the authority on; with
    // none beside it and none on the PATH it says so.
    void settingsStartsTheAccountWindow_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("plain") << QStringList();
        QTest::newRow("with an authority") << QStringList{u"--ca-file"_s, u"/etc/ssl/our ca.pem"_s};
    }

    void settingsStartsTheAccountWindow()
    {
        QFETCH(QStringList, options);
        const QString bin = m_home.filePath(u"bin"_s);
        QVERIFY(QDir().mkpath(bin));
        const QString bridge = bin + u"/tilecast-xmpp"_s;
        QVERIFY(QFile::exists(bridge) || QFile::copy(QStringLiteral(TILECAST_XMPP_BIN), bridge));
        const QString window = bin + u"/tilecast-xmpp-account"_s;
        const QString said = window + u".args"_s;
        QFile::remove(said);
        QFile script(window);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args.new\"\n"
                     "mv \"$0.args.new\" \"$0.args\"\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        auto settings = testsupport::xmppBridge(bridge, QStringList{u"settings"_s} + options, m_home.path());
        settings->setEnv(u"PATH"_s, u"/usr/bin:/bin"_s); // for the stand-in's own commands
        QVERIFY(settings->start());
        VERIFY_WITH_REPORT(settings->waitForExit(15000) && settings->exitCode() == 0, settings->report());
        VERIFY_WITH_REPORT(QTest::qWaitFor([&] { return QFile::exists(said); }, 10000), settings->report());
        QFile args(said);
        QVERIFY(args.open(QIODevice::ReadOnly));
        const QString lines = QString::fromUtf8(args.readAll());
        QCOMPARE(lines, options.isEmpty() ? QString() : options.join(u'\n') + u'\n');

        // Nowhere to be found.
        QVERIFY(QFile::remove(window));
        auto missing = testsupport::xmppBridge(bridge, {u"settings"_s}, m_home.path());
        missing->setEnv(u"PATH"_s, m_home.filePath(u"nothing-here"_s));
        QVERIFY(missing->start());
        VERIFY_WITH_REPORT(missing->waitForExit(15000), missing->report());
        QCOMPARE(missing->exitCode(), 1);
        VERIFY_WITH_REPORT(
            missing->standardError().startsWith("tilecast-xmpp: cannot start tilecast-xmpp-account: "),
            missing->report());
    }
};

QTEST_GUILESS_MAIN(TestXmppBridgeState)
#include "test_xmpp_bridge_state.moc"
