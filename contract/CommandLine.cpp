// SPDX-License-Identifier: GPL-3.0-or-later
#include "contract/CommandLine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace cli {

void print(std::FILE* stream, const QString& text)
{
    // Characters that the locale's encoding cannot hold cannot be written as they are.
    const QByteArray bytes = text.toLocal8Bit();
    // Written as raw bytes rather than through a format call, so a '%' or a NUL inside the text is
    // written, not interpreted.
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

void printLine(std::FILE* stream, const QString& line)
{
    print(stream, line + QLatin1Char('\n'));
}

int fail(const QString& message, int code)
{
    printLine(stderr, QStringLiteral("%1: %2").arg(QCoreApplication::applicationName(), message));
    return code;
}

QString companionProgram(const QString& name)
{
    // A copy beside this program counts only if it is an executable regular file. Otherwise the
    // PATH search decides, and finding nothing gives an empty string.
    const QFileInfo beside(QDir(QCoreApplication::applicationDirPath()).filePath(name));
    if (beside.isFile() && beside.isExecutable())
        return beside.filePath();
    return QStandardPaths::findExecutable(name);
}

} // namespace cli
