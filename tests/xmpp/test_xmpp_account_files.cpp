// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include "tilecast-xmpp/AccountFiles.h"
#include "tilecast-xmpp/XmppClient.h"

using namespace Qt::StringLiterals;

namespace {

// Returns the permission bits of the path itself, including the setuid, setgid and sticky bits
// kept by the 07777 mask. lstat is used so that a link is judged on its own and not on its target.
// When lstat fails, mode_t(-1) comes back, which never equals 0700 or 0600, so a missing path
// fails those checks.
mode_t modeOf(const QString& path)
{
    struct stat st;
    // For example, a regular file with st_mode 0100600 yields 0600, because the file-type bits are
    // masked away.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

// True only for a symbolic link that lstat can see. A regular file and a path that cannot be
// examined both give false, so the callers' !isLink checks also pass when the file is absent.
bool isLink(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Builds a Kept avatar from the given bytes and type. The reason field keeps its default, since
// only NotKept entries carry one.
accountfiles::SavedAvatar kept(const QByteArray& data, const QString& type)
{
    accountfiles::SavedAvatar avatar;
    avatar.kind = accountfiles::SavedAvatar::Kind::Kept;
    avatar.data = data;
    avatar.type = type;
    return avatar;
}

// Nothing there, which is no failure.
template <typename T>
bool isNothing(const Outcome<std::optional<T>>& loaded)
{
    // True only when the load succeeded and held no value. A failed load gives false, so a test
    // expecting "nothing there" cannot be satisfied by an error.
    return loaded && !loaded.value();
}

// What is there; nothing also when it cannot be read.
template <typename T>
std::optional<T> found(const Outcome<std::optional<T>>& loaded)
{
    // Folds a failure into nullopt as well. Tests that must tell a failure from absence check the
    // Outcome directly, as the unreadable-file and dangling-data tests do.
    return loaded ? loaded.value() : std::nullopt;
}

} // namespace

// The account's files and the rules for what a user types: the settings file and the
// saved avatar under the XDG folders, the password file, --server, JIDs and the retry waits.
class TestXmppAccountFiles : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

    // Gives an empty string both for a file that cannot be opened and for an empty one. It is used
    // only to confirm that a link's target still holds its text.
    QString readAll(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Writes the bytes under the temporary home and sets the mode after closing, so the mode is
    // exact whatever the umask is. It returns an empty path when opening fails or the write is
    // short. The chmod result is not checked.
    QString writeFile(const QString& name, const QByteArray& bytes, mode_t mode)
    {
        const QString path = m_home.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            return {};
        file.close();
        ::chmod(QFile::encodeName(path).constData(), mode);
        return path;
    }

private Q_SLOTS:
    // Both XDG variables must point into the temporary directory before any accountfiles call,
    // because settingsPath and savedAvatarDir are expected to resolve under them (see the paths
    // compared below).
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(u"config"_s)));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(u"data"_s)));
    }

    // Covers a full round trip of the settings: absent, saved, replaced, forgotten and forgotten
    // again.
    void settingsLiveUnderTheConfigFolder()
    {
        // The expected path is XDG_CONFIG_HOME, as set in initTestCase, followed by
        // tilecast/xmpp.conf.
        QCOMPARE(accountfiles::settingsPath(), m_home.filePath(u"config/tilecast/xmpp.conf"_s));
        // Before anything is saved, loading succeeds with an empty optional rather than failing.
        QVERIFY(isNothing(accountfiles::loadSettings()));
        const Status saved =
            accountfiles::saveSettings({u"alice@example.org"_s, u"127.0.0.1:5222"_s, u"/etc/ca.pem"_s});
        QVERIFY2(saved, qPrintable(saved.failure()));
        const auto loaded = found(accountfiles::loadSettings());
        QVERIFY(loaded);
        QCOMPARE(loaded->jid, u"alice@example.org"_s);
        QCOMPARE(loaded->server, u"127.0.0.1:5222"_s);
        QCOMPARE(loaded->caFile, u"/etc/ca.pem"_s);

        // Another account replaces the first whole: no server or authority carried over.
        QVERIFY(accountfiles::saveSettings({u"bob@example.net"_s, {}, {}}));
        // The second save has an empty server and authority, and both read back empty. A save
        // therefore overwrites the earlier file and does not merge with it.
        QCOMPARE(found(accountfiles::loadSettings())->server, QString());
        QCOMPARE(found(accountfiles::loadSettings())->caFile, QString());

        // Forgetting removes the file itself, as the exists check two lines on confirms.
        QVERIFY(accountfiles::forgetSettings());
        QVERIFY(isNothing(accountfiles::loadSettings()));
        QVERIFY(!QFile::exists(accountfiles::settingsPath()));
        // Forgetting is idempotent: a second call with no file still reports success.
        QVERIFY(accountfiles::forgetSettings()); // nothing there: still fine
    }

    // The first avatar saved for a JID stays until it is forgotten. Later saves succeed but change
    // nothing, whatever kind they carry.
    void theFirstSavedAvatarIsNeverReplaced()
    {
        using Kind = accountfiles::SavedAvatar::Kind;
        const QString jid = u"alice@example.org"_s;
        QVERIFY(!accountfiles::hasSavedAvatar(jid));
        // The per-account folder lies under XDG_DATA_HOME/tilecast.
        QVERIFY(accountfiles::savedAvatarDir(jid).startsWith(m_home.filePath(u"data/tilecast/"_s)));

        QVERIFY(accountfiles::saveAvatarOnce(jid, kept("first picture", u"image/jpeg"_s)));
        // A later run publishes again: the copy stays the user's own picture.
        QVERIFY(accountfiles::saveAvatarOnce(jid, kept("tilecast's picture", u"image/png"_s)));
        // A default-constructed SavedAvatar is also accepted and leaves the kept picture in place.
        QVERIFY(accountfiles::saveAvatarOnce(jid, {}));
        auto saved = found(accountfiles::loadSavedAvatar(jid));
        QVERIFY(saved);
        QCOMPARE(saved->kind, Kind::Kept);
        QCOMPARE(saved->data, QByteArray("first picture"));
        QCOMPARE(saved->type, u"image/jpeg"_s);
        // Per account.
        QVERIFY(!accountfiles::hasSavedAvatar(u"bob@example.org"_s));

        // After forgetting, the next save counts as the first again, which the None and NotKept
        // cases below rely on.
        QVERIFY(accountfiles::forgetSavedAvatar(jid));
        QVERIFY(isNothing(accountfiles::loadSavedAvatar(jid)));
        // "Had none" is remembered too, distinct from "nothing saved"; and so is "had one
        // that was not kept", with its reason.
        QVERIFY(accountfiles::saveAvatarOnce(jid, {}));
        saved = found(accountfiles::loadSavedAvatar(jid));
        QVERIFY(saved);
        QCOMPARE(saved->kind, Kind::None);
        QVERIFY(accountfiles::forgetSavedAvatar(jid));
        // A NotKept entry stores only its reason text. The sizes in the sentence are round-tripped
        // as they are and not computed here.
        accountfiles::SavedAvatar tooLarge;
        tooLarge.kind = Kind::NotKept;
        tooLarge.reason = u"it is 2048 KiB, more than the 1024 KiB kept"_s;
        QVERIFY(accountfiles::saveAvatarOnce(jid, tooLarge));
        saved = found(accountfiles::loadSavedAvatar(jid));
        QVERIFY(saved);
        QCOMPARE(saved->kind, Kind::NotKept);
        QCOMPARE(saved->reason, tooLarge.reason);
        QVERIFY(accountfiles::forgetSavedAvatar(jid));
        // More than the cap is never written.
        QVERIFY(!accountfiles::saveAvatarOnce(
            jid, kept(QByteArray(accountfiles::MaxSavedAvatarBytes + 1, 'x'), u"image/png"_s)));
        // A refused oversized save leaves no copy at all, not even an entry that records "had
        // none".
        QVERIFY(!accountfiles::hasSavedAvatar(jid));
    }

    // Two ways the data file can lose its content after a successful save: removed entirely, or
    // truncated to zero bytes.
    void aSavedAvatarWithoutItsDataDoesNotCount_data()
    {
        // false means the data file is deleted; true means it is recreated empty.
        QTest::addColumn<bool>("emptied"); // else removed
        QTest::addColumn<QString>("why");
        QTest::newRow("data gone") << false << u"cannot read"_s;
        QTest::newRow("data emptied") << true << u"is empty"_s;
    }

    void aSavedAvatarWithoutItsDataDoesNotCount()
    {
        QFETCH(bool, emptied);
        QFETCH(QString, why);
        // Interrupted between the two files, or tampered with: better no copy than an
        // empty one that restore would publish as "no avatar"; and restore says why.
        const QString jid = u"carol@example.org"_s;
        // The picture's bytes live in avatar.data inside the account folder, beside the avatar.ini
        // checked in everythingIsTheUsersAlone.
        const QString dataFile = accountfiles::savedAvatarDir(jid) + u"/avatar.data"_s;
        QVERIFY(accountfiles::saveAvatarOnce(jid, kept("picture", u"image/png"_s)));
        // The file is removed in both rows. In the emptied row it is then recreated as an empty
        // file by opening it write-only.
        QVERIFY(QFile::remove(dataFile));
        if (emptied)
            QVERIFY(QFile(dataFile).open(QIODevice::WriteOnly));
        const auto loaded = accountfiles::loadSavedAvatar(jid);
        // A missing or empty data file makes the load fail, rather than return nothing or an empty
        // picture.
        QVERIFY(!loaded);
        // The failure names the data file and the row's reason, "cannot read" or "is empty".
        QVERIFY2(loaded.failure().contains(dataFile) && loaded.failure().contains(why),
                 qPrintable(loaded.failure()));
        QVERIFY(accountfiles::forgetSavedAvatar(jid));
    }

    // A settings file that is there but cannot be read is not taken for "no account".
    void anUnreadableSettingsFileIsAFailure()
    {
        // A valid settings file is written first, then 64 KiB of '#' are appended to it. The test
        // expects this enlarged file to give a failure that names its path, not "no account".
        QVERIFY(accountfiles::saveSettings({u"grace@example.org"_s, {}, {}}));
        QFile file(accountfiles::settingsPath());
        QVERIFY(file.open(QIODevice::Append));
        QVERIFY(file.write(QByteArray(64 * 1024, '#')) > 0);
        file.close();
        const auto loaded = accountfiles::loadSettings();
        QVERIFY(!loaded);
        QVERIFY2(loaded.failure().contains(accountfiles::settingsPath()), qPrintable(loaded.failure()));
        QVERIFY(accountfiles::forgetSettings());
    }

    // Under the usual umask of 022 every file would be readable by all, and the folders
    // (named after the JID) listable: neither may be.
    void everythingIsTheUsersAlone()
    {
        // The permissive umask is set only around the saves and restored afterwards. The modes
        // checked are therefore the code's own choice and not inherited from the umask.
        const mode_t before = ::umask(022);
        const QString jid = u"dave@example.org"_s;
        QVERIFY(accountfiles::saveSettings({jid, {}, {}}));
        QVERIFY(accountfiles::saveAvatarOnce(jid, kept("dave's picture", u"image/png"_s)));
        ::umask(before);
        const QString dir = accountfiles::savedAvatarDir(jid);
        // Four folders are checked: config/tilecast, data/tilecast, the parent of the account
        // folder and the account folder itself. Each must be 0700.
        for (const QString& folder :
             {m_home.filePath(u"config/tilecast"_s), m_home.filePath(u"data/tilecast"_s),
              QFileInfo(dir).absolutePath(), dir})
            QVERIFY2(modeOf(folder) == 0700, qPrintable(u"%1: %2"_s.arg(folder).arg(modeOf(folder), 0, 8)));
        // Each of the three files must be 0600. On failure the message prints the actual mode in
        // octal, for example 644.
        for (const QString& file :
             {accountfiles::settingsPath(), dir + u"/avatar.ini"_s, dir + u"/avatar.data"_s})
            QVERIFY2(modeOf(file) == 0600, qPrintable(u"%1: %2"_s.arg(file).arg(modeOf(file), 0, 8)));

        // What an earlier version left open is closed when it is next read.
        for (const QString& path : {dir, accountfiles::settingsPath(), dir + u"/avatar.data"_s})
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), QFileInfo(path).isDir() ? 0755 : 0644), 0);
        // The paths were widened to 0755 or 0644 just above. Loading must narrow them again to
        // 0700 and 0600, as the comparisons that follow check.
        QVERIFY(found(accountfiles::loadSettings()));
        QVERIFY(found(accountfiles::loadSavedAvatar(jid)));
        QCOMPARE(modeOf(dir), mode_t(0700));
        QCOMPARE(modeOf(accountfiles::settingsPath()), mode_t(0600));
        QCOMPARE(modeOf(dir + u"/avatar.data"_s), mode_t(0600));
        QVERIFY(accountfiles::forgetSavedAvatar(jid));
        QVERIFY(accountfiles::forgetSettings());
    }

    // A link planted where a file of ours goes is replaced, never written through or read.
    void aPlantedLinkIsNeitherFollowedNorRead()
    {
        const QString jid = u"erin@example.org"_s;
        // A 0644 file outside the account's folders stands as the target of the planted links.
        const QString victim = writeFile(u"victim"_s, "precious", 0644);
        const QString dir = accountfiles::savedAvatarDir(jid);
        QVERIFY(QDir().mkpath(dir));
        // The link sits where the avatar's data file goes. The settings path receives a link to
        // the same target on the next line.
        QVERIFY(QFile::link(victim, dir + u"/avatar.data"_s));
        QVERIFY(QFile::link(victim, accountfiles::settingsPath()));

        // Both saves succeed by replacing the links with real files, so the target keeps
        // "precious".
        QVERIFY(accountfiles::saveAvatarOnce(jid, kept("erin's picture", u"image/png"_s)));
        QVERIFY(accountfiles::saveSettings({jid, {}, {}}));
        QCOMPARE(readAll(victim), u"precious"_s);
        QVERIFY(!isLink(dir + u"/avatar.data"_s));
        QVERIFY(!isLink(accountfiles::settingsPath()));
        // The picture reads back from the new regular file.
        QCOMPARE(found(accountfiles::loadSavedAvatar(jid))->data, QByteArray("erin's picture"));

        // Links in place of the files that are read: nothing is read through them.
        QVERIFY(QFile::remove(dir + u"/avatar.data"_s));
        // With a link in place of the data file, loading the avatar fails outright.
        QVERIFY(QFile::link(victim, dir + u"/avatar.data"_s));
        QVERIFY(!accountfiles::loadSavedAvatar(jid));
        QVERIFY(QFile::remove(accountfiles::settingsPath()));
        // A copy of the target is linked as the settings file. Loading the settings then reports
        // nothing, unlike the avatar, whose linked data gives a failure.
        QVERIFY(QFile::copy(victim, m_home.filePath(u"settings-elsewhere"_s)));
        QVERIFY(QFile::link(m_home.filePath(u"settings-elsewhere"_s), accountfiles::settingsPath()));
        QVERIFY(isNothing(accountfiles::loadSettings()));

        // A link in place of the account's folder: refused, and forgetting removes the link only.
        QVERIFY(accountfiles::forgetSavedAvatar(jid));
        const QString elsewhere = m_home.filePath(u"elsewhere"_s);
        QVERIFY(QDir().mkpath(elsewhere));
        // The account folder itself is now a link to an existing, empty folder.
        QVERIFY(QFile::link(elsewhere, dir));
        // The save is refused with a message containing "not a folder", and nothing is written
        // into the link's target.
        const Status refused = accountfiles::saveAvatarOnce(jid, kept("picture", u"image/png"_s));
        QVERIFY(!refused);
        QVERIFY2(refused.failure().contains(u"not a folder"_s), qPrintable(refused.failure()));
        QVERIFY(QDir(elsewhere).isEmpty());
        // Forgetting removes only the link: the target folder survives and the account path is
        // gone.
        QVERIFY(accountfiles::forgetSavedAvatar(jid));
        QVERIFY(QFileInfo(elsewhere).isDir());
        QVERIFY(!QFileInfo::exists(dir));
        // The settings link planted earlier is removed so that later tests start without a
        // settings file.
        QVERIFY(QFile::remove(accountfiles::settingsPath()));
    }

    // Whatever a value holds (another client of the account chooses the picture's type), it
    // stays one value: QSettings and this program's own reader both get it back unchanged,
    // and a line break, which could start a key of its own, is refused.
    void iniValuesCannotAddKeys_data()
    {
        // Each row holds a value and whether iniText must accept it.
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("written");

        QTest::newRow("plain") << u"image/png"_s << true;
        QTest::newRow("quotes and backslashes") << u"a \"b\" \\c\\"_s << true;
        QTest::newRow("list and comment characters") << u"a,b;c=d#e"_s << true;
        QTest::newRow("leading @") << u"@Variant(abc)"_s << true;
        QTest::newRow("section-like") << u"[General]"_s << true;
        QTest::newRow("spaces around") << u"  padded  "_s << true;
        QTest::newRow("non-ASCII") << u"Bild/äöü 漢字"_s << true;
        // A line break followed by key=value text could be read back as an extra key, so such
        // values must be refused.
        QTest::newRow("newline and a key") << u"image/png\nhad-avatar=false"_s << false;
        QTest::newRow("carriage return") << u"image/png\rkept=false"_s << false;
        // The NUL character is built with QChar(0), because a literal would end the string there.
        QTest::newRow("NUL") << u"image/png"_s + QChar(0) + u"x"_s << false;
        QTest::newRow("Unicode line separator") << u"a\u2028b=c"_s << false;
    }

    void iniValuesCannotAddKeys()
    {
        QFETCH(QString, value);
        QFETCH(bool, written);

        // iniText builds the section's text with two keys, or fails for a value it will not write.
        const Outcome<QByteArray> text =
            accountfiles::iniText(u"General"_s, {{u"type"_s, value}, {u"kept"_s, u"true"_s}});
        QCOMPARE(text.ok(), written);
        if (!written)
            return;
        // The file is named after the data tag, so each row writes its own file.
        const QString path =
            writeFile(QString::fromLatin1(QTest::currentDataTag()) + u".ini"_s, text.value(), 0600);
        QSettings settings(path, QSettings::IniFormat);
        // Exactly two keys must come back, type and kept. Any injected line would make a third.
        QCOMPARE(settings.allKeys().size(), 2);
        QCOMPARE(settings.value(u"type"_s).toString(), value);
        QCOMPARE(settings.value(u"kept"_s).toString(), u"true"_s);

        // And through the saved avatar, which reads it back with its own reader.
        const QString jid = u"frank@example.org"_s;
        // The same value also round-trips through saveAvatarOnce and loadSavedAvatar.
        QVERIFY(accountfiles::saveAvatarOnce(jid, kept("picture", value)));
        QCOMPARE(found(accountfiles::loadSavedAvatar(jid))->type, value);
        QVERIFY(accountfiles::forgetSavedAvatar(jid));
    }

    // An empty reason means the file is accepted. Otherwise it is the text the failure must
    // contain.
    void caFile_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("reason"); // empty: accepted

        // Write access for the owner alone is accepted.
        QTest::newRow("owner may write") << 0644 << QString();
        QTest::newRow("read-only") << 0444 << QString();
        QTest::newRow("group may write") << 0664 << u"may be changed by others"_s;
        // The failure quotes the mode in octal, here 0646.
        QTest::newRow("others may write") << 0646 << u"mode 0646"_s;
    }

    void caFile()
    {
        QFETCH(int, mode);
        QFETCH(QString, reason);

        // The content is only a PEM header line. The test checks the mode rules, not whether a
        // certificate parses.
        const QString path = writeFile(u"ca.pem"_s, "-----BEGIN CERTIFICATE-----\n", mode_t(mode));
        const Outcome<QString> checked = accountfiles::checkCaFile(path);
        if (reason.isEmpty()) {
            QVERIFY2(checked, qPrintable(checked.failure()));
            // On success the result is the absolute path of the file.
            QCOMPARE(checked.value(), QFileInfo(path).absoluteFilePath());
        } else {
            QVERIFY(!checked);
            QVERIFY2(checked.failure().contains(reason), qPrintable(checked.failure()));
        }
        // A missing file and a directory are both refused, whichever mode the row set.
        QVERIFY(!accountfiles::checkCaFile(m_home.filePath(u"missing.pem"_s)));
        QVERIFY(!accountfiles::checkCaFile(m_home.path()));
    }

    void passwordFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("password"); // empty: refused
        QTest::addColumn<QString>("reason");

        QTest::newRow("owner only") << QByteArray("s3cret\n") << 0600 << u"s3cret"_s << QString();
        QTest::newRow("read-only for the owner") << QByteArray("s3cret") << 0400 << u"s3cret"_s << QString();
        // Only the first line is taken: "first\nsecond\n" gives "first".
        QTest::newRow("first line only") << QByteArray("first\nsecond\n") << 0600 << u"first"_s << QString();
        // A CRLF ending is stripped completely, leaving "s3cret".
        QTest::newRow("CRLF") << QByteArray("s3cret\r\n") << 0600 << u"s3cret"_s << QString();
        // Spaces at either end are kept as part of the password.
        QTest::newRow("spaces are part of it") << QByteArray(" a b \n") << 0600 << u" a b "_s << QString();
        // The bytes are decoded as UTF-8, so c3 a4 becomes ä.
        QTest::newRow("UTF-8") << QByteArray("p\xc3\xa4ss\n") << 0600 << u"p\u00e4ss"_s << QString();
        QTest::newRow("group may read")
            << QByteArray("s3cret\n") << 0640 << QString() << u"may be read by others"_s;
        QTest::newRow("others may read") << QByteArray("s3cret\n") << 0604 << QString() << u"mode 0604"_s;
        // An empty file and an empty first line give the same "no password" failure.
        QTest::newRow("empty") << QByteArray() << 0600 << QString() << u"no password"_s;
        QTest::newRow("empty first line")
            << QByteArray("\nsecond\n") << 0600 << QString() << u"no password"_s;
    }

    void passwordFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, mode);
        QFETCH(QString, password);
        QFETCH(QString, reason);

        const QString path = writeFile(u"password"_s, content, mode_t(mode));
        // An empty path would mean writeFile failed, and the read below would test the wrong
        // thing.
        QVERIFY(!path.isEmpty());
        const Outcome<QString> read = accountfiles::readPasswordFile(path);
        if (password.isEmpty()) {
            QVERIFY(!read);
            QVERIFY2(read.failure().contains(reason), qPrintable(read.failure()));
        } else {
            QVERIFY2(read, qPrintable(read.failure()));
            QCOMPARE(read.value(), password);
        }
    }

    void passwordFileThatIsNoFile()
    {
        const Outcome<QString> missing = accountfiles::readPasswordFile(m_home.filePath(u"missing"_s));
        // A missing file's failure includes the system's "No such file" text.
        QVERIFY2(!missing && missing.failure().contains(u"No such file"_s), qPrintable(missing.failure()));
        const Outcome<QString> folder = accountfiles::readPasswordFile(m_home.path());
        QVERIFY2(!folder && folder.failure().contains(u"not a regular file"_s), qPrintable(folder.failure()));
        // A FIFO nobody writes to must be refused, not waited on forever.
        const QString fifo = m_home.filePath(u"fifo"_s);
        // Opening a FIFO for reading can block until a writer appears. The test expects it to be
        // refused as "not a regular file" instead.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const Outcome<QString> pipe = accountfiles::readPasswordFile(fifo);
        QVERIFY2(!pipe && pipe.failure().contains(u"not a regular file"_s), qPrintable(pipe.failure()));
    }

    // A port of 0 in the expected column means that no port was given.
    void server_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");

        QTest::newRow("name") << u"xmpp.example.org"_s << true << u"xmpp.example.org"_s << 0;
        QTest::newRow("name and port") << u"xmpp.example.org:5223"_s << true << u"xmpp.example.org"_s << 5223;
        QTest::newRow("IPv4 and port") << u"127.0.0.1:5222"_s << true << u"127.0.0.1"_s << 5222;
        // Brackets are stripped from an IPv6 host.
        QTest::newRow("IPv6") << u"[::1]"_s << true << u"::1"_s << 0;
        QTest::newRow("IPv6 and port") << u"[::1]:5222"_s << true << u"::1"_s << 5222;
        // A written port 0 is refused, so 0 in the result only ever means that no port was given.
        QTest::newRow("port 0") << u"host:0"_s << false << QString() << 0;
        // 65536 is one above the largest 16-bit port.
        QTest::newRow("port too big") << u"host:65536"_s << false << QString() << 0;
        QTest::newRow("port not a number") << u"host:xmpp"_s << false << QString() << 0;
        QTest::newRow("no port after colon") << u"host:"_s << false << QString() << 0;
        QTest::newRow("no host") << u":5222"_s << false << QString() << 0;
        QTest::newRow("empty") << QString() << false << QString() << 0;
        // A bare IPv6 address without brackets is refused.
        QTest::newRow("bare IPv6 without brackets") << u"::1"_s << false << QString() << 0;
        QTest::newRow("unclosed bracket") << u"[::1:5222"_s << false << QString() << 0;
        QTest::newRow("a URL") << u"xmpp://host"_s << false << QString() << 0;
    }

    void server()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QString, host);
        QFETCH(int, port);

        const Outcome<accountfiles::ServerAddress> address = accountfiles::parseServer(text);
        QVERIFY2(address.ok() == valid, qPrintable(address.failure()));
        if (valid) {
            QCOMPARE(address.value().host, host);
            // The port is cast to int for the comparison, since the data column is int.
            QCOMPARE(int(address.value().port), port);
        } else {
            // Every refusal has the same form, for example "host:0" gives "\"host:0\" is not HOST
            // or HOST:PORT".
            QCOMPARE(address.failure(), u"\"%1\" is not HOST or HOST:PORT"_s.arg(text));
        }
    }

    void jid_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("bare"); // empty: refused

        QTest::newRow("plain") << u"alice@example.org"_s << u"alice@example.org"_s;
        QTest::newRow("domain lower-cased, node kept") << u"Alice@Example.ORG"_s << u"Alice@example.org"_s;
        QTest::newRow("surrounding spaces") << u" alice@example.org "_s << u"alice@example.org"_s;
        // A resource part is refused, so only bare JIDs pass.
        QTest::newRow("resource") << u"alice@example.org/phone"_s << QString();
        QTest::newRow("no node") << u"example.org"_s << QString();
        QTest::newRow("empty node") << u"@example.org"_s << QString();
        QTest::newRow("empty domain") << u"alice@"_s << QString();
        QTest::newRow("two @") << u"a@b@example.org"_s << QString();
        QTest::newRow("space inside") << u"al ice@example.org"_s << QString();
        QTest::newRow("line break inside") << u"alice@example.org\nx"_s << QString();
    }

    void jid()
    {
        QFETCH(QString, text);
        QFETCH(QString, bare);

        const Outcome<QString> result = accountfiles::normaliseJid(text);
        if (bare.isEmpty()) {
            QVERIFY(!result);
            // The failure quotes the text as typed.
            QVERIFY(result.failure().contains(text));
        } else {
            QVERIFY2(result, qPrintable(result.failure()));
            QCOMPARE(result.value(), bare);
        }
    }

    // The wait doubles from 1 s and is capped at 60 s. Attempt 6 would be 64 s, so it gives 60 s.
    void retriesWaitLongerUpToAMinute()
    {
        QList<int> waits;
        // Whole seconds are compared, so the check holds only if each delay is a multiple of 1000
        // ms.
        for (int attempt = 0; attempt < 9; ++attempt)
            waits << XmppClient::retryDelayMs(attempt) / 1000;
        QCOMPARE(waits, (QList<int>{1, 2, 4, 8, 16, 32, 60, 60, 60}));
        // A very large attempt still gives the cap of 60000 ms.
        QCOMPARE(XmppClient::retryDelayMs(1000), 60000);
    }
};

// Runs the tests without a GUI application, since none of these tests open a window.
QTEST_GUILESS_MAIN(TestXmppAccountFiles)
#include "test_xmpp_account_files.moc"
