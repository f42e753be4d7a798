// SPDX-License-Identifier: GPL-3.0-or-later
#include "update/UpdateNotice.h"

#include "platform/Printable.h"
#include "platform/ProcessStart.h"
#include "update/Log.h"

namespace {

// Runs when the window's timer fires. The timer is disabled and the window closed whether or not
// xdg-open started; a failure to start only leaves a warning.
void startDownload(Form5& form, const QString& downloadUrl)
{
    // Each step runs whatever became of the one before.
    if (const Status started = startProcessDetached(QStringLiteral("xdg-open"), {downloadUrl}); !started)
        qCWarning(lcUpdate).noquote() << "Cannot open the download page:" << printable(started.failure());
    form.Timer1->setEnabled(false);
    form.close();
}

} // namespace

// Opens at most one window: while m_window is set, later calls return at once. The URL is copied
// into the connection, whose context is the form.
void UpdateNotice::open(const QString& downloadUrl)
{
    if (m_window)
        return;
    auto* form = new Form5();
    m_window = form;
    QObject::connect(form->Timer1, &WindowTimer::fired, form,
                     [form, downloadUrl] { startDownload(*form, downloadUrl); });
    form->Timer1->setEnabled(true);
    form->show();
}
