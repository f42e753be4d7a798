// SPDX-License-Identifier: GPL-3.0-or-later
#include "update/Log.h"

// QtInfoMsg turns on info, warning and critical messages by default; debug messages stay off.
Q_LOGGING_CATEGORY(lcUpdate, "tilecast.update", QtInfoMsg)
