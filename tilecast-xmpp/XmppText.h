// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Text that crosses between XMPP and this program.
namespace xmpptext {

// `text` as an XML attribute value or element text.
inline QString escaped(const QString& text)
{
    return text.toHtmlEscaped().replace(QLatin1Char('\''), QStringLiteral("&apos;"));
}

} // namespace xmpptext
