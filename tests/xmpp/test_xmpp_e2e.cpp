// SPDX-License-Identifier: GPL-3.0-or-later
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

#include "contract/MessengerContract.h"
#include "support/A11yTree.h"
#include "support/DesktopSession.h"
#include "support/Pictures.h"
#include "support/ProcessUnderTest.h"
#include "support/ProgramTexts.h"
#include "support/TilecastUnderTest.h"
#include "support/XmppWorld.h"
#include "support/XWindows.h"

using namespace Qt::StringLiterals;
using testsupport::A11yTree;
using testsupport::ProcessUnderTest;
using testsupport::xmppWorld;
using testsupport::XWindow;
using testsupport::XWindows;

namespace {

using testsupport::ErrorLine;
// Drives a real Tilecast window and the tilecast-xmpp bridge end to end, and checks the outcome
// through the Observer script, which m_watchers runs to act as bob and as alice's second client.
// The slots share state and rely on running in the order they are declared: initTestCase writes
// the password file, alice's vCard and four pictures; later slots start the bridge and Tilecast,
// publish the slide show, check the vCard, and cut and restore the server; the final slots stop
// everything and test login, restore and the keychain. m_bridge, m_tilecast, m_main, m_names and
// m_published carry results from one slot to the next, so a slot that fails early leaves later
// ones failing on their first QVERIFY.
const QString Observer = QStringLiteral(TILECAST_SOURCE_DIR "/tests/xmpp/xmpp_observer.py");

} // namespace

