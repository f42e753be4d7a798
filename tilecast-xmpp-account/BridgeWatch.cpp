// SPDX-License-Identifier: GPL-3.0-or-later
#include "tilecast-xmpp-account/BridgeWatch.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <algorithm>

#include "contract/MessengerContract.h"
#include "platform/Printable.h"
#include "tilecast-xmpp/BridgeStateNames.h"

namespace {

// The state's word as the bridge sends it; an unknown word is not the bridge's.
std::optional<BridgeView::Kind> kindOf(const QString& state)
{
    using Kind = BridgeView::Kind;
    if (state == bridgestate::Connecting)
        return Kind::Connecting;
    if (state == bridgestate::SignedIn)
        return Kind::SignedIn;
    if (state == bridgestate::PasswordRefused)
        return Kind::PasswordRefused;
    if (state == bridgestate::CertificateRefused)
        return Kind::CertificateRefused;
    if (state == bridgestate::Stopping)
        return Kind::Stopping;
    return std::nullopt;
}

// The bridge's retries are never more than a minute away: a wait said to be longer than an
// hour is not believed, and shown as an hour.
constexpr uint MaxNextTrySeconds = 3600;

} // namespace

BridgeWatch::BridgeWatch(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_bus(bus), m_owner(contract::Service, bus, QDBusServiceWatcher::WatchForOwnerChange)
{
    connect(&m_owner, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                if (newOwner.isEmpty()) {
                    ++m_asked; // an answer still on its way is from the program that left
                    show({});
                } else {
                    ask();
                }
            });
    // Only the name's owner of the moment is heard: the bus matches the sender.
    m_bus.connect(contract::Service, bridgestate::Path, bridgestate::Interface, bridgestate::StateChanged,
                  this, SLOT(onStateChanged(QString, QString, QString, uint)));
}

void BridgeWatch::start()
{
    ask();
}

void BridgeWatch::ask()
{
    const quint64 question = ++m_asked;
    const QDBusMessage call = QDBusMessage::createMethodCall(contract::Service, bridgestate::Path,
                                                             bridgestate::Interface, bridgestate::State);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, contract::CallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, question](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (question != m_asked)
            return;
        const QDBusPendingReply<QString, QString, QString, uint> reply = *w;
        if (!reply.isError()) {
            onStateChanged(reply.argumentAt<0>(), reply.argumentAt<1>(), reply.argumentAt<2>(),
                           reply.argumentAt<3>());
            return;
        }
        BridgeView view;
        switch (reply.error().type()) {
        case QDBusError::ServiceUnknown:
            view.kind = BridgeView::Kind::NotRunning;
            break;
        case QDBusError::UnknownObject:
        case QDBusError::UnknownInterface:
        case QDBusError::UnknownMethod:
        case QDBusError::InvalidSignature:
            view.kind = BridgeView::Kind::OtherProgram;
            break;
        default:
            view.kind = BridgeView::Kind::NotAnswering;
            view.detail = printable(reply.error().message());
        }
        show(view);
    });
}

void BridgeWatch::onStateChanged(const QString& state, const QString& account, const QString& detail,
                                 uint nextTrySeconds)
{
    const std::optional<BridgeView::Kind> kind = kindOf(state);
    if (!kind) {
        show({BridgeView::Kind::OtherProgram, {}, {}, 0});
        return;
    }
    // What a program on the bus says is shown as one bounded line.
    show({*kind, printable(account), printable(detail), std::min(nextTrySeconds, MaxNextTrySeconds)});
}

void BridgeWatch::show(const BridgeView& view)
{
    m_view = view;
    Q_EMIT changed();
}
