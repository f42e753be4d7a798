// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Text from outside (a path, a folder name, what a messenger or a server said) made safe for a
// one-line log message or terminal line: control and format characters become '?', and it is
// cut at `maxChars`, so that nobody else's text can add a line, move the cursor or fill a log.
inline QString printable(const QString& text, int maxChars = 200)
{
    QString out = text.left(maxChars);
    for (QChar& c : out)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char('?');
    if (text.size() > maxChars)
        out += QStringLiteral("…");
    return out;
}
