// SPDX-License-Identifier: GPL-3.0-or-later
#include "tilecast-xmpp-account/AccountWindow.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <csignal>
#include <initializer_list>

#include "contract/MessengerContract.h"
#include "contract/NameOwner.h"
#include "platform/Printable.h"
#include "tilecast-xmpp-account/Autostart.h"
#include "tilecast-xmpp/AccountFiles.h"
#include "tilecast-xmpp/Keychain.h"

namespace {

// A caption with its mnemonic, and the same words without it as the accessible name.
template <typename W>
W* named(W* widget, const QString& objectName, const QString& caption)
{
    // The object name lets code find the widget by name, independent of its caption.
    widget->setObjectName(objectName);
    // Example: "P&ort" becomes the accessible name "Port". A caption passed without an ampersand
    // is used as it is.
    widget->setAccessibleName(QString(caption).remove(QLatin1Char('&')));
    return widget;
}

QLabel* resultLabel(const QString& objectName)
{
    auto* label = new QLabel;
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText); // a server's words are never markup
    // The text can be selected by mouse or keyboard, so a long message from a server can be
    // copied.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

// The server field and the port as one HOST[:PORT]; IPv6 addresses get their brackets.
QString serverText(QString host, int port, const QString& jid)
{
    host = host.trimmed();
    // A port without a host is applied to the address's domain, everything after the first '@'.
    if (host.isEmpty() && port != 0)
        host = jid.section(QLatin1Char('@'), 1);
    if (host.isEmpty())
        return QString();
    // A host that already starts with '[' is left as it is, so it never gets double brackets.
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    return port != 0 ? host + QLatin1Char(':') + QString::number(port) : host;
}

// The last line a command wrote, fit to show.
QString lastLine(const QByteArray& output)
{
    // Trimming first drops a trailing newline, so the last text line is taken rather than an empty
    // one after it.
    const QList<QByteArray> lines = output.trimmed().split('\n');
    return printable(QString::fromUtf8(lines.isEmpty() ? QByteArray() : lines.last()));
}

} // namespace

AccountWindow::AccountWindow(const Setup& setup, const QDBusConnection& bus, QWidget* parent)
    : QWidget(parent), m_setup(setup), m_bus(bus), m_bridge(bus)
{
    setObjectName(QStringLiteral("AccountWindow"));
    setWindowTitle(QStringLiteral("Tilecast XMPP account"));
    setWindowIcon(QIcon::fromTheme(QStringLiteral("org.tilecast.XmppAccount")));
    // The form must exist before loadStoredAccount fills its fields and enables its buttons.
    buildForm();
    loadStoredAccount();

    // m_check reports only a result and a sentence. The options it was given are kept in
    // m_checking until then.
    connect(&m_check, &SignInCheck::finished, this, &AccountWindow::signInFinished);
    connect(&m_bridge, &BridgeWatch::changed, this, &AccountWindow::showBridgeState);
    // While a next-try countdown is shown, the timer re-runs showBridgeState each second so the
    // seconds go down.
    m_countdown.setInterval(1000);
    connect(&m_countdown, &QTimer::timeout, this, &AccountWindow::showBridgeState);
    // Filled once before the watch starts, so the state labels are never blank.
    showBridgeState();
    m_bridge.start();
}

AccountWindow::~AccountWindow()
{
    // Disconnected first, so the finish of the killed process cannot reach restoreFinished on a
    // window being destroyed. The wait is at most one second.
    if (m_restore) {
        m_restore->disconnect(this);
        m_restore->kill();
        m_restore->waitForFinished(1000);
    }
}

