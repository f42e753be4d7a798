// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessengerService.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QRegularExpression>

#include "contract/MessengerContract.h"
#include "controladaptor.h"
#include "MessengerModel.h"
#include "StandInControl.h"

namespace {

// Error names follow the interface-name rules; libdbus refuses to send others,
// which would leave the caller waiting for a reply that never comes.
bool isValidErrorName(const QString& name)
{
    // The pattern is built once. It needs at least two dot-separated elements, and none may start
    // with a digit, so "Error", "a..b" and "x.1y" are all refused.
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*)+$"));
    // 255 characters is the D-Bus limit for a name; a longer one is refused even if the pattern
    // matches.
    return name.size() <= 255 && pattern.match(name).hasMatch();
}

} // namespace

MessengerService::MessengerService(MessengerModel* model, QObject* parent)
    : ContractService(parent), m_model(model)
{
    // CallCounts must be known to the D-Bus type system before a reply can marshal it.
    qDBusRegisterMetaType<CallCounts>();
    // Seeds the counts so both contract methods show up in Calls() with zero before their first
    // call.
    ResetCalls();

    // The adaptor is a child of this service and is destroyed with it; it exposes the control
    // interface's slots on the bus.
    new ControlAdaptor(this);

    // Each model change is relayed twice: once as the control interface's own signal, and once as
    // a PropertiesChanged for the matching property.
    connect(m_model, &MessengerModel::signedInChanged, this, [this](bool signedIn) {
        Q_EMIT SignedInChanged(signedIn);
        announceProperty(QStringLiteral("SignedIn"), signedIn);
    });
    connect(m_model, &MessengerModel::accountChanged, this, [this](const QString& account) {
        Q_EMIT AccountChanged(account);
        announceProperty(QStringLiteral("Account"), account);
    });
    connect(m_model, &MessengerModel::displayPictureChanged, this, [this](const QString& path) {
        Q_EMIT DisplayPictureChanged(path);
        announceProperty(QStringLiteral("DisplayPicture"), path);
    });
}

bool MessengerService::isSignedIn() const
{
    return m_model->isSignedIn();
}

QString MessengerService::account() const
{
    return m_model->account();
}

QString MessengerService::displayPicture() const
{
    return m_model->displayPicture();
}

bool MessengerService::answeredFirst(const QString& method, const QVariantList& arguments)
{
    // Recorded before anything can refuse it: tests want to see every attempt.
    if (method == contract::SetMyProperty && arguments.value(0).toInt() == contract::UserTilePath &&
        arguments.value(1).metaType() == QMetaType::fromType<QString>())
        m_receivedPictures.append(arguments.value(1).toString());

    // Counted before any armed failure is considered, so a call that is made to fail still counts.
    // operator[] adds a zero entry for a method not yet seen.
    ++m_calls[method];
    // The oldest armed failure that matches answers this call and is used up; an empty method
    // matches any call. Arming "" and then "SetMyProperty" makes the next call of either method
    // take the first one. Returning true means the error reply has already been sent.
    for (qsizetype i = 0; i < m_armedFailures.size(); ++i) {
        const ArmedFailure& failure = m_armedFailures.at(i);
        if (failure.method.isEmpty() || failure.method == method) {
            sendErrorReply(failure.errorName, failure.message);
            m_armedFailures.removeAt(i);
            return true;
        }
    }
    return false;
}

void MessengerService::applyPicture(const PictureCall& call)
{
    // Checked before the model is asked, so a refused picture changes nothing, not even a picture
    // of the same path.
    if (m_rejectPictures) {
        call.refuse(contract::error::Failed,
                    QStringLiteral("Cannot use \"%1\" as the display picture: pictures are "
                                   "being refused on request (SetRejectPictures).")
                        .arg(call.path()));
        return;
    }
    // The model both checks and stores the path. On a failed check the failure from checkPicture
    // is handed to the call.
    if (const Outcome<PictureHeader> usable = m_model->setDisplayPicture(call.path()); usable)
        call.accept();
    else
        call.unusable(usable.failure());
}

void MessengerService::SignIn()
{
    m_model->signIn();
}

void MessengerService::SignInAs(const QString& account)
{
    m_model->signInAs(account);
}

void MessengerService::SignOut()
{
    m_model->signOut();
}

void MessengerService::ResetCalls()
{
    // Clearing and then seeding again keeps both methods listed with zero counts.
    m_calls.clear();
    m_calls.insert(contract::MySigninName, 0);
    m_calls.insert(contract::SetMyProperty, 0);
}

void MessengerService::FailNext(const QString& method, const QString& errorName, const QString& message)
{
    // Only the two contract methods or the empty "any" name can be armed. Anything else is
    // answered with InvalidArgs, and nothing is armed.
    if (!method.isEmpty() && method != contract::MySigninName && method != contract::SetMyProperty) {
        sendErrorReply(QDBusError::InvalidArgs,
                       QStringLiteral("Unknown method \"%1\"; expected \"%2\", \"%3\" or \"\".")
                           .arg(method, contract::MySigninName, contract::SetMyProperty));
        return;
    }
    // Validated now, while the caller of FailNext can still be told. An invalid name armed here
    // would fail later when sendErrorReply tries to use it.
    if (!isValidErrorName(errorName)) {
        sendErrorReply(QDBusError::InvalidArgs,
                       QStringLiteral("\"%1\" is not a valid D-Bus error name.").arg(errorName));
        return;
    }
    // Several failures can be armed at once, and each one answers exactly one later call.
    m_armedFailures.append({method, errorName, message});
}

void MessengerService::SetRejectPictures(bool reject)
{
    // Setting the same value again sends no PropertiesChanged.
    if (reject == m_rejectPictures)
        return;
    m_rejectPictures = reject;
    announceProperty(QStringLiteral("RejectPictures"), reject);
}

void MessengerService::announceProperty(const QString& name, const QVariant& value)
{
    // With no connected bus nothing is sent, and the change is silently not announced.
    if (!bus().isConnected())
        return;
    QDBusMessage signal =
        QDBusMessage::createSignal(contract::Path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"));
    // The arguments are the interface name, a map holding the one changed property, and an empty
    // list of invalidated properties.
    signal << standin::ControlInterface << QVariantMap{{name, value}} << QStringList();
    bus().send(signal);
}
