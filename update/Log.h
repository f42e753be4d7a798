// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

// "tilecast.update": debug messages off unless QT_LOGGING_RULES turns them on, faults on.
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)
