// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <strophe.h>

// Reading libstrophe's stanzas.
namespace xmpp {

// The value of the attribute `name`, empty when the stanza or the attribute is missing.
inline QString attribute(xmpp_stanza_t* stanza, const char* name)
{
    const char* value = stanza ? xmpp_stanza_get_attribute(stanza, name) : nullptr;
    return value ? QString::fromUtf8(value) : QString();
}

} // namespace xmpp
