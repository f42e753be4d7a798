// SPDX-License-Identifier: GPL-3.0-or-later
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include "contract/CommandLine.h"
#include "contract/MessengerContract.h"
#include "contract/NameOwner.h"
#include "platform/Printable.h"
#include "platform/QuitOnSignal.h"
#include "tilecast-xmpp/AccountFiles.h"
#include "tilecast-xmpp/AvatarPublisher.h"
#include "tilecast-xmpp/BridgeService.h"
#include "tilecast-xmpp/BridgeState.h"
#include "tilecast-xmpp/Keychain.h"
#include "tilecast-xmpp/PictureThread.h"
#include "tilecast-xmpp/XmppClient.h"

namespace {

using cli::fail;
using cli::print;
using cli::printLine;

// Printed as is by parseOptions for -h or --help. The commands and options it lists are those that
// runCommand and parseOptions accept, so a change there shows up here only if it is also made in
// this text.
QString helpText()
{
    return QStringLiteral(
        "Usage: tilecast-xmpp [run] [--jid JID] [--password-file FILE] [--server HOST[:PORT]] [--ca-file "
        "FILE]\n"
        "       tilecast-xmpp login JID [--password-file FILE] [--server HOST[:PORT]] [--ca-file FILE]\n"
        "       tilecast-xmpp logout | status | restore\n"
        "       tilecast-xmpp settings [--ca-file FILE]\n"
        "\n"
        "Makes Tilecast's slide show the avatar of an XMPP account, for every contact and every\n"
        "one of your own clients. It owns org.tilecast.Messenger on the D-Bus session bus, where\n"
        "Tilecast finds it as it finds any messenger, and publishes each picture Tilecast gives\n"
        "it (XEP-0084, and the vCard photo of XEP-0153 where the server does not convert).\n"
        "It never sends presence: it receives no chats and does not show as online.\n"
        "\n"
        "Commands:\n"
        "  run (default)   Sign in and answer Tilecast until SIGTERM or SIGINT. Signs in again\n"
        "                  after 1, 2, 4 ... 60 s when the connection drops; stops trying on a\n"
        "                  wrong password. Refuses to start when another program owns the name.\n"
        "  login JID       Ask for the password (without echo; read from standard input when it\n"
        "                  is not a terminal), sign in once to prove it, then keep the password\n"
        "                  in the desktop's keychain (Secret Service) and the address in\n"
        "                  $XDG_CONFIG_HOME/tilecast/xmpp.conf. Nothing is kept if it fails.\n"
        "                  With --password-file only the address is kept.\n"
        "  logout          Forget the password and the address.\n"
        "  status          Say whether a service runs on the session bus, signed in as whom.\n"
        "  restore         Put back the avatar the account had before Tilecast first changed it\n"
        "                  (or remove the avatar if it had none), then forget that copy. The copy\n"
        "                  is kept under $XDG_DATA_HOME/tilecast/.\n"
        "  settings        Open the account window (tilecast-xmpp-account), passing --ca-file on.\n"
        "\n"
        "Options:\n"
        "  --jid JID               The account (user@domain), instead of the stored one.\n"
        "  --password-file FILE    Read the password from the first line of FILE instead of the\n"
        "                          keychain. FILE must not be readable by group or others.\n"
        "  --server HOST[:PORT]    Connect there instead of the server found through DNS SRV.\n"
        "                          The certificate is still checked against the JID's domain.\n"
        "  --ca-file FILE          Also trust this certificate authority (PEM). FILE must not be\n"
        "                          writable by group or others.\n"
        "  -h, --help              Show this help.\n"
        "  --version               Show the version.\n"
        "\n"
        "TLS is required and certificates are always verified; there is no option to change that.\n"
        "\n"
        "Exit status: 0 on success (status: a service runs and is signed in); 1 on failure (status:\n"
        "no service, or not signed in); 2 on bad usage.\n");
}

// Keeps the server as it was typed next to the parsed host and port, because login saves the typed
// text in the settings file and resolveAccount parses it again on the next start.
struct Account
{
    // The password stays empty here; login, run and restore fill it in after resolveAccount
    // returns.
    XmppClient::Options options;
    QString server; // as given, for the settings file
};

// The account, the server and the authority from the options, else from the settings file.
Outcome<Account> resolveAccount(const QCommandLineParser& parser, const QString& jidArgument)
{
    // The settings are loaded even when a JID is given, because the stored server and CA file can
    // still apply to that JID. A failure to load them counts only when no JID was given.
    const Outcome<std::optional<accountfiles::Settings>> loaded = accountfiles::loadSettings();
    QString jidText = jidArgument;
    if (jidText.isEmpty())
        jidText = parser.value(QStringLiteral("jid"));
    // The login command's JID argument wins over --jid. Only when both are empty does the stored
    // account decide.
    const bool fromSettings = jidText.isEmpty();
    if (fromSettings && !loaded)
        return Failure{loaded.failure()};
    // An account named on the command line needs no settings file: one that cannot be read
    // is then passed over, and the next login replaces it.
    const std::optional<accountfiles::Settings> stored = loaded ? loaded.value() : std::nullopt;
    if (fromSettings) {
        // No settings file (nullopt) is its own case, with advice to log in, unlike a file that
        // exists but cannot be read.
        if (!stored)
            return Failure{
                QStringLiteral("no account: run \"tilecast-xmpp login JID\" first, or give --jid")};
        jidText = stored->jid;
    }
    // Typed and stored addresses go through the same normalisation, and its failure text is
    // returned unchanged.
    const Outcome<QString> jid = accountfiles::normaliseJid(jidText);
    if (!jid)
        return Failure{jid.failure()};
    Account account;
    account.options.jid = jid.value();
    const bool sameAccount = stored && stored->jid == jid.value();

    // --server wins whenever it is set, even with an empty value: --server "" leaves
    // account.server empty and so sets no host, whatever is stored.
    account.server = parser.isSet(QStringLiteral("server")) ? parser.value(QStringLiteral("server"))
                     : sameAccount                          ? stored->server
                                                            : QString();
    if (!account.server.isEmpty()) {
        // The "--server: " prefix is added whether the text came from the option or from the
        // stored settings.
        const Outcome<accountfiles::ServerAddress> address = accountfiles::parseServer(account.server);
        if (!address)
            return Failure{QStringLiteral("--server: ") + address.failure()};
        account.options.host = address.value().host;
        account.options.port = address.value().port;
    }
    // Same precedence as the server: the option first, then the stored value for the same account,
    // else none.
    QString caFile = parser.isSet(QStringLiteral("ca-file")) ? parser.value(QStringLiteral("ca-file"))
                     : sameAccount                           ? stored->caFile
                                                             : QString();
    if (!caFile.isEmpty()) {
        // The options carry the path that checkCaFile returns, not the text as given.
        const Outcome<QString> checked = accountfiles::checkCaFile(caFile);
        if (!checked)
            return Failure{checked.failure()};
        caFile = checked.value();
    }
    account.options.caFile = caFile;
    return account;
}

// Reads one line of at most 1023 bytes. fgets stops there, so a longer line is cut and its rest
// stays unread on standard input.
Outcome<QString> askPassword(const QString& jid)
{
    QByteArray line;
    // The prompt goes to stderr, so stdout stays free for the command's result lines.
    if (::isatty(STDIN_FILENO)) {
        print(stderr, QStringLiteral("Password for %1: ").arg(jid));
        termios saved{};
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        // Only ECHO is cleared. Canonical mode stays on, so fgets still returns when Enter is
        // pressed and line editing works.
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        char buffer[1024];
        if (std::fgets(buffer, sizeof buffer, stdin))
            line = buffer;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The Enter key was not echoed, so this ends the prompt's line.
        print(stderr, QStringLiteral("\n"));
    } else {
        char buffer[1024];
        if (std::fgets(buffer, sizeof buffer, stdin))
            line = buffer;
    }
    // Strips every trailing CR and LF: "secret\r\n" becomes "secret". Spaces are kept as part of
    // the password.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    // An empty line and end of input (fgets returning null leaves line empty) both count as no
    // password.
    if (line.isEmpty())
        return Failure{QStringLiteral("no password given")};
    return QString::fromUtf8(line);
}

// Ends the process at once when the connection's thread cannot be stopped (stuck inside
// libstrophe): returning would destroy what that thread still uses.
void stopOrLeave(XmppClient& client, int code)
{
    // The caller's exit code is passed on, so even an abrupt exit reports the command's outcome.
    if (!client.stop())
        XmppClient::leaveNow(code);
}

// Signs in once, without retrying; why not, when it did not.
Status signInOnce(XmppClient& client, const XmppClient::Options& options)
{
    // Stays this failure when neither signal arrives before the timer quits the loop.
    Status outcome = Failure{QStringLiteral("no answer from the server within 30 s")};
    // A local loop blocks this function while the client's signals are still delivered. The
    // connections use the loop as context, so they are dropped when it is destroyed at return, and
    // a later signal cannot write to the dead outcome.
    QEventLoop loop;
    QObject::connect(&client, &XmppClient::signedIn, &loop, [&] {
        outcome = Status();
        loop.quit();
    });
    QObject::connect(&client, &XmppClient::signedOut, &loop,
                     [&](XmppClient::Problem, const QString& text, bool) {
                         outcome = Failure{text};
                         loop.quit();
                     });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    // Started before exec, so a signal that comes early still arrives while the loop is already
    // running.
    client.start(options, false);
    loop.exec();
    return outcome;
}

// Nothing is written until the sign-in has succeeded and the client is stopped. The keychain comes
// first, then the settings file.
int login(const QCommandLineParser& parser, const QString& jidArgument)
{
    Outcome<Account> resolved = resolveAccount(parser, jidArgument);
    // Any failure to resolve the account, including an unreadable settings file, exits with the
    // usage code.
    if (!resolved)
        return fail(resolved.failure(), cli::Usage);
    Account account = resolved.take();
    const bool fromFile = parser.isSet(QStringLiteral("password-file"));
    const Outcome<QString> password =
        fromFile ? accountfiles::readPasswordFile(parser.value(QStringLiteral("password-file")))
                 : askPassword(account.options.jid);
    if (!password)
        return fail(password.failure());
    account.options.password = password.value();

    XmppClient client;
    const Status signedIn = signInOnce(client, account.options);
    // Stopped before anything is stored; the exit code is chosen from the sign-in result in case
    // the thread cannot be stopped.
    stopOrLeave(client, signedIn ? cli::Ok : cli::Failed);
    if (!signedIn)
        return fail(QStringLiteral("cannot sign in as %1: %2").arg(account.options.jid, signedIn.failure()));

    // A password read from a file never reaches the keychain. Later commands fall back to the
    // keychain in passwordFor, so they need --password-file again.
    if (!fromFile) {
        if (const Status kept = keychain::writePassword(account.options.jid, password.value()); !kept)
            return fail(kept.failure());
    }
    // Saves the typed server text and the checked CA path, so a later resolveAccount for the same
    // JID finds them.
    if (const Status saved =
            accountfiles::saveSettings({account.options.jid, account.server, account.options.caFile});
        !saved)
        return fail(saved.failure());
    printLine(stdout, QStringLiteral("Signed in as %1. %2 the address in %3.")
                          .arg(account.options.jid,
                               fromFile ? QStringLiteral("Kept")
                                        : QStringLiteral("Kept the password in the keychain and"),
                               accountfiles::settingsPath()));
    return cli::Ok;
}

// From the password file when one is given, else from the keychain.
Outcome<QString> passwordFor(const QCommandLineParser& parser, const QString& jid)
{
    // Being set decides, even with an empty value; the keychain is then not asked.
    if (parser.isSet(QStringLiteral("password-file")))
        return accountfiles::readPasswordFile(parser.value(QStringLiteral("password-file")));
    return keychain::readPassword(jid);
}

// Says on stdout and stderr what happens to the account and to each picture, for the log.
void reportEvents(QCoreApplication& app, XmppClient& client, AvatarPublisher& publisher,
                  BridgeService& service)
{
    // Shared by two lambdas and outliving this function's frame, hence the shared pointer. It
    // holds the last signed-out line printed.
    auto lastProblem = std::make_shared<QString>();
    // The lambdas capture client, publisher and service by reference. This holds because run's
    // frame, where they live, stays open for the whole of app.exec.
    QObject::connect(&client, &XmppClient::signedIn, &app, [&client, &publisher, lastProblem] {
        publisher.signedIn();
        // Cleared on each sign-in, so the same cause after a later drop is reported again.
        lastProblem->clear();
        // The bound address is the server's word: printed as text, never as lines of its own.
        printLine(stdout, QStringLiteral("tilecast-xmpp: signed in as %1 (%2)")
                              .arg(client.bareJid(), printable(client.boundJid())));
    });
    QObject::connect(&publisher, &AvatarPublisher::originalNotKept, &app, [&client](const QString& why) {
        fail(QStringLiteral("%1: the avatar the account had is not kept (%2), so \"tilecast-xmpp restore\" "
                            "cannot put it back")
                 .arg(client.bareJid(), why));
    });
    QObject::connect(
        &client, &XmppClient::signedOut, &app,
        [&client, lastProblem](XmppClient::Problem problem, const QString& message, bool willRetry) {
            // A drop caused by shutting down is not reported.
            if (client.isStopping())
                return;
            // Said once per cause, however many retries it takes.
            const QString line =
                problem == XmppClient::Problem::WrongPassword
                    ? QStringLiteral("%1: %2; not trying again").arg(client.bareJid(), message)
                    : QStringLiteral("%1: not signed in: %2%3")
                          .arg(client.bareJid(), message,
                               willRetry ? QStringLiteral("; trying again") : QString());
            // For example, five drops that each give "connection refused; trying again" print one
            // line. A wrong password gives a different line, so it is printed.
            if (line != *lastProblem)
                fail(line);
            *lastProblem = line;
        });
    QObject::connect(&service, &BridgeService::applied, &app,
                     [](const QString& path, const QString& hash, const QString& error) {
                         // The path is the caller's: one line in the log, whatever it holds.
                         const QString shown = printable(path, 1000);
                         // An empty error means the picture was published under that hash.
                         if (error.isEmpty())
                             printLine(stdout,
                                       QStringLiteral("tilecast-xmpp: published %1 as %2").arg(shown, hash));
                         else
                             fail(QStringLiteral("cannot publish %1: %2").arg(shown, error));
                     });
}

// The order of steps matters: first check the bus name, then read the password, export the
// objects, and only then start the client. After the loop, announce stopping, release the name,
// and finally stop the client.
int run(QCoreApplication& app, const QCommandLineParser& parser)
{
    Outcome<Account> resolved = resolveAccount(parser, QString());
    if (!resolved)
        return fail(resolved.failure(), cli::Usage);
    Account account = resolved.take();

    // Refused before the keychain is asked for a password that would not be used.
    QDBusConnection bus = QDBusConnection::sessionBus();
    const Outcome<bool> owned = contract::nameHasOwner(bus, contract::Service);
    // A bus that cannot be asked ends the run, as an owned name does.
    if (!owned)
        return fail(owned.failure());
    if (owned.value())
        return fail(
            QStringLiteral("another messenger already owns %1 on the session bus").arg(contract::Service));
    const Outcome<QString> password = passwordFor(parser, account.options.jid);
    if (!password)
        return fail(password.failure());
    account.options.password = password.value();

    // Declared before the objects that take its address, so it is destroyed after them: C++
    // destroys locals in reverse order.
    XmppClient client;
    PictureThread pictures;
    AvatarPublisher publisher(&client, &pictures);
    BridgeService service(&client, &publisher, &pictures);
    BridgeState state(&client);
    // Exported before the name is taken (as the contract's object is), so that whoever sees
    // the name appear finds both.
    if (const Status exported = state.exportOn(bus); !exported)
        return fail(exported.failure());
    if (const Status published = service.publish(bus); !published)
        return fail(published.failure());
    reportEvents(app, client, publisher, service);

    // True asks for retries after drops, unlike signInOnce.
    client.start(account.options, true);
    // Returns when the application quits, for example on SIGTERM or SIGINT through the handler set
    // up in runCommand.
    const int code = app.exec();
    // Said while the name is still ours: a window listening to it hears why it goes.
    state.setStopping();
    // Callers learn at once that nobody answers any more. Not a failure when it does not
    // arrive: the name goes with the connection when the process ends.
    (void)contract::callBusDaemon(bus, QStringLiteral("ReleaseName"), {contract::Service});
    // The code from exec becomes the exit status, also through leaveNow if the thread cannot stop.
    stopOrLeave(client, code);
    return code;
}

// The saved copy is checked before the password is asked for, so nothing is asked of the keychain
// when there is nothing to restore.
int restore(const QCommandLineParser& parser)
{
    Outcome<Account> resolved = resolveAccount(parser, QString());
    if (!resolved)
        return fail(resolved.failure(), cli::Usage);
    Account account = resolved.take();
    const Outcome<std::optional<accountfiles::SavedAvatar>> loaded =
        accountfiles::loadSavedAvatar(account.options.jid);
    if (!loaded)
        return fail(
            QStringLiteral("cannot restore the avatar of %1: %2").arg(account.options.jid, loaded.failure()));
    const std::optional<accountfiles::SavedAvatar>& saved = loaded.value();
    if (!saved)
        return fail(
            QStringLiteral("no saved avatar of %1: Tilecast never changed it (or it was restored already)")
                .arg(account.options.jid));
    const Outcome<QString> password = passwordFor(parser, account.options.jid);
    if (!password)
        return fail(password.failure());
    account.options.password = password.value();

    XmppClient client;
    if (const Status signedIn = signInOnce(client, account.options); !signedIn) {
        stopOrLeave(client, cli::Failed);
        return fail(QStringLiteral("cannot sign in as %1: %2").arg(account.options.jid, signedIn.failure()));
    }
    PictureThread pictures;
    AvatarPublisher publisher(&client, &pictures);
    // A default Status is success, but it is only read after the callback has set it.
    Status restored;
    bool finished = false;
    QEventLoop loop;
    // No caller is waiting: the server may take its time with a large picture.
    publisher.restore(
        [&](const Status& outcome) {
            restored = outcome;
            finished = true;
            loop.quit();
        },
        30000);
    // The callback can run inside publisher.restore, before the loop starts. A quit() on a loop
    // not yet running is lost, and exec would then wait for nothing.
    if (!finished) // a copy that was not kept is reported at once
        loop.exec();
    // The client is stopped before any result is printed, whether the restore succeeded or not.
    stopOrLeave(client, restored ? cli::Ok : cli::Failed);
    if (!restored)
        return fail(QStringLiteral("cannot restore the avatar of %1: %2")
                        .arg(account.options.jid, restored.failure()));
    // The message depends on the kind of copy read before the restore, not on anything the server
    // answered.
    printLine(stdout,
              saved->kind == accountfiles::SavedAvatar::Kind::Kept
                  ? QStringLiteral("Restored the avatar %1 had before.").arg(account.options.jid)
                  : QStringLiteral("Removed the avatar: %1 had none before.").arg(account.options.jid));
    return cli::Ok;
}

// Starts the account window, which lives on without this process.
int settings(const QCommandLineParser& parser)
{
    const QString name = QStringLiteral("tilecast-xmpp-account");
    // An empty result means the program was found neither beside this one nor in PATH, as the
    // error says.
    const QString program = cli::companionProgram(name);
    if (program.isEmpty())
        return fail(QStringLiteral("cannot start %1: it is neither beside %2 nor in PATH")
                        .arg(name, QCoreApplication::applicationDirPath()));
    // startDetached runs the window apart from this QProcess object, so destroying the object at
    // return leaves the window running.
    QProcess window;
    window.setProgram(program);
    // Only --ca-file is passed on; --jid, --server and --password-file are not.
    if (parser.isSet(QStringLiteral("ca-file")))
        window.setArguments({QStringLiteral("--ca-file"), parser.value(QStringLiteral("ca-file"))});
    if (!window.startDetached())
        return fail(QStringLiteral("cannot start %1: %2: %3").arg(name, program, window.errorString()));
    return cli::Ok;
}

// Takes the account from --jid, else from the stored settings. The settings file is forgotten
// before the keychain entry is deleted.
int logout(const QCommandLineParser& parser)
{
    QString jid = parser.value(QStringLiteral("jid"));
    if (jid.isEmpty()) {
        const Outcome<std::optional<accountfiles::Settings>> stored = accountfiles::loadSettings();
        if (!stored)
            return fail(stored.failure());
        if (!stored.value())
            return fail(QStringLiteral("no account is stored; nothing to forget"));
        jid = stored.value()->jid;
    }
    const Outcome<QString> bare = accountfiles::normaliseJid(jid);
    // A malformed address counts as bad usage, whether it came from --jid or from the stored
    // settings.
    if (!bare)
        return fail(bare.failure(), cli::Usage);
    if (const Status forgotten = accountfiles::forgetSettings(); !forgotten)
        return fail(forgotten.failure());
    if (const Status deleted = keychain::deletePassword(bare.value()); !deleted)
        return fail(deleted.failure());
    printLine(stdout, QStringLiteral("Forgot the password and the address of %1.").arg(bare.value()));
    return cli::Ok;
}

// Exits 0 only when a service owns the name and names the account it is signed in as. No owner,
// not signed in and not answering all give 1.
int status()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const Outcome<bool> owned = contract::nameHasOwner(bus, contract::Service);
    if (!owned)
        return fail(owned.failure());
    if (!owned.value()) {
        printLine(stdout, QStringLiteral("not running: nothing owns %1").arg(contract::Service));
        return cli::Failed;
    }
    const Outcome<uint> owner = contract::ownerProcessId(bus, contract::Service);
    if (!owner)
        return fail(owner.failure());
    const uint pid = owner.value();
    // The call blocks for at most the contract's timeout. A timeout arrives as an error reply and
    // lands in the "not answering" case below.
    const QDBusMessage reply =
        bus.call(QDBusMessage::createMethodCall(contract::Service, contract::Path, contract::Interface,
                                                contract::MySigninName),
                 QDBus::Block, contract::CallTimeoutMs);
    // Success needs a reply with at least one argument; the first one is taken as the account's
    // name.
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        printLine(stdout, QStringLiteral("running (pid %1), signed in as %2")
                              .arg(pid)
                              .arg(reply.arguments().first().toString()));
        return cli::Ok;
    }
    // Only this error name means running but not signed in. Any other error is reported with its
    // message.
    if (reply.errorName() == contract::error::NotSignedIn) {
        printLine(stdout, QStringLiteral("running (pid %1), not signed in").arg(pid));
        return cli::Failed;
    }
    printLine(stdout,
              QStringLiteral("running (pid %1), not answering: %2").arg(pid).arg(reply.errorMessage()));
    return cli::Failed;
}

