#include "modules/process.h"

#include "modules/ending.h"
#include "modules/functions.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QSet>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
std::atomic<int> timeLimitCap{0};

// The process groups of the programs running now, and the runs under way (counted from before
// their program starts).
QMutex runningLock;
QSet<qint64> running;
int runsUnderWay = 0;

// Every program carries its run's mark in its environment, "<this process>-<run>", and passes it
// on to what it starts, also to what leaves the run's process group for a session of its own.
const char RUN_MARK[] = "PICTEXA_RUN";
std::atomic<quint64> lastRun{0};

QByteArray newRunMark() { return QByteArray::number(::getpid()) + '-' + QByteArray::number(++lastRun); }

// ---- The guard ----
// A program gets a parent-death signal, but what it starts in turn (calibre's pdftohtml, a
// delegate of ImageMagick) does not, and lives on when this process is killed. The guard, a
// process forked once, holds one end of a socket pair whose other end only this process holds (it
// closes on exec): it hears each run's process group as the run starts and ends, and when the
// other end closes, which is when this process has ended in whatever way, it kills the groups
// still running and exits.
int guardSocket = -1;  // this process's end; -1 when there is no guard

// The guard's table of groups. It starts with room for this many and doubles when full, in memory
// mapped for it (a system call, safe after the fork), so no group goes unguarded however many run
// at once; a table that cannot grow says so on standard error, all the guard keeps open of this
// process's files.
constexpr std::size_t GUARD_FIRST_ROOM = 64;
class GuardedGroups {
public:
    void add(pid_t group) {
        if (count_ == room_ && !grow()) {
            static const char word[] = "pictexa: the guard of started programs has no memory left: a run's programs "
                                       "may outlive this program\n";
            [[maybe_unused]] const ssize_t written = ::write(2, word, sizeof word - 1);
            return;
        }
        groups_[count_++] = group;
    }
    void remove(pid_t group) {
        for (std::size_t i = 0; i < count_; ++i)
            if (groups_[i] == group) {
                groups_[i] = groups_[--count_];
                return;
            }
    }
    void killAll() const {
        for (std::size_t i = 0; i < count_; ++i) ::kill(-groups_[i], SIGKILL);
    }

private:
    bool grow() {
        const std::size_t bigger = room_ * 2;
        void* mapped = ::mmap(nullptr, bigger * sizeof(pid_t), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) return false;
        auto* larger = static_cast<pid_t*>(mapped);
        for (std::size_t i = 0; i < count_; ++i) larger[i] = groups_[i];
        if (groups_ != first_) ::munmap(groups_, room_ * sizeof(pid_t));
        groups_ = larger;
        room_ = bigger;
        return true;
    }

    pid_t first_[GUARD_FIRST_ROOM] = {};
    pid_t* groups_ = first_;
    std::size_t room_ = GUARD_FIRST_ROOM;
    std::size_t count_ = 0;
};

// "\0PICTEXA_RUN=<this process>-": what the environment of a process this one's runs started
// holds, made before the guard is forked.
char guardMark[64];
std::size_t guardMarkLength = 0;

