// SIGTERM, SIGINT and SIGHUP end the program as a close of its window does (endSignals.h).
#include "modules/threads/endSignals.h"

#include "modules/threads/backgroundThreads.h"
#include "modules/functions.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {
constexpr int ENDING_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

// Read by the handler, which runs on whichever thread the kernel picks, two at once when two
// signals come together: lock-free atomics, safe in a handler, so each signal takes its own turn.
std::atomic<int> writeEnd{-1};  // the handler's end of the socket
std::atomic<int> atOnceWriteEnd{-1};  // the same for a second signal, heard by a thread of its own
std::atomic<int> signalsHeard{0};  // how many ending signals came
static_assert(std::atomic<int>::is_always_lock_free);

// However the end at once fares (a folder on a device that hangs), the process is gone this
// long after the second signal: SIGALRM's own action ends it.
constexpr unsigned AT_ONCE_BOUND_SECONDS = 2;

QString signalName(int number) {
    switch (number) {
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGINT: return QStringLiteral("SIGINT");
    case SIGHUP: return QStringLiteral("SIGHUP");
    default: return "signal " + QString::number(number);
    }
}

[[noreturn]] void endBy(int number) {
    ::signal(number, SIG_DFL);
    sigset_t only;
    ::sigemptyset(&only);
    ::sigaddset(&only, number);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(number);
    ::_exit(128 + number);  // not reached: the signal's own action ends the process
}

// Async-signal-safe only: one byte, never blocking (a full socket already holds an end to hear).
// The first signal goes to the end in hand; the second is not left to wait for it but goes to
// the thread that ends the program at once; a third, or a second with no such thread, ends it
// on the spot.
void heardSignal(int number) {
    const int savedErrno = errno;
    const char byte = char(number);
    const int heardBefore = signalsHeard.fetch_add(1);
    if (heardBefore == 0) {
        [[maybe_unused]] const ssize_t sent = ::send(writeEnd, &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    } else if (const int atOnce = atOnceWriteEnd; heardBefore == 1 && atOnce >= 0) {
        ::signal(SIGALRM, SIG_DFL);
        ::alarm(AT_ONCE_BOUND_SECONDS);
        [[maybe_unused]] const ssize_t sent = ::send(atOnce, &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    } else {
        endBy(number);
    }
    errno = savedErrno;
}

// Waits for a second signal, then ends the program at once: the programs it started are killed
// and what was not finished removed, with no wait for the threads (backgroundThreads::endWorkAtOnce),
// and the signal's own action ends the process.
void endAtOnceOnASecondSignal(int readEnd) {
    char byte = 0;
    for (;;) {
        const ssize_t n = ::read(readEnd, &byte, 1);
        if (n == 1) break;
        if (n < 0 && errno == EINTR) continue;
        return;  // the socket is gone: a second signal then ends the process on the spot
    }
    logInfo("The software ends at once on a second " + signalName(byte) + ".");
    backgroundThreads::endWorkAtOnce();
    endBy(byte);
}

// The second signal's socket and its thread: "", or why they could not be made.
QString makeAtOnceEnd() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return QString::fromLocal8Bit(std::strerror(errno));
    try {
        // Abandoned at exit, never joined: it blocks in its read for the whole run.
        std::thread(endAtOnceOnASecondSignal, ends[0]).detach();
    } catch (const std::system_error& error) {
        ::close(ends[0]);
        ::close(ends[1]);
        return QString::fromLocal8Bit(error.what());
    }
    atOnceWriteEnd = ends[1];
    return {};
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
    if (const QString why = makeAtOnceEnd(); !why.isEmpty())
        logWarning("A second SIGTERM, SIGINT or SIGHUP ends the program on the spot, removing nothing: " + why);
    auto* notifier = new QSocketNotifier(readEnd, QSocketNotifier::Read);  // lives as long as the process
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [readEnd] {
        char byte = 0;
        while (::read(readEnd, &byte, 1) == 1) {
            const EndSignal heard{signalName(byte), byte};
            logInfo("The software ends on " + heard.name + ".");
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
