// The calls that nothing stops, and the count of the threads the end waits for (unstoppable.h).
#include "modules/ground/unstoppable.h"

#include "modules/ground/ending.h"

#include <QScopeGuard>

#include <condition_variable>
#include <mutex>
#include <set>
#include <utility>

#include <unistd.h>

namespace {
// One call that nothing stops, under way on a counted thread.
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
// Set on the counted threads.
thread_local bool countedThread = false;
// Set on such a thread while it is inside runUnstoppable, whose calls inside it are part of it.
thread_local bool insideUnstoppable = false;
// What stands in for such a thread when the end lets it go (runWithStandIn).
thread_local const std::function<void()>* standIn = nullptr;

[[noreturn]] void goNoFurther() {
    for (;;) ::pause();
}
}  // namespace

void countThread() {
    ProcessCount& all = processCount();
    std::lock_guard locker(all.lock);
    ++all.running;
}

void uncountThread() {
    ProcessCount& all = processCount();
    std::lock_guard locker(all.lock);
    --all.running;
    all.ended.notify_all();
}

void markThisThreadCounted() { countedThread = true; }

int countedThreads() {
    ProcessCount& all = processCount();
    std::lock_guard locker(all.lock);
    return all.running;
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

std::vector<const std::function<void()>*> letGoOfUnstoppableCalls() {
    std::vector<const std::function<void()>*> standIns;
    ProcessCount& all = processCount();
    std::lock_guard locker(all.lock);
    for (UnstoppableCall* call : all.unstoppable) {
        if (call->letGo) continue;
        call->letGo = true;
        if (call->standIn) standIns.push_back(call->standIn);
    }
    return standIns;
}

bool waitForCountedThreads(std::chrono::milliseconds limit) {
    ProcessCount& all = processCount();
    std::unique_lock locker(all.lock);
    return all.ended.wait_for(locker, limit, [&] { return all.running == 0; });
}
