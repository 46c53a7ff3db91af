// The background threads, counted, and the end of the program's work (backgroundThreads.h).
#include "modules/threads/backgroundThreads.h"

#include "modules/ground/ending.h"
#include "modules/functions.h"
#include "modules/outputs/outputFile.h"
#include "modules/programs/process.h"

#include <QScopeGuard>

#include <atomic>
#include <exception>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {
// One call that nothing stops, under way on a thread started here.
struct UnstoppableCall {
    // Set by the end when it lets the call go on without it: the thread goes no further.
    bool letGo = false;
    // What stands in for the thread then (runWithStandIn), or null.
    const std::function<void()>* standIn = nullptr;
};

struct ProcessCount {
    std::mutex lock;
    std::condition_variable ended;
    int running = 0;
    // The calls that nothing stops under way (runUnstoppable).
    std::set<UnstoppableCall*> unstoppable;
};

ProcessCount& processCount() {
    static auto* count = new ProcessCount();  // never destroyed: threads may end after exit() began
    return *count;
}
// Set on the threads that start() started, which the process's count counts.
thread_local bool countedThread = false;
// Set on such a thread while it is inside runUnstoppable, whose calls inside it are part of it.
thread_local bool insideUnstoppable = false;
// What stands in for such a thread when the end lets it go (runWithStandIn).
thread_local const std::function<void()>* standIn = nullptr;
// What each of them runs last (atThreadEnd).
std::atomic<void (*)()> threadEnd{nullptr};

[[noreturn]] void goNoFurther() {
    for (;;) ::pause();
}

// Once the end has begun no such call starts, so every one under way is let go as it begins:
// what waits for those threads (a run's finisher) learns of it from their stand-ins, at once.
void letGoOfUnstoppableCalls() {
    std::vector<const std::function<void()>*> standIns;
    {
        ProcessCount& all = processCount();
        std::lock_guard locker(all.lock);
        for (UnstoppableCall* call : all.unstoppable) {
            if (call->letGo) continue;
            call->letGo = true;
            if (call->standIn) standIns.push_back(call->standIn);
        }
    }
    // A let-go thread never leaves its call, so what it handed over stays.
    for (const std::function<void()>* instead : standIns) {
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
        ProcessCount& all = processCount();
        {
            std::lock_guard locker(all.lock);
            ++all.running;
        }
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
        ProcessCount& all = processCount();
        std::lock_guard locker(all.lock);
        --all.running;
        all.ended.notify_all();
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
            countedThread = true;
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
    letGoOfUnstoppableCalls();
    ProcessCount& all = processCount();
    std::unique_lock locker(all.lock);
    return all.ended.wait_for(locker, limit, [&] { return all.running == 0; });
}

void runUnstoppable(const std::function<void()>& call) {
    stopIfEnding();
    if (!countedThread || insideUnstoppable) {
        call();
        stopIfEnding();
        return;
    }
    ProcessCount& all = processCount();
    UnstoppableCall self;
    self.standIn = standIn;
    {
        std::lock_guard locker(all.lock);
        // Under the lock that the end lets calls go under: no call begins unseen by it.
        stopIfEnding();
        --all.running;
        all.unstoppable.insert(&self);
    }
    insideUnstoppable = true;
    all.ended.notify_all();
    // On every way out of the call, thrown or not.
    struct Rejoin {
        ProcessCount& all;
        UnstoppableCall& self;
        ~Rejoin() {
            insideUnstoppable = false;
            std::unique_lock locker(all.lock);
            all.unstoppable.erase(&self);
            if (self.letGo) {
                locker.unlock();
                goNoFurther();
            }
            ++all.running;
        }
    };
    {
        const Rejoin rejoin{all, self};
        call();
    }
    stopIfEnding();
}

void runWithStandIn(const std::function<void()>& body, const std::function<void()>& instead) {
    const auto restore = qScopeGuard([outer = std::exchange(standIn, &instead)] { standIn = outer; });
    body();
}

int unstoppableCalls() {
    ProcessCount& all = processCount();
    std::lock_guard locker(all.lock);
    return int(all.unstoppable.size());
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

int running() {
    ProcessCount& all = processCount();
    std::lock_guard locker(all.lock);
    return all.running;
}

void resetForTests() { resetEndingForTests(); }

void sweepAtStartUp(const QString& cacheFolder) {
    // A large temporary folder takes a while to read: not on the GUI thread.
    start(nullptr, "Remove what ended runs left", [cacheFolder] {
        sweepLeftoversOnce(cacheFolder);
        sweepTemporaryFolders();
    });
}

}  // namespace backgroundThreads