// In the guard: whether the environment of the process named entry (under /proc) holds the mark.
// Its variables are separated by NUL bytes, the first one too as the mark sees it, and the mark
// has no other NUL: a mismatch at a NUL starts the mark again.
bool environmentHoldsMark(int proc, const char* entry) {
    char path[64] = {};
    std::size_t length = 0;
    while (entry[length] && length < sizeof path - 10) {
        path[length] = entry[length];
        ++length;
    }
    std::memcpy(path + length, "/environ", 9);
    const int fd = ::openat(proc, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::size_t matched = 1;  // the NUL before the first variable
    bool found = false;
    char bytes[4096];
    ssize_t got;
    while (!found && (got = ::read(fd, bytes, sizeof bytes)) > 0)
        for (ssize_t i = 0; i < got && !found; ++i) {
            if (bytes[i] == guardMark[matched]) ++matched;
            else matched = bytes[i] == 0 ? 1 : 0;
            found = matched == guardMarkLength;
        }
    ::close(fd);
    return found;
}

// In the guard: kills every process that carries this process's run mark, the ones that left
// their run's group among them. Twice, for what one of them started while the first round ran.
void killMarkedProcesses() {
    if (guardMarkLength == 0) return;
    for (int round = 0; round < 2; ++round) {
        const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (proc < 0) return;
        char entries[8192];
        ssize_t got;
        while ((got = ::getdents64(proc, entries, sizeof entries)) > 0)
            for (ssize_t at = 0; at < got;) {
                const auto* entry = reinterpret_cast<const struct dirent64*>(entries + at);
                at += entry->d_reclen;
                pid_t pid = 0;
                const char* c = entry->d_name;
                for (; *c >= '0' && *c <= '9'; ++c) pid = pid * 10 + (*c - '0');
                if (*c == 0 && pid > 0 && environmentHoldsMark(proc, entry->d_name)) ::kill(pid, SIGKILL);
            }
        ::close(proc);
    }
}

// In the guard, a fork of a process with threads: only async-signal-safe calls from here on.
[[noreturn]] void guardGroups(int readEnd) {
    // Its own process group, and deaf to the signals that end a session or a terminal's
    // foreground group: it must outlive this process, not die with it.
    ::setpgid(0, 0);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU})
        ::sigaction(signal, &ignore, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Nothing else of this process stays open in it, least of all another program's pipes; only
    // standard error, for its one word.
    if (readEnd != 0) {
        ::dup2(readEnd, 0);
        ::close(readEnd);
    }
    ::close(1);
    ::close_range(3, ~0U, 0);

    GuardedGroups groups;
    for (;;) {
        std::int32_t message = 0;
        const ssize_t got = ::read(0, &message, sizeof message);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        if (got != sizeof message) continue;
        if (message > 0) groups.add(pid_t(message));
        else groups.remove(pid_t(-message));
    }
    groups.killAll();
    killMarkedProcesses();
    ::_exit(0);
}

void logNoGuard(const char* step, int error) {
    logWarning(QStringLiteral("No guard ends the programs this one starts when it is killed: %1: %2")
                   .arg(QString::fromLatin1(step), QString::fromLocal8Bit(std::strerror(error))));
}

void startGuard() {
    const int marked = std::snprintf(guardMark, sizeof guardMark, "%c%s=%d-", 0, RUN_MARK, int(::getpid()));
    guardMarkLength = marked > 0 ? std::size_t(marked) : 0;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        logNoGuard("socketpair", errno);
        return;
    }
    const pid_t guard = ::fork();
    if (guard == 0) guardGroups(ends[0]);
    if (guard < 0) {
        logNoGuard("fork", errno);
        ::close(ends[0]);
        ::close(ends[1]);
        return;
    }
    ::close(ends[0]);
    guardSocket = ends[1];
}

// Before the first program starts, so that the guard is there for every one.
void ensureGuard() {
    static std::once_flag started;
    std::call_once(started, startGuard);
}

