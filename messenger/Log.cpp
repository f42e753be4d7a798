// SPDX-License-Identifier: GPL-3.0-or-later
#include "messenger/Log.h"

// Debug messages in this category stay hidden unless logging rules enable them.
Q_LOGGING_CATEGORY(lcMessenger, "tilecast.messenger", QtInfoMsg)
