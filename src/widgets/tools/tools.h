#pragma once
// The tool framework: the page every tool shows, the tool protocol BaseTool with its kinds, and
// the catalogue order.
//
// A concrete tool derives from one kind, declares its descriptor and supplies the hooks its kind
// leaves open (pure virtual, so a missing one does not compile):
//
//     class ImageConv : public BaseViewList {
//     public:
//         static const ToolClass descriptor;  // .create = &createTool<ImageConv>
//         explicit ImageConv(QObject* parent) : BaseViewList(descriptor, parent) { ...option widgets... }
//         Outcome doTask(Job& job) override;                   // worker thread: job.writeOutput
//         FileItem::Map getMeta(FileItem& item) override;      // loader threads
//         QVariant getDisplay(const FileItem& item) override;  // loader threads
//     };
//
// The kinds' code: tools.cpp (the page, BaseTool, the single-page and one-file kinds), baseView.cpp
// (the many-file kind), baseViewList.cpp and baseViewIcon.cpp (its two forms).
//
// Threads: the tool, its page and its widgets live on the GUI thread. getMeta and getDisplay run
// on loader threads, several files at once; doTask runs on worker threads, up to three at once for
// a per-file task. Those hooks touch no widget: a job gets what it works on in its Job (the options
// as the job starts and, for one-job tasks, the records as they stood at Start) and names its
// output when it writes it (Job::writeOutput). Records are shared and guarded (FileItem); lists
// change only on the GUI thread, through the model.
#include "modules/threads/backgroundThreads.h"
#include "modules/ground/options.h"
#include "modules/outputs/taskOutputs.h"
#include "ui_w_pageTool.h"
#include "widgets/records/fileItem.h"
#include "widgets/records/toolClass.h"
#include "widgets/tools/wStatusArea.h"
#include "widgets/views/views.h"

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class PageEmpty;
class PageStart;
class QHBoxLayout;
class QListView;
class QVBoxLayout;
class WProgress;

// The catalogue order, by class name. Registered tools not named here follow, in registration order.
inline const QStringList ORDEREDTOOLS = {"ImageConv",  "ImageCompression", "ImageToPDF", "ImageResize",
                                         "ImageMeta",  "PDFToImage",       "ImageToAnimation",
                                         "ImageToIcon", "AudioConv",       "VideoConv",  "BookConv",
                                         "PDFMerge",   "Win11Menu"};
// The registered tools in catalogue order.
ToolClasses orderedTools(const ToolClasses& registered = allTools());

// The open-files dialog behind every Add button: (caption, starting folder, filter) to the chosen
// paths. Tests put their own in its place; an empty function restores Qt's native dialog.
using OpenFilesDialog = std::function<QStringList(const QString& caption, const QString& folder, const QString& filter)>;
void setOpenFilesDialog(OpenFilesDialog dialog);

// The page of one opened tool: the tool stack on the left, the option column on the right.
class PageTool : public QWidget, public Ui_pageTool {
    Q_OBJECT
public:
    explicit PageTool(QWidget* parent = nullptr);
};

class BaseTool : public QObject {
    Q_OBJECT
public:
    using TaskType = ToolTaskType;
    enum class TaskStatus { Common, Running, Success, Fail };
    // A tool's options: text keys in the order they were first set.
    using Option = Options;

    // What one job works on.
    struct Job {
        FileItemPtr item;      // a per-file job's record; a one-file job's record as at Start
        FileItems items;       // a many-file one-job task: the records in list order at Start (not refused ones)
        Option option;         // the options when the job started, read in one go
        QStringList outPaths;  // what the job made; a one-job task's status area reveals them

        // Names the output fileName in the output folder as the settings hold it now, and writes
        // it with write (writeOutputFile): record (when given) holds the claimed path as its
        // outPath before the write and the written path after a success, which outPaths then
        // holds too. The write's outcome.
        Outcome writeOutput(const FileItemPtr& record, const QString& fileName, const OutputWrite& write);
        // The same for an output folder named folderName, which fill fills (writeOutputFolder).
        Outcome writeOutputFolder(const FileItemPtr& record, const QString& folderName, const OutputFill& fill);
    };