// The options; an exit code when they are answered already (help, version, bad usage).
std::optional<int> parseOptions(const QCoreApplication& app, QCommandLineParser& parser)
{
    // The options carry no descriptions because helpText is printed instead of the parser's own
    // help.
    parser.addOption({QStringLiteral("jid"), QString(), QStringLiteral("JID")});
    parser.addOption({QStringLiteral("password-file"), QString(), QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("server"), QString(), QStringLiteral("HOST[:PORT]")});
    parser.addOption({QStringLiteral("ca-file"), QString(), QStringLiteral("FILE")});
    // One option with two names: -h and --help are the same.
    parser.addOption({{QStringLiteral("h"), QStringLiteral("help")}, QString()});
    parser.addOption({QStringLiteral("version"), QString()});
    // parse, unlike process, does not exit on its own. An unknown option or a missing value comes
    // back here and exits with the usage code.
    if (!parser.parse(app.arguments()))
        return fail(parser.errorText() + QStringLiteral(" (see tilecast-xmpp --help)"), cli::Usage);
    if (parser.isSet(QStringLiteral("help"))) {
        print(stdout, helpText());
        return cli::Ok;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        printLine(stdout, QStringLiteral("tilecast-xmpp %1").arg(app.applicationVersion()));
        return cli::Ok;
    }
    return std::nullopt;
}

