// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnection>

#include <sys/prctl.h>

#include "contract/CommandLine.h"
#include "tilecast-xmpp-account/AccountWindow.h"
#include "tilecast-xmpp/XmppClient.h"

int main(int argc, char* argv[])
{
    // A password typed here is in this process's memory: no core dump of it.
    ::prctl(PR_SET_DUMPABLE, 0);
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("tilecast-xmpp-account"));
    app.setApplicationDisplayName(QStringLiteral("Tilecast XMPP account"));
    app.setDesktopFileName(QStringLiteral("org.tilecast.XmppAccount"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Sets up the XMPP account that Tilecast for XMPP signs in to."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("ca-file"),
                      QStringLiteral("Also trust this certificate authority (PEM), kept with the account."),
                      QStringLiteral("FILE")});
    parser.process(app);

    AccountWindow::Setup setup;
    setup.bridgeProgram = cli::companionProgram(QStringLiteral("tilecast-xmpp"));
    if (setup.bridgeProgram.isEmpty())
        return cli::fail(QStringLiteral("cannot find tilecast-xmpp beside this program or on the PATH"));
    setup.caFile = parser.value(QStringLiteral("ca-file"));

    int code = 0;
    {
        AccountWindow window(setup, QDBusConnection::sessionBus());
        window.show();
        code = app.exec();
    }
    // A sign-in that a stuck connection kept from closing: leave without exit()'s clean-up,
    // which that connection's thread still uses.
    if (XmppClient::leftAThreadRunning())
        XmppClient::leaveNow(code);
    return code;
}