    ~BaseTool() override;

    const ToolClass& toolClass() const { return class_; }
    TaskType taskType() const;

    // Restyles the page for the current theme; Start is enabled exactly when no task runs, the
    // tool has something to work on and no files are still loading. A tool's own setUI calls this
    // one first. Runs after every change of that state.
    virtual void setUI();
    // Empties the tool (the Clear button); a tool's own version calls its kind's first.
    virtual void clearUI();
    // Whether Start may begin; tools check (and may take) their options here. A tool that says no
    // for a reason the user can mend returns refuse(reason).
    virtual bool condition();
    // The Start button. False when nothing started: files are still loading (Start is disabled
    // then; a click that comes anyway does nothing), or condition refused.
    virtual bool startTask() = 0;
    virtual void addFiles(const QStringList& files);
    virtual void search(const QString& txt);
    virtual QStringList searchList(const FileItem& item) const;
    // A one-job task's progress, 0 to 100, from any thread.
    void setProgress(double value);
    // The option log line of a task: "Start task with option: {'width': 800, 'height': 600}".
    static void logOption(const Option& option);

    // The task itself, on a worker thread: its outcome, whose reason a failed row shows.
    virtual Outcome doTask(Job& job) = 0;

    // The options, guarded: written on the GUI thread, read by jobs as they start.
    Option option() const;
    void setOption(const QString& key, const QVariant& value);
    void setOptions(const Option& option);

    // Waits until every thread of this tool has ended.
    void waitForThreads() const;
    // True from an add until its files are all in.
    bool loading() const { return loading_; }

    // The tool's state and page (see the page's form for the widgets).
    QStringList outPaths;
    QString addedPath;
    TaskStatus taskStatus = TaskStatus::Common;
    bool running = false;
    bool hasItem = false;
    PageTool* pageTool = nullptr;
    QVBoxLayout* layArea = nullptr;
    QWidget* areaWidget = nullptr;
    PageStart* pageStart = nullptr;  // none for single-page tools
    PageEmpty* pageEmpty = nullptr;  // none for single-page tools
    QVBoxLayout* vlayTaskPage = nullptr;
    QWidget* wTaskArea = nullptr;
    QHBoxLayout* hlayTaskArea = nullptr;
    WStatusArea* wStatusArea = nullptr;
    WProgress* wProgress = nullptr;  // the add-files dialog, made on the first add

    // The open-files dialog has its files and is about to close: from here the window takes no
    // input until they are in, so that the window manager, giving the window back its activation
    // as that dialog goes, does not bring the keyboard back to Add for a moment.
    void filesChosen();

public Q_SLOTS:
    // The Add buttons: the open-files dialog, then addFiles with the chosen paths.
    void slotBtnAdd();
    void slotFinish();

Q_SIGNALS:
    void signalFinish();
    void signalStatusAreaPage(WStatusArea::StatusPage page);
    void signalStatusAreaProgress(double progress);
    void signalStatusAreaOutput(const QStringList& outPaths);
    // Why the task failed, after its Fail page.
    void signalStatusAreaReason(const QString& reason);
    // How a per-file run ended: the number of its files done and failed, and the failed ones.
    void signalStatusAreaOutcome(int done, int failed, const QList<WStatusArea::FailedFile>& failures);

protected:
    enum class Kind { singlePage, files };
    BaseTool(const ToolClass& toolClass, QObject* parent, Kind kind);

    // Says why a start is refused, above Start and in the log, until the next start; false, for
    // condition to return.
    bool refuse(const QString& reason);
    // Says above Start, until the next start, that a file of the batch loading was refused and
    // why, beside any other of the same batch (the loader has logged it).
    void showFileRefused(const QString& path, const QString& reason);

    // The two halves of every kind's start. mayStart: false while files load or when condition
    // refuses. beginRun, once the kind knows it has work: the run's state shows in the status
    // area (the kinds with files), then Start turns itself off and hands the keyboard to it.
    bool mayStart();
    void beginRun();

