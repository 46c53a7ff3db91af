// One external program run: its pipes, its time limit, and its end with this program (process.h).
#include "modules/programs/process.h"

#include "modules/ground/ending.h"
#include "modules/functions.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
std::atomic<int> timeLimitCap{0};
std::atomic<int> timeLimitFloor{0};

// The process groups of the programs running now, the runs under way (counted from before
// their program starts), and the programs started but not yet counted as running.
QMutex runningLock;
QSet<qint64> running;
int runsUnderWay = 0;
int programsStarting = 0;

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
pid_t guardPid = 0;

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
    guardPid = guard;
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

void beginStarting() {
    QMutexLocker lock(&runningLock);
    ++programsStarting;
}
void startFailed() {
    QMutexLocker lock(&runningLock);
    --programsStarting;
}
void addRunning(qint64 pid) {
    {
        QMutexLocker lock(&runningLock);
        running.insert(pid);
        --programsStarting;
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

// Whether the environment of a process holds a run mark that begins with prefix: "<mark>\0" for
// one run's, "<this process>-" for any of this process's runs.
bool holdsRunMark(pid_t pid, const QByteArray& prefix) {
    return ('\0' + environmentOf(pid)).contains('\0' + QByteArray(RUN_MARK) + '=' + prefix);
}

// Whether a child of this process was left behind by the run of that group and mark: it carries
// the mark, or it belongs to the group still (a process that has ended shows no environment).
bool leftBehindBy(pid_t child, pid_t group, const QByteArray& mark) {
    if (::getpgid(child) == group) return true;
    return holdsRunMark(child, mark + '\0');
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

// ---- What is adopted ----
// As a subreaper this process also adopts what belongs to no run: the programs of a desktop opener
// (xdg-open's, whose detached starter ended at once), whose parent ended while runs were under way.
// Nothing else waits for them. The runs under way look for them about once a second, and each run
// looks again at its end, after the last one has stopped the adopting: those that have ended are
// reaped, and a waiter of its own waits for each that still runs (a file manager may run for
// hours). Never touched here: the programs of runs (QProcess waits for them), the guard, what this
// process starts in its own process group (QProcess's children elsewhere), and what carries a
// run's mark (its run ends it).
// The waiters' record is never destroyed: a waiter may wake while the program exits.
struct Adoptees {
    std::mutex lock;
    std::set<pid_t> waitedFor;
};
Adoptees& adoptees() {
    static auto* const kept = new Adoptees;
    return *kept;
}

void waitForAdoptee(pid_t child) {
    {
        const std::lock_guard<std::mutex> lock(adoptees().lock);
        if (!adoptees().waitedFor.insert(child).second) return;
    }
    std::thread([child] {
        siginfo_t ended{};
        while (::waitid(P_PID, id_t(child), &ended, WEXITED) < 0 && errno == EINTR) {
        }
        const std::lock_guard<std::mutex> lock(adoptees().lock);
        adoptees().waitedFor.erase(child);
    }).detach();
}

void reapAdopted() {
    QMutexLocker lock(&runningLock);
    if (programsStarting > 0) return;  // a program not yet counted as running; the next end looks again
    const QByteArray anyRun = QByteArray::number(::getpid()) + '-';
    const pid_t ownGroup = ::getpgrp();
    for (const pid_t child : childrenOfThisProcess()) {
        if (running.contains(child) || child == guardPid || ::getpgid(child) == ownGroup) continue;
        siginfo_t ended{};
        if (::waitid(P_PID, id_t(child), &ended, WEXITED | WNOHANG) == 0 && ended.si_pid == child) continue;
        if (!holdsRunMark(child, anyRun)) waitForAdoptee(child);
    }
}

// How often the runs under way look for what was adopted: a zombie stays no longer than this
// while a long run goes on.
constexpr qint64 ADOPTED_LOOK_MS = 1000;
std::atomic<qint64> lastAdoptedLook{0};  // milliseconds of the steady clock

// reapAdopted, by one of the runs under way once in ADOPTED_LOOK_MS.
void reapAdoptedNowAndThen() {
    const qint64 now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    qint64 last = lastAdoptedLook.load();
    if (now - last < ADOPTED_LOOK_MS || !lastAdoptedLook.compare_exchange_strong(last, now)) return;
    reapAdopted();
}

int effectiveLimit(int limitMs) {
    const int floor = timeLimitFloor.load();
    if (floor > 0 && limitMs > 0) limitMs = std::max(limitMs, floor);
    const int cap = timeLimitCap.load();
    if (cap <= 0) return limitMs;
    return limitMs <= 0 ? cap : std::min(limitMs, cap);
}

// The length of bytes without a UTF-8 sequence that is cut short at their end.
qsizetype wholeCharacters(const QByteArray& bytes) {
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= std::min<qsizetype>(4, size); ++back) {
        const auto byte = uchar(bytes[size - back]);
        if ((byte & 0xC0) == 0x80) continue;  // inside a sequence
        const qsizetype length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? size - back : size;
    }
    return size;
}

// Cuts a byte stream into lines as it arrives, looking at each byte once. A CR ends its line at
// once, and an LF right after it, in the same chunk or the next, belongs to that line end. Under a
// cap a line keeps its first bytes, whole characters only, and a mark that counts the rest.
class LineSplitter {
public:
    explicit LineSplitter(qsizetype cap = 0) : cap_(cap) {}  // 0: lines are kept whole

    template <typename Emit>
    void feed(const char* bytes, qsizetype size, Emit emit) {
        const char* at = bytes;
        const char* const end = bytes + size;
        if (at == end) return;
        if (afterCr_ && *at == '\n') ++at;
        afterCr_ = false;
        while (at != end) {
            const char* const lineEnd = std::find_if(at, end, [](char c) { return c == '\n' || c == '\r'; });
            keep(at, lineEnd - at);
            if (lineEnd == end) return;
            emitLine(emit);
            at = lineEnd + 1;
            if (*lineEnd == '\r') {
                if (at == end) afterCr_ = true;
                else if (*at == '\n') ++at;
            }
        }
    }

    template <typename Emit>
    void finish(Emit emit) {
        if (!line_.isEmpty() || cut_ > 0) emitLine(emit);
        afterCr_ = false;
    }

private:
    void keep(const char* bytes, qsizetype size) {
        const qsizetype taken = cap_ > 0 ? std::min(size, cap_ - line_.size()) : size;
        line_.append(bytes, taken);
        cut_ += size - taken;
    }

    template <typename Emit>
    void emitLine(Emit emit) {
        if (cut_ > 0) {
            const qsizetype whole = wholeCharacters(line_);
            cut_ += line_.size() - whole;
            line_.truncate(whole);
            line_ += "\u2026 [line cut: " + QByteArray::number(cut_) + " more bytes]";
        }
        emit(line_);
        line_.resize(0);
        cut_ = 0;
    }

    qsizetype cap_;
    QByteArray line_;
    qint64 cut_ = 0;
    bool afterCr_ = false;
};

// Where a stream of a program goes: the write end of a pipe this process reads (a stream that is
// read), or the null device. The child takes it as its stream; here it is closed once the program
// has started, so that the read end sees the stream's end when the program (and what it started)
// is done with it.
class ChildStream {
public:
    explicit ChildStream(bool read) {
        if (!read) {
            write_ = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (write_ < 0) error_ = errno;
            return;
        }
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            error_ = errno;
            return;
        }
        read_ = ends[0];
        write_ = ends[1];
        // Only this end: the program writes as to any pipe, waiting while it is full.
        ::fcntl(read_, F_SETFL, ::fcntl(read_, F_GETFL) | O_NONBLOCK);
    }
    ChildStream(const ChildStream&) = delete;
    ChildStream& operator=(const ChildStream&) = delete;
    ~ChildStream() {
        closeRead();
        closeWriteEnd();
    }

    int error() const { return error_; }
    int writeEnd() const { return write_; }
    void closeWriteEnd() {
        if (write_ >= 0) ::close(write_);
        write_ = -1;
    }
    bool open() const { return read_ >= 0; }
    int readEnd() const { return read_; }
    // Reads what the pipe holds, one chunk at most, into buffer; 0 when it held nothing or the
    // stream has ended, which closes it.
    qsizetype readChunk(char* buffer, qsizetype room) {
        if (read_ < 0) return 0;
        const ssize_t got = ::read(read_, buffer, std::size_t(room));
        if (got > 0) return got;
        if (got == 0 || (errno != EAGAIN && errno != EINTR)) closeRead();
        return 0;
    }

private:
    void closeRead() {
        if (read_ >= 0) ::close(read_);
        read_ = -1;
    }
    int read_ = -1;
    int write_ = -1;
    int error_ = 0;
};

constexpr qsizetype READ_CHUNK_BYTES = 64 * 1024;
// After the program's end its pipes are read for what they hold, and no more than this: what it
// left running may write on.
constexpr int LAST_CHUNKS = 16;

QString byteCount(qint64 bytes) {
    return bytes % (1024 * 1024) == 0 ? QString::number(bytes / (1024 * 1024)) + " MB" : QString::number(bytes) + " bytes";
}

void killGroup(QProcess& process) {
    const qint64 pid = process.processId();
    if (pid > 0) ::kill(-pid_t(pid), SIGKILL);
    process.kill();
    process.waitForFinished(5000);
}
}  // namespace

