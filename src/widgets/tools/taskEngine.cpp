#include "widgets/tools/taskEngine.h"

#include "modules/ground/ending.h"
#include "modules/ground/unstoppable.h"
#include "modules/functions.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

namespace {
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

QString errorOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// The queue of one per-file run and the count of its live workers.
class SequenceRun {
public:
    explicit SequenceRun(const FileItems& records) : queue_(records.begin(), records.end()) {}

    // The next record, or nullptr when the queue is empty or the program is ending.
    FileItemPtr take() {
        std::lock_guard locker(lock_);
        if (queue_.empty() || ending()) return nullptr;
        FileItemPtr record = queue_.front();
        queue_.pop_front();
        return record;
    }
    void workerStarted() {
        std::lock_guard locker(lock_);
        ++workers_;
    }
    void workerEnded() {
        std::lock_guard locker(lock_);
        --workers_;
        ended_.notify_all();
    }
    // Waits for every worker, then hands back what none of them took (a worker that could not
    // start, or the program ending).
    std::deque<FileItemPtr> waitForWorkers() {
        std::unique_lock locker(lock_);
        ended_.wait(locker, [this] { return workers_ == 0; });
        return std::exchange(queue_, {});
    }

private:
    std::mutex lock_;
    std::condition_variable ended_;
    std::deque<FileItemPtr> queue_;
    int workers_ = 0;
};

void setResult(const FileItemPtr& record, const Outcome& outcome, const SequenceHooks& hooks) {
    record->setReason(outcome.reason());
    record->setStatus(outcome ? ToolViewStatus::success : ToolViewStatus::failure);
    hooks.updated();
}

Outcome failureOfTask(const FileItemPtr& record, const QString& error) {
    return logFailure("ERR - task of " + record->inPath() + ": " + error);
}

// What stands in for a job that the end let go in a call that nothing stops: the job's own line of
// its stop where it names one (StoppedLine: an operation naming its file, as at any other stop),
// else the engine's.
Outcome stoppedInPlaceOf(const QString& ownLine, const std::function<Outcome()>& otherwise) {
    return ownLine.isEmpty() ? otherwise() : logFailure(ownLine);
}

void workSequence(SequenceRun& run, const SequenceHooks& hooks) {
    logInfo("Start convert...");
    while (const FileItemPtr record = run.take()) {
        Outcome outcome;
        // A job the end lets go in a call that nothing stops (x265 coding a picture) never
        // returns: the record fails with the end's reason in its place, and the worker has ended.
        const QString& ownLine = StoppedLine::ofThisThread();
        const std::function<void()> stoppedByTheEnd = [&run, &hooks, record, &ownLine] {
            setResult(record, stoppedInPlaceOf(ownLine, [&] { return failureOfTask(record, ProgramEnding().what()); }), hooks);
            run.workerEnded();
        };
        runWithStandIn(
            [&] {
                try {
                    outcome = hooks.doTask(record);
                } catch (...) {
                    outcome = failureOfTask(record, errorOf(std::current_exception()));
                }
            },
            stoppedByTheEnd);
        setResult(record, outcome, hooks);
    }
}

void finishSequence(const std::shared_ptr<ThreadGroup>& group, const std::shared_ptr<SequenceRun>& run,
                    qsizetype count, const SequenceHooks& hooks) {
    logInfo("Waiting all tasks in threads to finish.");
    const Clock::time_point start = Clock::now();
    const int workers = int(std::min<qsizetype>(count, TASK_WORKERS));
    for (int i = 0; i < workers; ++i) {
        run->workerStarted();
        const bool started = backgroundThreads::start(group, "task worker", [run, hooks] {
            struct Ended {
                SequenceRun& run;
                ~Ended() { run.workerEnded(); }
            } ended{*run};
            workSequence(*run, hooks);
        });
        if (!started) run->workerEnded();
    }
    const std::deque<FileItemPtr> untaken = run->waitForWorkers();
    for (const FileItemPtr& record : untaken) record->setStatus(ToolViewStatus::failure);
    if (!untaken.empty()) hooks.updated();
    logInfo("All tasks have been finished, spend time: " + secondsText(secondsSince(start)));
    hooks.finished();
}
}  // namespace

void startSequence(const std::shared_ptr<ThreadGroup>& group, const FileItems& records, SequenceHooks hooks) {
    for (const FileItemPtr& record : records) {
        record->setStatus(ToolViewStatus::running);
        record->setReason(QString());
        record->setOutPath(QString());
        record->setProgress(0);
    }
    auto run = std::make_shared<SequenceRun>(records);
    const qsizetype count = records.size();
    auto finisher = [group, run, count, hooks] { finishSequence(group, run, count, hooks); };
    if (!backgroundThreads::start(group, "task finisher", finisher)) {
        // No thread at all: nothing ran, and the run still ends.
        for (const FileItemPtr& record : records) record->setStatus(ToolViewStatus::failure);
        hooks.updated();
        hooks.finished();
    }
}

void startSingle(const std::shared_ptr<ThreadGroup>& group, std::function<Outcome()> job,
                 std::function<void(const Outcome&)> finished) {
    auto body = [job, finished] {
        Outcome outcome;
        // The end's reason, in place of a job that the end lets go in a call that nothing stops.
        const QString& ownLine = StoppedLine::ofThisThread();
        const std::function<void()> stoppedByTheEnd = [&finished, &ownLine] {
            finished(stoppedInPlaceOf(ownLine, [] { return logFailure(QString("ERR - single task: ") + ProgramEnding().what()); }));
        };
        runWithStandIn(
            [&] {
                try {
                    outcome = job();
                } catch (...) {
                    outcome = logFailure("ERR - single task: " + errorOf(std::current_exception()));
                }
            },
            stoppedByTheEnd);
        finished(outcome);
    };
    if (!backgroundThreads::start(group, "single task", body))
        finished(Outcome::failure("ERR - single task: no thread could be started"));
}
