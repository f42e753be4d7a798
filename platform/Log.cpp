// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Log.h"

// Enabled from info level up; debug output needs a logging rule.
Q_LOGGING_CATEGORY(lcPlatform, "tilecast.platform", QtInfoMsg)
