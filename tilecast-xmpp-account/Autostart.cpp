// SPDX-License-Identifier: GPL-3.0-or-later
#include "tilecast-xmpp-account/Autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace autostart {

namespace {

// A desktop entry of ours is a few hundred bytes; a larger file is not read whole.
constexpr qint64 MaxEntryBytes = 64 * 1024;

QString entryText(const QString& program)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Tilecast for XMPP\n"
                          "Comment=Publishes Tilecast's slide show as your XMPP avatar\n"
                          "Exec=%1 run\n"
                          "Icon=org.tilecast.XmppAccount\n"
                          "Terminal=false\n"
                          "NoDisplay=true\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(execArgument(program));
}

} // namespace

QString entryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/tilecast-xmpp.desktop");
}

bool isOn()
{
    // A link or anything but a plain file in our entry's place is not ours: not read.
    struct stat st;
    if (::lstat(QFile::encodeName(entryPath()).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = file.read(MaxEntryBytes).split('\n');
    for (const QByteArray& raw : lines) {
        const QByteArray line = raw.trimmed();
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false")
            return false;
    }
    return true;
}

Status turnOn(const QString& program)
{
    const QString path = entryPath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return Failure{QStringLiteral("cannot make the folder %1").arg(QFileInfo(path).absolutePath())};
    // Replaced whole: a link planted in the entry's place is replaced, never written through.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(entryText(program).toUtf8()) < 0 || !file.commit())
        return Failure{QStringLiteral("cannot write %1: %2").arg(path, file.errorString())};
    return {};
}

Status turnOff()
{
    const QByteArray path = QFile::encodeName(entryPath());
    if (::unlink(path.constData()) != 0 && errno != ENOENT)
        return Failure{QStringLiteral("cannot remove %1: %2")
                           .arg(entryPath(), QString::fromLocal8Bit(std::strerror(errno)))};
    return {};
}

QString execArgument(const QString& argument)
{
    // The Desktop Entry Specification: '%' is doubled everywhere; an argument with a reserved
    // character goes in double quotes, inside which '"', '`', '$' and '\' are escaped. The
    // key's value is itself unescaped first, so each backslash is written twice again.
    QString text = argument;
    text.replace(QLatin1Char('%'), QStringLiteral("%%"));
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    const bool quote = std::any_of(text.cbegin(), text.cend(), [](QChar c) { return reserved.contains(c); });
    if (!quote)
        return text;
    QString quoted;
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace autostart
