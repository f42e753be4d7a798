// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include "platform/Outcome.h"

// Starts a program without a shell and without waiting for it to end.
// Fails when it could not be started (not found, not executable).
Status startProcessDetached(const QString& program, const QStringList& arguments);
