// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Log.h"

// Debug messages of this category are dropped unless logging rules enable them.
Q_LOGGING_CATEGORY(lcApp, "tilecast.app", QtInfoMsg)
