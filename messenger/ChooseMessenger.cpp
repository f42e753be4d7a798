// SPDX-License-Identifier: GPL-3.0-or-later
#include "messenger/ChooseMessenger.h"

#include "messenger/ContractClient.h"
#include "messenger/Log.h"
#include "messenger/PidginMessenger.h"

// Tries the program that owns the messenger contract's bus name first and falls back to Pidgin; it
// fails only when neither is reachable, giving both reasons as "no messenger is running (first;
// second)".
Outcome<std::unique_ptr<Messenger>> createMessenger()
{
    auto contractProgram = ContractClient::create();
    if (contractProgram) {
        qCDebug(lcMessenger) << "Talking to the program that owns the messenger contract's name";
        return contractProgram;
    }
    auto pidgin = PidginMessenger::create();
    if (pidgin) {
        qCDebug(lcMessenger) << "Talking to Pidgin";
        return pidgin;
    }
    return Failure{
        QStringLiteral("no messenger is running (%1; %2)").arg(contractProgram.failure(), pidgin.failure())};
}