// Tilecast with tilecast-xmpp signed in as alice to a local Prosody (TLS from the world's own
// authority), and what alice's contact bob and alice's other client see, through a client
// that is not ours (slixmpp). Run through scripts/xmpp-world inside scripts/desktop-session;
// the functions run in order, each continuing where the one before left off.
class TestXmppEndToEnd : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    // Tilecast's working directory, holding the four pictures whose names m_names lists.
    QTemporaryDir m_folder;
    // Expected entries of the slide show list, in the order the accessibility check compares them;
    // index 3 is deleted before the show starts.
    QStringList m_names;
    // Alice's password in a 0600 file under m_home; empty if writing failed, which initTestCase
    // rejects.
    QString m_passwordFile;
    // Observer-backed log of what bob and alice see: avatar ids in arrival order, fetched image
    // data, and answers to ask() commands.
    testsupport::AvatarWatchers m_watchers{Observer};
    // The current bridge process; startBridge and keychainKeepsThePassword replace it, and a
    // stopped one is kept so its report still shows.
    std::unique_ptr<ProcessUnderTest> m_bridge;
    std::unique_ptr<ProcessUnderTest> m_tilecast;
    // Stopped and started again only in losingTheServerIsNoticedAndRepaired.
    testsupport::WorldProsody m_prosody;
    // Set only by keychainKeepsThePassword and terminated in cleanupTestCase.
    std::unique_ptr<QProcess> m_keyring;
    // Tilecast's main window, found by size and pid; later slots check it is set before sending
    // keys or clicks.
    std::optional<XWindow> m_main;
    // Holds exactly three ids once slideShowBecomesTheAvatar passes; later slots check its size
    // before relying on it.
    QStringList m_published; // ids bob saw from the slide show, in order

    // Failure text: the output of whichever of the two processes exist, followed by the watchers'
    // log.
    QString report() const
    {
        QString text;
        for (const auto* p : {m_bridge.get(), m_tilecast.get()})
            if (p)
                text += p->report() + u'\n';
        return text + m_watchers.report();
    }

    // Account arguments for alice against the world's server and CA; only the password file varies
    // between callers, which is how the wrong-password bridge is built.
    QStringList bridgeArgs(const QString& passwordFile) const
    {
        return testsupport::bridgeAccountArgs(xmppWorld("ALICE"), xmppWorld("XMPP"), xmppWorld("CA"),
                                              passwordFile);
    }

    // Creates but does not start the bridge; giving it m_home means its settings land under
    // m_home, where later slots look for config/tilecast/xmpp.conf.
    std::unique_ptr<ProcessUnderTest> bridge(const QStringList& args)
    {
        return testsupport::xmppBridge(QStringLiteral(TILECAST_XMPP_BIN), args, m_home.path());
    }

    // Runs a command of tilecast-xmpp to its end: exit code and everything it printed.
    std::pair<int, QString> command(const QStringList& args)
    {
        // Also runs with m_home, so login and logout only touch the temporary settings.
        return testsupport::runXmppBridge(QStringLiteral(TILECAST_XMPP_BIN), args, m_home.path());
    }

    // Replaces any previous bridge and succeeds only once the signed-in line for alice appears
    // within 10 s.
    bool startBridge()
    {
        m_bridge = bridge(bridgeArgs(m_passwordFile));
        return m_bridge->start() &&
               m_bridge->waitForLine(testsupport::bridgeSignedInLine(xmppWorld("ALICE")), 10000).has_value();
    }

    // Blocking call on the session bus with the contract timeout; a failure comes back as an error
    // reply, so callers check errorName() or type().
    QDBusMessage callBridge(const QString& method, const QList<QVariant>& args = {}) const
    {
        QDBusMessage call =
            QDBusMessage::createMethodCall(contract::Service, contract::Path, contract::Interface, method);
        call.setArguments(args);
        return QDBusConnection::sessionBus().call(call, QDBus::Block, contract::CallTimeoutMs);
    }

    // Sets the user tile path straight through the contract, bypassing Tilecast, as done with
    // notes.jpg and in the restore runs.
    QDBusMessage apply(const QString& path) const
    {
        return callBridge(contract::SetMyProperty,
                          {contract::UserTilePath, QVariant::fromValue(QDBusVariant(path))});
    }

    // Appends a newline to the password, applies the mode only after closing, and returns an empty
    // string if opening or writing failed.
    QString writePasswordFile(const QString& name, const QString& password, mode_t mode)
    {
        const QString path = m_home.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(password.toUtf8() + '\n') <= 0)
            return {};
        file.close();
        ::chmod(QFile::encodeName(path).constData(), mode);
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        TILECAST_REQUIRE_DESKTOP(testsupport::DesktopNeeds{true, true, false});
        // An empty XMPP value means the xmpp-world script did not provide the environment.
        QVERIFY2(!xmppWorld("XMPP").isEmpty(), "run through scripts/xmpp-world");
        QVERIFY(m_home.isValid() && m_folder.isValid());
        m_passwordFile = writePasswordFile(u"alice.password"_s, xmppWorld("ALICE_PASSWORD"), 0600);
        QVERIFY(!m_passwordFile.isEmpty());
        // The stand-in is not running: whatever owns the name is the bridge under test.
        QVERIFY(!testsupport::contractNameOwned());

        // Started before anything is published, so every avatar change that follows is logged.
        VERIFY_WITH_REPORT(m_watchers.start(), m_watchers.report());
        // Fields alice has in her vCard before Tilecast ever changes her picture.
        VERIFY_WITH_REPORT(
            m_watchers.ask(
                {{u"cmd"_s, u"set_vcard"_s}, {u"fn"_s, u"Alice Liddell"_s}, {u"nickname"_s, u"ali"_s}},
                u"done"_s),
            report());

        // A camera-sized photo, a one-pixel GIF, a sample BMP, and a fourth picture that is
        // gone when its turn comes.
        const QString samples = QStringLiteral(TILECAST_SOURCE_DIR "/resources/samples/");
        m_names = {u"1 camera.jpg"_s, u"2 pixel.gif"_s, u"3 sunset.bmp"_s, u"4 robot.gif"_s};
        // The 4000x3000 JPEG has a 4:3 ratio, so a picture fitted to 96 pixels wide comes out at
        // 96x72, the size expected for slide 1.
        QVERIFY(QImage(samples + u"aurora.jpg"_s)
                    .scaled(4000, 3000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .save(m_folder.filePath(m_names[0]), "JPEG", 90));
        // A one-pixel GIF, expected back as a 1x1 avatar.
        QFile pixel(m_folder.filePath(m_names[1]));
        QVERIFY(pixel.open(QIODevice::WriteOnly));
        QVERIFY(pixel.write(testsupport::pictures::tinyGif()) > 0);
        pixel.close();
        // The BMP has no fixed expected size; only the bounds are checked for it.
        QVERIFY(QFile::copy(samples + u"sunset.bmp"_s, m_folder.filePath(m_names[2])));
        // Copied so it appears in the list, then removed just before the show starts.
        QVERIFY(QFile::copy(samples + u"robot.gif"_s, m_folder.filePath(m_names[3])));
    }

    void tilecastUsesTheXmppMessenger()
    {
        VERIFY_WITH_REPORT(startBridge(), report());
        // A second copy says so and leaves, without signing in.
        const auto [code, output] = command(bridgeArgs(m_passwordFile));
        QCOMPARE(code, 1);
        QVERIFY2(output.contains(u"already owns org.tilecast.Messenger"_s), qPrintable(output));
        QVERIFY2(!output.contains(u"signed in"_s), qPrintable(output));
        // status reaches the running bridge and exits 0 with alice's address.
        const auto [statusCode, status] = command({u"status"_s});
        QCOMPARE(statusCode, 0);
        QVERIFY2(status.contains(u"signed in as %1"_s.arg(xmppWorld("ALICE"))), qPrintable(status));

        m_tilecast = std::make_unique<ProcessUnderTest>(QStringLiteral(TILECAST_BIN));
        m_tilecast->setWorkingDirectory(m_folder.path());
        // Makes Qt expose its accessibility tree, which A11yTree reads for every UI check below.
        m_tilecast->setEnv(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s, u"1"_s);
        VERIFY_WITH_REPORT(m_tilecast->start(), report());
        // Waits for a shown window of the main size that belongs to Tilecast's pid.
        m_main = XWindows::waitFor(
            [](const XWindow& w) { return w.shown() && w.geometry.size() == TilecastUnderTest::mainSize(); },
            10000, m_tilecast->pid());
        VERIFY_WITH_REPORT(m_main, report());
        QString error;
        // Alice's address appearing in Tilecast's UI shows it took the sign-in name from the
        // bridge.
        VERIFY_WITH_REPORT(A11yTree::waitFor(
                               m_tilecast->pid(),
                               [](const A11yTree::Node& n) { return n.findByName(u"alice@localhost"_s); },
                               5000, &error),
                           error + report());
    }

    void slideShowBecomesTheAvatar()
    {
        QVERIFY(m_main);
        // Four Return presses with Down between them, starting from Home; the wait below confirms
        // that they left all four pictures in the list.
        QVERIFY(TilecastUnderTest::keys(*m_main, {u"Home"_s, u"Return"_s, u"Down"_s, u"Return"_s, u"Down"_s,
                                                  u"Return"_s, u"Down"_s, u"Return"_s}));
        QString error;
        VERIFY_WITH_REPORT(A11yTree::waitFor(
                               m_tilecast->pid(),
                               [this](const A11yTree::Node& root) {
                                   // lists.value(0) is null when no list is found, so entries
                                   // stays empty and the wait keeps polling.
                                   const auto lists = root.findAll([](const A11yTree::Node& n) {
                                       return n.role == u"list"_s && n.name == u"Images In Slide Show:"_s;
                                   });
                                   QStringList entries;
                                   for (const A11yTree::Node& item :
                                        lists.value(0) ? lists.first()->children : QList<A11yTree::Node>())
                                       entries << item.name;
                                   // Needs an exact match: same names, same order, no extras.
                                   return entries == m_names;
                               },
                               5000, &error),
                           error + report());
        // Deleted after it is in the list but before the show reaches it, so its turn finds no
        // file.
        QVERIFY(QFile::remove(m_folder.filePath(m_names[3])));

        // Baseline count, so only ids that arrive after activation are counted.
        const qsizetype before = m_watchers.avatarIds(u"bob"_s).size();
        QVERIFY(TilecastUnderTest::clickControl(*m_main, TilecastUnderTest::ActivateButton));
        VERIFY_WITH_REPORT(
            QTest::qWaitFor([&] { return m_watchers.avatarIds(u"bob"_s).size() >= before + 3; }, 15000),
            report());
        // The three ids right after the baseline, one for each picture that still exists.
        m_published = m_watchers.avatarIds(u"bob"_s).mid(before, 3);
        // An empty QSize is invalid, so for the BMP the exact-size check is skipped and only the
        // bounds below apply.
        const QList<QSize> sizes = {{96, 72}, {1, 1}, {}};
        for (int k = 0; k < 3; ++k) {
            const QString id = m_published.at(k);
            // Bob is the contact and alice is her own other client; both must fetch the same data.
            for (const QString& as : {u"bob"_s, u"alice"_s}) {
                VERIFY_WITH_REPORT(
                    QTest::qWaitFor([&] { return m_watchers.fetched(as, id).has_value(); }, 3000),
                    u"%1 never fetched %2\n"_s.arg(as, id) + report());
                // Present, since the wait above returned only after fetched() had a value.
                const QJsonObject seen = *m_watchers.fetched(as, id);
                // The published id is checked against the SHA-1 of the data fetched.
                QCOMPARE(seen.value(u"sha1"_s).toString(), id);
                QVERIFY(seen.value(u"png"_s).toBool());
                QCOMPARE(seen.value(u"type"_s).toString(), u"image/png"_s);
                const QSize size(seen.value(u"width"_s).toInt(), seen.value(u"height"_s).toInt());
                // Every avatar fits within 96x96 and is not empty, whatever the source size.
                QVERIFY2(size.width() <= 96 && size.height() <= 96 && !size.isEmpty(), qPrintable(id));
                // The advertised metadata must match the image actually fetched, in both size and
                // byte count.
                QCOMPARE(QSize(seen.value(u"meta_width"_s).toInt(), seen.value(u"meta_height"_s).toInt()),
                         size);
                QCOMPARE(seen.value(u"meta_bytes"_s).toInt(), seen.value(u"bytes"_s).toInt());
                QVERIFY(seen.value(u"bytes"_s).toInt() <= 8192);
                if (sizes.at(k).isValid())
                    QCOMPARE(size, sizes.at(k));
            }
            qInfo("slide %d (%s): bob saw %s", k + 1, qPrintable(m_names.at(k)), qPrintable(id));
        }
        // Joined with commas, alice's list must contain the three ids one after another, not just
        // somewhere.
        QVERIFY(m_watchers.avatarIds(u"alice"_s).join(u',').contains(m_published.join(u',')));
    }

    void deletedSlidePublishesNothing()
    {
        // Requires the three ids from the previous slot.
        QVERIFY(m_published.size() == 3);
        QString error;
        // Tilecast shows ErrorLine when the deleted picture's turn comes.
        VERIFY_WITH_REPORT(A11yTree::waitFor(
                               m_tilecast->pid(),
                               [](const A11yTree::Node& n) { return n.findByName(ErrorLine); }, 6000, &error),
                           error + report());
        // One more second, so a late publish for the missing picture would be caught.
        QTest::qWait(1000);
        // Every id bob saw since the first published one must be one of the three; a new id would
        // mean something was published for the missing slide.
        for (const QString& id :
             m_watchers.avatarIds(u"bob"_s).mid(m_watchers.avatarIds(u"bob"_s).indexOf(m_published.first())))
            QVERIFY2(m_published.contains(id), qPrintable(id));

        // A text file named like a JPEG, given straight through the contract.
        const QString notes = m_home.filePath(u"notes.jpg"_s);
        QFile file(notes);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Text content under a .jpg name, so only decoding can reject it.
        file.write("not a picture\n");
        file.close();
        // Baseline of avatar events, to prove the rejected file caused none.
        const qsizetype seen = m_watchers.events(u"avatar"_s).size();
        const QDBusMessage reply = apply(notes);
        QCOMPARE(reply.errorName(), contract::error::InvalidArgument);
        // Gives any stray publish time to show before the count is compared.
        QTest::qWait(500);
        QCOMPARE(m_watchers.events(u"avatar"_s).size(), seen);
    }

    void vcardPhotoFollowsAndKeepsTheOtherFields()
    {
        QVERIFY(!m_published.isEmpty());
        // The vCard is written after the avatar's metadata, which contacts are told about at
        // once: a contact may read it in between, and the show goes on meanwhile. So the two
        // are read until they were seen to agree.
        std::optional<QJsonObject> current;
        std::optional<QJsonObject> vcard;
        VERIFY_WITH_REPORT(
            QTest::qWaitFor(
                [&] {
                    // Both are asked again on every poll, so the loop ends only when one pair of
                    // reads shows the vCard photo hash equal to the current avatar id.
                    current = m_watchers.ask({{u"cmd"_s, u"current"_s}, {u"as"_s, u"bob"_s}}, u"current"_s);
                    vcard = m_watchers.ask({{u"cmd"_s, u"vcard"_s}, {u"as"_s, u"bob"_s}}, u"vcard"_s);
                    return current && vcard &&
                           vcard->value(u"photo_sha1"_s).toString() == current->value(u"id"_s).toString();
                },
                8000),
            report());
        // The fields set in initTestCase must survive the photo update.
        QCOMPARE(vcard->value(u"FN"_s).toString(), u"Alice Liddell"_s);
        QCOMPARE(vcard->value(u"NICKNAME"_s).toString(), u"ali"_s);
        // Logged for information only; nothing here depends on it.
        qInfo("vCard-temp conversion by the server: %s", qPrintable(xmppWorld("VCARD_CONVERSION")));
    }

    void losingTheServerIsNoticedAndRepaired()
    {
        QVERIFY(m_bridge && m_tilecast);
        QElapsedTimer clock;
        // Started before the stop request, so noticedMs includes the time Prosody takes to stop.
        clock.start();
        QVERIFY(m_prosody.stop());
        VERIFY_WITH_REPORT(QTest::qWaitFor(
                               [&] {
                                   // Polls until the bridge answers NotSignedIn; the wait allows 3
                                   // s, but the check below demands under 1000 ms.
                                   return callBridge(contract::MySigninName).errorName() ==
                                          contract::error::NotSignedIn;
                               },
                               3000),
                           report());
        const qint64 noticedMs = clock.elapsed();
        qInfo("NotSignedIn %lld ms after Prosody was told to stop", qlonglong(noticedMs));
        QVERIFY2(noticedMs < 1000, qPrintable(QString::number(noticedMs)));
        // The bus name stays, so Tilecast does not fall through to another messenger.
        QVERIFY(testsupport::contractNameOwned());
        // Tilecast shows its splash-sized window again once the bridge is not signed in.
        const auto splash = XWindows::waitFor(
            [](const XWindow& w) {
                return w.shown() && w.geometry.size() == TilecastUnderTest::splashSize();
            },
            5000, m_tilecast->pid());
        VERIFY_WITH_REPORT(splash, report());

        VERIFY_WITH_REPORT(m_prosody.startAgain(), m_prosody.report());
        // The bridge must sign in again on its own, within 15 s of the restart.
        VERIFY_WITH_REPORT(
            QTest::qWaitFor(
                [&] { return callBridge(contract::MySigninName).arguments().value(0) == xmppWorld("ALICE"); },
                15000),
            report() + m_prosody.report());
        qInfo("signed in again %lld ms after the server went away", qlonglong(clock.elapsed()));
    }

    void refusesBadCredentials_data()
    {
        QTest::addColumn<QString>("jid");
        QTest::addColumn<QString>("passwordFile");
        QTest::addColumn<QString>("caFile");
        QTest::addColumn<QString>("message");

        // wrong.password holds "not-alices"; it is written inside the test function, not here.
        QTest::newRow("wrong password")
            << xmppWorld("ALICE") << u"wrong.password"_s << xmppWorld("CA") << u"refused the password"_s;
        QTest::newRow("certificate from another authority")
            << xmppWorld("ALICE") << u"alice.password"_s << xmppWorld("OTHER_CA")
            << u"certificate does not verify"_s;
        // --server names an address; the certificate must still name the JID's domain.
        QTest::newRow("certificate for another domain")
            << xmppWorld("MISMATCHED") << u"alice.password"_s << xmppWorld("CA")
            << u"certificate does not verify"_s;
        // open.password holds the right password but has mode 0644.
        QTest::newRow("password file others may read")
            << xmppWorld("ALICE") << u"open.password"_s << xmppWorld("CA") << u"may be read by others"_s;
    }

    void refusesBadCredentials()
    {
        QFETCH(QString, jid);
        QFETCH(QString, passwordFile);
        QFETCH(QString, caFile);
        QFETCH(QString, message);

        // Both files are rewritten for every row, whichever one the row uses; wrong.password is
        // used again by wrongPasswordStopsTheRetries.
        writePasswordFile(u"wrong.password"_s, u"not-alices"_s, 0600);
        writePasswordFile(u"open.password"_s, xmppWorld("ALICE_PASSWORD"), 0644);
        const auto [code, output] =
            command({u"login"_s, jid, u"--server"_s, xmppWorld("XMPP"), u"--ca-file"_s, caFile,
                     u"--password-file"_s, m_home.filePath(passwordFile)});
        QCOMPARE(code, 1);
        QVERIFY2(output.contains(message), qPrintable(output));
        // After trimming, the output must be exactly one line.
        QCOMPARE(output.trimmed().count(u'\n'), 0); // one line
        // A failed login leaves no settings file behind.
        QVERIFY(!QFile::exists(m_home.filePath(u"config/tilecast/xmpp.conf"_s)));
    }

    void wrongPasswordStopsTheRetries()
    {
        QVERIFY(m_bridge && m_tilecast);
        // Tilecast is dropped first, then the bridge must exit with code 0 on SIGTERM.
        m_tilecast.reset();
        QVERIFY(m_bridge->signal(SIGTERM));
        QVERIFY(m_bridge->waitForExit(5000));
        VERIFY_WITH_REPORT(m_bridge->exitCode() == 0, m_bridge->report());
        // With no bridge left, status exits 1 and says so.
        const auto [code, output] = command({u"status"_s});
        QCOMPARE(code, 1);
        QVERIFY2(output.contains(u"not running"_s), qPrintable(output));

        auto wrong = bridge(bridgeArgs(m_home.filePath(u"wrong.password"_s)));
        QVERIFY(wrong->start());
        // The anchor requires the line to end with these words.
        VERIFY_WITH_REPORT(wrong->waitForLine(QRegularExpression(u"not trying again$"_s), 5000),
                           wrong->report());
        // Three retries' worth of time: still the one line, still owning the name, not signed in.
        QTest::qWait(3500);
        QVERIFY(wrong->isRunning());
        // Exactly one refusal in stderr shows that no retry happened during the wait.
        QCOMPARE(QString::fromLocal8Bit(wrong->standardError()).count(u"refused the password"_s), 1);
        // An error of NotSignedIn rather than a missing service shows the refused bridge still
        // owns the bus name.
        QCOMPARE(callBridge(contract::MySigninName).errorName(), contract::error::NotSignedIn);
        QVERIFY(wrong->signal(SIGTERM));
        QVERIFY(wrong->waitForExit(5000));
    }

    void restoreBringsBackWhatAliceHadBefore()
    {
        // The bridge stopped in the previous slot must still be down, so restore signs in by
        // itself.
        QVERIFY(!m_bridge->isRunning());

        // Alice had no avatar before the slide show: restore leaves her with none.
        const QStringList restore = QStringList{u"restore"_s} + bridgeArgs(m_passwordFile);
        auto [code, output] = command(restore);
        QVERIFY2(code == 0 && output.contains(u"had none"_s), qPrintable(output));
        VERIFY_WITH_REPORT(QTest::qWaitFor(
                               [&] {
                                   // Passes when bob's latest avatar id is empty, meaning no
                                   // avatar; value() also returns empty for an empty list.
                                   return m_watchers.avatarIds(u"bob"_s).value(
                                              m_watchers.avatarIds(u"bob"_s).size() - 1) == QString();
                               },
                               3000),
                           report());
        std::tie(code, output) = command(restore);
        QCOMPARE(code, 1); // the copy is gone with the restore

        // Now she has one of her own, and Tilecast changes it over two runs.
        const QByteArray png =
            testsupport::pictures::encoded(testsupport::pictures::filled(64, 64, Qt::darkGreen), "PNG");
        QVERIFY(!png.isEmpty());
        const auto published = m_watchers.ask(
            {{u"cmd"_s, u"publish"_s}, {u"png_base64"_s, QString::fromLatin1(png.toBase64())}}, u"done"_s);
        VERIFY_WITH_REPORT(published, report());
        // The id the Observer reports for it, which restore must bring back.
        const QString ownId = published->value(u"id"_s).toString();
        // Two separate bridge runs apply pictures 0 and 1 through the contract and stop with
        // SIGTERM each time.
        for (int run = 0; run < 2; ++run) {
            VERIFY_WITH_REPORT(startBridge(), report());
            const QDBusMessage reply = apply(m_folder.filePath(m_names[run]));
            QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
            QVERIFY(m_bridge->signal(SIGTERM));
            QVERIFY(m_bridge->waitForExit(5000));
        }
        // Tilecast's change must have replaced her own avatar before restore is tried.
        QVERIFY(m_watchers.avatarIds(u"bob"_s).last() != ownId);
        std::tie(code, output) = command(restore);
        QVERIFY2(code == 0 && output.contains(u"Restored"_s), qPrintable(output));
        // Bob must both fetch the data and see ownId as the latest avatar.
        VERIFY_WITH_REPORT(QTest::qWaitFor(
                               [&] {
                                   return m_watchers.fetched(u"bob"_s, ownId) &&
                                          m_watchers.avatarIds(u"bob"_s).last() == ownId;
                               },
                               3000),
                           report());
        QCOMPARE(m_watchers.fetched(u"bob"_s, ownId)->value(u"sha1"_s).toString(), ownId);
    }

    // The password kept in a Secret Service: gnome-keyring on the desktop's private bus,
    // unlocked by the test, as a desktop session would have it.
    void keychainKeepsThePassword()
    {
        // Either no bridge was ever made or the last one has exited.
        QVERIFY(!m_bridge || !m_bridge->isRunning());
        // The keyring runs with m_home, matching the bridge's settings location.
        m_keyring = testsupport::startKeyring(m_home.path());
        QVERIFY(m_keyring);

        // The password from standard input, as a script would give it.
        auto login = bridge({u"login"_s, xmppWorld("ALICE"), u"--server"_s, xmppWorld("XMPP"), u"--ca-file"_s,
                             xmppWorld("CA")});
        QVERIFY(login->start());
        login->write(xmppWorld("ALICE_PASSWORD").toUtf8() + '\n');
        VERIFY_WITH_REPORT(login->waitForExit(15000) && login->exitCode() == 0, login->report());
        VERIFY_WITH_REPORT(login->standardOutput().contains("in the keychain"), login->report());
        QFile settings(m_home.filePath(u"config/tilecast/xmpp.conf"_s));
        QVERIFY(settings.open(QIODevice::ReadOnly));
        // The settings keep alice's address but not her password.
        const QByteArray stored = settings.readAll();
        QVERIFY(stored.contains(xmppWorld("ALICE").toUtf8()));
        QVERIFY(!stored.contains(xmppWorld("ALICE_PASSWORD").toUtf8()));

        // Nothing on the command line: the address from the settings, the password from the keychain.
        m_bridge = bridge({});
        QVERIFY(m_bridge->start());
        VERIFY_WITH_REPORT(m_bridge->waitForLine(testsupport::bridgeSignedInLine(xmppWorld("ALICE")), 10000),
                           report());
        // Signed in this way, it still accepts a picture through the contract.
        QCOMPARE(apply(m_folder.filePath(m_names[2])).type(), QDBusMessage::ReplyMessage);
        QVERIFY(m_bridge->signal(SIGTERM));
        QVERIFY(m_bridge->waitForExit(5000));

        // logout must remove the settings file.
        auto [code, output] = command({u"logout"_s});
        QVERIFY2(code == 0, qPrintable(output));
        QVERIFY(!QFile::exists(settings.fileName()));
        // With the settings gone and no password file given, the bridge finds no password and
        // exits 1.
        std::tie(code, output) = command({u"--jid"_s, xmppWorld("ALICE")});
        QCOMPARE(code, 1);
        QVERIFY2(output.contains(u"no password"_s), qPrintable(output));
    }

    // Terminates the keyring for up to 3 s, then releases Tilecast before the bridge.
    void cleanupTestCase()
    {
        if (m_keyring) {
            m_keyring->terminate();
            m_keyring->waitForFinished(3000);
        }
        m_tilecast.reset();
        m_bridge.reset();
    }
};

// QtTest runs the private slots in declaration order, which the shared state above depends on.
QTEST_MAIN(TestXmppEndToEnd)
#include "test_xmpp_e2e.moc"
