// Operations that drive the program's own tool framework offscreen, with a QApplication of their
// own (see runToolOps in bench.h):
//   pictexa-bench [--edition NAME] tools
//       the registered tools of the edition (default Pictexa) in catalogue order, one
//       "ClassName<TAB>display name" per line
//   pictexa-bench [--edition NAME] add OUTDIR FILE...
//       adds the files to a list tool through its loader, with the thumbnail cache in the
//       edition's thumbnails folder; timed from the add to the last row shown, with the longest
//       time the GUI thread did not answer meanwhile (a timer measuring its own lateness)
//   pictexa-bench [--edition NAME] [--option KEY=VALUE]... tool:CLASS OUTDIR FILE...
//       opens the tool's page with OUTDIR as the output folder, adds the files, sets the page's
//       widgets from the options (toolOptions.h: a key the tool does not take, or a value its
//       widget does not, ends the run with status 2), presses Start and waits for the end; one
//       line per row, timed from Start
//   pictexa-bench [--edition NAME] panel OUTDIR FILE...
//       opens "Image metadata" on a shown page and adds each file in turn, as a user does: per
//       file the time from the add to the panel drawn (ExifTool's reading included), the longest
//       time the GUI thread did not answer meanwhile, the time the panel alone takes to build its
//       rows and draw them again from the record, and what it lists
// The output folder setting is put back as it was when the run ends.
#include "bench.h"

#include "modules/functions.h"
#include "modules/images.h"
#include "modules/outputs/outputFile.h"
#include "products.h"
#include "profile.h"
#include "res_images/res_images.h"
#include "toolOptions.h"
#include "widgets/imageTools/imageTools.h"
#include "widgets/tools/tools.h"
#include "widgets/toolSet.h"
#include "widgets/ui.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {
void say(const QString& text) {
    std::fputs((text + "\n").toUtf8().constData(), stdout);
    std::fflush(stdout);
}

int fail(const QString& text) {
    std::fputs((text + "\n").toUtf8().constData(), stderr);
    return 2;
}

QString seconds(const QElapsedTimer& clock) { return QString::number(clock.elapsed() / 1000.0, 'f', 3); }

// The list tool of the bench: an image tool's record (cover is the file itself, its resolution,
// the row texts), and a job that copies the file to a free name in the output folder.
class BenchCopy : public BaseViewList {
public:
    static const ToolClass descriptor;
    explicit BenchCopy(QObject* parent) : BaseViewList(descriptor, parent) {}

    FileItem::Map getMeta(FileItem& item) override {
        item.set("cover", item.inPath());
        return {{"resolution", getImgMeta(item.inPath()).value("resolution")}};
    }
    QVariant getDisplay(const FileItem& item) override {
        const QFileInfo info(item.inPath());
        const QSize size = item.value("resolution").toSize();
        return QStringList{info.completeBaseName(), info.suffix().toUpper(), formatBytes(item.size()),
                           QString("%1 * %2").arg(size.width()).arg(size.height())};
    }
    Outcome doTask(Job& job) override {
        const QString inPath = job.item->inPath();
        return job.writeOutput(job.item, QFileInfo(inPath).fileName(), [&](const QString& outPath, QString* written) {
            OutputFile file(outPath);
            if (!QFile::copy(inPath, file.temp())) return Outcome::failure("Copy " + inPath + ": cannot copy it");
            file.commitTo(written);
            return Outcome();
        });
    }
};

FileItem::Map benchTemplate() {
    return FileItem::overTemplate(FileItem::baseTemplate(), {{"hasThumbnail", true}, {"resolution", QSize(0, 0)}});
}

const ToolClass BenchCopy::descriptor{
    .className = "BenchCopy",
    .category = {&Omnexa::edition, &Pictexa::edition, &Sonexa::edition, &Cinexa::edition, &Libexa::edition,
                 &Pagexa::edition, &Utilexa::edition},
    .support = true,
    .name = "Copy files (bench)",
    .description = "Copies each file to the output folder.",
    .inExts = {".jpg", ".jpeg", ".png", ".webp", ".gif", ".tif", ".tiff", ".bmp", ".heic", ".heif"},
    .initItem = benchTemplate(),
    .create = &createTool<BenchCopy>,
};