    // A job with the options as they are now.
    Job snapshotJob() const;
    // Runs job on one worker; at its end the result reaches the GUI thread, which sets the task
    // status (when reportsStatus), takes the job's outputs and emits signalFinish.
    void startSingleJob(Job job, bool reportsStatus);

    // Loading, one batch at a time. beginLoading marks the start of a batch, endLoading its end;
    // both restyle the page, so Start is disabled exactly while a load runs.
    void beginLoading();
    void endLoading();
    // Runs the add-files dialog while batches load, titled firstFile until the loader's first
    // report; returns once they are in, or the user closed it.
    void runProgressDialog(const QString& firstFile);
    // The add-files dialog, made on first use.
    WProgress* progressDialog();

    const std::shared_ptr<ThreadGroup> threads_ = std::make_shared<ThreadGroup>();
    int batchId_ = 0;  // the batch loading now (or last)
    TaskType defaultTaskType_ = TaskType::singleAnimation;  // the kind's, when the class names none

    // Shows reason above Start, where it moves nothing but the options' lower edge ("" hides it).
    void showRefusal(const QString& reason);

private:
    const ToolClass& class_;
    const Kind kind_;
    QPointer<PageTool> pageGuard_;
    // Where Start sent the keyboard's focus when it turned itself off; it takes it back when on.
    QPointer<QWidget> focusFromStart_;
    QString failReason_;  // of the last one-job task that failed, for its Fail page
    void enableStart(bool ready);
    mutable QMutex optionLock_;
    Option option_;
    bool loading_ = false;
    bool dialogRunning_ = false;
    QStringList filesRefused_;  // of the batch loading now (or last)
};

// Tools without input files: the option column and the task page only.
class BaseSinglePage : public BaseTool {
    Q_OBJECT
public:
    bool startTask() override;

protected:
    BaseSinglePage(const ToolClass& toolClass, QObject* parent);
};

// Tools that hold one input file at a time and show it on the task page.
class BaseMultiplePage : public BaseTool {
    Q_OBJECT
public:
    // The tool's record; an empty record while it holds no file.
    FileItemPtr item() const { return item_; }

    void clearUI() override;
    // Loads the first path (the others are ignored); nothing when it is the file shown.
    void addFiles(const QStringList& files) override;
    bool startTask() override;
    // Shows item() on the task page (GUI thread).
    virtual void setItem();
    // The file's facts, merged into its record; runs on a loader thread.
    virtual FileItem::Map getMeta(FileItem& item) = 0;

public Q_SLOTS:
    void slotAddFile(const QString& inPath, double progress);

Q_SIGNALS:
    void signalAddFile(const QString& inPath, double progress);

protected:
    BaseMultiplePage(const ToolClass& toolClass, QObject* parent);

private:
    void receiveFile(int batch, const QString& path, const FileItemPtr& record);
    // Gives the keyboard to the task page's first field once the load is over and the window
    // takes input again.
    void focusFirstField();

    FileItemPtr item_;
    bool focusAfterLoad_ = false;  // a file is on its way in
};

// Tools that hold many input files in a view.
class BaseView : public BaseTool {
    Q_OBJECT
public:
    // The tool's records in row order; changed only on the GUI thread, through model().
    FileItems items;

    void clearUI() override;
    // Loads the paths not listed or loading yet; batches load one after another.
    void addFiles(const QStringList& files) override;
    bool startTask() override;
    void search(const QString& txt) override;
    // The record's first display text.
    QStringList searchList(const FileItem& item) const override;

    // The file's facts, merged into its record; runs on loader threads.
    virtual FileItem::Map getMeta(FileItem& item) = 0;
    // The row's column texts (QStringList) or the tile's caption (QString); loader threads.
    virtual QVariant getDisplay(const FileItem& item) = 0;
    // The box thumbnails are fitted into.
    virtual QSize coverSize() const = 0;
    // Whether a refused file gets a row with its failure mark and reason; otherwise it is not
    // taken and the reason shows above Start.
    virtual bool listsRefusedFiles() const = 0;
    virtual QListView* view() const = 0;
    virtual ModelItems* model() const = 0;

