// The background threads, counted, and the end of the program's work (backgroundThreads.h).
#include "modules/threads/backgroundThreads.h"

#include "modules/ground/ending.h"
#include "modules/ground/unstoppable.h"
#include "modules/functions.h"
#include "modules/outputs/outputFile.h"
#include "modules/programs/process.h"

#include <atomic>
#include <exception>
#include <system_error>
#include <thread>

namespace {
// What each thread started here runs last (atThreadEnd).
std::atomic<void (*)()> threadEnd{nullptr};

// What stands in for the threads the end let go inside a call that nothing stops: what waits for
// those threads (a run's finisher) learns of it from their stand-ins, at once. A let-go thread
// never leaves its call, so what it handed over stays.
void standInForLetGoThreads() {
    for (const std::function<void()>* instead : letGoOfUnstoppableCalls()) {
        try {
            (*instead)();
        } catch (const std::exception& error) {
            logError("ERR - stand in for a thread the end let go: " + QString::fromUtf8(error.what()));
        } catch (...) {
            logError("ERR - stand in for a thread the end let go: unknown error");
        }
    }
}
}  // namespace

// Counts one thread in the process and in its group from before it starts until its very last
// step, so a waiter never misses a thread that is about to begin and never frees what it touches.
struct ThreadCount {
    static void add(const std::shared_ptr<ThreadGroup>& group) {
        countThread();
        if (group) {
            std::lock_guard locker(group->lock_);
            ++group->running_;
        }
    }
    static void remove(const std::shared_ptr<ThreadGroup>& group) {
        if (group) {
            std::lock_guard locker(group->lock_);
            --group->running_;
            group->ended_.notify_all();
        }
        uncountThread();
    }
};

int ThreadGroup::running() const {
    std::lock_guard locker(lock_);
    return running_;
}

void ThreadGroup::wait() const {
    std::unique_lock locker(lock_);
    ended_.wait(locker, [this] { return running_ == 0; });
}

namespace backgroundThreads {

bool start(const std::shared_ptr<ThreadGroup>& group, const QString& what, std::function<void()> body) {
    ThreadCount::add(group);
    try {
        std::thread([group, what, body = std::move(body)]() mutable {
            markThisThreadCounted();
            try {
                body();
            } catch (const std::exception& error) {
                logError("ERR - " + what + ": " + QString::fromUtf8(error.what()));
            } catch (...) {
                logError("ERR - " + what + ": unknown error");
            }
            body = nullptr;  // what the body captured goes before the owner may go
            if (void (*end)() = threadEnd.load()) end();
            ThreadCount::remove(group);
        }).detach();
        return true;
    } catch (const std::system_error& error) {
        ThreadCount::remove(group);
        logError("ERR - start a thread for " + what + ": " + QString::fromUtf8(error.what()));
        return false;
    }
}

bool endAll(std::chrono::milliseconds limit) {
    beginEnding();
    standInForLetGoThreads();
    return waitForCountedThreads(limit);
}

bool endWork(std::chrono::milliseconds limit) {
    beginEnding();
    endRunningPrograms();
    const bool ended = endAll(limit);
    removeThisProcessLeftovers();
    return ended;
}

void endWorkAtOnce() {
    beginEnding();
    endRunningPrograms();
    removeThisProcessLeftovers();
}

void atThreadEnd(void (*end)()) { threadEnd = end; }

int running() { return countedThreads(); }

void resetForTests() { resetEndingForTests(); }

void sweepAtStartUp(const QString& cacheFolder) {
    // A large temporary folder takes a while to read: not on the GUI thread.
    start(nullptr, "Remove what ended runs left", [cacheFolder] {
        sweepLeftoversOnce(cacheFolder);
        sweepTemporaryFolders();
    });
}

}  // namespace backgroundThreads
