// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <optional>

#include "tilecast-xmpp-account/BridgeWatch.h"
#include "tilecast-xmpp-account/SignInCheck.h"
#include "tilecast-xmpp/AccountFiles.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProcess;
class QPushButton;
class QSpinBox;

// The XMPP account's settings: sign in (checked once before anything is kept), start the
// bridge with the session, its state as it changes, putting the account's own picture back,
// and forgetting the account. A plain settings window: it follows the desktop's theme and
// scale, unlike Tilecast's main window.
class AccountWindow : public QWidget
{
    Q_OBJECT
public:
    struct Setup
    {
        QString bridgeProgram; // tilecast-xmpp, an absolute path
        QString caFile;        // kept with the account; empty: the system's authorities only
    };

    AccountWindow(const Setup& setup, const QDBusConnection& bus, QWidget* parent = nullptr);
    ~AccountWindow() override;

    // The longest a restore may take before it is given up.
    static constexpr int RestoreGiveUpMs = 90000;
    // A bridge that is not on the bus this long after it was started has ended.
    static constexpr int StartedWithinMs = 15000;

private:
    void buildForm();
    void loadStoredAccount();
    void signIn();
    void signInFinished(bool signedIn, const QString& sentence);
    void startWithSession(bool on);
    void showBridgeState();
    void startBridge();
    // Ends the running bridge when it is ours; `then` runs once it has left the bus.
    void stopBridge(bool thenStart);
    void restorePicture();
    void restoreFinished(int exitCode, const QString& errors);
    void forgetAccount();
    void setBusy(bool busy);
    void say(QLabel* label, const QString& text);

    Setup m_setup;
    QDBusConnection m_bus;
    std::optional<QString> m_storedJid;
    QString m_checkedServer; // the server as it was signed in with, to be kept
    XmppClient::Options m_checking;
    SignInCheck m_check;
    BridgeWatch m_bridge;
    QDeadlineTimer m_nextTry;
    QTimer m_countdown;
    bool m_startWhenGone = false;
    QProcess* m_restore = nullptr;
    accountfiles::SavedAvatar::Kind m_restoreKind{}; // of the copy being put back

    QLineEdit* m_address = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_server = nullptr;
    QSpinBox* m_port = nullptr;
    QPushButton* m_signIn = nullptr;
    QLabel* m_signInResult = nullptr;
    QCheckBox* m_startWithSession = nullptr;
    QLabel* m_state = nullptr;
    QLabel* m_stateDetail = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_restoreButton = nullptr;
    QPushButton* m_forget = nullptr;
    QLabel* m_actionResult = nullptr;
};
