#pragma once
// Every background thread that the tools start (file loaders, task workers, a run's finisher) is
// started here, so the end of the program deals with all of them in one place:
//  - a thread's body runs inside a catch-all: an error is logged, never a crash;
//  - when the main window closes, or a signal ends the program (endSignals.h), start-up calls
//    endWork: the end begins (ending.h), so the programs still running are ended at once, loaders
//    stop before their next file, workers take no further record and long work stops at its next
//    picture, page or frame; start-up waits a bounded time (EXIT_WAIT) for the threads to end
//    before the process exits, but not for one inside a call that nothing stops, nor for a thread
//    that waits for such a one (ground/unstoppable.h: runUnstoppable, runWithStandIn, under which
//    every thread started here is counted);
//  - an owner (a tool) counts its own threads in a ThreadGroup and waits for them when it is
//    destroyed, so no thread outlives the object it reports to.
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// How long the end of the program waits for the work in hand to finish.
inline constexpr std::chrono::milliseconds EXIT_WAIT{10000};

// The live threads of one owner.
class ThreadGroup {
public:
    int running() const;
    // Blocks until every thread started in this group has ended.
    void wait() const;

private:
    friend struct ThreadCount;
    mutable std::mutex lock_;
    mutable std::condition_variable ended_;
    int running_ = 0;
};

namespace backgroundThreads {
// Runs body on a new background thread counted in group (which may be null) and in the process's
// count. An exception escaping body is logged as "ERR - <what>: <error>". The thread frees the
// image library's per-thread state when it ends. False (and logged) when no thread could be made.
bool start(const std::shared_ptr<ThreadGroup>& group, const QString& what, std::function<void()> body);
// Begins the end (beginEnding) and waits up to limit for every thread started here, the calls that
// nothing stops let go (their threads' stand-ins run here); true when none is left.
bool endAll(std::chrono::milliseconds limit = EXIT_WAIT);
// The end of the program's work however it was asked for (the main window closed, a signal): the
// end begins and every program still running is killed with what it started, before endAll waits
// for the threads, which no longer wait for those programs; then what a thread had not finished is
// removed (removeThisProcessLeftovers). True when no thread was left.
bool endWork(std::chrono::milliseconds limit = EXIT_WAIT);
// The same at once, for a second signal (endSignals.h): the end begins, the programs still running
// are killed and what was not finished is removed, with no wait for the threads.
void endWorkAtOnce();
// At start-up, on a background thread: what killed runs left in the cache folder (thumbnails and
// covers) and in the system's temporary folder (outputFile.h).
void sweepAtStartUp(const QString& cacheFolder);
// What every thread started here runs last, after its body: the image layer, which stands above
// the threads, sets it once the library is set up (vimage::init), to free the thread's share of it.
void atThreadEnd(void (*end)());
// The number of live threads started here.
int running();
// Tests only: the end has not begun.
void resetForTests();
}  // namespace backgroundThreads
