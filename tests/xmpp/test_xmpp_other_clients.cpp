// SPDX-License-Identifier: GPL-3.0-or-later
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include "contract/MessengerContract.h"
#include "support/Pictures.h"
#include "support/ProcessUnderTest.h"
#include "support/XmppWorld.h"

using namespace Qt::StringLiterals;
using testsupport::ProcessUnderTest;
using testsupport::xmppWorld;
using testsupport::pictures::encoded;

namespace {

// Runs the tilecast-xmpp bridge as a child process against the server named in the xmppWorld
// environment, while a slixmpp helper script acts for alice's other client and for bob through
// m_watchers. Each test seeds the account with m_watchers.ask, starts the bridge with startBridge,
// sets the slide over D-Bus with apply, stops the bridge and runs the restore command. It then
// compares SHA-1 hex digests of what bob fetched against what was seeded. State carries across
// tests: the temporary home holds the password file, the slide and the bridge's saved original,
// and the server account keeps what the previous test left behind.
const QString Observer = QStringLiteral(TILECAST_SOURCE_DIR "/tests/xmpp/xmpp_observer.py");

// Lowercase hex SHA-1 of the bytes; the first test checks that the avatar id the observer
// publishes equals this digest, which lets later checks compare ids with pictures directly.
QString sha1(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

} // namespace

// tilecast-xmpp beside the account's other clients, on a real Prosody (scripts/xmpp-world,
// once with XEP-0398 conversion and once without): what they store in the account is the
// user's, however large or odd, and must come through the bridge whole. alice's other client
// and her contact bob are slixmpp (tests/xmpp/xmpp_observer.py); the functions run in order.
class TestXmppOtherClients : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    // Written once in initTestCase inside m_home and passed to every bridge and restore run.
    QString m_passwordFile;
    QString m_slide;
    // Started in initTestCase and kept for the whole run, so avatarIds for bob keeps growing
    // across tests; checks look at its last entry or at its size, never at the whole list.
    testsupport::AvatarWatchers m_watchers{Observer};
    std::unique_ptr<ProcessUnderTest> m_bridge;

    // Bridge output, when a bridge object exists, followed by the watchers' output, for failure
    // messages.
    QString report() const
    {
        return (m_bridge ? m_bridge->report() + u'\n' : QString()) + m_watchers.report();
    }

    QStringList accountArgs() const
    {
        return testsupport::bridgeAccountArgs(xmppWorld("ALICE"), xmppWorld("XMPP"), xmppWorld("CA"),
                                              m_passwordFile);
    }

    // Signed in; the address the server bound.
    std::optional<QString> startBridge()
    {
        // Replaces any earlier bridge object; cleanup stops one still running between tests.
        m_bridge = testsupport::xmppBridge(QStringLiteral(TILECAST_XMPP_BIN), accountArgs(), m_home.path());
        if (!m_bridge->start())
            return std::nullopt;
        // Waits up to 10 s for the signed-in line, then reads capture group 1 of the same
        // expression as the bound address; on either failure the result is empty.
        const std::optional<QString> line =
            m_bridge->waitForLine(testsupport::bridgeSignedInLine(xmppWorld("ALICE")), 10000);
        if (!line)
            return std::nullopt;
        return testsupport::bridgeSignedInLine(xmppWorld("ALICE")).match(*line).captured(1);
    }

    bool stopBridge() { return testsupport::stopBridgeCleanly(*m_bridge); }

    // Runs restore as a separate process with a 30 s limit and returns its exit code with its
    // output; every test stops the long-running bridge before calling it.
    std::pair<int, QString> restore() const
    {
        return testsupport::runXmppBridge(QStringLiteral(TILECAST_XMPP_BIN),
                                          QStringList{u"restore"_s} + accountArgs(), m_home.path(), 30000);
    }

    // Blocking call that sets the user tile to path; the result is either a ReplyMessage or an
    // error message from the bridge.
    QDBusMessage apply(const QString& path) const
    {
        QDBusMessage message = QDBusMessage::createMethodCall(contract::Service, contract::Path,
                                                              contract::Interface, contract::SetMyProperty);
        message.setArguments({contract::UserTilePath, QVariant::fromValue(QDBusVariant(path))});
        return QDBusConnection::sessionBus().call(message, QDBus::Block, contract::CallTimeoutMs);
    }

    // The folder is named by the hex of alice's address in UTF-8, so any character in the address
    // gives a plain file name; avatar.ini and avatar.data there are the bridge's copy of the
    // original.
    QString saved(const QString& file) const
    {
        return m_home.filePath(u"data/tilecast/xmpp-original-avatar/%1/%2"_s.arg(
            QString::fromLatin1(xmppWorld("ALICE").toUtf8().toHex()), file));
    }

