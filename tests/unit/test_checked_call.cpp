// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QtTest>

#include <csignal>
#include <memory>

#include "contract/ContractService.h"
#include "contract/MessengerContract.h"
#include "contract/NameOwner.h"
#include "messenger/CheckedCall.h"
#include "support/ProcessUnderTest.h"

using namespace Qt::StringLiterals;
using testsupport::ProcessUnderTest;

namespace {

// A messenger program reduced to what it publishes.
class SilentService : public ContractService
{
public:
    bool isSignedIn() const override { return false; }
    QString account() const override { return {}; }

protected:
    void applyPicture(const PictureCall&) override {}
};

} // namespace

// CheckedCall::reachable and a messenger program's own calls to the bus, against a bus daemon
// of the test's own, which the test can make hang.
class TestCheckedCall : public QObject
{
    Q_OBJECT

    std::unique_ptr<ProcessUnderTest> m_daemon;
    QString m_address;
    static constexpr const char* Connection = "test_checked_call";
    static constexpr const char* OtherConnection = "test_checked_call_other";

    QDBusConnection bus() const { return QDBusConnection(QLatin1String(Connection)); }

private Q_SLOTS:
    void init()
    {
        m_daemon = std::make_unique<ProcessUnderTest>(QStringLiteral("dbus-daemon"),
                                                      QStringList{QStringLiteral("--session"),
                                                                  QStringLiteral("--nofork"),
                                                                  QStringLiteral("--print-address=1")});
        VERIFY_WITH_REPORT(m_daemon->start(), m_daemon->report());
        const std::optional<QString> address =
            m_daemon->waitForLine(QRegularExpression(QStringLiteral("^unix:")), 10000);
        VERIFY_WITH_REPORT(address, m_daemon->report());
        m_address = *address;
        const QDBusConnection connected = QDBusConnection::connectToBus(*address, QLatin1String(Connection));
        QVERIFY2(connected.isConnected(), qPrintable(connected.lastError().message()));
    }

    void cleanup()
    {
        QDBusConnection::disconnectFromBus(QLatin1String(Connection));
        QDBusConnection::disconnectFromBus(QLatin1String(OtherConnection));
        if (m_daemon)
            m_daemon->signal(SIGCONT);
        m_daemon.reset();
    }

    void answersWhetherTheNameIsOwned_data()
    {
        QTest::addColumn<bool>("owned");
        QTest::newRow("owned") << true;
        QTest::newRow("nobody owns it") << false;
    }

    void answersWhetherTheNameIsOwned()
    {
        QFETCH(bool, owned);
        if (owned)
            QVERIFY(bus().registerService(contract::Service));
        const Status up = CheckedCall::reachable(bus(), contract::Service, QStringLiteral("no messenger"));
        QCOMPARE(up.ok(), owned);
        if (!owned)
            QVERIFY2(up.failure().contains(QStringLiteral("nobody owns ") + contract::Service),
                     qPrintable(up.failure()));
    }

    // The watchdog asks this every second: a bus daemon that stops answering must cost the
    // contract's time-out, not the bus's default of 25 s.
    void hungBusFailsWithinTheContractsTimeOut()
    {
        QVERIFY(m_daemon->signal(SIGSTOP));
        QElapsedTimer clock;
        clock.start();
        const Status up = CheckedCall::reachable(bus(), contract::Service, QStringLiteral("no messenger"));
        const qint64 waited = clock.elapsed();
        QVERIFY(!up.ok());
        QVERIFY2(up.failure().contains(QStringLiteral("NoReply")), qPrintable(up.failure()));
        // A generous bound, far from both time-outs: it tells which one applied, whatever the load.
        QVERIFY2(waited < 15000, qPrintable(QStringLiteral("waited %1 ms").arg(waited)));
    }

    // A messenger program takes the name only when nobody has it, and gives up on a bus
    // daemon that does not answer within the contract's time-out (QTEST_FUNCTION_TIMEOUT,
    // set for this test far below the bus's default of 25 s, ends a wait for that).
    void publishOwnsTheNameOrSaysWhyNot_data()
    {
        QTest::addColumn<QString>("bus"); // "free", "owned" by another program, "hung"
        QTest::addColumn<QString>("why"); // empty: published
        QTest::newRow("free") << u"free"_s << QString();
        QTest::newRow("owned by another program")
            << u"owned"_s << u"another messenger already owns %1 on the session bus"_s.arg(contract::Service);
        QTest::newRow("bus daemon stopped") << u"hung"_s << u"cannot own %1: "_s.arg(contract::Service);
    }

    void publishOwnsTheNameOrSaysWhyNot()
    {
        QFETCH(QString, bus);
        QFETCH(QString, why);
        if (bus == u"owned") {
            QDBusConnection other = QDBusConnection::connectToBus(m_address, QLatin1String(OtherConnection));
            QVERIFY(other.registerService(contract::Service));
        }
        if (bus == u"hung")
            QVERIFY(m_daemon->signal(SIGSTOP));
        SilentService service;
        const Status published = service.publish(this->bus());
        if (why.isEmpty()) {
            QVERIFY2(published, qPrintable(published.failure()));
            const Outcome<bool> owned = contract::nameHasOwner(this->bus(), contract::Service);
            QVERIFY(owned && owned.value());
        } else {
            QVERIFY(!published);
            QVERIFY2(published.failure().startsWith(why), qPrintable(published.failure()));
        }
    }

    // What tilecast-xmpp asks the bus daemon at its end and for its status.
    void busDaemonCallsGiveUpOnAHungBus_data()
    {
        QTest::addColumn<QString>("method");
        QTest::newRow("ReleaseName") << u"ReleaseName"_s;
        QTest::newRow("GetConnectionUnixProcessID") << u"GetConnectionUnixProcessID"_s;
    }

    void busDaemonCallsGiveUpOnAHungBus()
    {
        QFETCH(QString, method);
        QVERIFY(bus().registerService(contract::Service));
        QVERIFY(m_daemon->signal(SIGSTOP));
        const QDBusMessage reply = contract::callBusDaemon(bus(), method, {contract::Service});
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(reply.errorName(), u"org.freedesktop.DBus.Error.NoReply"_s);
    }
};

QTEST_GUILESS_MAIN(TestCheckedCall)
#include "test_checked_call.moc"
