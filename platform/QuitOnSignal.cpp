// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/QuitOnSignal.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Index 0 is written by the signal handler and index 1 is read in the event loop; both stay -1
// until socketpair succeeds.
int signalSockets[2] = {-1, -1};

void onTerminationSignal(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    // Non-blocking: if the socket is full a quit is already pending.
    [[maybe_unused]] const ssize_t written = ::write(signalSockets[0], &byte, 1);
    // Restored so that the code the signal interrupted still sees its own errno.
    errno = savedErrno;
}

} // namespace

Status quitOnTerminationSignals(QCoreApplication* app)
{
    const auto failed = [] {
        // errno is read when failed() runs, so it must be called straight after the failing system
        // call.
        return Failure{QStringLiteral("cannot watch for SIGTERM and SIGINT: %1")
                           .arg(QString::fromLocal8Bit(std::strerror(errno)))};
    };
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, signalSockets) != 0)
        return failed();

    auto* notifier = new QSocketNotifier(signalSockets[1], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [] {
        char buffer[16];
        // Drains every pending byte, so several signals in a row end in a single quit.
        while (::read(signalSockets[1], buffer, sizeof buffer) > 0) {
        }
        QCoreApplication::quit();
    });

    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by these signals resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &action, nullptr) != 0 || ::sigaction(SIGINT, &action, nullptr) != 0)
        return failed();
    return {};
}