// Tells the guard of a group that starts (positive) or ends (negative). A guard that has gone
// raises no SIGPIPE here; the run goes on without it.
void tellGuard(std::int32_t message) {
    if (guardSocket < 0) return;
    // One message a packet: never cut, never mixed with another thread's.
    while (::send(guardSocket, &message, sizeof message, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

void addRunning(qint64 pid) {
    {
        QMutexLocker lock(&runningLock);
        running.insert(pid);
    }
    tellGuard(std::int32_t(pid));
}
void removeRunning(qint64 pid) {
    {
        QMutexLocker lock(&runningLock);
        running.remove(pid);
    }
    tellGuard(-std::int32_t(pid));
}

// While runs are under way this process is the subreaper of what their programs leave behind: a
// process whose parent ends (a daemon, a program's child in a session of its own) becomes this
// one's child rather than init's, where the end of its run finds it. Without runs nothing is
// adopted: what else this process starts detached (a file manager) stays the system's.
void beginRun() {
    QMutexLocker lock(&runningLock);
    if (runsUnderWay++ == 0) ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}
void endRun() {
    QMutexLocker lock(&runningLock);
    if (--runsUnderWay == 0) ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// The children of this process, of every thread.
QList<pid_t> childrenOfThisProcess() {
    QList<pid_t> children;
    for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile list("/proc/self/task/" + task + "/children");
        if (!list.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& pid : list.readAll().split(' '))
            if (const int number = pid.toInt(); number > 0) children << pid_t(number);
    }
    return children;
}

// The environment a process started its program with; none for one that has ended. A process
// that is replacing its program shows none for a moment, and is read again.
QByteArray environmentOf(pid_t pid) {
    const QString folder = "/proc/" + QString::number(pid);
    for (int attempt = 0; attempt < 200; ++attempt) {
        QFile environment(folder + "/environ");
        if (!environment.open(QIODevice::ReadOnly)) return {};
        const QByteArray variables = environment.readAll();
        if (!variables.isEmpty()) return variables;
        QFile stat(folder + "/stat");
        if (!stat.open(QIODevice::ReadOnly)) return {};
        const QByteArray fields = stat.readAll();
        if (fields.mid(fields.lastIndexOf(')') + 2, 1) == "Z") return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return {};
}

// Whether a child of this process was left behind by the run of that group and mark: it carries
// the mark, or it belongs to the group still (a process that has ended shows no environment).
bool leftBehindBy(pid_t child, pid_t group, const QByteArray& mark) {
    if (::getpgid(child) == group) return true;
    return ('\0' + environmentOf(child)).contains('\0' + QByteArray(RUN_MARK) + '=' + mark + '\0');
}

// Ends what a run left behind among this process's children, each with its own process group,
// and reaps it; what one of them started is adopted as it ends, for the next round.
void endLeftBehind(pid_t group, const QByteArray& mark) {
    for (bool found = true; found;) {
        found = false;
        for (const pid_t child : childrenOfThisProcess()) {
            if (child == group || !leftBehindBy(child, group, mark)) continue;  // the program is QProcess's
            ::kill(-child, SIGKILL);  // a leader of its own group
            ::kill(child, SIGKILL);
            siginfo_t ended{};
            while (::waitid(P_PID, id_t(child), &ended, WEXITED) < 0 && errno == EINTR) {
            }
            found = true;
        }
    }
}

int effectiveLimit(int limitMs) {
    const int cap = timeLimitCap.load();
    if (cap <= 0) return limitMs;
    return limitMs <= 0 ? cap : std::min(limitMs, cap);
}

// Cuts a byte stream into lines as it arrives. A CR at the end of a chunk is held back until the
// next byte shows whether it starts a CR LF pair.
class LineSplitter {
public:
    template <typename Emit>
    void feed(const QByteArray& bytes, Emit emit) {
        buffer_ += bytes;
        qsizetype start = 0;
        for (qsizetype i = 0; i < buffer_.size(); ++i) {
            const char c = buffer_[i];
            if (c == '\n') {
                emit(buffer_.mid(start, i - start));
                start = i + 1;
            } else if (c == '\r') {
                if (i + 1 == buffer_.size()) break;  // wait for the next byte
                emit(buffer_.mid(start, i - start));
                if (buffer_[i + 1] == '\n') ++i;
                start = i + 1;
            }
        }
        buffer_.remove(0, start);
    }

    template <typename Emit>
    void finish(Emit emit) {
        if (buffer_.endsWith('\r')) buffer_.chop(1);
        if (!buffer_.isEmpty()) emit(buffer_);
        buffer_.clear();
    }

private:
    QByteArray buffer_;
};

void killGroup(QProcess& process) {
    const qint64 pid = process.processId();
    if (pid > 0) ::kill(-pid_t(pid), SIGKILL);
    process.kill();
    process.waitForFinished(5000);
}
}  // namespace

void setTimeLimitCap(int ms) { timeLimitCap = ms; }

void endRunningPrograms() {
    QMutexLocker lock(&runningLock);
    for (const qint64 group : std::as_const(running)) ::kill(-pid_t(group), SIGKILL);
}

QString ProcessResult::failureText() const {
    if (!started || timedOut || crashed) return errorText;
    QString text = program + ": exit status " + QString::number(exitCode);
    if (!lastErrorLine.isEmpty()) text += ": " + lastErrorLine;
    return text;
}

QStringList splitOutputLines(const QByteArray& bytes) {
    QStringList lines;
    LineSplitter splitter;
    auto emit = [&](const QByteArray& line) { lines << QString::fromUtf8(line); };
    splitter.feed(bytes, emit);
    splitter.finish(emit);
    return lines;
}

ProcessResult runProcess(const ProcessRun& run) {
    ProcessResult result;
    result.program = QFileInfo(run.program).fileName();
    QProcess process;
    process.setProgram(run.program);
    process.setArguments(run.args);
    process.setStandardInputFile(QProcess::nullDevice());
    if (run.out == ProcessRun::Output::Discard) process.setStandardOutputFile(QProcess::nullDevice());
    const QByteArray mark = newRunMark();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = run.environment.begin(); it != run.environment.end(); ++it) env.insert(it.key(), it.value());
    env.insert(RUN_MARK, QString::fromLatin1(mark));
    process.setProcessEnvironment(env);
    // Its own process group, so a kill at the limit also ends what the program started; and a
    // signal when the thread that started it dies, so a crash or a kill of this program ends it too.
    const pid_t parent = ::getpid();
    const int inherited = run.inheritedDescriptor;
    process.setChildProcessModifier([parent, inherited] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);  // the parent died before the signal was set
        if (inherited >= 0 && ::fcntl(inherited, F_SETFD, 0) != 0) ::_exit(127);
    });

    stopIfEnding();  // no program starts once the program's end has begun
    ensureGuard();
    beginRun();
    struct EndRun {
        ~EndRun() { endRun(); }
    } endRunAfterAll;
    process.start();
    if (!process.waitForStarted(-1)) {
        result.errorText = run.program + ": " + process.errorString();
        return result;
    }
    result.started = true;
    const qint64 group = process.processId();
    addRunning(group);
    // However the run ends, what the program started and left running ends with it: the group
    // is killed, and what left it, before it is forgotten.
    struct EndGroup {
        qint64 group;
        const QByteArray& mark;
        ~EndGroup() {
            ::kill(-pid_t(group), SIGKILL);
            endLeftBehind(pid_t(group), mark);
            removeRunning(group);
        }
    } endGroup{group, mark};
    // Once the program's end has begun no run goes on: endRunningPrograms killed the program, or
    // the end began before the program was counted as running (here), or while the run waits.
    const auto stopWhenEnding = [&] {
        if (!ending()) return;
        killGroup(process);
        if (!run.partialOutput.isEmpty()) QFile::remove(run.partialOutput);
        throw ProgramEnding();
    };
    stopWhenEnding();

    LineSplitter outLines, errLines;
    auto keepErrorLine = [&](const QByteArray& line) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (!text.isEmpty()) result.lastErrorLine = text;
    };
    auto emitLine = [&](const QByteArray& line) {
        if (run.onLine) run.onLine(QString::fromUtf8(line));
    };
    auto emitErrorLine = [&](const QByteArray& line) {
        keepErrorLine(line);
        emitLine(line);
    };
    auto drain = [&] {
        if (run.out != ProcessRun::Output::Discard && !result.outputCut) {
            const QByteArray bytes = process.readAllStandardOutput();
            if (run.out == ProcessRun::Output::Collect) result.out += bytes;
            else outLines.feed(bytes, emitLine);
            if (run.outputCapBytes > 0 && result.out.size() > run.outputCapBytes) {
                result.out.truncate(run.outputCapBytes);
                result.outputCut = true;
            }
        }
        const QByteArray bytes = process.readAllStandardError();
        if (run.err == ProcessRun::Output::Collect) result.err += bytes;
        else if (run.err == ProcessRun::Output::Lines) errLines.feed(bytes, emitErrorLine);
        else errLines.feed(bytes, keepErrorLine);
    };

    const int limit = effectiveLimit(run.timeLimitMs);
    result.limitMs = limit;
    QElapsedTimer clock;
    clock.start();
    try {
        while (process.state() != QProcess::NotRunning) {
            stopWhenEnding();
            int slice = 50;
            if (limit > 0) {
                const qint64 left = limit - clock.elapsed();
                if (left <= 0) {
                    killGroup(process);
                    if (!run.partialOutput.isEmpty()) QFile::remove(run.partialOutput);
                    result.timedOut = true;
                    result.errorText = run.program + ": killed after running past its limit of " +
                                       QString::number(limit / 1000.0) + " s";
                    return result;
                }
                slice = int(std::min<qint64>(slice, left));
            }
            // Under a cap the output is taken a pipe's worth at a time, never a slice's worth.
            const bool capped = run.outputCapBytes > 0 && run.out == ProcessRun::Output::Collect;
            if (!capped || !process.waitForReadyRead(slice)) process.waitForFinished(capped ? 5 : slice);
            drain();
            if (result.outputCut) {
                killGroup(process);
                return result;
            }
        }
        drain();
        if (run.out == ProcessRun::Output::Lines) outLines.finish(emitLine);
        if (run.err == ProcessRun::Output::Lines) errLines.finish(emitErrorLine);
        else if (run.err == ProcessRun::Output::Collect) errLines.feed(result.err, keepErrorLine);
        errLines.finish(keepErrorLine);
    } catch (...) {
        killGroup(process);
        throw;
    }

    result.crashed = process.exitStatus() == QProcess::CrashExit;
    if (result.crashed) stopWhenEnding();  // killed by the program's end (endRunningPrograms)
    result.exitCode = process.exitCode();
    if (result.crashed) result.errorText = run.program + ": crashed";
    return result;
}