int runCommand(QCoreApplication& app, const QCommandLineParser& parser)
{
    const QStringList words = parser.positionalArguments();
    // No positional word means run.
    const QString command = words.value(0, QStringLiteral("run"));
    const bool known = command == QLatin1String("run") || command == QLatin1String("login") ||
                       command == QLatin1String("logout") || command == QLatin1String("status") ||
                       command == QLatin1String("restore") || command == QLatin1String("settings");
    if (!known)
        return fail(QStringLiteral("unknown command \"%1\" (see tilecast-xmpp --help)").arg(command),
                    cli::Usage);
    // The command's own word, and an address for login.
    const int expected = command == QLatin1String("login") ? 2 : 1;
    if (words.size() != expected && !(command == QLatin1String("run") && words.isEmpty()))
        return fail(
            QStringLiteral("%1 takes %2 (see tilecast-xmpp --help)")
                .arg(command, expected == 2 ? QStringLiteral("one address") : QStringLiteral("no arguments")),
            cli::Usage);

    // Only run installs the signal handlers; the other commands keep the default behaviour of
    // SIGTERM and SIGINT.
    if (command == QLatin1String("run")) {
        // Without it SIGTERM would end the program before the stream is closed.
        if (const Status watched = quitOnTerminationSignals(&app); !watched)
            return fail(watched.failure());
        return run(app, parser);
    }
    if (command == QLatin1String("login"))
        return login(parser, words.at(1));
    if (command == QLatin1String("status"))
        return status();
    if (command == QLatin1String("settings"))
        return settings(parser);
    // After the checks above, only logout and restore remain.
    return command == QLatin1String("logout") ? logout(parser) : restore(parser);
}

} // namespace

int main(int argc, char* argv[])
{
    // The password is in this process's memory: no core dump of it, and no other process of
    // the user's may read that memory.
    ::prctl(PR_SET_DUMPABLE, 0);
    // QImage works without a Gui application object, so no display or platform plugin is
    // loaded: the program runs the same on a desktop, over SSH and as a user service.
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("tilecast-xmpp"));
    // The version text comes from a compile-time definition.
    app.setApplicationVersion(QStringLiteral(TILECAST_XMPP_VERSION));

    QCommandLineParser parser;
    // Help, version and bad usage are answered before any signal setting and before any command
    // runs.
    if (const std::optional<int> answered = parseOptions(app, parser))
        return *answered;
    // A reader that went away must not take the service down with it.
    std::signal(SIGPIPE, SIG_IGN);
    // The status codes are 0 for success, 1 for failure and 2 for bad usage, as the help text
    // says.
    const int code = runCommand(app, parser);
    // A client that gave up on its connection's thread (a loaded machine can make its
    // closing outlast the wait) leaves that thread inside libstrophe.
    if (XmppClient::leftAThreadRunning())
        XmppClient::leaveNow(code);
    return code;
}
