// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QFile>
#include <QSize>
#include <QString>

#include <memory>

#include "platform/Outcome.h"

// What the header of a usable display picture says.
struct PictureHeader
{
    QByteArray format; // "png", "jpeg", "gif" or "bmp" as detected from the content
    QSize size;        // the pixels are never decoded here
};

// Accepts a readable regular file (links followed) whose content is a GIF,
// JPEG, BMP or PNG with a readable header. Reads the header only, so a huge
// picture costs no more than a small one. A refusal is phrased to follow
// "Cannot use ...: ".
Outcome<PictureHeader> checkPictureFile(const QString& path);

// Opens `path` for reading only if it is a regular file, without ever
// blocking on a FIFO or touching a device.
Outcome<std::unique_ptr<QFile>> openRegularFile(const QString& path);

// GIF, JPEG, BMP or PNG, as Qt's image reader names them.
bool isPictureFormat(const QByteArray& format);