struct ToolArgs {
    QString edition = "Pictexa";
    BaseTool::Option option;
    QString op;
    QString outDir;
    QStringList files;
};

// The tools the bench registers: the bench's own, after the program's.
ToolClasses benchTools() { return {&BenchCopy::descriptor}; }

// The outcome of one row after a task.
struct Row {
    bool ok;
    QString input;
    QString output;
};

QList<Row> rowsOf(const BaseTool& tool) {
    QList<Row> rows;
    const bool taskOk = tool.taskStatus == BaseTool::TaskStatus::Success;
    const QString firstOut = tool.outPaths.value(0);
    if (const auto* view = dynamic_cast<const BaseView*>(&tool)) {
        for (const FileItemPtr& record : view->items) {
            if (tool.taskType() == ToolTaskType::sequence)
                rows.append({record->status() == ToolViewStatus::success, record->inPath(), record->outPath()});
            else
                rows.append({taskOk, record->inPath(), record->outPath().isEmpty() ? firstOut : record->outPath()});
        }
    } else if (const auto* one = dynamic_cast<const BaseMultiplePage*>(&tool)) {
        rows.append({taskOk, one->item()->inPath(), tool.outPaths.join(' ')});
    } else {
        rows.append({true, "-", tool.outPaths.join(' ')});
    }
    return rows;
}

int listTools() {
    for (const ToolClass* tool : orderedTools()) say(tool->classNameText() + "\t" + tool->name);
    return 0;
}

// The longest time the GUI thread left a short timer waiting beyond its interval: how long the
// window would not have answered.
class StallWatch : public QObject {
public:
    static constexpr int INTERVAL_MS = 5;
    StallWatch() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(INTERVAL_MS);
        connect(&timer_, &QTimer::timeout, this, [this] {
            longest_ = std::max(longest_, sinceLast_.restart() - INTERVAL_MS);
        });
        sinceLast_.start();
        timer_.start();
    }
    qint64 longestMs() const { return longest_; }

private:
    QTimer timer_;
    QElapsedTimer sinceLast_;
    qint64 longest_ = 0;
};

int addFiles(const ToolArgs& args) {
    std::unique_ptr<BaseTool> tool(BenchCopy::descriptor.create(nullptr));
    auto* view = static_cast<BaseView*>(tool.get());
    QElapsedTimer clock;
    clock.start();
    const StallWatch stalls;
    view->addFiles(args.files);  // returns when the dialog closed with the last row
    endIfSignalled();
    const QString elapsed = seconds(clock);
    for (const FileItemPtr& record : view->items) say("ok " + record->inPath() + " " + record->thumbnail());
    const qsizetype ok = view->items.size();
    say(QString("files: %1 ok, %2 failed, %3 s").arg(ok).arg(args.files.size() - ok).arg(elapsed));
    say(QString("longest GUI stall: %1 ms").arg(stalls.longestMs()));
    return ok == args.files.size() ? 0 : 1;
}

// The page drawn as the window would draw it now: pending layouts done, then painted.
void drawPage(QWidget* page) {
    QCoreApplication::sendPostedEvents();
    page->repaint();
}

int timePanel(const ToolArgs& args) {
    std::unique_ptr<BaseTool> tool(ImageMeta::descriptor.create(nullptr));
    auto* meta = static_cast<ImageMeta*>(tool.get());
    tool->pageTool->resize(1366, 700);
    tool->pageTool->show();
    int shown = 0;
    for (const QString& file : args.files) {
        QElapsedTimer clock;
        clock.start();
        const StallWatch stalls;
        tool->addFiles({file});
        endIfSignalled();
        drawPage(tool->pageTool);
        const QString total = seconds(clock);
        const qint64 stall = stalls.longestMs();
        WMeta* panel = meta->wMeta;
        if (!panel->item() || panel->item()->inPath() != file) {
            say("fail " + file + " not shown");
            continue;
        }
        ++shown;
        QElapsedTimer build;
        build.start();
        panel->setItem(panel->item());
        drawPage(tool->pageTool);
        const QString rebuilt = seconds(build);
        const int fields = int(panel->findChildren<QLineEdit*>().size());
        say(QString("ok %1: %2 facts, %3 fields%4").arg(file).arg(panel->factsView()->model()->rowCount()).arg(fields)
                .arg(panel->leftOutLabel()->text().isEmpty() ? QString() : "; " + panel->leftOutLabel()->text()));
        say(QString("  added and drawn: %1 s; longest GUI stall: %2 ms; panel built and drawn: %3 s")
                .arg(total).arg(stall).arg(rebuilt));
    }
    say(QString("files: %1 ok, %2 failed").arg(shown).arg(args.files.size() - shown));
    return shown == args.files.size() ? 0 : 1;
}