void setTimeLimitCap(int ms) { timeLimitCap = ms; }
void setTimeLimitFloor(int ms) { timeLimitFloor = ms; }

void endRunningPrograms() {
    QMutexLocker lock(&runningLock);
    for (const qint64 group : std::as_const(running)) ::kill(-pid_t(group), SIGKILL);
}

QString ProcessResult::failureText() const {
    if (!started || timedOut || crashed || outputCut) return errorText;
    QString text = program + ": exit status " + QString::number(exitCode);
    if (!lastErrorLine.isEmpty()) text += ": " + lastErrorLine;
    return text;
}

QStringList splitOutputLines(const QByteArray& bytes) {
    QStringList lines;
    LineSplitter splitter;
    auto emit = [&](const QByteArray& line) { lines << QString::fromUtf8(line); };
    splitter.feed(bytes.constData(), bytes.size(), emit);
    splitter.finish(emit);
    return lines;
}

ProcessResult runProcess(const ProcessRun& run) {
    ProcessResult result;
    result.program = QFileInfo(run.program).fileName();
    stopIfEnding();  // no program starts once the program's end has begun
    ensureGuard();
    // The program's streams go to pipes of this process's own, read a chunk at a time: QProcess
    // would take in all that a program writes between two looks.
    ChildStream out(run.out != ProcessRun::Output::Discard);
    ChildStream err(true);
    if (const int error = out.error() ? out.error() : err.error()) {
        result.errorText = run.program + ": no pipe for its output: " + QString::fromLocal8Bit(std::strerror(error));
        return result;
    }
    QProcess process;
    process.setProgram(run.program);
    process.setArguments(run.args);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedChannels);  // the child takes this process's streams ...
    const QByteArray mark = newRunMark();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = run.environment.begin(); it != run.environment.end(); ++it) env.insert(it.key(), it.value());
    env.insert(RUN_MARK, QString::fromLatin1(mark));
    process.setProcessEnvironment(env);
    // Its own process group, so a kill at the limit also ends what the program started; and a
    // signal when the thread that started it dies, so a crash or a kill of this program ends it too.
    const pid_t parent = ::getpid();
    const int outEnd = out.writeEnd();
    const int errEnd = err.writeEnd();
    const int inherited = run.inheritedDescriptor;
    process.setChildProcessModifier([parent, outEnd, errEnd, inherited] {
        // ... and puts the ends of the pipes in their place.
        ::dup2(outEnd, STDOUT_FILENO);
        ::dup2(errEnd, STDERR_FILENO);
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);  // the parent died before the signal was set
        if (inherited >= 0 && ::fcntl(inherited, F_SETFD, 0) != 0) ::_exit(127);
    });

    beginRun();
    // Looked for after endRun: what was adopted before the last run stopped adopting is found.
    struct EndRun {
        ~EndRun() {
            endRun();
            reapAdopted();
        }
    } endRunAfterAll;
    beginStarting();
    process.start();
    out.closeWriteEnd();
    err.closeWriteEnd();
    if (!process.waitForStarted(-1)) {
        startFailed();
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

    LineSplitter outLines(LINE_CAP_BYTES), errLines(LINE_CAP_BYTES);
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
    const qint64 outCap = run.outputCapBytes > 0 ? std::min(run.outputCapBytes, KEPT_OUTPUT_CAP_BYTES) : KEPT_OUTPUT_CAP_BYTES;
    // Appends to kept what room is left under cap; false when bytes did not all fit.
    const auto keepUpTo = [](QByteArray& kept, qint64 cap, const char* bytes, qsizetype size) {
        const qsizetype room = qsizetype(cap) - kept.size();
        kept.append(bytes, std::min(size, room));
        return size <= room;
    };
    const auto chunk = std::make_unique<char[]>(READ_CHUNK_BYTES);
    // Reads one chunk of each stream that has one.
    const auto readStreams = [&] {
        if (const qsizetype got = out.readChunk(chunk.get(), READ_CHUNK_BYTES)) {
            if (run.out == ProcessRun::Output::Lines) outLines.feed(chunk.get(), got, emitLine);
            else result.outputCut = !keepUpTo(result.out, outCap, chunk.get(), got);
        }
        if (const qsizetype got = err.readChunk(chunk.get(), READ_CHUNK_BYTES)) {
            if (run.err == ProcessRun::Output::Collect && !keepUpTo(result.err, KEPT_OUTPUT_CAP_BYTES, chunk.get(), got))
                result.errorCut = true;
            if (run.err == ProcessRun::Output::Lines) errLines.feed(chunk.get(), got, emitErrorLine);
            else errLines.feed(chunk.get(), got, keepErrorLine);
        }
    };
    const auto killForOutput = [&] {
        killGroup(process);
        result.errorText = run.program + ": killed after writing more than " + byteCount(outCap) + " to its standard output";
    };

    const int limit = effectiveLimit(run.timeLimitMs);
    result.limitMs = limit;
    QElapsedTimer clock;
    clock.start();
    try {
        while (process.state() != QProcess::NotRunning) {
            stopWhenEnding();
            reapAdoptedNowAndThen();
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
            pollfd streams[2];
            nfds_t count = 0;
            for (const ChildStream* stream : {&out, &err})
                if (stream->open()) streams[count++] = pollfd{stream->readEnd(), POLLIN, 0};
            // With both pipes at their end (or held by nothing), the wait is for the program alone.
            if (count == 0) {
                process.waitForFinished(slice);
                continue;
            }
            if (::poll(streams, count, slice) > 0) readStreams();
            if (result.outputCut) {
                killForOutput();
                return result;
            }
            process.waitForFinished(0);
        }
        for (int last = 0; last < LAST_CHUNKS && (out.open() || err.open()); ++last) readStreams();
        if (result.outputCut) killForOutput();
        if (run.out == ProcessRun::Output::Lines) outLines.finish(emitLine);
        if (run.err == ProcessRun::Output::Lines) errLines.finish(emitErrorLine);
        else errLines.finish(keepErrorLine);
    } catch (...) {
        killGroup(process);
        throw;
    }
    if (result.outputCut) return result;

    result.crashed = process.exitStatus() == QProcess::CrashExit;
    if (result.crashed) stopWhenEnding();  // killed by the program's end (endRunningPrograms)
    result.exitCode = process.exitCode();
    if (result.crashed) result.errorText = run.program + ": crashed";
    return result;
}
