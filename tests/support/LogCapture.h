// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>

// Collects what the program logs while it lives, instead of printing it. Only messages of
// categories the rules leave on arrive, as in the program itself.
class LogCapture
{
public:
    struct Line
    {
        QtMsgType type;
        QString category;
        QString text;
    };

    LogCapture() : m_previous(qInstallMessageHandler(&LogCapture::keep)) { s_active = this; }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_active = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The lines of the program's own categories, "tilecast.*".
    QList<Line> ours() const
    {
        QList<Line> lines;
        for (const Line& line : m_lines)
            if (line.category.startsWith(QLatin1String("tilecast.")))
                lines << line;
        return lines;
    }

private:
    static void keep(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (s_active)
            s_active->m_lines << Line{type, QString::fromLatin1(context.category), text};
    }

    QtMessageHandler m_previous;
    QList<Line> m_lines;
    static inline LogCapture* s_active = nullptr;
};