int runTool(const ToolArgs& args) {
    const QString className = args.op.section(':', 1);
    const ToolClass* found = nullptr;
    for (const ToolClass* tool : allTools())
        if (tool->classNameText() == className) found = tool;
    if (!found) return fail("no registered tool " + className + " in " + args.edition);
    if (const std::optional<QString> error = unknownToolOption(className, args.option)) return fail(*error);
    std::unique_ptr<BaseTool> tool(found->create(nullptr));
    tool->pageTool->resize(1000, 620);
    tool->pageTool->show();
    tool->addFiles(args.files);
    endIfSignalled();
    // On the widgets, after the files: a loaded file fills some of them.
    if (const std::optional<QString> error = setToolOptions(*tool, args.option)) return fail(*error);

    QEventLoop loop;
    QObject::connect(tool.get(), &BaseTool::signalFinish, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QElapsedTimer clock;
    clock.start();
    QPushButton* start = tool->pageTool->btnStart;
    if (!start->isEnabled()) return fail("Start is not enabled (no files, or the tool refused)");
    start->click();
    if (!tool->running) return fail("tool:" + className + " refused the start: " + tool->pageTool->labRefusal->text());
    loop.exec();
    endIfSignalled();
    const QString elapsed = seconds(clock);
    int ok = 0, failed = 0;
    for (const Row& row : rowsOf(*tool)) {
        (row.ok ? ok : failed)++;
        say(QString(row.ok ? "ok" : "fail") + " " + row.input + " " + row.output);
    }
    say(QString("files: %1 ok, %2 failed, %3 s").arg(ok).arg(failed).arg(elapsed));
    return failed == 0 ? 0 : 1;
}
}  // namespace

int runToolOps(int argc, char** argv) {
    ToolArgs args;
    QStringList words;
    for (int i = 1; i < argc; ++i) words << QString::fromLocal8Bit(argv[i]);
    while (words.size() >= 2 && (words[0] == "--edition" || words[0] == "--option")) {
        if (words[0] == "--edition") {
            args.edition = words[1];
        } else {
            const QString pair = words[1];
            if (!pair.contains('=')) return fail("--option takes KEY=VALUE");
            args.option.insert(pair.section('=', 0, 0), pair.section('=', 1));
        }
        words = words.mid(2);
    }
    if (words.isEmpty()) return -1;
    args.op = words[0];
    if (args.op != "tools" && args.op != "add" && args.op != "panel" && !args.op.startsWith("tool:")) return -1;
    if (args.op != "tools") {
        if (words.size() < 3) return fail("usage: pictexa-bench [--edition NAME] [--option KEY=VALUE]... " + args.op + " OUTDIR FILE...");
        args.outDir = QDir(words[1]).absolutePath();
        for (const QString& file : words.mid(2)) args.files << QFileInfo(file).absoluteFilePath();
    }

    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int appArgc = 1;
    static char appName[] = "pictexa-bench";
    static char* appArgv[] = {appName, nullptr};
    QApplication app(appArgc, appArgv);
    APP = createEdition(args.edition);
    if (!APP) return fail("no edition " + args.edition);
    PROFILE = new Profile(*APP, {{OUTPUT_FOLDER_KEY, APP->outputPath()}, {"theme", "auto"}, {"favorites", QJsonArray()}});
    qInitResources();
    initImageLibrary();
    registerAllTools();
    registerTools(benchTools());
    if (args.op == "tools") return listTools();
    endRunOnSignals();

    QDir().mkpath(args.outDir);
    const QString savedOutput = outputFolder();
    setOutputFolder(args.outDir);
    const int result = args.op == "add" ? addFiles(args) : args.op == "panel" ? timePanel(args) : runTool(args);
    setOutputFolder(savedOutput);
    backgroundThreads::endAll();
    return result;
}
