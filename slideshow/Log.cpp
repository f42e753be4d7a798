// SPDX-License-Identifier: GPL-3.0-or-later
#include "slideshow/Log.h"

// Info and above show by default; debug output needs enabling.
Q_LOGGING_CATEGORY(lcSlideshow, "tilecast.slideshow", QtInfoMsg)
