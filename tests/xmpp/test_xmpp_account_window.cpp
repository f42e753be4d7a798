// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAccessible>
#include <QCheckBox>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

#include "contract/MessengerContract.h"
#include "contract/NameOwner.h"
#include "support/Pictures.h"
#include "support/XmppWorld.h"
#include "tilecast-xmpp-account/AccountWindow.h"
#include "tilecast-xmpp-account/Autostart.h"
#include "tilecast-xmpp/AccountFiles.h"
#include "tilecast-xmpp/BridgeStateNames.h"
#include "tilecast-xmpp/Keychain.h"

using namespace Qt::StringLiterals;
using testsupport::xmppWorld;

namespace {

const QString Bridge = QStringLiteral(TILECAST_XMPP_BIN);
// A sign-in that fails or succeeds is said within the client's own deadline.
constexpr int SaidWithinMs = 40000;

QString text(const QWidget* window, const char* name)
{
    const auto* label = window->findChild<QLabel*>(QLatin1String(name));
    return label ? label->text() : QStringLiteral("(no %1)").arg(QLatin1String(name));
}

template <typename W>
W* child(const QWidget* window, const char* name)
{
    return window->findChild<W*>(QLatin1String(name));
}

// Types into a field as a user would: focus, everything selected away, then the keys.
void type(QWidget* window, const char* name, const QString& keys)
{
    auto* field = child<QLineEdit>(window, name);
    QVERIFY(field);
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, keys);
}

pid_t bridgePid()
{
    const Outcome<uint> pid = contract::ownerProcessId(QDBusConnection::sessionBus(), contract::Service);
    return pid ? pid_t(pid.value()) : 0;
}

// The bridge's state interface as a hostile program would serve it: it owns the name, never
// answers State() and sends whatever it likes as StateChanged.
class SilentBridge : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.tilecast.XmppBridge")
public:
    explicit SilentBridge(QDBusConnection bus) : m_bus(bus) {}

public Q_SLOTS:
    void State(const QDBusMessage& call)
    {
        call.setDelayedReply(true);
        m_unanswered.append(call); // held, never answered
    }

public:
    void say(const QString& state, const QString& account, const QString& detail, uint nextTry)
    {
        QDBusMessage signal =
            QDBusMessage::createSignal(bridgestate::Path, bridgestate::Interface, bridgestate::StateChanged);
        signal << state << account << detail << nextTry;
        m_bus.send(signal);
    }

private:
    QDBusConnection m_bus;
    QList<QDBusMessage> m_unanswered;
};

} // namespace

