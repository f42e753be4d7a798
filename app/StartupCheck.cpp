// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/StartupCheck.h"

#include "app/Log.h"
#include "app/MainWindowLoad.h"
#include "app/Shell.h"
#include "controls/Colours.h"
#include "platform/Printable.h"

// Reads the signed-in name before building the main window, so a missing account never creates
// one. Either failure leaves the splash open in its exiting state instead of closing it.
void runStartupCheck(Form3& splash, Shell& shell)
{
    splash.Label1->setCaption(QStringLiteral("Checking your MSN Messenger status."));

    const Outcome<QString> name = shell.messenger().readSigninName();
    if (!name) {
        qCWarning(lcApp).noquote() << "No signed-in account:" << printable(name.failure());
        enterExitingState(splash);
        return;
    }
    splash.Text1->setText(name.value());

    Form1* form = shell.createMainWindow();
    if (const Status loaded = loadMainWindow(*form, shell); !loaded) {
        qCWarning(lcApp).noquote() << "The main window could not load:" << printable(loaded.failure());
        enterExitingState(splash);
        // Never shown: the user only ever sees the splash say why it exits.
        form->close();
        return;
    }
    form->show();
    // The splash closes only after the main window is shown, so a window stays open throughout.
    splash.close();
}

// Switches the splash from checking to exiting: Timer1 is stopped before the red caption replaces
// the checking message, then Timer2 starts.
void enterExitingState(Form3& splash)
{
    splash.Timer1->setEnabled(false);
    splash.Label1->setTextColor(colours::alertRed);
    splash.Label1->setCaption(QStringLiteral("Please sign into MSN Messenger."));
    splash.Label2->show();
    splash.Timer2->setEnabled(true);
}