    QByteArray read(const QString& path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Reads the world's flag; only the string "1" counts as conversion being on.
    bool converts() const { return xmppWorld("VCARD_CONVERSION") == u"1"_s; }

private Q_SLOTS:
    void initTestCase()
    {
        // Every xmppWorld value comes from the environment the world script sets; an empty server
        // address means the test was started outside it.
        QVERIFY2(!xmppWorld("XMPP").isEmpty(), "run through scripts/xmpp-world");
        QVERIFY(m_home.isValid());
        m_passwordFile = testsupport::writeAlicePasswordFile(m_home.path());
        QVERIFY(!m_passwordFile.isEmpty());
        m_slide = m_home.filePath(u"slide.png"_s);
        QVERIFY(testsupport::pictures::photoLike(80, 60).save(m_slide, "PNG"));
        VERIFY_WITH_REPORT(m_watchers.start(), m_watchers.report());
    }

    void cleanup()
    {
        // Stops a bridge left running by a failed check, so the next test never starts beside it.
        if (m_bridge && m_bridge->isRunning())
            stopBridge();
    }

    // A camera's picture of about 200 KB as alice's avatar: kept whole before the first slide
    // replaces it, and put back whole by restore (a stanza of over 270 KB, out through TLS).
    void aLargeOwnPhotoIsKeptAndPutBack()
    {
        QByteArray photo;
        // Lowers JPEG quality by 5 from 95 until the encoding fits in 240 KiB; if quality 45 is
        // still larger, the loop ends with that larger photo, and the check below only requires
        // more than 150 KiB.
        for (int quality = 95; quality > 40; quality -= 5) {
            photo = encoded(testsupport::pictures::photoLike(520, 390), "JPEG", quality);
            if (photo.size() <= 240 * 1024)
                break;
        }
        QVERIFY2(photo.size() > 150 * 1024, qPrintable(QString::number(photo.size())));
        const auto published = m_watchers.ask({{u"cmd"_s, u"publish"_s},
                                               {u"data_base64"_s, QString::fromLatin1(photo.toBase64())},
                                               {u"type"_s, u"image/jpeg"_s}},
                                              u"done"_s);
        // The observer answers done with the published id, which must be the digest of exactly
        // these bytes.
        VERIFY_WITH_REPORT(published && published->value(u"id"_s).toString() == sha1(photo), report());

        VERIFY_WITH_REPORT(startBridge(), report());
        // avatar.ini appearing marks the copy as written; avatar.data must then match the photo
        // byte for byte.
        VERIFY_WITH_REPORT(QTest::qWaitFor([&] { return QFile::exists(saved(u"avatar.ini"_s)); }, 10000),
                           report());
        QCOMPARE(sha1(read(saved(u"avatar.data"_s))), sha1(photo));
        const QDBusMessage reply = apply(m_slide);
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
        VERIFY_WITH_REPORT(QTest::qWaitFor(
                               [&] {
                                   // Satisfied only once bob's latest id is non-empty and differs
                                   // from the photo's, meaning the slide replaced it.
                                   const QStringList ids = m_watchers.avatarIds(u"bob"_s);
                                   return !ids.isEmpty() && !ids.last().isEmpty() &&
                                          ids.last() != sha1(photo);
                               },
                               5000),
                           report());
        QVERIFY(stopBridge());

        const auto [code, output] = restore();
        QVERIFY2(code == 0 && output.contains(u"Restored"_s), qPrintable(output));
        VERIFY_WITH_REPORT(QTest::qWaitFor(
                               [&] {
                                   // Requires both the photo's id as bob's latest and a completed
                                   // fetch of its data, whose digest, size and type are compared
                                   // below.
                                   return m_watchers.avatarIds(u"bob"_s).last() == sha1(photo) &&
                                          m_watchers.fetched(u"bob"_s, sha1(photo));
                               },
                               5000),
                           report());
        // The wait above made fetched return a value, so it holds one here.
        const QJsonObject seen = *m_watchers.fetched(u"bob"_s, sha1(photo));
        QCOMPARE(seen.value(u"sha1"_s).toString(), sha1(photo));
        QCOMPARE(seen.value(u"bytes"_s).toInt(), int(photo.size()));
        QCOMPARE(seen.value(u"type"_s).toString(), u"image/jpeg"_s);
    }

    // alice's vCard holds a 255,000-character note: where the bridge writes the vCard itself
    // (no XEP-0398), it reads the whole card and writes it back whole with the new photo.
    void anApplyBesideALargeVcard()
    {
        QString note;
        // Repeats a 56-character sentence until there are at least 255,000 characters, then
        // truncates to exactly that, so the length check below is exact.
        while (note.size() < 255000)
            note += u"Notes alice keeps in her card, line after line of them. "_s;
        note.truncate(255000);
        VERIFY_WITH_REPORT(m_watchers.ask({{u"cmd"_s, u"set_vcard"_s},
                                           {u"fn"_s, u"Alice Liddell"_s},
                                           {u"nickname"_s, u"ali"_s},
                                           {u"note"_s, note}},
                                          u"done"_s),
                           report());
        VERIFY_WITH_REPORT(startBridge(), report());
        const QDBusMessage reply = apply(m_slide);
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
        // Reads the card as bob sees it; the full name must come through with or without
        // conversion.
        const auto vcard = m_watchers.ask({{u"cmd"_s, u"vcard"_s}, {u"as"_s, u"bob"_s}}, u"vcard"_s);
        VERIFY_WITH_REPORT(vcard, report());
        QCOMPARE(vcard->value(u"FN"_s).toString(), u"Alice Liddell"_s);
        // Without conversion the bridge wrote the card itself, so the whole note must remain and
        // the card's photo must carry the latest id bob saw.
        if (!converts()) {
            QCOMPARE(vcard->value(u"note_length"_s).toInt(), 255000);
            QCOMPARE(vcard->value(u"photo_sha1"_s).toString(), m_watchers.avatarIds(u"bob"_s).last());
        }
        QVERIFY(stopBridge());
        QCOMPARE(restore().first, 0);
    }

    // Another client of alice's gave her photo the type "image/png", a line break and
    // "had-avatar=false": the copy the bridge keeps holds the picture and its real type,
    // and nothing else.
    void anOddPhotoTypeAddsNothing()
    {
        const QByteArray photo = encoded(testsupport::pictures::photoLike(48, 48), "PNG");
        // Clears the published avatar, so the only picture the account holds is the vCard photo
        // set next.
        VERIFY_WITH_REPORT(m_watchers.ask({{u"cmd"_s, u"clear_avatar"_s}}, u"done"_s), report());
        VERIFY_WITH_REPORT(m_watchers.ask({{u"cmd"_s, u"set_vcard"_s},
                                           {u"fn"_s, u"Alice Liddell"_s},
                                           {u"nickname"_s, u"ali"_s},
                                           {u"photo_base64"_s, QString::fromLatin1(photo.toBase64())},
                                           {u"photo_type"_s, u"image/png\nhad-avatar=false"_s}},
                                          u"done"_s),
                           report());
        VERIFY_WITH_REPORT(startBridge(), report());
        VERIFY_WITH_REPORT(QTest::qWaitFor([&] { return QFile::exists(saved(u"avatar.ini"_s)); }, 10000),
                           report());
        // Exactly three lines must remain: the embedded line break must not have produced a
        // had-avatar=false entry, and the type keeps only image/png.
        QCOMPARE(QString::fromUtf8(read(saved(u"avatar.ini"_s))).split(u'\n', Qt::SkipEmptyParts),
                 (QStringList{u"[General]"_s, u"had-avatar=\"true\""_s, u"type=\"image/png\""_s}));
        QCOMPARE(sha1(read(saved(u"avatar.data"_s))), sha1(photo));
        QCOMPARE(apply(m_slide).type(), QDBusMessage::ReplyMessage);
        QVERIFY(stopBridge());

        const auto [code, output] = restore();
        QVERIFY2(code == 0 && output.contains(u"Restored"_s), qPrintable(output));
        VERIFY_WITH_REPORT(
            QTest::qWaitFor([&] { return m_watchers.avatarIds(u"bob"_s).last() == sha1(photo); }, 5000),
            report());
        // After restore, the photo in bob's view of the card must be the original PNG again.
        const auto vcard = m_watchers.ask({{u"cmd"_s, u"vcard"_s}, {u"as"_s, u"bob"_s}}, u"vcard"_s);
        VERIFY_WITH_REPORT(vcard, report());
        QCOMPARE(vcard->value(u"photo_sha1"_s).toString(), sha1(photo));
    }

    // Another client of the account answers in the server's name with the ids an earlier
    // version used (tilecast-1, -2 ...), and asks things too: nothing of it is taken for a
    // reply, and the slide still becomes the avatar.
    void repliesFromAnotherClientChangeNothing()
    {
        // The full address the server bound for this session, so the observer can aim its stanzas
        // at the bridge's own connection.
        const std::optional<QString> bound = startBridge();
        VERIFY_WITH_REPORT(bound, report());
        VERIFY_WITH_REPORT(
            m_watchers.ask({{u"cmd"_s, u"spray"_s}, {u"to"_s, *bound}, {u"count"_s, 50}}, u"done"_s),
            report());
        // Counts bob's ids before the apply; any new entry after it shows the slide was published
        // despite the sprayed stanzas.
        const qsizetype before = m_watchers.avatarIds(u"bob"_s).size();
        const QDBusMessage reply = apply(m_slide);
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
        VERIFY_WITH_REPORT(
            QTest::qWaitFor([&] { return m_watchers.avatarIds(u"bob"_s).size() > before; }, 5000), report());
        QVERIFY(stopBridge());
        QCOMPARE(restore().first, 0);
    }
};

// Runs the slots in declaration order without a GUI application; the tests depend on that order
// because they share the account's state.
QTEST_GUILESS_MAIN(TestXmppOtherClients)
#include "test_xmpp_other_clients.moc"
