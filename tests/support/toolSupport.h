#pragma once
// Fixtures of the tool-framework tests: an edition of their own, a fake desktop with the settings
// store, one fake tool of each kind whose job a test scripts, and small real image files.
#include "products.h"
#include "profile.h"
#include "widgets/tools/tools.h"

#include <QColor>
#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class FakePlatform;

namespace toolSupport {

// The edition the tests run, a class of its own, so registration by identity shows.
class TestEdition final : public Base {
public:
    static const Edition edition;
    TestEdition() : Base(edition) {}
};

// The image library started, a fake desktop in a temporary folder, APP (a TestEdition), PROFILE
// with its output folder, the icon tree, and the fake tools registered. One per test function. An
// edition's class name ("Omnexa", "Sonexa", …) makes APP that edition instead; the fake tools of
// other editions stay out.
class Environment {
public:
    explicit Environment(const QString& editionName = QString());
    ~Environment();
    QString path(const QString& relative = QString()) const;
    QString outputFolder() const;
    QString thumbnails() const;
    std::shared_ptr<FakePlatform> platform;

private:
    QTemporaryDir dir_;
};

// What a fake tool's job does, on the worker; the default succeeds.
using JobScript = std::function<Outcome(BaseTool::Job&)>;
// A scripted job's outcome: done when ok, else a failure that says so.
inline Outcome doneWhen(bool ok) { return ok ? Outcome() : Outcome::failure("the scripted job failed"); }
// Extra work of a fake tool's getMeta on the loader (for instance, throwing for one file).
using MetaScript = std::function<void(FileItem&)>;

// Holds jobs until it is opened; counts who waits.
class Gate {
public:
    Gate() = default;
    ~Gate();
    void open();
    void pass();
    int waiting() const;

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
    int waiting_ = 0;
};

// The fake tools: each points its record's cover at the input file, reports the picture's size
// as "resolution" and shows the file name (and for the list, the size in bytes).
class FakeList : public BaseViewList {
    Q_OBJECT
public:
    static const ToolClass descriptor;
    explicit FakeList(QObject* parent = nullptr, const ToolClass& toolClass = descriptor)
        : BaseViewList(toolClass, parent) {}
    Outcome doTask(Job& job) override;
    FileItem::Map getMeta(FileItem& item) override;
    QVariant getDisplay(const FileItem& item) override;
    JobScript script;
    MetaScript metaScript;
};

// A list tool that runs one job for all its files with a progress bar.
class FakeListSingle : public FakeList {
    Q_OBJECT
public:
    static const ToolClass descriptorSingle;
    explicit FakeListSingle(QObject* parent = nullptr);
};

class FakeIcon : public BaseViewIcon {
    Q_OBJECT
public:
    static const ToolClass descriptor;
    explicit FakeIcon(QObject* parent = nullptr) : BaseViewIcon(descriptor, parent) {}
    Outcome doTask(Job& job) override;
    FileItem::Map getMeta(FileItem& item) override;
    QVariant getDisplay(const FileItem& item) override;
    QStringList searchList(const FileItem& item) const override;
    JobScript script;
};

class FakeOneFile : public BaseMultiplePage {
    Q_OBJECT
public:
    static const ToolClass descriptor;
    explicit FakeOneFile(QObject* parent = nullptr) : BaseMultiplePage(descriptor, parent) {}
    Outcome doTask(Job& job) override;
    FileItem::Map getMeta(FileItem& item) override;
    void setItem() override;
    JobScript script;
    MetaScript metaScript;
    int shown = 0;  // setItem calls
};

class FakeSingle : public BaseSinglePage {
    Q_OBJECT
public:
    static const ToolClass descriptor;
    explicit FakeSingle(QObject* parent = nullptr) : BaseSinglePage(descriptor, parent) {}
    Outcome doTask(Job& job) override;
    JobScript script;
};

// Never registered: one runs nowhere, one belongs to another edition.
extern const ToolClass unsupportedTool;
extern const ToolClass otherEditionTool;
// Every fake tool class in definition order, registered or not.
ToolClasses definitionOrder();

// A tool made the way the catalogue makes it.
template <typename T>
std::unique_ptr<T> make() {
    return std::unique_ptr<T>(static_cast<T*>(createTool<T>(nullptr)));
}

// A real tool whose jobs run as its own do, except that every job after the first `free` waits at
// the test's gate before it begins (the test owns the gate and declares it after the tool, so a
// failing test opens it before the tool waits for its threads); `done` counts the ended jobs.
template <typename Tool>
class HeldTool : public Tool {
public:
    explicit HeldTool(QObject* parent = nullptr) : Tool(parent) {}
    Outcome doTask(BaseTool::Job& job) override {
        if (begun_.fetch_add(1) >= free) gate->pass();
        const Outcome outcome = Tool::doTask(job);
        ++done;
        return outcome;
    }
    int free = 3;
    Gate* gate = nullptr;
    std::atomic<int> done{0};

private:
    std::atomic<int> begun_{0};
};

// Runs a held list tool's task over its records: its first jobs in the output folder of the
// start, the others only after `elsewhere` became the output folder, as a user who chose another
// folder in the settings while the run goes on. Returns when the task has finished.
void runChoosingAnotherFolder(BaseView& tool, Gate& gate, const std::atomic<int>& done, int free,
                              const QString& elsewhere);

// Real pictures and files.
QString writeImage(const QString& path, const QSize& size, const QColor& color);
QString writeBytes(const QString& path, const QByteArray& bytes);

// The records' states, in row order.
QList<ToolViewStatus> statuses(const FileItems& items);

// Runs the tool's addFiles and returns when its dialog has closed.
void addAndWait(BaseTool& tool, const QStringList& files);
// Presses Start and waits for the finish signal.
bool startAndWait(BaseTool& tool);

}  // namespace toolSupport
