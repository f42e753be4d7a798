// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ProcessStart.h"

#include <QProcess>

Status startProcessDetached(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // startDetached returns without waiting for the program; a failure reads "program: reason",
    // with Qt's error text as the reason.
    if (!process.startDetached())
        return Failure{program + QStringLiteral(": ") + process.errorString()};
    return {};
}
