// SPDX-License-Identifier: GPL-3.0-or-later
// tilecast-messenger seen from a client: the real binary on a private session
// bus (CTest runs this under dbus-run-session).

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include "contract/MessengerContract.h"
#include "support/StandInProcess.h"
#include "tilecast-messenger/StandInControl.h"

using namespace Qt::StringLiterals;

namespace {

using contract::Path;
using contract::Service;
using contract::error::Failed;
using contract::error::InvalidArgument;
using contract::error::NotSignedIn;
const QString& Messenger = contract::Interface;
const QString& Control = standin::ControlInterface;

// Under dbus-run-session the session bus is a private daemon for this test run, so owning the
// service name cannot clash with a desktop session.
QDBusConnection bus()
{
    return QDBusConnection::sessionBus();
}

// Sends a blocking method call to the service and returns whatever comes back, reply or error; a
// call that gets no answer within 10000 ms also comes back as an error message, so checks on
// type() or errorName() fail rather than hang.
QDBusMessage call(const QString& interface, const QString& method, const QVariantList& arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(Service, Path, interface, method);
    message.setArguments(arguments);
    return bus().call(message, QDBus::Block, 10000);
}

// The value is wrapped in QDBusVariant so it travels as a D-Bus variant beside the int property
// index; for example setMyProperty(3, QVariant(7)) sends (3, variant int32 7), which lets the
// tests send wrongly typed values on purpose.
QDBusMessage setMyProperty(int property, const QVariant& value)
{
    return call(Messenger, contract::SetMyProperty, {property, QVariant::fromValue(QDBusVariant(value))});
}

// Asks the bus daemon whether anyone currently owns the service name; value() waits for its
// answer.
bool nameHasOwner()
{
    return bus().interface()->isServiceRegistered(Service).value();
}

QProcessEnvironment childEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child gets the offscreen platform so it can start, and in the windowed test draw its
    // window, without any display server.
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s); // the window never needs a display
    return environment;
}

struct CliResult
{
    // -1 stays when the client timed out or did not exit normally, so it can never match the 0, 1
    // or 2 the tests expect.
    int exitCode = -1;
    QString out;
    QString err;
};

