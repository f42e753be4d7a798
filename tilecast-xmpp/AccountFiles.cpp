// SPDX-License-Identifier: GPL-3.0-or-later
#include "tilecast-xmpp/AccountFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace accountfiles {

namespace {

// File names inside one account's saved-avatar folder. The description file's presence is what
// marks a complete copy.
const QString AvatarInfo = QStringLiteral("avatar.ini");
const QString AvatarData = QStringLiteral("avatar.data");

QString configRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString dataRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Makes `base`/`relative` a folder of the user's alone. `base` ($XDG_CONFIG_HOME ...) may
// be a link the user made and is only created when missing; every folder of `relative`
// must be a real folder of the user's, and loses any access of group and others.
Status ensurePrivateDir(const QString& base, const QString& relative)
{
    // Only a missing base is created, and the base itself is never checked. Each folder below it
    // is made with mode 0700 one level at a time. For example,
    // "tilecast/xmpp-original-avatar/614062" makes or checks three folders.
    if (!QFileInfo(base).isDir() && !QDir().mkpath(base))
        return Failure{QStringLiteral("cannot create %1").arg(base)};
    QString path = base;
    for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(path);
        // EEXIST is accepted because the lstat checks that follow decide whether an existing entry
        // is acceptable.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return Failure{QStringLiteral("cannot create %1: %2").arg(path, systemError())};
        struct stat st;
        if (::lstat(native.constData(), &st) != 0)
            return Failure{QStringLiteral("cannot look at %1: %2").arg(path, systemError())};
        if (!S_ISDIR(st.st_mode))
            return Failure{QStringLiteral("%1 is not a folder (a link or a file is in its place)").arg(path)};
        if (st.st_uid != ::geteuid())
            return Failure{QStringLiteral("%1 belongs to another user").arg(path)};
        // Group or other bits on an existing folder are cleared. A folder already at 0700 is left
        // untouched.
        if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
            return Failure{QStringLiteral("cannot make %1 private: %2").arg(path, systemError())};
    }
    return {};
}

// Replaces `path` whole with `bytes`, mode 0600. A link at `path` is replaced, not followed.
Status writePrivateFile(const QString& path, const QByteArray& bytes)
{
    const QFileInfo info(path);
    // The temporary file sits beside the target as ".name.XXXXXX", so rename() replaces the target
    // in one step on the same file system. mkostemp fills in the X's and creates the file
    // exclusively.
    QByteArray temporary =
        QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName()) + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return Failure{QStringLiteral("cannot write %1: %2").arg(path, systemError())};
    bool ok = ::fchmod(fd, 0600) == 0;
    // Short writes continue from `done`, and EINTR retries. A zero-byte or failed write stops the
    // loop with ok false.
    for (qsizetype done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? n : 0;
    }
    ok = ok && ::fsync(fd) == 0;
    // errno is captured before close(), which may change it, so a failed write or fsync reports
    // its own cause.
    const QString why = systemError();
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        // When every step up to close succeeded, the failure is the rename's own errno. Otherwise
        // it is the one saved earlier. The temporary file is removed either way.
        const QString error = ok ? systemError() : why;
        ::unlink(temporary.constData());
        return Failure{QStringLiteral("cannot write %1: %2").arg(path, error)};
    }
    return {};
}

// The whole of `path` if it is a regular file (never through a link) of at most `maxBytes`.
Outcome<QByteArray> readPrivateFile(const QString& path, qint64 maxBytes)
{
    // O_NOFOLLOW refuses a link at the path. O_NONBLOCK keeps a FIFO planted there from blocking
    // the open. The fstat on the opened descriptor checks the very file that will be read.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return Failure{QStringLiteral("cannot read %1: %2").arg(path, systemError())};
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxBytes) {
        ::close(fd);
        return Failure{QStringLiteral("%1 is not a file of at most %2 bytes").arg(path).arg(maxBytes)};
    }
    QFile file;
    file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    // read(maxBytes) also caps a file that grew after the size check. The descriptor is closed
    // when `file` goes out of scope.
    return file.read(maxBytes);
}

// What an earlier version left readable by others becomes the user's alone.
void tightenExisting(const QString& path, mode_t mode)
{
    // Only an entry of the user's own, not a link, with group or other bits set is changed. A
    // failed chmod is ignored and the read that follows goes on.
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::lstat(native.constData(), &st) == 0 && !S_ISLNK(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 077) != 0)
        ::chmod(native.constData(), mode);
}

