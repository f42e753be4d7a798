// SPDX-License-Identifier: GPL-3.0-or-later
#include <QImage>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/PictureFile.h"
#include "support/OrdinaryUser.h"
#include "support/Pictures.h"

namespace {

// One GIF for the whole run; the data rows expect it to be read as 1 x 1.
const QByteArray TinyGif = testsupport::pictures::tinyGif();

// Encodes a 40 x 30 filled picture in the given format; initTestCase requires non-empty results
// for png, jpeg and bmp.
QByteArray encoded(const char* format)
{
    return testsupport::pictures::encoded(testsupport::pictures::filled(40, 30, Qt::darkCyan), format);
}

using testsupport::pictures::pngHeaderOnly;

// A check that blocks (say on a FIFO) would hang the test; this ends it with the reason.
extern "C" void blockedTooLong(int)
{
    // The handler calls only write and _exit, both allowed inside a signal handler; the length
    // excludes the terminating NUL.
    static const char message[] = "the check blocked: it opened something that is not a regular file\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, message, sizeof message - 1);
    ::_exit(1);
}

} // namespace

// The look at a would-be display picture, before any messenger sees it: the
// content decides the format, only a readable regular file with a readable
// header passes, and nothing it looks at can make it block.
class TestPictureFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // True only when the file opens and every byte is written; an empty array yields an empty
    // file.
    bool write(const QString& name, const QByteArray& bytes) const
    {
        QFile f(path(name));
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }

    // The checks below run under a watchdog: a blocking open ends the test.
    template <class Check>
    static auto guarded(Check check)
    {
        ::signal(SIGALRM, blockedTooLong);
        ::alarm(30);
        // The alarm fires after 30 seconds unless alarm(0) cancels it once the check returns; the
        // result passes through unchanged, so its type follows the check's.
        auto result = check();
        ::alarm(0);
        return result;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // An ordinary user may pass through, so that only a file's own rights stop it.
        QVERIFY(QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                        QFile::ReadOther | QFile::ExeOther));
        // Each encoding is made once and reused for the plain, renamed and cut files.
        const QByteArray png = encoded("png");
        const QByteArray jpeg = encoded("jpeg");
        const QByteArray bmp = encoded("bmp");
        QVERIFY(!png.isEmpty() && !jpeg.isEmpty() && !bmp.isEmpty());

        QVERIFY(write(QStringLiteral("tiny.gif"), TinyGif));
        QVERIFY(write(QStringLiteral("photo.jpg"), jpeg));
        QVERIFY(write(QStringLiteral("drawing.bmp"), bmp));
        QVERIFY(write(QStringLiteral("drawing.png"), png));
        // The name says one thing, the content another.
        QVERIFY(write(QStringLiteral("png-inside.gif"), png));
        QVERIFY(write(QStringLiteral("gif-inside.jpg"), TinyGif));
        QVERIFY(write(QStringLiteral("jpeg-inside.bmp"), jpeg));
        QVERIFY(write(QStringLiteral("bmp-without-extension"), bmp));
        QVERIFY(write(QStringLiteral("notes.gif"), "These are not the pixels you are looking for.\n"));
        // PPM content under a .bmp name: it is detected, but is not one of the four accepted
        // formats.
        QVERIFY(write(QStringLiteral("pixmap.bmp"), encoded("ppm")));
        QVERIFY(write(QStringLiteral("empty.jpg"), {}));
        // Cut off inside the header: the kind shows, the size does not.
        QVERIFY(write(QStringLiteral("signature-only.png"), png.left(8)));
        // Twenty PNG bytes hold the signature and the IHDR chunk's length, type and width, but not
        // its height.
        QVERIFY(write(QStringLiteral("cut.png"), png.left(20)));
        // Eight GIF bytes hold the six-byte signature and the width, not the height.
        QVERIFY(write(QStringLiteral("cut.gif"), TinyGif.left(8)));
        QVERIFY(write(QStringLiteral("cut.jpg"), jpeg.left(20)));
        // Fourteen BMP bytes are the file header alone; the dimensions sit in the header that
        // follows it.
        QVERIFY(write(QStringLiteral("cut.bmp"), bmp.left(14)));
        // A header that promises 8000 x 6250 and no pixels: only the header is read.
        QVERIFY(write(QStringLiteral("huge-header.png"), pngHeaderOnly(8000, 6250)));

        // A directory with a .gif name, so only its kind can refuse it.
        QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("folder.gif")));
        // Opening a FIFO for reading waits for a writer; none ever comes, so a check that opened
        // it would hang until the watchdog ends the test.
        QCOMPARE(::mkfifo(QFile::encodeName(path(QStringLiteral("pipe.gif"))).constData(), 0644), 0);
        QVERIFY(QFile::link(path(QStringLiteral("photo.jpg")), path(QStringLiteral("link.jpg"))));
        // The target has no folder part, so it resolves against the link's own folder; the link's
        // extension also differs from its content.
        QVERIFY(QFile::link(QStringLiteral("photo.jpg"), path(QStringLiteral("relative-link.gif"))));
        QVERIFY(QFile::link(path(QStringLiteral("gone.jpg")), path(QStringLiteral("dangling.jpg"))));
        QVERIFY(QFile::link(path(QStringLiteral("pipe.gif")), path(QStringLiteral("link-to-pipe.jpg"))));
        // /dev/zero is a character device whose reads never reach an end.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path(QStringLiteral("zero.jpg"))));
        QVERIFY(write(QStringLiteral("locked.jpg"), jpeg));
        // No permission bits at all; root would still read it, so its row runs as an ordinary
        // user.
        QVERIFY(QFile::setPermissions(path(QStringLiteral("locked.jpg")), {}));
    }

    void checkPictureFile_data()
    {
        QTest::addColumn<QString>("name");      // in the test folder; "<...>" for the special paths below
        QTest::addColumn<QByteArray>("format"); // as detected; a refusal names it
        QTest::addColumn<QSize>("size");        // valid: accepted with this size
        QTest::addColumn<QString>("why");       // part of the refusal's reason

        // A default QSize is invalid and marks a row that must be refused; any valid size means
        // accepted with that size.
        const QSize refused;
        const QSize drawn(40, 30);
        auto row = [](const char* tag, const char* name, const char* format, QSize size, const char* why) {
            QTest::newRow(tag) << QString::fromUtf8(name) << QByteArray(format) << size
                               << QString::fromUtf8(why);
        };
        // Accepted rows take their format from the content: a PNG named .gif is png, and a file
        // with no extension is still bmp.
        row("GIF", "tiny.gif", "gif", QSize(1, 1), "");
        row("JPEG", "photo.jpg", "jpeg", drawn, "");
        row("BMP", "drawing.bmp", "bmp", drawn, "");
        row("PNG", "drawing.png", "png", drawn, "");
        row("PNG named .gif", "png-inside.gif", "png", drawn, "");
        row("GIF named .jpg", "gif-inside.jpg", "gif", QSize(1, 1), "");
        row("JPEG named .bmp", "jpeg-inside.bmp", "jpeg", drawn, "");
        row("BMP without an extension", "bmp-without-extension", "bmp", drawn, "");
        // 8000 x 6250 is 50 million pixels with none stored; the row passes only if the size is
        // read from the header without decoding.
        row("header only, never decoded", "huge-header.png", "png", QSize(8000, 6250), "");
        // A refused row's reason must also contain its format in upper case; for an empty format
        // that always holds, since every string contains the empty one.
        row("text named .gif", "notes.gif", "", refused, "content is not a GIF, JPEG, BMP or PNG");
        row("PPM named .bmp", "pixmap.bmp", "ppm", refused, "only GIF, JPEG, BMP and PNG");
        row("empty file", "empty.jpg", "", refused, "the file is empty");
        row("PNG signature only", "signature-only.png", "png", refused, "PNG image header cannot be read");
        row("PNG cut in its header", "cut.png", "png", refused, "PNG image header cannot be read");
        row("GIF cut in its header", "cut.gif", "gif", refused, "GIF image header cannot be read");
        row("JPEG cut in its header", "cut.jpg", "jpeg", refused, "JPEG image header cannot be read");
        row("BMP cut in its header", "cut.bmp", "bmp", refused, "BMP image header cannot be read");
        row("symlink to a picture", "link.jpg", "jpeg", drawn, "");
        row("relative symlink, other extension", "relative-link.gif", "jpeg", drawn, "");
        row("dangling symlink", "dangling.jpg", "", refused, "no such file");
        row("missing", "gone.jpg", "", refused, "no such file");
        row("directory", "folder.gif", "", refused, "it is a directory");
        row("FIFO", "pipe.gif", "", refused, "it is a FIFO");
        row("symlink to a FIFO", "link-to-pipe.jpg", "", refused, "it is a FIFO");
        row("symlink to a device", "zero.jpg", "", refused, "it is a device");
        // The path goes on below a regular file, so the system's not-a-directory reason is
        // expected.
        row("below a file", "photo.jpg/x.jpg", "", refused, "not a directory");
        row("unreadable to its user", "locked.jpg", "", refused, "permission denied");
        row("empty path", "<empty>", "", refused, "the path is empty");
        row("NUL inside the path", "<nul>", "", refused, "NUL character");
    }

    void checkPictureFile()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, format);
        QFETCH(QSize, size);
        QFETCH(QString, why);

        // Every name is first joined to the test folder; the two bracketed names then replace it.
        QString file = path(name);
        if (name == QStringLiteral("<empty>"))
            file.clear();
        else if (name == QStringLiteral("<nul>"))
            file = path(QStringLiteral("photo.jpg")) + QChar(u'\0') + QStringLiteral(".txt");
        // The ordinary user is taken on only for the locked file and released right after the
        // check, so the comparisons run as before.
        std::optional<AsOrdinaryUser> user;
        if (name == QStringLiteral("locked.jpg")) {
            user.emplace();
            QVERIFY2(user->ok(), "cannot act as an ordinary user (root reads any file)");
        }

        // Runs under the watchdog, since several rows point at a FIFO.
        const Outcome<PictureHeader> check = guarded([&] { return ::checkPictureFile(file); });
        user.reset();
        // Acceptance must match the row, a valid size meaning ok, and the failure text is printed
        // when it does not.
        QVERIFY2(check.ok() == size.isValid(), qPrintable(check.failure()));
        if (check) {
            QCOMPARE(check.value().format, format);
            QCOMPARE(check.value().size, size);
        } else {
            QVERIFY2(check.failure().contains(why), qPrintable(check.failure()));
            // For the PPM row this needs both "PPM" and "only GIF, JPEG, BMP and PNG" in the same
            // reason.
            QVERIFY2(check.failure().contains(QString::fromLatin1(format.toUpper())),
                     qPrintable(check.failure()));
        }
    }

    // The file comes back open for reading only and positioned at its start;
    // anything else is never opened at all.
    void openRegularFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("why"); // empty: opened
        // Accepted names include the empty file, as opening needs no content; the refused ones are
        // each non-regular kind plus a missing path.
        QTest::newRow("regular file") << "photo.jpg"
                                      << "";
        QTest::newRow("symlink to one") << "link.jpg"
                                        << "";
        QTest::newRow("empty file") << "empty.jpg"
                                    << "";
        QTest::newRow("directory") << "folder.gif"
                                   << "it is a directory";
        QTest::newRow("FIFO") << "pipe.gif"
                              << "it is a FIFO";
        QTest::newRow("device") << "zero.jpg"
                                << "it is a device";
        QTest::newRow("missing") << "gone.jpg"
                                 << "no such file";
    }

    void openRegularFile()
    {
        QFETCH(QString, name);
        QFETCH(QString, why);
        // Guarded because the FIFO row would block in a plain open.
        Outcome<std::unique_ptr<QFile>> opened = guarded([&] { return ::openRegularFile(path(name)); });
        if (!why.isEmpty()) {
            QVERIFY(!opened);
            QVERIFY2(opened.failure().contains(why), qPrintable(opened.failure()));
            return;
        }
        QVERIFY2(opened, qPrintable(opened.failure()));
        const std::unique_ptr<QFile> file = opened.take();
        // Compared exactly, so any mode flag beyond ReadOnly fails.
        QCOMPARE(file->openMode(), QIODevice::ReadOnly);
        QCOMPARE(file->pos(), 0);
        QFile plain(path(name));
        QVERIFY(plain.open(QIODevice::ReadOnly));
        // The returned file must read the same bytes as a separate ordinary open of the same path,
        // from start to end.
        QCOMPARE(file->readAll(), plain.readAll());
    }

    void isPictureFormat_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<bool>("picture");
        // Both "jpeg" and "jpg" count as picture formats.
        for (const char* format : {"gif", "jpeg", "jpg", "bmp", "png"})
            QTest::newRow(format) << QByteArray(format) << true;
        // The empty format is tagged "none".
        for (const char* format : {"ppm", "svg", "webp", "tiff", "ico", ""})
            QTest::newRow(*format ? format : "none") << QByteArray(format) << false;
    }

    void isPictureFormat()
    {
        QFETCH(QByteArray, format);
        QFETCH(bool, picture);
        QCOMPARE(::isPictureFormat(format), picture);
    }
};

QTEST_GUILESS_MAIN(TestPictureFile)
#include "test_picture_file.moc"