void AccountWindow::buildForm()
{
    auto* account = new QGroupBox(QStringLiteral("Account"));
    auto* form = new QFormLayout(account);
    m_address = named(new QLineEdit, QStringLiteral("address"), QStringLiteral("&Address"));
    m_address->setPlaceholderText(QStringLiteral("you@example.org"));
    m_password = named(new QLineEdit, QStringLiteral("password"), QStringLiteral("&Password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_server = named(new QLineEdit, QStringLiteral("server"), QStringLiteral("&Server"));
    m_server->setPlaceholderText(QStringLiteral("found from the address"));
    m_port = named(new QSpinBox, QStringLiteral("port"), QStringLiteral("P&ort"));
    // 0 is shown as "default": no explicit port is used.
    m_port->setRange(0, 65535);
    m_port->setSpecialValueText(QStringLiteral("default"));
    // Some styles put both step buttons beside the text and leave it too little room.
    m_port->setMinimumWidth(m_port->fontMetrics().horizontalAdvance(QStringLiteral("default 00")) +
                            3 * m_port->sizeHint().height());
    form->addRow(QStringLiteral("&Address"), m_address);
    form->addRow(QStringLiteral("&Password"), m_password);
    form->addRow(QStringLiteral("&Server"), m_server);
    form->addRow(QStringLiteral("P&ort"), m_port);
    // The button's caption carries the mnemonic on 'i'. Its accessible name is given without one.
    m_signIn = named(new QPushButton(QStringLiteral("S&ign in")), QStringLiteral("signIn"),
                     QStringLiteral("Sign in"));
    m_signIn->setDefault(true);
    connect(m_signIn, &QPushButton::clicked, this, &AccountWindow::signIn);
    // Return in the address or password field signs in too; signIn ignores it while a check is
    // running.
    connect(m_address, &QLineEdit::returnPressed, this, &AccountWindow::signIn);
    connect(m_password, &QLineEdit::returnPressed, this, &AccountWindow::signIn);
    form->addRow(QString(), m_signIn);
    m_signInResult = resultLabel(QStringLiteral("signInResult"));
    // A single-widget row spans both columns, so the message can use the form's full width.
    form->addRow(m_signInResult);

    auto* bridge = new QGroupBox(QStringLiteral("Tilecast for XMPP"));
    auto* column = new QVBoxLayout(bridge);
    m_startWithSession = named(new QCheckBox(QStringLiteral("Start with my s&ession")),
                               QStringLiteral("startWithSession"), QStringLiteral("Start with my session"));
    // Set before toggled is connected, so the initial state does not call startWithSession.
    m_startWithSession->setChecked(autostart::isOn());
    connect(m_startWithSession, &QCheckBox::toggled, this, &AccountWindow::startWithSession);
    column->addWidget(m_startWithSession);
    auto* stateRow = new QHBoxLayout;
    auto* stateCaption = new QLabel(QStringLiteral("State:"));
    m_state = resultLabel(QStringLiteral("state"));
    m_state->setAccessibleName(QStringLiteral("State"));
    // The caption has no mnemonic, so the buddy gives it no shortcut. It only ties the caption to
    // the label.
    stateCaption->setBuddy(m_state);
    m_start = named(new QPushButton(QStringLiteral("S&tart now")), QStringLiteral("startNow"),
                    QStringLiteral("Start now"));
    connect(m_start, &QPushButton::clicked, this, &AccountWindow::startBridge);
    stateRow->addWidget(stateCaption);
    // Stretch factor 1 gives the state label all the spare width, which keeps the button at the
    // right edge.
    stateRow->addWidget(m_state, 1);
    stateRow->addWidget(m_start);
    column->addLayout(stateRow);
    m_stateDetail = resultLabel(QStringLiteral("stateDetail"));
    m_stateDetail->setAccessibleName(QStringLiteral("Why"));
    column->addWidget(m_stateDetail);

    auto* actions = new QHBoxLayout;
    m_restoreButton = named(new QPushButton(QStringLiteral("Put my own pictu&re back")),
                            QStringLiteral("restore"), QStringLiteral("Put my own picture back"));
    connect(m_restoreButton, &QPushButton::clicked, this, &AccountWindow::restorePicture);
    m_forget = named(new QPushButton(QStringLiteral("&Forget this account")), QStringLiteral("forget"),
                     QStringLiteral("Forget this account"));
    connect(m_forget, &QPushButton::clicked, this, &AccountWindow::forgetAccount);
    actions->addWidget(m_restoreButton);
    actions->addWidget(m_forget);
    actions->addStretch();
    // This label sits in the window's main layout below the action buttons, not in the actions
    // row.
    m_actionResult = resultLabel(QStringLiteral("actionResult"));

    auto* close = new QDialogButtonBox(QDialogButtonBox::Close);
    // Close only closes the window; it does not stop a running sign-in check or a running restore.
    connect(close, &QDialogButtonBox::rejected, this, &QWidget::close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(account);
    layout->addWidget(bridge);
    layout->addLayout(actions);
    layout->addWidget(m_actionResult);
    layout->addStretch();
    layout->addWidget(close);
}

void AccountWindow::loadStoredAccount()
{
    // Reset first, so an unreadable or absent saved account leaves nothing stored, and restore and
    // forget end up disabled.
    m_storedJid.reset();
    const Outcome<std::optional<accountfiles::Settings>> loaded = accountfiles::loadSettings();
    if (!loaded) {
        say(m_signInResult,
            QStringLiteral("The saved account could not be read: %1").arg(printable(loaded.failure())));
    } else if (const std::optional<accountfiles::Settings>& stored = loaded.value()) {
        m_storedJid = stored->jid;
        m_address->setText(stored->jid);
        // The password itself is never loaded back into the window; only the placeholder says
        // where it is.
        m_password->setPlaceholderText(QStringLiteral("kept in your keychain"));
        // A stored server that no longer parses leaves the server and port fields untouched.
        if (const Outcome<accountfiles::ServerAddress> server = accountfiles::parseServer(stored->server);
            server) {
            m_server->setText(server.value().host);
            m_port->setValue(server.value().port);
        }
        // A CA file given in the setup wins over the stored one.
        if (m_setup.caFile.isEmpty())
            m_setup.caFile = stored->caFile;
    }
    m_restoreButton->setEnabled(m_storedJid.has_value());
    m_forget->setEnabled(m_storedJid.has_value());
}

void AccountWindow::signIn()
{
    // A second request while a check runs is dropped, not queued.
    if (m_check.isRunning())
        return;
    // Failures return early with focus on the field to correct. Nothing starts until every field
    // is usable.
    const Outcome<QString> jid = accountfiles::normaliseJid(m_address->text().trimmed());
    if (!jid) {
        say(m_signInResult,
            QStringLiteral("This is not an XMPP address (%1). An address looks like you@example.org.")
                .arg(printable(jid.failure())));
        m_address->setFocus();
        return;
    }
    if (m_password->text().isEmpty()) {
        say(m_signInResult, QStringLiteral("Type the account's password."));
        m_password->setFocus();
        return;
    }
    XmppClient::Options options;
    options.jid = jid.value();
    options.password = m_password->text();
    // Kept so that signInFinished saves exactly the server text that was checked, not what the
    // field holds by then.
    m_checkedServer = serverText(m_server->text(), m_port->value(), jid.value());
    // An empty server leaves host and port unset in options.
    if (!m_checkedServer.isEmpty()) {
        const Outcome<accountfiles::ServerAddress> server = accountfiles::parseServer(m_checkedServer);
        if (!server) {
            say(m_signInResult,
                QStringLiteral("This server cannot be used: %1.").arg(printable(server.failure())));
            m_server->setFocus();
            return;
        }
        options.host = server.value().host;
        options.port = server.value().port;
    }
    if (!m_setup.caFile.isEmpty()) {
        const Outcome<QString> ca = accountfiles::checkCaFile(m_setup.caFile);
        if (!ca) {
            say(m_signInResult,
                QStringLiteral("The certificate authority cannot be used: %1.").arg(printable(ca.failure())));
            return;
        }
        // The checked value is stored, not the setup's text, so the CA path is the one accepted
        // here.
        options.caFile = ca.value();
    }
    // Kept for signInFinished, since the check's result does not carry the options.
    m_checking = options;
    // The fields are disabled, so they cannot change under a running check.
    setBusy(true);
    say(m_signInResult, QStringLiteral("Signing in as %1…").arg(options.jid));
    m_check.start(options);
}

void AccountWindow::signInFinished(bool signedIn, const QString& sentence)
{
    // exchange leaves m_checking empty, so the typed password is not held by the window after the
    // check.
    const XmppClient::Options options = std::exchange(m_checking, {});
    setBusy(false);
    if (!signedIn) {
        say(m_signInResult, sentence);
        return;
    }
    // Kept only now that the server took it, and the password only in the keychain.
    if (const Status kept = keychain::writePassword(options.jid, options.password); !kept) {
        say(m_signInResult,
            QStringLiteral("Signed in, but nothing was kept: %1.").arg(printable(kept.failure())));
        return;
    }
    // Runs only after the keychain write succeeded, so the settings are never saved without a
    // password kept for them.
    if (const Status saved = accountfiles::saveSettings({options.jid, m_checkedServer, options.caFile});
        !saved) {
        say(m_signInResult,
            QStringLiteral("Signed in, but the account was not kept: %1.").arg(printable(saved.failure())));
        return;
    }
    // Re-read from disk, so the window shows what was actually saved and enables restore and
    // forget.
    m_password->clear();
    loadStoredAccount();
    say(m_signInResult,
        QStringLiteral("Signed in as %1. The password is kept in your keychain.").arg(options.jid));

    // The bridge takes the account as it starts: one that runs for another account, or gave
    // up on the old password, is started again.
    using Kind = BridgeView::Kind;
    const BridgeView& view = m_bridge.view();
    const bool bridgeRuns = view.kind == Kind::Connecting || view.kind == Kind::SignedIn ||
                            view.kind == Kind::PasswordRefused || view.kind == Kind::CertificateRefused;
    // A stopped bridge is started. A running one for another account, or one with a refused
    // password or certificate, is stopped and started again once it is gone. OtherProgram,
    // NotAnswering, Stopping, or signed in as this account are left alone.
    if (view.kind == Kind::NotRunning)
        startBridge();
    else if (bridgeRuns && (view.account != options.jid || view.kind == Kind::PasswordRefused ||
                            view.kind == Kind::CertificateRefused))
        stopBridge(true);
}

void AccountWindow::startWithSession(bool on)
{
    const Status changed = on ? autostart::turnOn(m_setup.bridgeProgram) : autostart::turnOff();
    if (!changed) {
        // The blocker keeps the revert from calling startWithSession again. The box then shows the
        // real autostart state.
        const QSignalBlocker quiet(m_startWithSession);
        m_startWithSession->setChecked(autostart::isOn());
        say(m_actionResult, QStringLiteral("Cannot change the start with your session: %1.")
                                .arg(printable(changed.failure())));
        return;
    }
    say(m_actionResult, on ? QStringLiteral("Tilecast for XMPP starts with your session.")
                           : QStringLiteral("Tilecast for XMPP no longer starts with your session."));
}

void AccountWindow::showBridgeState()
{
    using Kind = BridgeView::Kind;
    const BridgeView& view = m_bridge.view();
    // Only a report from the watch sets a new deadline. Timer ticks reuse it, so the shown seconds
    // count down between reports.
    if (sender() == &m_bridge)
        m_nextTry = QDeadlineTimer(qint64(view.nextTrySeconds) * 1000);
    // Rounded up: 1500 ms left shows as 2 s. An expired deadline gives 0, and then no countdown is
    // shown.
    const qint64 waitS = (m_nextTry.remainingTime() + 999) / 1000;
    // The countdown is shown only if the bridge reported a next try and time remains. Only the
    // Connecting and CertificateRefused states use it.
    const QString nextTry =
        view.nextTrySeconds > 0 && waitS > 0 ? QStringLiteral(" (next try in %1 s)").arg(waitS) : QString();
    QString state;
    QString detail = view.detail;
    switch (view.kind) {
    case Kind::NotRunning:
        state = QStringLiteral("Stopped");
        break;
    case Kind::OtherProgram:
        state = QStringLiteral("Stopped: another messenger program answers Tilecast");
        break;
    case Kind::NotAnswering:
        state = QStringLiteral("Not answering");
        break;
    case Kind::Connecting:
        state = QStringLiteral("Connecting") + nextTry;
        break;
    case Kind::SignedIn:
        state = QStringLiteral("Signed in as %1").arg(view.account);
        // While signed in, no detail is shown, whatever the watch reported.
        detail.clear();
        break;
    case Kind::PasswordRefused:
        state = QStringLiteral("The password was refused");
        break;
    case Kind::CertificateRefused:
        state = QStringLiteral("The server's certificate was refused") + nextTry;
        break;
    case Kind::Stopping:
        state = QStringLiteral("Stopping");
        break;
    }
    say(m_state, state);
    say(m_stateDetail, detail);
    m_stateDetail->setVisible(!detail.isEmpty());
    const bool counting = !nextTry.isEmpty();
    // The timer starts with the first counting state and stops as soon as no countdown is shown.
    if (counting && !m_countdown.isActive())
        m_countdown.start();
    else if (!counting)
        m_countdown.stop();
    // Start now appears only while stopped. It is enabled only with a saved account, even though
    // startBridge itself does not check for one.
    m_start->setVisible(view.kind == Kind::NotRunning);
    m_start->setEnabled(m_storedJid.has_value());

    // This is the restart that stopBridge(true) asked for. The flag is cleared first, so the
    // bridge is started once per stop.
    if (view.kind == Kind::NotRunning && m_startWhenGone) {
        m_startWhenGone = false;
        startBridge();
    }
}

void AccountWindow::startBridge()
{
    // Detached: the bridge outlives this window, as it would have started with the session.
    if (!QProcess::startDetached(m_setup.bridgeProgram, {QStringLiteral("run")})) {
        // Only a failure to launch the program is reported here. A bridge that starts and then
        // exits is caught by the check below.
        say(m_actionResult, QStringLiteral("Cannot start %1.").arg(printable(m_setup.bridgeProgram)));
        return;
    }
    // What it says goes to no terminal: one that is not on the bus after a while has ended.
    QTimer::singleShot(StartedWithinMs, this, [this] {
        if (m_bridge.view().kind == BridgeView::Kind::NotRunning)
            say(m_actionResult,
                QStringLiteral("Tilecast for XMPP has not started yet. If it does not, run tilecast-xmpp "
                               "in a terminal to see why."));
    });
}

void AccountWindow::stopBridge(bool thenStart)
{
    // Only our own bridge is ended: the process that owns the name must be the program this
    // window starts, and the user's.
    const Outcome<uint> owner = contract::ownerProcessId(m_bus, contract::Service);
    // A failed owner lookup counts as no owner, and the stop is refused.
    const uint pid = owner ? owner.value() : 0;
    // /proc/PID/exe points at the binary the owning process runs.
    const QString program =
        pid ? QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() : QString();
    // Only file names are compared. Example: /usr/bin/tilecast-xmpp matches a bridgeProgram of
    // "tilecast-xmpp". kill also fails for another user's process, which refuses the stop too.
    if (!pid || QFileInfo(program).fileName() != QFileInfo(m_setup.bridgeProgram).fileName() ||
        ::kill(pid_t(pid), SIGTERM) != 0) {
        say(m_actionResult, QStringLiteral("The running Tilecast for XMPP could not be stopped: stop it, and "
                                           "start it again to use this account."));
        return;
    }
    // The restart waits for the watch to report NotRunning in showBridgeState. It is not done
    // here.
    m_startWhenGone = thenStart;
}

void AccountWindow::restorePicture()
{
    // Nothing happens without a saved account, and a second press is ignored while a restore runs.
    if (!m_storedJid || m_restore)
        return;
    const Outcome<std::optional<accountfiles::SavedAvatar>> saved =
        accountfiles::loadSavedAvatar(*m_storedJid);
    if (!saved) {
        say(m_actionResult,
            QStringLiteral("Your picture cannot be put back: %1.").arg(printable(saved.failure())));
        return;
    }
    if (!saved.value()) {
        say(m_actionResult,
            QStringLiteral("Tilecast has not changed your picture, so there is nothing to put back."));
        return;
    }
    // Remembered for the final message, which differs between a kept picture and having had none.
    m_restoreKind = saved.value()->kind;
    // The bridge's own command, so that a restore from here and from a terminal are one.
    m_restore = new QProcess(this);
    m_restore->setProgram(m_setup.bridgeProgram);
    m_restore->setArguments({QStringLiteral("restore")});
    // Standard input is the null device, so the command can never wait for input.
    m_restore->setStandardInputFile(QProcess::nullDevice());
    connect(m_restore, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        // A crash counts as -1, so it is a failure even if its raw exit code was 0.
        restoreFinished(status == QProcess::NormalExit ? code : -1,
                        QString::fromUtf8(m_restore->readAllStandardError()));
    });
    connect(m_restore, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Only FailedToStart is handled here: that is the error after which QProcess emits no
        // finished signal.
        if (error == QProcess::FailedToStart)
            restoreFinished(-1, m_restore->errorString());
    });
    // The timer's context is the process, so the timer goes with it. A kill makes finished report
    // a crash, which restoreFinished treats as failure.
    QTimer::singleShot(RestoreGiveUpMs, m_restore, [process = m_restore] { process->kill(); });
    m_restoreButton->setEnabled(false);
    say(m_actionResult, QStringLiteral("Putting your own picture back…"));
    m_restore->start();
}

void AccountWindow::restoreFinished(int exitCode, const QString& errors)
{
    // deleteLater rather than delete, since this runs inside one of the process's own signals.
    m_restore->disconnect(this);
    m_restore->deleteLater();
    m_restore = nullptr;
    m_restoreButton->setEnabled(m_storedJid.has_value());
    if (exitCode != 0) {
        // Only the last line of standard error is shown. If there is none, a generic reason is
        // used.
        const QString why = lastLine(errors.toUtf8());
        say(m_actionResult, QStringLiteral("Your picture could not be put back: %1")
                                .arg(why.isEmpty() ? QStringLiteral("the restore did not finish") : why));
        return;
    }
    say(m_actionResult, m_restoreKind == accountfiles::SavedAvatar::Kind::Kept
                            ? QStringLiteral("Your own picture is back")
                            : QStringLiteral("You had no picture: none is set now"));
}

void AccountWindow::forgetAccount()
{
    if (!m_storedJid)
        return;
    // Copied, because loadStoredAccount below resets m_storedJid.
    const QString jid = *m_storedJid;
    QMessageBox ask(QMessageBox::Question, QStringLiteral("Forget this account?"),
                    QStringLiteral("Forget %1?").arg(jid), QMessageBox::Cancel, this);
    ask.setObjectName(QStringLiteral("forgetQuestion"));
    ask.setInformativeText(QStringLiteral(
        "The address and the password go, Tilecast for XMPP no longer starts with your session, and the copy "
        "of your own picture is removed: it can no longer be put back."));
    QPushButton* forget = ask.addButton(QStringLiteral("&Forget"), QMessageBox::DestructiveRole);
    forget->setObjectName(QStringLiteral("forgetConfirm"));
    // Cancel is the default button, so Return does not forget the account.
    ask.setDefaultButton(QMessageBox::Cancel);
    ask.exec();
    // Closing the box any other way leaves clickedButton not equal to forget, and nothing is
    // removed.
    if (ask.clickedButton() != forget)
        return;

    QStringList failures;
    // Every step runs while the list is built, in order, even if an earlier one fails. Each
    // failure is reported, not just the first.
    for (const Status& step : {keychain::deletePassword(jid), accountfiles::forgetSettings(),
                               autostart::turnOff(), accountfiles::forgetSavedAvatar(jid)})
        if (!step)
            failures << printable(step.failure());
    // Stopped only if the bridge runs for this very account, and it is not started again.
    if (m_bridge.view().account == jid)
        stopBridge(false);
    {
        const QSignalBlocker quiet(m_startWithSession);
        // The box follows the real autostart state without calling startWithSession.
        m_startWithSession->setChecked(autostart::isOn());
    }
    m_address->clear();
    m_password->clear();
    m_password->setPlaceholderText(QString());
    m_server->clear();
    m_port->setValue(0);
    // The reload normally finds no account, which disables restore and forget.
    loadStoredAccount();
    say(m_actionResult,
        failures.isEmpty()
            ? QStringLiteral("Forgot %1.").arg(jid)
            : QStringLiteral("Forgot %1, except: %2.").arg(jid, failures.join(QStringLiteral("; "))));
}

void AccountWindow::setBusy(bool busy)
{
    // The restore button and Start now are not touched here; they keep their own state.
    for (QWidget* field :
         std::initializer_list<QWidget*>{m_address, m_password, m_server, m_port, m_signIn, m_forget})
        field->setEnabled(!busy);
    // Forget is enabled again only if an account is saved.
    if (!busy)
        m_forget->setEnabled(m_storedJid.has_value());
}

void AccountWindow::say(QLabel* label, const QString& text)
{
    // Every message in the window is set through here.
    label->setText(text);
}