bool isPlainFile(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// Reads what iniText() writes (and what QSettings wrote before): [section] and key=value
// lines, a value plain or in double quotes with backslash escapes.
QHash<QString, QString> parseIni(const QByteArray& text)
{
    QHash<QString, QString> values;
    QString section;
    // Lines are trimmed and split on '\n'. Comment lines starting with ';' or '#' are skipped, as
    // are lines with no key before '='.
    for (const QByteArray& rawLine : text.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        QString raw = line.mid(equals + 1).trimmed();
        QString value;
        // A quoted value ends at the first unescaped quote, and anything after it is dropped. A
        // backslash takes the next character literally, so `"a\"b"` gives a"b.
        if (raw.startsWith(QLatin1Char('"'))) {
            for (qsizetype i = 1; i < raw.size() && raw.at(i) != QLatin1Char('"'); ++i) {
                QChar c = raw.at(i);
                if (c == QLatin1Char('\\') && i + 1 < raw.size())
                    c = raw.at(++i);
                value += c;
            }
        } else {
            value = raw;
        }
        // This undoes iniText's doubling of a leading '@': "@@x" reads back as "@x".
        if (value.startsWith(QStringLiteral("@@")))
            value.remove(0, 1);
        // Keys in [General] or before any section keep their bare name. Others become
        // "section/key", as in "account/jid".
        values.insert(section.isEmpty() || section == QLatin1String("General") ? key : section + u'/' + key,
                      value);
    }
    return values;
}

} // namespace

// Every value is written in double quotes, with '"' and '\' escaped. A value holding any control
// or line-separator character fails the whole text rather than breaking it across lines.
Outcome<QByteArray> iniText(const QString& section, const QList<std::pair<QString, QString>>& values)
{
    QByteArray text = '[' + section.toUtf8() + "]\n";
    for (const auto& [key, value] : values) {
        QString quoted;
        for (const QChar c : value) {
            if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QChar::LineSeparator ||
                c == QChar::ParagraphSeparator)
                return Failure{QStringLiteral("the %1 holds a control character").arg(key)};
            if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
                quoted += QLatin1Char('\\');
            quoted += c;
        }
        // A leading @ would make QSettings read the value as a typed one.
        if (quoted.startsWith(QLatin1Char('@')))
            quoted.prepend(QLatin1Char('@'));
        text += key.toUtf8() + "=\"" + quoted.toUtf8() + "\"\n";
    }
    return text;
}

QString settingsPath()
{
    return configRoot() + QStringLiteral("/tilecast/xmpp.conf");
}

Outcome<std::optional<Settings>> loadSettings()
{
    const QString path = settingsPath();
    // A missing file, or anything but a regular file, means no account is stored, which is not a
    // failure.
    if (!isPlainFile(path))
        return std::optional<Settings>();
    tightenExisting(QFileInfo(path).absolutePath(), 0700);
    tightenExisting(path, 0600);
    // The settings must be a regular file of at most 64 KiB, read without following a link.
    Outcome<QByteArray> text = readPrivateFile(path, 64 * 1024);
    if (!text)
        return Failure{text.failure()};
    const QHash<QString, QString> values = parseIni(text.value());
    Settings settings;
    settings.jid = values.value(QStringLiteral("account/jid"));
    settings.server = values.value(QStringLiteral("account/server"));
    settings.caFile = values.value(QStringLiteral("account/ca-file"));
    // A file without a jid counts as no stored account, even if it holds other keys.
    if (settings.jid.isEmpty())
        return std::optional<Settings>();
    return std::optional(settings);
}

Status saveSettings(const Settings& settings)
{
    if (Status dir = ensurePrivateDir(configRoot(), QStringLiteral("tilecast")); !dir)
        return dir;
    // The jid is always written. An empty server or CA file is left out, and reads back as empty.
    QList<std::pair<QString, QString>> values{{QStringLiteral("jid"), settings.jid}};
    if (!settings.server.isEmpty())
        values.append({QStringLiteral("server"), settings.server});
    if (!settings.caFile.isEmpty())
        values.append({QStringLiteral("ca-file"), settings.caFile});
    Outcome<QByteArray> text = iniText(QStringLiteral("account"), values);
    if (!text)
        return Failure{QStringLiteral("cannot write %1: %2").arg(settingsPath(), text.failure())};
    return writePrivateFile(settingsPath(), text.value());
}

Status forgetSettings()
{
    const QByteArray native = QFile::encodeName(settingsPath());
    if (::unlink(native.constData()) != 0 && errno != ENOENT)
        return Failure{QStringLiteral("cannot remove %1: %2").arg(settingsPath(), systemError())};
    return {};
}

