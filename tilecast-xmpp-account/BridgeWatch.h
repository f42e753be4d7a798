// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>

#include <optional>

// What the running bridge says of its connection.
struct BridgeView
{
    enum class Kind
    {
        NotRunning,   // nothing owns the contract's name
        OtherProgram, // something else does, without the bridge's state interface
        NotAnswering, // the bridge did not answer within the contract's time-out
        Connecting,
        SignedIn,
        PasswordRefused,
        CertificateRefused,
        Stopping,
    };
    Kind kind = Kind::NotRunning;
    QString account;
    QString detail;
    uint nextTrySeconds = 0; // when connecting or refused: the wait before the next try, as said
};

// Follows the bridge's state on the session bus: its answer to State() when a program takes
// the contract's name, then every StateChanged it sends. Nothing is polled, and nothing here
// waits for an answer: a bridge that does not answer cannot hold up the window.
class BridgeWatch : public QObject
{
    Q_OBJECT
public:
    explicit BridgeWatch(const QDBusConnection& bus, QObject* parent = nullptr);

    // Asks once and starts following.
    void start();
    const BridgeView& view() const { return m_view; }

Q_SIGNALS:
    void changed();

private Q_SLOTS:
    void onStateChanged(const QString& state, const QString& account, const QString& detail,
                        uint nextTrySeconds);

private:
    void ask();
    void show(const BridgeView& view);

    QDBusConnection m_bus;
    QDBusServiceWatcher m_owner;
    BridgeView m_view;
    quint64 m_asked = 0; // only the answer to the latest question counts
};
