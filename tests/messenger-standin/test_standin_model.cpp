// SPDX-License-Identifier: GPL-3.0-or-later
// The account and display-picture rules of tilecast-messenger, without a bus.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "support/OrdinaryUser.h"
#include "support/Pictures.h"
#include "tilecast-messenger/MessengerModel.h"

using namespace Qt::StringLiterals;

namespace {

using testsupport::pictures::pngHeaderOnly;

// Fills one colour at RGB32. The default 40×30 size is the size previewIsScaledDown expects back
// unchanged from a 96-pixel preview.
QImage sampleImage(int width = 40, int height = 30)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(200, 60, 40));
    return image;
}

// Succeeds only if the file opens for writing and every byte is written. An empty array writes
// zero bytes, which matches its size, so the "empty" fixture yields a real zero-length file.
bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// MessengerModel's static picture check and preview loader, and the signals behind its account and
// display-picture properties. All fixtures share one folder for the whole run, so a row name
// reused for a fifo, symlink or directory would fail, since those refuse an existing path.
class TestStandinModel : public QObject
{
    Q_OBJECT

    // Creates the thing `kind` names inside the temporary folder as `name`
    // and returns the path to hand to the model.
    QString makeFixture(const QString& kind, const QString& name)
    {
        // An empty return means the fixture could not be made, which checkPicture rejects for
        // every kind but empty-path. The device and empty-path kinds ignore this path.
        const QString path = m_dir.filePath(name);
        // Writes the sample through Qt's encoder for the given format. A failed write stops the
        // run rather than letting a row check the wrong file.
        const auto image = [&](const char* format) {
            if (!sampleImage().save(path, format))
                qFatal("cannot write a %s fixture", format);
            return path;
        };
        // Image kinds hold real data of that format whatever extension the name carries, which is
        // what the rows judging by content depend on.
        if (kind == u"png")
            return image("png");
        if (kind == u"jpeg")
            return image("jpeg");
        if (kind == u"bmp")
            return image("bmp");
        if (kind == u"ppm")
            return image("ppm");
        if (kind == u"gif")
            return writeBytes(path, testsupport::pictures::tinyGif()) ? path : QString();
        if (kind == u"text")
            return writeBytes(path, "just some words, no picture\n") ? path : QString();
        if (kind == u"empty")
            return writeBytes(path, {}) ? path : QString();
        if (kind == u"png-signature-only")
            return writeBytes(path, QByteArray::fromHex("89504e470d0a1a0a")) ? path : QString();
        // Declares 8000×6250, that is 50,000,000 pixels, which is the row the data table calls
        // 50-megapixel.
        if (kind == u"huge-png-header")
            return writeBytes(path, pngHeaderOnly(8000, 6250)) ? path : QString();
        if (kind == u"directory")
            return QDir(m_dir.path()).mkpath(name) ? path : QString();
        if (kind == u"missing")
            return path;
        if (kind == u"empty-path")
            return QString();
        // mkfifo fails on an existing path, and mode 0600 gives only the owner access.
        if (kind == u"fifo")
            return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0 ? path : QString();
        if (kind == u"device")
            return QStringLiteral("/dev/null");
        // Builds a real PNG, then appends a NUL and more text, so the path names an existing file
        // only up to the NUL. The row expects a refusal mentioning NUL, not a check of the shorter
        // path.
        if (kind == u"nul-in-path")
            return makeFixture(QStringLiteral("png"), name) + QChar(u'\0') + QStringLiteral("tail");
        if (kind.startsWith(u"symlink:")) {
            // mid(8) drops the eight characters of "symlink:", so "symlink:directory" makes a
            // directory named name + ".target" and links name to it.
            const QString target = makeFixture(kind.mid(8), name + QStringLiteral(".target"));
            return QFile::link(target, path) ? path : QString();
        }
        // The target is never created, so the link exists but leads nowhere.
        if (kind == u"dangling-symlink")
            return QFile::link(m_dir.filePath(QStringLiteral("nowhere.png")), path) ? path : QString();
        // A real PNG with every permission bit cleared, so only a process without root's rights is
        // refused, hence the ordinary user in checkPicture.
        if (kind == u"unreadable") {
            image("png");
            QFile::setPermissions(path, QFileDevice::Permissions());
            return path;
        }
        // An unlisted kind is an error in the data table, so the run stops.
        qFatal("unknown fixture kind");
    }

    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        // Every test writes its fixtures here, so nothing else can run without it.
        QVERIFY(m_dir.isValid());
        // An ordinary user may pass through, so that only a file's own rights stop it.
        QVERIFY(QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                        QFile::ReadOther | QFile::ExeOther));
    }

    // Each row names a fixture kind and the file name to create, then either the format the check
    // must report or a fragment the refusal text must contain.
    void checkPicture_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QByteArray>("format"); // when accepted
        QTest::addColumn<QString>("reason");    // part of the reason, when refused

        QTest::newRow("png") << "png"
                             << "a.png" << true << QByteArray("png") << QString();
        QTest::newRow("jpeg") << "jpeg"
                              << "a.jpg" << true << QByteArray("jpeg") << QString();
        QTest::newRow("bmp") << "bmp"
                             << "a.bmp" << true << QByteArray("bmp") << QString();
        QTest::newRow("gif") << "gif"
                             << "a.gif" << true << QByteArray("gif") << QString();
        // Judged by content, not by name.
        QTest::newRow("png named .txt") << "png"
                                        << "b.txt" << true << QByteArray("png") << QString();
        QTest::newRow("jpeg named .png") << "jpeg"
                                         << "b.png" << true << QByteArray("jpeg") << QString();
        QTest::newRow("gif without extension") << "gif"
                                               << "b" << true << QByteArray("gif") << QString();
        QTest::newRow("text named .png") << "text"
                                         << "c.png" << false << QByteArray() << "not a GIF, JPEG, BMP or PNG";
        QTest::newRow("empty named .png") << "empty"
                                          << "d.png" << false << QByteArray() << "empty";
        QTest::newRow("png signature only") << "png-signature-only"
                                            << "e.png" << false << QByteArray() << "header";
        // Qt can decode PPM, yet the check refuses it and names the format, so acceptance is
        // limited to the four listed kinds.
        QTest::newRow("another image format") << "ppm"
                                              << "f.png" << false << QByteArray() << "PPM";
        // Only the header is read: a full decode of this would fail.
        QTest::newRow("50-megapixel header") << "huge-png-header"
                                             << "huge.png" << true << QByteArray("png") << QString();

        // Nothing is created, and checkPicture allows the empty return only for this kind.
        QTest::newRow("empty path") << "empty-path"
                                    << "" << false << QByteArray() << "empty";
        QTest::newRow("missing") << "missing"
                                 << "missing.png" << false << QByteArray() << "no such file";
        QTest::newRow("directory named .png") << "directory"
                                              << "dir.png" << false << QByteArray() << "directory";
        QTest::newRow("fifo") << "fifo"
                              << "fifo.png" << false << QByteArray() << "FIFO";
        // No name is needed, since makeFixture returns /dev/null directly.
        QTest::newRow("device") << "device"
                                << "" << false << QByteArray() << "device";
        QTest::newRow("unreadable") << "unreadable"
                                    << "locked.png" << false << QByteArray() << "permission denied";
        QTest::newRow("NUL in path") << "nul-in-path"
                                     << "g.png" << false << QByteArray() << "NUL";

        // Links are followed: a link to a PNG passes as PNG, a link to a directory is refused as a
        // directory, and a link to nothing reads as a missing file.
        QTest::newRow("symlink to png") << "symlink:png"
                                        << "link.png" << true << QByteArray("png") << QString();
        QTest::newRow("symlink to directory") << "symlink:directory"
                                              << "link-dir" << false << QByteArray() << "directory";
        QTest::newRow("dangling symlink") << "dangling-symlink"
                                          << "dangling.png" << false << QByteArray() << "no such file";

        // These rows check that spaces, quotes, a leading dash, a newline or non-ASCII letters in
        // a name do not change the outcome for an ordinary PNG.
        QTest::newRow("space") << "png"
                               << "with space.png" << true << QByteArray("png") << QString();
        QTest::newRow("quotes") << "png"
                                << "q\"uo'te.png" << true << QByteArray("png") << QString();
        QTest::newRow("leading dash") << "png"
                                      << "-dash.png" << true << QByteArray("png") << QString();
        QTest::newRow("newline") << "png"
                                 << "new\nline.png" << true << QByteArray("png") << QString();
        QTest::newRow("non-ASCII") << "png" << u"ünïcødé 画像.png"_s << true << QByteArray("png")
                                   << QString();
    }

    void checkPicture()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        QFETCH(QByteArray, format);
        QFETCH(QString, reason);
        QVERIFY(m_dir.isValid());

        const QString path = makeFixture(kind, name);
        // A blank path here means makeFixture failed, except for the row that asks for one.
        QVERIFY(!path.isEmpty() || kind == u"empty-path");
        std::optional<AsOrdinaryUser> user; // root reads any file
        if (kind == u"unreadable") {
            user.emplace();
            QVERIFY2(user->ok(), "cannot act as an ordinary user");
        }

        const Outcome<PictureHeader> check = MessengerModel::checkPicture(path);
        // Destroys the ordinary-user object straight after the check, before any QVERIFY can
        // return early, so nothing that follows runs inside it.
        user.reset();
        // On a mismatch the model's failure text is printed, which says why a picture was refused.
        QVERIFY2(check.ok() == accepted, qPrintable(check.failure()));
        if (accepted) {
            QCOMPARE(check.value().format, format);
            // Any accepted picture must report a positive size. Only the header-only row pins
            // exact numbers, showing they come from the header alone.
            QVERIFY(check.value().size.isValid() && !check.value().size.isEmpty());
            if (kind == u"huge-png-header")
                QCOMPARE(check.value().size, QSize(8000, 6250));
        } else {
            // QString::contains is case-sensitive here, so each reason fragment must match the
            // model's wording letter for letter.
            QVERIFY2(check.failure().contains(reason), qPrintable(check.failure()));
        }
    }

    void acceptedPictureNotifiesEveryTime()
    {
        const QString good = makeFixture(QStringLiteral("png"), QStringLiteral("notify.png"));
        const QString bad = makeFixture(QStringLiteral("text"), QStringLiteral("notify.txt"));
        MessengerModel model(QStringLiteral("alice"), true);
        QSignalSpy changed(&model, &MessengerModel::displayPictureChanged);
        QCOMPARE(model.displayPicture(), QString());

        QVERIFY(model.setDisplayPicture(good).ok());
        // Same path again: the file may hold a new picture, so watchers must hear of it.
        QVERIFY(model.setDisplayPicture(good).ok());
        QVERIFY(!model.setDisplayPicture(bad).ok());

        // Two accepted sets give two signals even though the path did not change, while the
        // refused set neither emits nor replaces the stored path.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(1).at(0).toString(), good);
        QCOMPARE(model.displayPicture(), good);
    }

    void signInAndOut()
    {
        MessengerModel model(QStringLiteral("alice"), false);
        QSignalSpy signedIn(&model, &MessengerModel::signedInChanged);
        QSignalSpy account(&model, &MessengerModel::accountChanged);

        model.signOut(); // already out: nothing to tell
        model.signIn();
        model.signIn();
        // signedInChanged fires only on a real change: the sign-out while already out and the
        // second signIn add nothing, so the count stays 1.
        QCOMPARE(signedIn.count(), 1);
        QCOMPARE(model.account(), u"alice"_s);

        // The empty name is a real account name, signed in like any other.
        model.signInAs(QString());
        QVERIFY(model.isSignedIn());
        QCOMPARE(model.account(), QString());
        // Switching from alice to the empty name emits accountChanged once but not
        // signedInChanged, since the model stays signed in.
        QCOMPARE(account.count(), 1);
        QCOMPARE(signedIn.count(), 1);

        model.signOut();
        QVERIFY(!model.isSignedIn());
        QCOMPARE(signedIn.count(), 2);
        // The second emission carries false, the new signed-in state.
        QCOMPARE(signedIn.at(1).at(0).toBool(), false);
    }

    void previewIsScaledDown()
    {
        const QString wide = m_dir.filePath(QStringLiteral("wide.png"));
        QVERIFY(sampleImage(400, 100).save(wide, "png"));
        // 400×100 under a 96-pixel limit: the longer side becomes 96 and the other 100·96/400 =
        // 24, keeping the 4:1 shape.
        QCOMPARE(MessengerModel::loadPreview(wide, 96).size(), QSize(96, 24));

        const QString small = makeFixture(QStringLiteral("png"), QStringLiteral("small.png"));
        QCOMPARE(MessengerModel::loadPreview(small, 96).size(), QSize(40, 30)); // never enlarged

        const QString text = makeFixture(QStringLiteral("text"), QStringLiteral("preview.txt"));
        // A file that is not a picture gives a null image rather than an error.
        QVERIFY(MessengerModel::loadPreview(text, 96).isNull());
    }
};

// Runs without a GUI application object, so no display is needed.
QTEST_GUILESS_MAIN(TestStandinModel)
#include "test_standin_model.moc"