// The bare JID's UTF-8 bytes in hex form the folder name. For example, "a@b" becomes "614062".
// Distinct JIDs therefore never share a folder, and the name holds no '/'.
QString savedAvatarDir(const QString& bareJid)
{
    // A JID may hold characters a file name should not; hex keeps it one safe component.
    return dataRoot() + QStringLiteral("/tilecast/xmpp-original-avatar/") +
           QString::fromLatin1(bareJid.toUtf8().toHex());
}

bool hasSavedAvatar(const QString& bareJid)
{
    return isPlainFile(savedAvatarDir(bareJid) + u'/' + AvatarInfo);
}

Outcome<std::optional<SavedAvatar>> loadSavedAvatar(const QString& bareJid)
{
    const QString dir = savedAvatarDir(bareJid);
    // No description file means no copy was kept. This returns an empty optional rather than a
    // failure.
    if (!hasSavedAvatar(bareJid))
        return std::optional<SavedAvatar>();
    for (const QString& folder :
         {dataRoot() + QStringLiteral("/tilecast"), QFileInfo(dir).absolutePath(), dir})
        tightenExisting(folder, 0700);
    for (const QString& file : {AvatarInfo, AvatarData})
        tightenExisting(dir + u'/' + file, 0600);
    Outcome<QByteArray> text = readPrivateFile(dir + u'/' + AvatarInfo, 64 * 1024);
    if (!text)
        return Failure{text.failure()};
    const QHash<QString, QString> info = parseIni(text.value());
    SavedAvatar avatar;
    const bool hadAvatar = info.value(QStringLiteral("had-avatar")) == QLatin1String("true");
    // "kept" defaults to true because saveAvatarOnce writes it only for a NotKept copy.
    // had-avatar=false gives None whatever "kept" says.
    const bool kept = info.value(QStringLiteral("kept"), QStringLiteral("true")) == QLatin1String("true");
    avatar.kind = !hadAvatar ? SavedAvatar::Kind::None
                  : kept     ? SavedAvatar::Kind::Kept
                             : SavedAvatar::Kind::NotKept;
    avatar.type = info.value(QStringLiteral("type"));
    avatar.reason = info.value(QStringLiteral("reason"));
    if (avatar.kind == SavedAvatar::Kind::Kept) {
        // The picture is read only for a Kept copy, capped at MaxSavedAvatarBytes. The type and
        // reason come from the description either way.
        Outcome<QByteArray> data = readPrivateFile(dir + u'/' + AvatarData, MaxSavedAvatarBytes);
        if (!data)
            return Failure{data.failure()};
        // Restoring an empty copy would publish "no avatar" in place of the user's picture.
        if (data.value().isEmpty())
            return Failure{QStringLiteral("%1 is empty").arg(dir + u'/' + AvatarData)};
        avatar.data = data.take();
    }
    return std::optional(avatar);
}

Status saveAvatarOnce(const QString& bareJid, const SavedAvatar& avatar)
{
    // The first copy is never overwritten. A later call returns success without writing, so the
    // picture from before Tilecast stays the one restored.
    if (hasSavedAvatar(bareJid))
        return {};
    const QString relative =
        QStringLiteral("tilecast/xmpp-original-avatar/") + QFileInfo(savedAvatarDir(bareJid)).fileName();
    if (Status dir = ensurePrivateDir(dataRoot(), relative); !dir)
        return dir;
    const QString dir = savedAvatarDir(bareJid);
    const bool hadAvatar = avatar.kind != SavedAvatar::Kind::None;
    QList<std::pair<QString, QString>> values{
        {QStringLiteral("had-avatar"), hadAvatar ? QStringLiteral("true") : QStringLiteral("false")}};
    if (avatar.kind == SavedAvatar::Kind::Kept) {
        // An empty picture or one over MaxSavedAvatarBytes is refused before anything is written.
        // This matches what loadSavedAvatar will accept.
        if (avatar.data.isEmpty() || avatar.data.size() > MaxSavedAvatarBytes)
            return Failure{QStringLiteral("a picture of %1 bytes is not kept").arg(avatar.data.size())};
        if (Status data = writePrivateFile(dir + u'/' + AvatarData, avatar.data); !data)
            return data;
        values.append({QStringLiteral("type"), avatar.type});
    } else if (avatar.kind == SavedAvatar::Kind::NotKept) {
        values.append({QStringLiteral("kept"), QStringLiteral("false")});
        values.append({QStringLiteral("reason"), avatar.reason});
    }
    Outcome<QByteArray> text = iniText(QStringLiteral("General"), values);
    if (!text)
        return Failure{QStringLiteral("cannot keep the avatar: %1").arg(text.failure())};
    // The description goes last: its presence is what says a complete copy exists.
    return writePrivateFile(dir + u'/' + AvatarInfo, text.value());
}

