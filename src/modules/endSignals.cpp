#include "modules/endSignals.h"

#include "modules/functions.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr int ENDING_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

int writeEnd = -1;  // the handler's end of the socket
volatile sig_atomic_t heardBefore = 0;  // an ending signal came already

QString signalName(int number) {
    switch (number) {
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGINT: return QStringLiteral("SIGINT");
    case SIGHUP: return QStringLiteral("SIGHUP");
    default: return "signal " + QString::number(number);
    }
}

// Async-signal-safe only: one byte, never blocking (a full socket already holds an end to hear).
// The second signal is not left to wait for the end in hand.
void heardSignal(int number) {
    if (heardBefore) {
        ::signal(number, SIG_DFL);
        ::raise(number);
        return;
    }
    heardBefore = 1;
    const int savedErrno = errno;
    const char byte = char(number);
    [[maybe_unused]] const ssize_t written = ::send(writeEnd, &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    errno = savedErrno;
}

std::function<void(const EndSignal&)>& endCall() {
    static auto* call = new std::function<void(const EndSignal&)>();  // notifications may come at exit
    return *call;
}

bool makeSocketAndNotifier() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0) {
        logWarning("The program's end on SIGTERM, SIGINT and SIGHUP is not set up: socketpair: " +
                   QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    writeEnd = ends[1];
    const int readEnd = ends[0];
    auto* notifier = new QSocketNotifier(readEnd, QSocketNotifier::Read);  // lives as long as the process
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [readEnd] {
        char byte = 0;
        while (::read(readEnd, &byte, 1) == 1) {
            const EndSignal heard{signalName(byte), byte};
            if (endCall()) endCall()(heard);
        }
    });
    struct sigaction action {};
    action.sa_handler = &heardSignal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // the interrupted thread's calls carry on
    for (const int number : ENDING_SIGNALS) ::sigaction(number, &action, nullptr);
    return true;
}
}  // namespace

bool endOnSignals(std::function<void(const EndSignal& signal)> end) {
    static const bool ready = makeSocketAndNotifier();
    endCall() = std::move(end);
    return ready;
}