CliResult runCli(const QStringList& arguments)
{
    QProcess process;
    process.setProcessEnvironment(childEnvironment());
    process.start(QStringLiteral(TILECAST_MESSENGER_BIN), arguments);
    CliResult result;
    if (!process.waitForFinished(15000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

} // namespace

// Collects the MessengerControl signals as they arrive over the bus.
class SignalLog : public QObject
{
    Q_OBJECT

public:
    // Filled in the order the signals arrive; init() empties both lists so each test sees only its
    // own signals.
    QStringList pictures;
    QList<bool> signedIn;

public Q_SLOTS:
    void onDisplayPictureChanged(const QString& path) { pictures.append(path); }
    void onSignedInChanged(bool value) { signedIn.append(value); }
};

class TestStandinBus : public QObject
{
    Q_OBJECT

    QString picture(const QString& name)
    {
        const QString path = m_dir.filePath(name);
        QImage image(32, 24, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        return image.save(path, "png") ? path : QString();
    }

    // All fixture pictures, folders and text files live here and are removed with it when the test
    // object is destroyed.
    QTemporaryDir m_dir;
    StandInProcess m_instance;
    SignalLog m_log;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(bus().isConnected(), "no session bus; run this under dbus-run-session");
        if (nameHasOwner())
            QSKIP(qPrintable(Service + u" is already owned on this bus; run under dbus-run-session"_s));

        // Subscribes to the Control signals before the instance is started, so the match rules
        // exist once it owns the name.
        QVERIFY(bus().connect(Service, Path, Control, u"DisplayPictureChanged"_s, &m_log,
                              SLOT(onDisplayPictureChanged(QString))));
        QVERIFY(bus().connect(Service, Path, Control, u"SignedInChanged"_s, &m_log,
                              SLOT(onSignedInChanged(bool))));

        VERIFY_WITH_REPORT(m_instance.start({u"--account"_s, u"alice"_s}), m_instance.report());
        // A start that wrote anything to stderr counts as a failure.
        QCOMPARE(m_instance.process().standardError(), QByteArray());

        // The subscriptions above are live once a change gets through.
        call(Control, u"SignOut"_s);
        // A SignOut followed by SignIn must yield exactly false then true; seeing both proves both
        // subscriptions deliver before any test relies on them.
        call(Control, u"SignIn"_s);
        QTRY_COMPARE(m_log.signedIn, (QList<bool>{false, true}));
    }

    void init()
    {
        // After terminateExitsCleanly there is no shared instance, so the later tests start their
        // own and nothing is reset here.
        if (!m_instance.isRunning())
            return;
        // Each test starts signed in as alice, with no recorded pictures, zeroed call counts and
        // pictures accepted.
        call(Control, u"SignInAs"_s, {u"alice"_s});
        call(Control, u"ClearReceivedPictures"_s);
        call(Control, u"ResetCalls"_s);
        call(Control, u"SetRejectPictures"_s, {false});
        // Any signal from the resets above arrives before their replies did.
        QCoreApplication::processEvents();
        m_log.pictures.clear();
        m_log.signedIn.clear();
    }

    void cleanupTestCase() { m_instance.stop(); }

    void readyMeansOwned()
    {
        // "ready" was printed only after the name was owned: no waiting needed.
        QVERIFY(nameHasOwner());
        // The shared instance was started with --account alice.
        const QDBusMessage reply = call(Messenger, contract::MySigninName);
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(reply.arguments(), QVariantList{u"alice"_s});
    }

    void signedOutRefusesBothMethods()
    {
        const QString good = picture(u"before-sign-out.png"_s);
        QCOMPARE(setMyProperty(contract::UserTilePath, good).type(), QDBusMessage::ReplyMessage);

        QCOMPARE(call(Control, u"SignOut"_s).type(), QDBusMessage::ReplyMessage);
        // QTRY_COMPARE polls while events are processed, since the signal arrives separately from
        // the method reply.
        QTRY_COMPARE(m_log.signedIn, QList<bool>{false});
        QCOMPARE(StandInProcess::property(u"SignedIn"_s).toBool(), false);

        QCOMPARE(call(Messenger, contract::MySigninName).errorName(), NotSignedIn);
        QCOMPARE(setMyProperty(contract::UserTilePath, picture(u"while-signed-out.png"_s)).errorName(),
                 NotSignedIn);
        // Before any complaint about the arguments, as the contract says.
        QCOMPARE(setMyProperty(3, QVariant(7)).errorName(), NotSignedIn);
        // The picture set before signing out survives the two refused calls unchanged.
        QCOMPARE(StandInProcess::property(u"DisplayPicture"_s).toString(), good);

        QCOMPARE(call(Control, u"SignIn"_s).type(), QDBusMessage::ReplyMessage);
        QTRY_COMPARE(m_log.signedIn, (QList<bool>{false, true}));
        QCOMPARE(call(Messenger, contract::MySigninName).arguments(), QVariantList{u"alice"_s});
    }

    void emptyAccountNameIsSignedIn()
    {
        // Signing in with an empty account name is still signed in: MySigninName answers with an
        // empty string instead of NotSignedIn.
        QCOMPARE(call(Control, u"SignInAs"_s, {QString()}).type(), QDBusMessage::ReplyMessage);
        const QDBusMessage reply = call(Messenger, contract::MySigninName);
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(reply.arguments(), QVariantList{QString()});
        QCOMPARE(StandInProcess::property(u"Account"_s).toString(), QString());
        QCOMPARE(StandInProcess::property(u"SignedIn"_s).toBool(), true);
    }

    void refusedCalls_data()
    {
        QTest::addColumn<int>("property");
        // Values of the form "@name" are replaced by refusedCalls with a real path after building
        // the fixture named in the next column.
        QTest::addColumn<QVariant>("value"); // a QString naming a file under the test folder stays as is
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("error");

        // Builds the "@name" marker, for example "@good.png".
        const auto path = [](const char* name) { return QVariant(u"@"_s + QString::fromUtf8(name)); };
        // Both property rows use a valid PNG, so only the property number can cause the refusal.
        QTest::newRow("property 3") << 3 << path("good.png") << "png" << InvalidArgument;
        QTest::newRow("property -1") << -1 << path("good.png") << "png" << InvalidArgument;
        QTest::newRow("int value") << contract::UserTilePath << QVariant(7) << "" << InvalidArgument;
        QTest::newRow("object path value")
            << contract::UserTilePath << QVariant::fromValue(QDBusObjectPath(u"/tmp"_s)) << ""
            << InvalidArgument;
        QTest::newRow("string list value")
            << contract::UserTilePath << QVariant(QStringList{u"/tmp/a.png"_s}) << "" << InvalidArgument;
        QTest::newRow("empty path") << contract::UserTilePath << QVariant(QString()) << "" << InvalidArgument;
        // No fixture is made, so the path names a file that does not exist.
        QTest::newRow("missing file")
            << contract::UserTilePath << path("missing.png") << "" << InvalidArgument;
        QTest::newRow("directory") << contract::UserTilePath << path("folder.png") << "directory"
                                   << InvalidArgument;
        QTest::newRow("text content")
            << contract::UserTilePath << path("text.png") << "text" << InvalidArgument;
        QTest::newRow("empty file") << contract::UserTilePath << path("empty.gif") << "empty"
                                    << InvalidArgument;
    }

    void refusedCalls()
    {
        QFETCH(int, property);
        QFETCH(QVariant, value);
        QFETCH(QString, fixture);
        QFETCH(QString, error);

        // "@name" stands for a file of the given kind in the test folder.
        if (value.metaType() == QMetaType::fromType<QString>() && value.toString().startsWith(u'@')) {
            const QString path = m_dir.filePath(value.toString().mid(1));
            if (fixture == u"png") {
                // picture() returns the path only if the PNG was written, so this also checks the
                // fixture exists.
                QCOMPARE(picture(value.toString().mid(1)), path);
            } else if (fixture == u"directory") {
                QVERIFY(QDir().mkpath(path));
            } else if (fixture == u"text" || fixture == u"empty") {
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
                // "empty" writes zero bytes; the file is closed when it goes out of scope at the
                // end of this block, before the call is sent.
                file.write(fixture == u"text" ? "hello\n" : "");
            }
            // Replaces the marker with the absolute path inside the temporary folder.
            value = path;
        }

        const QString before = StandInProcess::property(u"DisplayPicture"_s).toString();
        const QDBusMessage reply = setMyProperty(property, value);
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(reply.errorName(), error);
        QVERIFY(!reply.errorMessage().isEmpty());
        // A refused call must leave the current picture untouched.
        QCOMPARE(StandInProcess::property(u"DisplayPicture"_s).toString(), before);

        // A refused call announces nothing: the next good picture is the only one.
        const QString good = picture(u"after-refusal.png"_s);
        QCOMPARE(setMyProperty(contract::UserTilePath, good).type(), QDBusMessage::ReplyMessage);
        // Exactly one entry means the refused call emitted no DisplayPictureChanged, since init()
        // cleared the log.
        QTRY_COMPARE(m_log.pictures, QStringList{good});
    }

    void acceptedPictures_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << u"plain.png"_s;
        QTest::newRow("space") << u"with space.png"_s;
        QTest::newRow("quotes") << u"q\"uo'te.png"_s;
        QTest::newRow("leading dash") << u"-dash.png"_s;
        QTest::newRow("newline") << u"new\nline.png"_s;
        QTest::newRow("non-ASCII") << u"ünïcødé 画像.png"_s;
        // The content is still PNG because picture() fixes the format, so acceptance goes by
        // content, not suffix.
        QTest::newRow("png named .jpg") << u"named.jpg"_s;
    }

    void acceptedPictures()
    {
        QFETCH(QString, name);
        const QString path = picture(name);
        QVERIFY(!path.isEmpty());

        const QDBusMessage reply = setMyProperty(contract::UserTilePath, path);
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
        QTRY_COMPARE(m_log.pictures, QStringList{path});
        QCOMPARE(StandInProcess::property(u"DisplayPicture"_s).toString(), path);
        // Only this path is recorded, since init() cleared the list before the test.
        QCOMPARE(StandInProcess::receivedPictures(), QStringList{path});
    }

    // Traced: SetMyProperty is called five times (first, missing, property 3, int 42, third while
    // signed out) and MySigninName twice; only the three UserTilePath calls with a string value
    // land in receivedPictures, and Control calls are not counted.
    void recordsEveryPictureAndCall()
    {
        const QString first = picture(u"first.png"_s);
        const QString missing = m_dir.filePath(u"not-there.png"_s);
        const QString third = picture(u"third.png"_s);

        setMyProperty(contract::UserTilePath, first);
        setMyProperty(contract::UserTilePath, missing);      // refused, still recorded
        setMyProperty(3, first);                             // not a picture path
        setMyProperty(contract::UserTilePath, QVariant(42)); // not a path either
        call(Control, u"SignOut"_s);
        setMyProperty(contract::UserTilePath, third); // refused while signed out, still recorded
        call(Messenger, contract::MySigninName);
        call(Control, u"SignIn"_s);
        call(Messenger, contract::MySigninName);

        QCOMPARE(StandInProcess::receivedPictures(), (QStringList{first, missing, third}));
        const QDBusMessage calls = call(Control, u"Calls"_s);
        // The counts come back as a dictionary of method name to unsigned count.
        QCOMPARE(calls.signature(), u"a{su}"_s);
        const auto counts = qdbus_cast<QMap<QString, uint>>(calls.arguments().value(0));
        QCOMPARE(counts, (QMap<QString, uint>{{contract::MySigninName, 2}, {contract::SetMyProperty, 5}}));

        call(Control, u"ClearReceivedPictures"_s);
        call(Control, u"ResetCalls"_s);
        QCOMPARE(StandInProcess::receivedPictures(), QStringList());
        const auto cleared = qdbus_cast<QMap<QString, uint>>(call(Control, u"Calls"_s).arguments().value(0));
        // After ResetCalls both method names stay present with a count of zero.
        QCOMPARE(cleared, (QMap<QString, uint>{{contract::MySigninName, 0}, {contract::SetMyProperty, 0}}));
    }

    void armedFailuresAndRejecting()
    {
        const QString good = picture(u"armed.png"_s);

        // FailNext takes a method name, an error name and a message, and arms one failure for that
        // method.
        QCOMPARE(
            call(Control, u"FailNext"_s, {contract::SetMyProperty, u"org.example.Test.Boom"_s, u"boom"_s})
                .type(),
            QDBusMessage::ReplyMessage);
        // Armed for SetMyProperty only: the watchdog's read goes through.
        QCOMPARE(call(Messenger, contract::MySigninName).arguments(), QVariantList{u"alice"_s});
        QDBusMessage reply = setMyProperty(contract::UserTilePath, good);
        QCOMPARE(reply.errorName(), u"org.example.Test.Boom"_s);
        QCOMPARE(reply.errorMessage(), u"boom"_s);
        // The armed failure is used up by one call, so the same call now succeeds.
        QCOMPARE(setMyProperty(contract::UserTilePath, good).type(), QDBusMessage::ReplyMessage); // used up

        // An empty method name arms the next call of any method, here taken by MySigninName.
        call(Control, u"FailNext"_s, {QString(), u"org.example.Test.Any"_s, QString()});
        QCOMPARE(call(Messenger, contract::MySigninName).errorName(), u"org.example.Test.Any"_s);
        QCOMPARE(call(Messenger, contract::MySigninName).type(), QDBusMessage::ReplyMessage);

        // An unknown method name and a malformed error name are both refused with InvalidArgs.
        QCOMPARE(call(Control, u"FailNext"_s, {u"Nope"_s, u"org.example.X"_s, QString()}).errorName(),
                 u"org.freedesktop.DBus.Error.InvalidArgs"_s);
        QCOMPARE(call(Control, u"FailNext"_s, {QString(), u"not an error name"_s, QString()}).errorName(),
                 u"org.freedesktop.DBus.Error.InvalidArgs"_s);
        // Neither refused FailNext armed anything.
        QCOMPARE(call(Messenger, contract::MySigninName).type(), QDBusMessage::ReplyMessage); // nothing armed

        call(Control, u"SetRejectPictures"_s, {true});
        QCOMPARE(StandInProcess::property(u"RejectPictures"_s).toBool(), true);
        // While rejecting, a valid picture gets the contract's Failed error.
        QCOMPARE(setMyProperty(contract::UserTilePath, good).errorName(), Failed);
        call(Control, u"SetRejectPictures"_s, {false});
        QCOMPARE(setMyProperty(contract::UserTilePath, good).type(), QDBusMessage::ReplyMessage);
    }

    void commandLineClient()
    {
        // Each runCli is a separate client process acting on the shared instance over the bus.
        CliResult result = runCli({u"sign-out"_s});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(StandInProcess::property(u"SignedIn"_s).toBool(), false);

        result = runCli({u"status"_s});
        QCOMPARE(result.exitCode, 0);
        // Status still shows the account name while signed out.
        QVERIFY2(result.out.contains(u"state: signed out\naccount: alice\n"_s), qPrintable(result.out));

        QCOMPARE(runCli({u"sign-in"_s}).exitCode, 0); // keeps the name
        QCOMPARE(call(Messenger, contract::MySigninName).arguments(), QVariantList{u"alice"_s});

        // An argument after sign-in starting with a dash is taken as the name, not an option.
        QCOMPARE(runCli({u"sign-in"_s, u"-carol"_s}).exitCode, 0); // a name, not an option
        QCOMPARE(call(Messenger, contract::MySigninName).arguments(), QVariantList{u"-carol"_s});
        // An empty argument signs in with an empty name, as emptyAccountNameIsSignedIn allows over
        // D-Bus.
        QCOMPARE(runCli({u"sign-in"_s, QString()}).exitCode, 0);
        QCOMPARE(call(Messenger, contract::MySigninName).arguments(), QVariantList{QString()});

        const QString good = picture(u"status.png"_s);
        QCOMPARE(setMyProperty(contract::UserTilePath, good).type(), QDBusMessage::ReplyMessage);
        result = runCli({u"status"_s});
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(result.out.contains(u"state: signed in\n"_s), qPrintable(result.out));
        QVERIFY2(result.out.contains(u"picture: "_s + good + u'\n'), qPrintable(result.out));

        // An unknown command, an extra argument and --account given to a client command must each
        // exit with 2 and explain on stderr.
        for (const QStringList& wrong : {QStringList{u"bogus"_s}, QStringList{u"sign-out"_s, u"extra"_s},
                                         QStringList{u"--account"_s, u"x"_s, u"status"_s}}) {
            result = runCli(wrong);
            QVERIFY2(result.exitCode == 2, qPrintable(wrong.join(u' ')));
            QVERIFY(!result.err.isEmpty());
        }

        result = runCli({u"--help"_s});
        QCOMPARE(result.exitCode, 0);
        QVERIFY(result.out.contains(u"sign-in [NAME]"_s) && result.out.contains(u"--no-window"_s));
    }

    void secondInstanceExits()
    {
        StandInProcess second;
        QVERIFY(!second.start());
        QVERIFY(!second.isRunning());
        QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
        QVERIFY(second.process().exitCode() != 0);
        // The exit is a normal, nonzero one with a message naming the owned service.
        QVERIFY(second.process().standardError().contains("already owns org.tilecast.Messenger"));
        QCOMPARE(call(Messenger, contract::MySigninName).arguments(),
                 QVariantList{u"alice"_s}); // first one unharmed
    }

    // These end the shared instance, so they come last.
    void terminateExitsCleanly()
    {
        QVERIFY(m_instance.signal(SIGTERM));
        QVERIFY(m_instance.process().waitForExit(15000));
        QCOMPARE(m_instance.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_instance.process().exitCode(), 0);
        // Polled, because the bus daemon sees the name released only after the process ended.
        QTRY_VERIFY(!nameHasOwner());

        // With no owner, every client command exits with 1 and says there is no instance.
        for (const QString& command : {u"status"_s, u"sign-in"_s, u"sign-out"_s}) {
            const CliResult result = runCli({command});
            QCOMPARE(result.exitCode, 1);
            QVERIFY2(result.err.contains(u"no instance"_s), qPrintable(result.err));
        }
    }

    // Starts its own windowed instance, signed out as bob, which needs the name left free by
    // terminateExitsCleanly.
    void windowedInstanceStartingSignedOut()
    {
        QVERIFY(!nameHasOwner());
        StandInProcess windowed;
        VERIFY_WITH_REPORT(
            windowed.start({u"--signed-out"_s, u"--account"_s, u"bob"_s}, StandInProcess::Window::Offscreen),
            windowed.report());

        // Started with --signed-out, it refuses MySigninName yet keeps the account for a later
        // SignIn.
        QCOMPARE(call(Messenger, contract::MySigninName).errorName(), NotSignedIn);
        QCOMPARE(StandInProcess::property(u"Account"_s).toString(), u"bob"_s);
        QCOMPARE(call(Control, u"SignIn"_s).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(call(Messenger, contract::MySigninName).arguments(), QVariantList{u"bob"_s});
        // Exercises the window's live preview as well.
        QCOMPARE(setMyProperty(contract::UserTilePath, picture(u"windowed.png"_s)).type(),
                 QDBusMessage::ReplyMessage);
        QCOMPARE(call(Control, u"SignOut"_s).type(), QDBusMessage::ReplyMessage);

        // SIGINT must end it as cleanly as SIGTERM did for the shared instance.
        QVERIFY(windowed.signal(SIGINT));
        QVERIFY(windowed.process().waitForExit(15000));
        QCOMPARE(windowed.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(windowed.process().exitCode(), 0);
    }
};

// The test itself runs without a GUI; only the child processes create windows.
QTEST_GUILESS_MAIN(TestStandinBus)
#include "test_standin_bus.moc"