Status forgetSavedAvatar(const QString& bareJid)
{
    // A folder that does not exist counts as already forgotten.
    const QString dir = savedAvatarDir(bareJid);
    struct stat st;
    if (::lstat(QFile::encodeName(dir).constData(), &st) != 0)
        return {};
    // A link in the folder's place is removed, never followed.
    const bool removed = S_ISDIR(st.st_mode) ? QDir(dir).removeRecursively() : QFile::remove(dir);
    if (!removed)
        return Failure{QStringLiteral("cannot remove %1").arg(dir)};
    return {};
}

Outcome<QString> readPasswordFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // The descriptor is checked with fstat after opening, so the type and mode tested belong to
    // the file actually read.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return Failure{QStringLiteral("cannot read the password file %1: %2").arg(path, systemError())};
    struct stat st;
    QFile file;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Failure{QStringLiteral("the password file %1 is not a regular file").arg(path)};
    }
    // Any group or other read bit refuses the file. The mode is shown as four octal digits, such
    // as 0644.
    if (st.st_mode & (S_IRGRP | S_IROTH)) {
        ::close(fd);
        return Failure{QStringLiteral("the password file %1 may be read by others (mode %2); "
                                      "allow only its owner: chmod 600 %1")
                           .arg(path)
                           .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'))};
    }
    file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    // A password is short; the cap keeps a wrong file (a disk image ...) from being read whole.
    QByteArray line = file.readLine(4096);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty())
        return Failure{QStringLiteral("the password file %1 has no password in its first line").arg(path)};
    return QString::fromUtf8(line);
}

Outcome<QString> checkCaFile(const QString& path)
{
    const QFileInfo info(path);
    struct stat st;
    // The file must be a regular, readable file. Its absolute path is what gets stored.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode) || !info.isReadable())
        return Failure{QStringLiteral("--ca-file: cannot read %1").arg(path)};
    // Whoever may change the file may make us trust any server.
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return Failure{QStringLiteral("--ca-file: %1 may be changed by others (mode %2); "
                                      "allow only its owner to write it: chmod go-w %1")
                           .arg(path)
                           .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'))};
    // A control character in the path is refused, because iniText would refuse it when the path is
    // saved with the account.
    for (const QChar c : path)
        if (c.unicode() < 0x20)
            return Failure{QStringLiteral("--ca-file: the path holds a control character")};
    return info.absoluteFilePath();
}

Outcome<ServerAddress> parseServer(const QString& text)
{
    const Failure refused{QStringLiteral("\"%1\" is not HOST or HOST:PORT").arg(text)};
    QString h = text;
    QString p;
    // Brackets allow an IPv6 host. "[::1]:5223" gives host "::1" and port 5223. Anything after ']'
    // other than ":PORT" is refused.
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close < 0)
            return refused;
        h = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                return refused;
            p = rest.mid(1);
        }
    } else if (text.count(QLatin1Char(':')) == 1) {
        h = text.section(QLatin1Char(':'), 0, 0);
        p = text.section(QLatin1Char(':'), 1);
    }
    for (const QChar c : h)
        if (c.unicode() <= 0x20 || c == QLatin1Char('/'))
            return refused;
    if (h.isEmpty())
        return refused;
    ServerAddress address{h, 0};
    // A colon with no port after it, as in "host:", is refused. Port 0 in the result means no port
    // was given.
    if (text.contains(QLatin1Char(':')) && !text.startsWith(QLatin1Char('[')) && p.isEmpty())
        return refused;
    if (!p.isEmpty()) {
        bool ok = false;
        const uint value = p.toUInt(&ok);
        // Ports must be 1 to 65535. Anything else, or text that is not a number, is refused.
        if (!ok || value == 0 || value > 65535)
            return refused;
        address.port = quint16(value);
    }
    return address;
}

Outcome<QString> normaliseJid(const QString& text)
{
    const QString jid = text.trimmed();
    const qsizetype at = jid.indexOf(QLatin1Char('@'));
    if (jid.contains(QLatin1Char('/')))
        return Failure{
            QStringLiteral("\"%1\" has a resource part; give the bare address, e.g. alice@example.org")
                .arg(text)};
    bool control = false;
    for (const QChar c : jid)
        control = control || c.unicode() <= 0x20 || c.unicode() == 0x7f;
    // Exactly one '@' is required, with text on both sides, and no spaces or control characters
    // anywhere.
    if (at <= 0 || at == jid.size() - 1 || jid.indexOf(QLatin1Char('@'), at + 1) >= 0 || control)
        return Failure{QStringLiteral("\"%1\" is not an XMPP address like alice@example.org").arg(text)};
    return jid.left(at) + QLatin1Char('@') + jid.mid(at + 1).toLower();
}

} // namespace accountfiles
