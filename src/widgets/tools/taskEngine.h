#pragma once
// The worker threads of a tool's task. A per-file run puts the tool's records, in list order, into
// one queue that up to TASK_WORKERS workers drain; a finisher waits for them, logs the time spent
// and reports the end. A single job runs once on one worker. Every thread is started through
// backgroundThreads, every job runs inside a catch-all, and every run reports its end exactly once:
// a job that the end lets go inside a call that nothing stops fails as the end begins, with the
// line the job names for its stop (StoppedLine: an operation's, naming its file) or else the end's
// reason (ground/unstoppable.h: runWithStandIn), so the finisher does not wait for it.
#include "modules/threads/backgroundThreads.h"
#include "modules/outputs/outcome.h"
#include "widgets/records/fileItem.h"

#include <functional>
#include <memory>

// At most this many jobs of one tool run at a time.
inline constexpr int TASK_WORKERS = 3;

struct SequenceHooks {
    // The record's job, on a worker: its outcome, whose reason the record keeps. An exception
    // counts as failure (logged, and the line is the reason).
    std::function<Outcome(const FileItemPtr&)> doTask;
    // After each record's result is set, on that record's worker.
    std::function<void()> updated;
    // Once, after every record of the run is done, on the finisher.
    std::function<void()> finished;
};

// On the GUI thread: sets every record to running with no output and no progress, then starts the
// finisher, which starts min(records, TASK_WORKERS) workers. Each worker logs "Start convert...",
// takes records in list order and marks each success or failure; a worker ends when the queue is
// empty or the program is ending. The records are shared with the run: removing them from the
// tool's list never frees one a worker holds, and results go to the records the run started with.
void startSequence(const std::shared_ptr<ThreadGroup>& group, const FileItems& records, SequenceHooks hooks);

// One job on one worker; finished gets its outcome (a failure with the logged line when it threw).
void startSingle(const std::shared_ptr<ThreadGroup>& group, std::function<Outcome()> job,
                 std::function<void(const Outcome&)> finished);