// The account window against alice's account on the world's Prosody, a Secret Service of the
// test's own, and the real tilecast-xmpp, which the window starts. Offscreen, on a session bus
// of its own; the functions run in order, each continuing where the one before left off.
class TestXmppAccountWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    std::unique_ptr<QProcess> m_keyring;
    testsupport::WorldProsody m_prosody;
    std::unique_ptr<AccountWindow> m_window;

    void open(const QString& caFile)
    {
        m_window = std::make_unique<AccountWindow>(AccountWindow::Setup{Bridge, caFile},
                                                   QDBusConnection::sessionBus());
        m_window->show();
    }

    QString report() const
    {
        QString all;
        for (const char* name : {"signInResult", "state", "stateDetail", "actionResult"})
            all += QLatin1String(name) + u": "_s + text(m_window.get(), name) + u'\n';
        return all;
    }

    // Answers the question box the next click opens, once it shows: with the button of
    // `objectName`, or Cancel. Given up after 10 s, so a box that never comes fails the test.
    void answerNextQuestion(const QString& objectName)
    {
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [poll, giveUp = QDeadlineTimer(10000), objectName] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box && !giveUp.hasExpired())
                return;
            poll->deleteLater();
            if (!box)
                return;
            QAbstractButton* button = objectName.isEmpty() ? box->button(QMessageBox::Cancel)
                                                           : box->findChild<QAbstractButton*>(objectName);
            if (button)
                QTest::mouseClick(button, Qt::LeftButton);
            else
                box->reject();
        });
        poll->start(20);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(u"config"_s)));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(u"data"_s)));
        m_keyring = testsupport::startKeyring(m_home.path());
        QVERIFY(m_keyring);
        QVERIFY(!testsupport::contractNameOwned());
    }

    // A settings window for the keyboard and screen readers: each field's label is its name,
    // and Tab walks the form in the order it reads.
    void everyControlIsNamedAndReachable()
    {
        open(QString());
        const QList<std::pair<const char*, QString>> named = {
            {"address", u"Address"_s},
            {"password", u"Password"_s},
            {"server", u"Server"_s},
            {"port", u"Port"_s},
            {"signIn", u"Sign in"_s},
            {"startWithSession", u"Start with my session"_s},
            {"restore", u"Put my own picture back"_s},
            {"forget", u"Forget this account"_s},
        };
        for (const auto& [name, caption] : named) {
            auto* widget = m_window->findChild<QWidget*>(QLatin1String(name));
            QVERIFY2(widget, name);
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
            QVERIFY(accessible);
            QCOMPARE(accessible->text(QAccessible::Name), caption);
        }
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        child<QLineEdit>(m_window.get(), "address")->setFocus();
        QStringList order;
        for (int i = 0; i < 5; ++i) {
            order << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(order, (QStringList{u"address"_s, u"password"_s, u"server"_s, u"port"_s, u"signIn"_s}));
        // The desktop's colours, not a palette of the window's own.
        QCOMPARE(m_window->palette(), QApplication::palette(m_window.get()));
    }

    // Someone else owns the contract's name and serves a state interface that never answers
    // and says what it likes: the window goes on, and shows it as one bounded line.
    void aHostileBridgeCannotHoldTheWindow()
    {
        QDBusConnection hostile = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"hostile"_s);
        // Gone from the bus however this test ends, so that the next ones find the name free.
        const auto leave = qScopeGuard([] { QDBusConnection::disconnectFromBus(u"hostile"_s); });
        SilentBridge bridge(hostile);
        QVERIFY(hostile.registerObject(bridgestate::Path, &bridge, QDBusConnection::ExportAllSlots));
        QVERIFY(hostile.registerService(contract::Service));
        open(QString());
        QTRY_COMPARE_WITH_TIMEOUT(text(m_window.get(), "state"), u"Not answering"_s, 10000);

        bridge.say(bridgestate::Connecting, u"mallory@example.org\n"_s + QString(100000, u'x'),
                   u"line one\nline two\x1b[31m"_s + QString(100000, u'y'), 4000000000u);
        QTRY_VERIFY_WITH_TIMEOUT(text(m_window.get(), "state").startsWith(u"Connecting (next try in"_s),
                                 5000);
        const QString detail = text(m_window.get(), "stateDetail");
        QVERIFY2(detail.size() <= 201 && !detail.contains(u'\n') && !detail.contains(u'\x1b'),
                 qPrintable(detail));
        // A wait longer than any the bridge uses is cut to an hour.
        QVERIFY2(text(m_window.get(), "state").contains(u"in 3600 s"_s),
                 qPrintable(text(m_window.get(), "state")));

        bridge.say(u"rm -rf"_s, QString(), QString(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(text(m_window.get(), "state"),
                                  u"Stopped: another messenger program answers Tilecast"_s, 5000);
        hostile.unregisterService(contract::Service);
        QTRY_COMPARE_WITH_TIMEOUT(text(m_window.get(), "state"), u"Stopped"_s, 5000);
    }

    // Each way a sign-in fails has its own sentence, with the reason; nothing is kept.
    void signInFailuresAreSaid_data()
    {
        QTest::addColumn<QString>("jid");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("server");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("caFile");
        QTest::addColumn<QString>("said");

        const QString host = xmppWorld("XMPP").section(u':', 0, 0);
        const int port = xmppWorld("XMPP").section(u':', 1).toInt();
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress(host)));
        const int closedPort = closed.serverPort();
        closed.close();
        QTest::newRow("wrong password") << xmppWorld("ALICE") << u"not-her-password"_s << host << port
                                        << xmppWorld("CA") << u"The server refused the password."_s;
        QTest::newRow("nobody listens")
            << xmppWorld("ALICE") << xmppWorld("ALICE_PASSWORD") << host << closedPort << xmppWorld("CA")
            << u"The server could not be reached."_s;
        QTest::newRow("no such server")
            << xmppWorld("ALICE") << xmppWorld("ALICE_PASSWORD") << u"no-such-host.invalid"_s << 0
            << xmppWorld("CA") << u"The server could not be reached."_s;
        QTest::newRow("authority not trusted")
            << xmppWorld("ALICE") << xmppWorld("ALICE_PASSWORD") << host << port << QString()
            << u"The server's certificate was refused"_s;
        QTest::newRow("certificate for another domain")
            << xmppWorld("MISMATCHED") << xmppWorld("ALICE_PASSWORD") << host << port << xmppWorld("CA")
            << u"The server's certificate was refused"_s;
        QTest::newRow("not an address") << u"alice"_s << xmppWorld("ALICE_PASSWORD") << host << port
                                        << xmppWorld("CA") << u"This is not an XMPP address"_s;
        QTest::newRow("no password") << xmppWorld("ALICE") << QString() << host << port << xmppWorld("CA")
                                     << u"Type the account's password."_s;
    }

    void signInFailuresAreSaid()
    {
        QFETCH(QString, jid);
        QFETCH(QString, password);
        QFETCH(QString, server);
        QFETCH(int, port);
        QFETCH(QString, caFile);
        QFETCH(QString, said);
        open(caFile);
        type(m_window.get(), "address", jid);
        type(m_window.get(), "server", server);
        child<QSpinBox>(m_window.get(), "port")->setValue(port);
        type(m_window.get(), "password", password);
        QTest::keyClick(child<QLineEdit>(m_window.get(), "password"), Qt::Key_Return); // as a user signs in
        VERIFY_WITH_REPORT(
            QTest::qWaitFor([&] { return text(m_window.get(), "signInResult").startsWith(said); },
                            SaidWithinMs),
            report());
        // With the reason, in brackets, unless the sentence says it all.
        if (said.startsWith(u"The server"_s))
            VERIFY_WITH_REPORT(text(m_window.get(), "signInResult").contains(u'('), report());
        QVERIFY(!QFile::exists(accountfiles::settingsPath()));
        QVERIFY(!keychain::readPassword(xmppWorld("ALICE")));
        QVERIFY(child<QLineEdit>(m_window.get(), "address")->isEnabled());
    }

    // The right password: kept in the keychain only, the address in the settings, and the
    // bridge started, whose state the window then follows.
    void signingInKeepsTheAccountAndStartsTheBridge()
    {
        open(xmppWorld("CA"));
        QCOMPARE(text(m_window.get(), "state"), u"Stopped"_s);
        type(m_window.get(), "address", xmppWorld("ALICE"));
        type(m_window.get(), "server", xmppWorld("XMPP").section(u':', 0, 0));
        child<QSpinBox>(m_window.get(), "port")->setValue(xmppWorld("XMPP").section(u':', 1).toInt());
        type(m_window.get(), "password", xmppWorld("ALICE_PASSWORD"));
        QTest::mouseClick(child<QPushButton>(m_window.get(), "signIn"), Qt::LeftButton);
        VERIFY_WITH_REPORT(QTest::qWaitFor(
                               [&] {
                                   return text(m_window.get(), "signInResult")
                                       .startsWith(u"Signed in as "_s + xmppWorld("ALICE"));
                               },
                               SaidWithinMs),
                           report());

        const Outcome<QString> kept = keychain::readPassword(xmppWorld("ALICE"));
        QVERIFY2(kept && kept.value() == xmppWorld("ALICE_PASSWORD"), qPrintable(kept.failure()));
        QFile settings(accountfiles::settingsPath());
        QVERIFY(settings.open(QIODevice::ReadOnly));
        const QByteArray stored = settings.readAll();
        QVERIFY(stored.contains(xmppWorld("ALICE").toUtf8()));
        QVERIFY(!stored.contains(xmppWorld("ALICE_PASSWORD").toUtf8()));
        QVERIFY(child<QLineEdit>(m_window.get(), "password")->text().isEmpty());

        QTRY_COMPARE_WITH_TIMEOUT(text(m_window.get(), "state"), u"Signed in as "_s + xmppWorld("ALICE"),
                                  30000);
        QVERIFY(bridgePid() > 0);
    }

    // A window opened later finds the account, and the running bridge's state, as they are.
    void aNewWindowShowsTheStoredAccount()
    {
        open(QString());
        QCOMPARE(child<QLineEdit>(m_window.get(), "address")->text(), xmppWorld("ALICE"));
        QCOMPARE(child<QLineEdit>(m_window.get(), "server")->text(), xmppWorld("XMPP").section(u':', 0, 0));
        QTRY_COMPARE_WITH_TIMEOUT(text(m_window.get(), "state"), u"Signed in as "_s + xmppWorld("ALICE"),
                                  10000);
        QVERIFY(child<QPushButton>(m_window.get(), "restore")->isEnabled());
    }

    // The state follows the server going away and coming back, as the bridge sees it.
    void theStateFollowsTheServer()
    {
        QVERIFY(m_prosody.stop());
        VERIFY_WITH_REPORT(
            QTest::qWaitFor(
                [&] { return text(m_window.get(), "state").startsWith(u"Connecting (next try in"_s); },
                15000),
            report());
        VERIFY_WITH_REPORT(!text(m_window.get(), "stateDetail").isEmpty(), report());

        VERIFY_WITH_REPORT(m_prosody.startAgain(), m_prosody.report());
        // Retries come after 1, 2, 4 ... s: within a minute and a half whatever the timing.
        QTRY_COMPARE_WITH_TIMEOUT(text(m_window.get(), "state"), u"Signed in as "_s + xmppWorld("ALICE"),
                                  90000);
        QVERIFY(!child<QLabel>(m_window.get(), "stateDetail")->isVisible());
    }

    // The check box is the autostart entry: it appears, valid and starting the bridge, and goes.
    void startWithMySessionIsTheAutostartEntry()
    {
        auto* box = child<QCheckBox>(m_window.get(), "startWithSession");
        QVERIFY(!box->isChecked());
        QVERIFY(!QFile::exists(autostart::entryPath()));
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Space);
        QVERIFY(box->isChecked());
        QFile entry(autostart::entryPath());
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QVERIFY(entry.readAll().contains("\nExec=" + QFile::encodeName(Bridge) + " run\n"));
        QProcess validate;
        validate.start(u"desktop-file-validate"_s, {entry.fileName()});
        QVERIFY(validate.waitForFinished(10000));
        QVERIFY2(validate.exitCode() == 0, validate.readAllStandardOutput().constData());
        QVERIFY(autostart::isOn());

        QTest::keyClick(box, Qt::Key_Space);
        QVERIFY(!box->isChecked());
        QVERIFY(!QFile::exists(autostart::entryPath()));
    }

    void execArgumentsAreQuoted_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << u"/usr/bin/tilecast-xmpp"_s << u"/usr/bin/tilecast-xmpp"_s;
        QTest::newRow("space") << u"/home/a b/tilecast-xmpp"_s << u"\"/home/a b/tilecast-xmpp\""_s;
        QTest::newRow("percent") << u"/opt/100%/tilecast-xmpp"_s << u"/opt/100%%/tilecast-xmpp"_s;
        QTest::newRow("shell characters") << u"/opt/$x`y`\"z\\/tilecast-xmpp"_s
                                          << u"\"/opt/\\\\$x\\\\`y\\\\`\\\\\"z\\\\\\\\/tilecast-xmpp\""_s;
    }

    void execArgumentsAreQuoted()
    {
        QFETCH(QString, path);
        QFETCH(QString, exec);
        QCOMPARE(autostart::execArgument(path), exec);
    }

    // The button runs the restore and says what it did: first the account had no picture,
    // then (with a copy of one kept) its own picture goes back.
    void putMyOwnPictureBack()
    {
        // The bridge keeps the account's own picture (here: none) once it has signed in.
        QTRY_VERIFY_WITH_TIMEOUT(accountfiles::hasSavedAvatar(xmppWorld("ALICE")), 30000);
        auto* button = child<QPushButton>(m_window.get(), "restore");
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(text(m_window.get(), "actionResult"),
                                  u"You had no picture: none is set now"_s, 60000);
        QVERIFY(!accountfiles::hasSavedAvatar(xmppWorld("ALICE")));

        QTest::mouseClick(button, Qt::LeftButton);
        VERIFY_WITH_REPORT(text(m_window.get(), "actionResult").contains(u"nothing to put back"_s), report());

        accountfiles::SavedAvatar own;
        own.kind = accountfiles::SavedAvatar::Kind::Kept;
        own.data =
            testsupport::pictures::encoded(testsupport::pictures::filled(16, 16, Qt::darkGreen), "PNG");
        own.type = u"image/png"_s;
        QVERIFY(accountfiles::saveAvatarOnce(xmppWorld("ALICE"), own));
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(text(m_window.get(), "actionResult"), u"Your own picture is back"_s, 60000);
    }

    // Forgetting asks first; then the address, the password, the autostart entry and the kept
    // picture go, and the running bridge stops.
    void forgetThisAccount()
    {
        QTest::keyClick(child<QCheckBox>(m_window.get(), "startWithSession"), Qt::Key_Space);
        QVERIFY(autostart::isOn());
        accountfiles::SavedAvatar none;
        QVERIFY(accountfiles::saveAvatarOnce(xmppWorld("ALICE"), none));

        answerNextQuestion(QString());
        QTest::mouseClick(child<QPushButton>(m_window.get(), "forget"), Qt::LeftButton);
        QVERIFY(QFile::exists(accountfiles::settingsPath()));
        QVERIFY(keychain::readPassword(xmppWorld("ALICE")));

        answerNextQuestion(u"forgetConfirm"_s);
        QTest::mouseClick(child<QPushButton>(m_window.get(), "forget"), Qt::LeftButton);
        QCOMPARE(text(m_window.get(), "actionResult"), u"Forgot "_s + xmppWorld("ALICE") + u'.');
        QVERIFY(!QFile::exists(accountfiles::settingsPath()));
        QVERIFY(!keychain::readPassword(xmppWorld("ALICE")));
        QVERIFY(!autostart::isOn());
        QVERIFY(!child<QCheckBox>(m_window.get(), "startWithSession")->isChecked());
        QVERIFY(!accountfiles::hasSavedAvatar(xmppWorld("ALICE")));
        QTRY_COMPARE_WITH_TIMEOUT(text(m_window.get(), "state"), u"Stopped"_s, 10000);
        QVERIFY(!child<QPushButton>(m_window.get(), "forget")->isEnabled());
    }

    void cleanupTestCase()
    {
        m_window.reset();
        if (const pid_t pid = bridgePid())
            ::kill(pid, SIGTERM);
        const bool bridgeLeft = QTest::qWaitFor([] { return !testsupport::contractNameOwned(); }, 5000);
        if (m_keyring) {
            m_keyring->terminate();
            m_keyring->waitForFinished(3000);
        }
        QVERIFY(bridgeLeft);
    }
};

QTEST_MAIN(TestXmppAccountWindow)
#include "test_xmpp_account_window.moc"