    // The per-record progress callback of the conversions, from the record's worker.
    void progress(const FileItemPtr& key, double value);

public Q_SLOTS:
    void slotAddFile(const QString& inPath, double progress);

Q_SIGNALS:
    void signalAddFile(const QString& inPath, double progress);
    // A worker changed a record; the view repaints.
    void signalUpdateUI();

protected:
    BaseView(const ToolClass& toolClass, QObject* parent);

    // Removes the row's record (rows, tiles); the last one gone, the tool is cleared.
    void removeRow(int row);
    // Searches again with the last text, after the rows changed.
    void searchAgain();

private:
    void startNextBatch();
    void receiveFile(int batch, const QString& path, const FileItemPtr& record, double percent, bool last);
    void finishBatch(int batch);
    // Brings the row firstNewRow_ into sight and gives it the keyboard once the load is over and
    // the window takes input again.
    void focusFirstNewRow();
    // A one-job task failed: the file its reason names (quoted, by its path) is marked failed
    // with that reason, as a failed row of a per-file run is.
    void markFailedFile(const QString& reason);

    QStringList waiting_;     // paths of batches that wait for the one loading
    QStringList loadingNow_;  // paths of the batch loading, not handed over yet
    bool batchRunning_ = false;
    QString searchText_;
    int firstNewRow_ = -1;  // the first row of the files on their way in
};

// Many files as list rows, each with a remove and an output button.
class BaseViewList : public BaseView {
    Q_OBJECT
public:
    void setUI() override;
    ViewList* view() const override { return viewList; }
    ModelList* model() const override { return modelList; }
    // The cover slot of a row.
    QSize coverSize() const override { return ViewList::CoverSize; }
    bool listsRefusedFiles() const override { return true; }

    ViewList* viewList = nullptr;
    ModelList* modelList = nullptr;
    DelegateList* delegateList = nullptr;

public Q_SLOTS:
    void slotBarBtns(DelegateList::RectItem tp, int row);

protected:
    BaseViewList(const ToolClass& toolClass, QObject* parent);
};

// Many files as an icon grid, reordered by a tile menu or by drag and drop.
class BaseViewIcon : public BaseView {
    Q_OBJECT
public:
    void setUI() override;
    ViewIcon* view() const override { return viewIcon; }
    ModelIcon* model() const override { return modelIcon; }
    // A tile less its margins and its caption strip.
    QSize coverSize() const override { return ViewIcon::CoverSize - QSize(10, DelegateIcon::IconSize + 6); }
    // Tiles show no marks.
    bool listsRefusedFiles() const override { return false; }
    // What a tile's description tells of its file after its place: its size in bytes; a tool
    // that knows more of its files (a picture's size) tells that.
    virtual QString tileFacts(const FileItem& item) const;

    int currentRow = -1;
    ViewIcon* viewIcon = nullptr;
    ModelIcon* modelIcon = nullptr;
    DelegateIcon* delegateIcon = nullptr;

public Q_SLOTS:
    void slotItemMenu(int row);
    void slotActForward();
    void slotActBackward();
    void slotActRemove();
    void slotItemRemove(int row);
    void removeItem(int row);
    // Moves the row's record step places (1: forward, -1: backward; nothing past either end); the
    // keyboard's tile is the moved one.
    void moveItem(int row, int step);

protected:
    BaseViewIcon(const ToolClass& toolClass, QObject* parent);

private:
    void swapRows(int first, int second);
};

// The instance the catalogue makes of a tool class: the class itself, whose destruction waits for
// the tool's threads before any member of the class goes.
template <typename T>
class ToolInstance final : public T {
public:
    using T::T;
    ~ToolInstance() override { this->waitForThreads(); }
};

// The factory of a tool class's descriptor: constructs the tool, then styles it.
template <typename T>
BaseTool* createTool(QObject* parent) {
    BaseTool* tool = new ToolInstance<T>(parent);
    tool->setUI();
    return tool;
}
