// The background threads, counted, and the end of the program's work (backgroundThreads.h).
#include "modules/threads/backgroundThreads.h"

#include "modules/ground/ending.h"
#include "modules/functions.h"
#include "modules/outputs/outputFile.h"
#include "modules/programs/process.h"

#include <atomic>
#include <exception>
#include <set>
#include <system_error>
#include <thread>

#include <unistd.h>

namespace {
struct ProcessCount {
    std::mutex lock;
    std::condition_variable ended;
    int running = 0;
    // The calls that nothing stops under way, each by the flag that the end sets when it lets the
    // call go on without it.
    std::set<bool*> unstoppable;
};

ProcessCount& processCount() {
    static auto* count = new ProcessCount();  // never destroyed: threads may end after exit() began
    return *count;
}
// Set on the threads that start() started, which the process's count counts.
thread_local bool countedThread = false;
// Set on such a thread while it is inside runUnstoppable, whose calls inside it are part of it.
thread_local bool insideUnstoppable = false;
// What each of them runs last (atThreadEnd).
std::atomic<void (*)()> threadEnd{nullptr};

[[noreturn]] void goNoFurther() {
    for (;;) ::pause();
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
    ProcessCount& all = processCount();
    std::unique_lock locker(all.lock);
    const bool ended = all.ended.wait_for(locker, limit, [&] { return all.running == 0; });
    for (bool* letGo : all.unstoppable) *letGo = true;
    return ended;
}

void runUnstoppable(const std::function<void()>& call) {
    stopIfEnding();
    if (!countedThread || insideUnstoppable) {
        call();
        stopIfEnding();
        return;
    }
    ProcessCount& all = processCount();
    bool letGo = false;
    {
        std::lock_guard locker(all.lock);
        --all.running;
        all.unstoppable.insert(&letGo);
    }
    insideUnstoppable = true;
    all.ended.notify_all();
    // On every way out of the call, thrown or not.
    struct Rejoin {
        ProcessCount& all;
        bool& letGo;
        ~Rejoin() {
            insideUnstoppable = false;
            std::unique_lock locker(all.lock);
            all.unstoppable.erase(&letGo);
            if (letGo) {
                locker.unlock();
                goNoFurther();
            }
            ++all.running;
        }
    };
    {
        const Rejoin rejoin{all, letGo};
        call();
    }
    stopIfEnding();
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
