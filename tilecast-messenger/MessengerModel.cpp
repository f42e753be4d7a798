// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessengerModel.h"

#include <QImageReader>

MessengerModel::MessengerModel(const QString& account, bool signedIn, QObject* parent)
    : QObject(parent), m_account(account), m_signedIn(signedIn)
{
}

void MessengerModel::signIn()
{
    setSignedIn(true);
}

void MessengerModel::signInAs(const QString& account)
{
    // Only a different name emits accountChanged. Signing in again under the same name emits
    // nothing unless the signed-in state itself changes.
    if (account != m_account) {
        m_account = account;
        Q_EMIT accountChanged(m_account);
    }
    setSignedIn(true);
}

void MessengerModel::signOut()
{
    setSignedIn(false);
}

void MessengerModel::setSignedIn(bool signedIn)
{
    // A repeated sign-in or sign-out returns here, so signedInChanged fires only on a real
    // transition.
    if (signedIn == m_signedIn)
        return;
    m_signedIn = signedIn;
    Q_EMIT signedInChanged(m_signedIn);
}

Outcome<PictureHeader> MessengerModel::setDisplayPicture(const QString& path)
{
    Outcome<PictureHeader> check = checkPicture(path);
    // A refused picture leaves m_displayPicture as it was and emits nothing. The caller still gets
    // the reason inside the returned outcome.
    if (check) {
        m_displayPicture = path;
        Q_EMIT displayPictureChanged(m_displayPicture);
    }
    return check;
}

Outcome<PictureHeader> MessengerModel::checkPicture(const QString& path)
{
    return checkPictureFile(path);
}

QImage MessengerModel::loadPreview(const QString& path, int edge)
{
    Outcome<std::unique_ptr<QFile>> opened = openRegularFile(path);
    if (!opened)
        return {};
    const std::unique_ptr<QFile> file = opened.take();
    QImageReader reader(file.get());
    // The content decides the format, not the suffix, so a PNG named picture.jpg is read as PNG.
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    // Content of any other format is refused before any pixels are decoded.
    if (!isPictureFormat(reader.format()))
        return {};
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return {};
    if (size.width() > edge || size.height() > edge)
        reader.setScaledSize(size.scaled(edge, edge, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    return reader.read();
}
