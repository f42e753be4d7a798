// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PictureFile.h"

#include <QImageReader>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Three common errors get fixed wording that reads on after "Cannot use ...:"; any other errno
// falls back to the system's own text.
QString describeErrno(int error)
{
    switch (error) {
    case ENOENT:
        return QStringLiteral("no such file");
    case EACCES:
        return QStringLiteral("permission denied");
    case ENOTDIR:
        return QStringLiteral("a part of the path is not a directory");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

// Names the non-regular kind that stat found; for example, a directory gives "it is a directory",
// and anything unlisted gets the generic refusal.
QString describeFileType(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("it is a directory");
    if (S_ISFIFO(mode))
        return QStringLiteral("it is a FIFO, not a regular file");
    if (S_ISSOCK(mode))
        return QStringLiteral("it is a socket, not a regular file");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("it is a device, not a regular file");
    return QStringLiteral("it is not a regular file");
}

} // namespace

bool isPictureFormat(const QByteArray& format)
{
    // Both "jpeg" and "jpg" are accepted, so either spelling of the format name passes.
    return format == "png" || format == "jpeg" || format == "jpg" || format == "gif" || format == "bmp";
}

Outcome<std::unique_ptr<QFile>> openRegularFile(const QString& path)
{
    if (path.isEmpty())
        return Failure{QStringLiteral("the path is empty")};
    // The file system would silently cut the name at the NUL.
    if (path.contains(QChar(u'\0')))
        return Failure{QStringLiteral("the path contains a NUL character")};
    // This is the file system's byte encoding of the name, which every POSIX call below uses.
    const QByteArray native = QFile::encodeName(path);

    // Look before opening: opening a FIFO blocks and opening a device may have
    // side effects.
    struct stat st;
    if (::stat(native.constData(), &st) != 0)
        return Failure{describeErrno(errno)};
    if (!S_ISREG(st.st_mode))
        return Failure{describeFileType(st.st_mode)};

    // O_NONBLOCK and the second look guard against the file being swapped for
    // something else in between.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return Failure{describeErrno(errno)};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // If st still shows a regular file, then fstat itself failed and errno holds the reason;
        // otherwise the descriptor now names another kind of file.
        const QString reason = S_ISREG(st.st_mode) ? describeErrno(errno) : describeFileType(st.st_mode);
        ::close(fd);
        return Failure{reason};
    }
    auto file = std::make_unique<QFile>();
    // On success AutoCloseHandle gives the descriptor to the QFile, which then closes it; on
    // failure it is closed here by hand.
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        const QString reason = file->errorString();
        ::close(fd);
        return Failure{reason};
    }
    return file;
}

Outcome<PictureHeader> checkPictureFile(const QString& path)
{
    Outcome<std::unique_ptr<QFile>> opened = openRegularFile(path);
    if (!opened)
        return Failure{opened.failure()};
    // Because the file is declared before the reader, it is destroyed after it, so the reader
    // never outlives its device.
    const std::unique_ptr<QFile> file = opened.take();

    QImageReader reader(file.get());
    // The name's extension proves nothing; only the bytes count.
    reader.setDecideFormatFromContent(true);
    PictureHeader header;
    header.format = reader.format();
    // No format means the content matched no image reader; a zero-size file is told apart as
    // empty.
    if (header.format.isEmpty())
        return Failure{file->size() == 0
                           ? QStringLiteral("the file is empty")
                           : QStringLiteral("its content is not a GIF, JPEG, BMP or PNG image")};
    // A format Qt recognises but not listed here is named in capitals; for example, "tiff" gives
    // "its content is a TIFF image; ...".
    if (!isPictureFormat(header.format))
        return Failure{QStringLiteral("its content is a %1 image; only GIF, JPEG, BMP and PNG are supported")
                           .arg(QString::fromLatin1(header.format.toUpper()))};
    // The size comes from the header alone; an unreadable header or a zero width or height is
    // refused.
    header.size = reader.size();
    if (!header.size.isValid() || header.size.isEmpty())
        return Failure{QStringLiteral("the %1 image header cannot be read")
                           .arg(QString::fromLatin1(header.format.toUpper()))};
    return header;
}
