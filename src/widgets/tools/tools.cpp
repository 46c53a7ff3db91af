// The tool page, the tool protocol and the two kinds that hold at most one file: single-page tools
// (no file) and one-file tools. The many-file kind is in baseView.cpp, its list and icon-grid forms
// in baseViewList.cpp and baseViewIcon.cpp.
#include "widgets/tools/tools.h"

#include "modules/functions.h"
#include "modules/ground/handOver.h"
#include "products.h"
#include "widgets/accessible.h"
#include "widgets/desktop.h"
#include "widgets/style.h"
#include "widgets/tools/fileLoader.h"
#include "widgets/tools/taskEngine.h"
#include "widgets/ui.h"
#include "widgets/wProgress.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QVBoxLayout>

#include <algorithm>

// ---- Catalogue order and the open-files dialog ------------------------------------------------

ToolClasses orderedTools(const ToolClasses& registered) {
    ToolClasses ordered;
    // A listed name takes the first class registered under it; a second one goes among the rest.
    for (const QString& name : ORDEREDTOOLS) {
        const auto first = std::find_if(registered.begin(), registered.end(),
                                        [&name](const ToolClass* tool) { return tool->classNameText() == name; });
        if (first != registered.end()) ordered << *first;
    }
    for (const ToolClass* tool : registered)
        if (!ordered.contains(tool)) ordered << tool;
    return ordered;
}

namespace {
OpenFilesDialog& openFilesDialog() {
    static OpenFilesDialog dialog;
    return dialog;
}

// The chosen paths; chosen is called as the dialog takes them, before it closes.
QStringList askForFiles(const QString& caption, const QString& folder, const QString& filter,
                        const std::function<void()>& chosen) {
    if (openFilesDialog()) return openFilesDialog()(caption, folder, filter);
    QFileDialog dialog(nullptr, caption, folder, filter);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    QObject::connect(&dialog, &QFileDialog::filesSelected, chosen);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
}
}  // namespace

void setOpenFilesDialog(OpenFilesDialog dialog) { openFilesDialog() = std::move(dialog); }

// ---- PageTool -----------------------------------------------------------------------------------

PageTool::PageTool(QWidget* parent) : QWidget(parent) { setupUi(this); }

// ---- BaseTool -----------------------------------------------------------------------------------

BaseTool::BaseTool(const ToolClass& toolClass, QObject* parent, Kind kind)
    : QObject(parent), addedPath(USERPATH()), class_(toolClass), kind_(kind) {
    pageTool = new PageTool();
    pageGuard_ = pageTool;

    pageTool->labToolTitle->setText(class_.name);
    pageTool->setAccessibleName(class_.name);
    // The keyboard lands on the title as the page opens, so that the page is heard by its name;
    // no Tab stop of its own: Tab goes on from it to the page's first stop (Main).
    pageTool->labToolTitle->setAccessibleName(class_.name);
    pageTool->labToolTitle->setFocusPolicy(Qt::ClickFocus);
    ringOnlyWithoutMouse(pageTool->labToolTitle);
    accessible::tellAsHeading(pageTool->labToolTitle);
    pageTool->labToolTitle->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    pageTool->labToolTitle->setWordWrap(true);
    pageTool->labToolDescription->setText(class_.description);
    pageTool->labToolDescription->setWordWrap(true);

    QPushButton* start = pageTool->btnStart;
    start->setText(trText("Start"));
    start->setAccessibleName(start->text());
    // Measured once, in the regular font: setUI makes it bold later.
    const QSize text = FONTMCS(start);
    start->setMinimumSize(text.width() + 100, text.height() + 25);
    connect(start, &QPushButton::clicked, this, [this] { startTask(); });
    showRefusal(QString());

    layArea = new QVBoxLayout();
    layArea->setContentsMargins(0, 0, 0, 0);
    layArea->setSpacing(10);
    layArea->setAlignment(Qt::AlignTop);
    pageTool->scrollAreaWidgetContents->setLayout(layArea);
    areaWidget = pageTool->areaOption->widget();

    if (kind_ != Kind::singlePage) {
        pageTool->stackTool->setInExts(class_.inExts);
        pageStart = new PageStart();
        connect(pageStart->btnAdd, &QToolButton::clicked, this, &BaseTool::slotBtnAdd);
        pageTool->stackTool->addWidget(pageStart);
        pageEmpty = new PageEmpty();
        pageTool->stackTool->addWidget(pageEmpty);
        pageTool->stackTool->setCurrentWidget(pageStart);
        connect(pageTool->stackTool, &StackTool::signalDrop, this, [this](const QStringList& paths) { addFiles(paths); });
    }

    vlayTaskPage = new QVBoxLayout(pageTool->pageTask);
    vlayTaskPage->setContentsMargins(0, 0, 0, 0);
    wTaskArea = new QWidget();
    hlayTaskArea = new QHBoxLayout(wTaskArea);
    hlayTaskArea->setContentsMargins(0, 0, 0, 0);
    vlayTaskPage->addWidget(wTaskArea);

    wStatusArea = new WStatusArea(pageTool->pageTask);
    connect(wStatusArea->btnAdd, &QToolButton::clicked, this, &BaseTool::slotBtnAdd);
    connect(wStatusArea->btnClear, &QToolButton::clicked, this, [this] { clearUI(); });
    vlayTaskPage->addWidget(wStatusArea);

    connect(this, &BaseTool::signalStatusAreaPage, wStatusArea, &WStatusArea::slotSetPage);
    connect(this, &BaseTool::signalStatusAreaProgress, wStatusArea, &WStatusArea::slotSetProgress);
    connect(this, &BaseTool::signalStatusAreaOutput, wStatusArea, &WStatusArea::slotSetOutPaths);
    connect(this, &BaseTool::signalStatusAreaReason, wStatusArea, &WStatusArea::slotSetReason);
    connect(this, &BaseTool::signalStatusAreaOutcome, wStatusArea, &WStatusArea::slotSetOutcome);
    connect(this, &BaseTool::signalFinish, this, &BaseTool::slotFinish);
}

BaseTool::~BaseTool() {
    waitForThreads();
    // A page that no window took is the tool's own.
    if (pageGuard_ && !pageGuard_->parent()) delete pageGuard_.data();
}

BaseTool::TaskType BaseTool::taskType() const { return class_.taskType.value_or(defaultTaskType_); }

void BaseTool::setUI() {
    if (pageStart) pageStart->setUI();
    if (pageEmpty) pageEmpty->setUI();
    StyleSheet::apply(pageTool->labToolTitle, StyleSheet::labelBlockBold());
    StyleSheet::apply(pageTool->labToolDescription, StyleSheet::labelBlock());
    QPushButton* start = pageTool->btnStart;
    QFont font = start->font();
    font.setBold(true);
    start->setFont(font);
    const bool ready = !running && hasItem && !loading_;
    StyleSheet::apply(start, ready ? StyleSheet::button() : StyleSheet::buttonDisable());
    enableStart(ready);
    StyleSheet::apply(pageTool->labRefusal, StyleSheet::labelWarning());
    StyleSheet::apply(pageTool->wOption, StyleSheet::fill(StyleSheet::widgetBlock(), {"#wOption"}));
    StyleSheet::apply(pageTool->areaOption, StyleSheet::scrollArea());
    StyleSheet::apply(areaWidget, StyleSheet::fill(StyleSheet::widgetBlockInside(), {"#" + areaWidget->objectName()}));
    StyleSheet::apply(wTaskArea, StyleSheet::scrollArea());
    wStatusArea->setUI();
    if (wProgress) wProgress->setUI();
}

void BaseTool::enableStart(bool ready) {
    QPushButton* start = pageTool->btnStart;
    // Turned off with the focus, Start would pass it down the window's chain to the top bar,
    // where the next Enter leaves the page. For a run, the status bar takes it, and keeps it: it
    // shows the run's state, so the end is heard where the keyboard is. Otherwise (files loading)
    // the page's files take it (or its Add) until Start takes it back.
    if (!ready && start->window()->focusWidget() == start) {
        QWidget* state = wStatusArea->stackStatus;
        if (running && state->isVisible() && (state->focusPolicy() & Qt::TabFocus)) {
            state->setFocus(Qt::OtherFocusReason);
        } else {
            const QList<QWidget*> stops = tabStopsIn(wTaskArea) + tabStopsIn(wStatusArea);
            const auto shown = std::find_if(stops.begin(), stops.end(), [](const QWidget* stop) {
                return stop->isVisible() && stop->isEnabled();
            });
            if (shown != stops.end()) {
                focusFromStart_ = *shown;
                focusFromStart_->setFocus(Qt::OtherFocusReason);
            }
        }
    }
    start->setEnabled(ready);
    if (!ready) return;
    if (focusFromStart_ && focusFromStart_->window()->focusWidget() == focusFromStart_)
        start->setFocus(Qt::OtherFocusReason);
    focusFromStart_ = nullptr;
}

void BaseTool::slotBtnAdd() {
    if (kind_ == Kind::singlePage) return;
    const QStringList files =
        askForFiles(trText("Add files"), addedPath, genFilter(class_.inExts), [this] { filesChosen(); });
    const auto activation = qScopeGuard([this] {
        // Held from the choice, for a load that never came.
        if (wProgress) wProgress->release();
        // Once the files are in, and the keyboard is where they put it, so that it is told there once.
        takeUpMissedActivation();
    });
    if (files.isEmpty()) return;
    addedPath = QFileInfo(files.first()).absolutePath();
    addFiles(files);
}

void BaseTool::clearUI() {
    // What was said about a start or an add was about the files that go now.
    showRefusal(QString());
}

bool BaseTool::condition() { return true; }

bool BaseTool::mayStart() {
    // While a load runs the files the user sees are not those the task would get.
    if (loading_) return false;
    if (!condition()) return false;
    // What was said about the last start holds no more; a refusal just said stays as it was told.
    showRefusal(QString());
    return true;
}

void BaseTool::beginRun() {
    outPaths.clear();
    running = true;
    hasItem = true;
    if (kind_ != Kind::singlePage)
        Q_EMIT signalStatusAreaPage(taskType() == TaskType::singleProgress ? WStatusArea::StatusPage::Progress
                                                                          : WStatusArea::StatusPage::Animate);
    setUI();
}

bool BaseTool::refuse(const QString& reason) {
    logWarning(class_.name + ": the start is refused: " + reason);
    showRefusal(reason);
    return false;
}

void BaseTool::showFileRefused(const QString& path, const QString& reason) {
    filesRefused_ << trText("Refused %1: %2").arg(QFileInfo(path).fileName(), reason);
    showRefusal(filesRefused_.join('\n'));
}

void BaseTool::showRefusal(const QString& reason) {
    QLabel* label = pageTool->labRefusal;
    // Told once, by its name: a label tells a change of its text itself while it has no name, and
    // is told by its text then.
    if (reason.isEmpty()) {
        label->setText(reason);
        label->setAccessibleName(reason);
    } else if (label->text() != reason) {
        label->setAccessibleName(reason);
        label->setText(reason);
    }
    label->setVisible(!reason.isEmpty());
}

void BaseTool::addFiles(const QStringList&) {}

void BaseTool::slotFinish() {
    if (taskStatus == TaskStatus::Success)
        Q_EMIT signalStatusAreaPage(WStatusArea::StatusPage::Success);
    else if (taskStatus == TaskStatus::Fail) {
        Q_EMIT signalStatusAreaPage(WStatusArea::StatusPage::Fail);
        Q_EMIT signalStatusAreaReason(failReason_);
    }
    // After the page: a page change empties the outputs the status area holds.
    if (!outPaths.isEmpty()) Q_EMIT signalStatusAreaOutput(outPaths);
    running = false;
    setUI();
}

void BaseTool::search(const QString&) {}

QStringList BaseTool::searchList(const FileItem&) const { return {}; }

void BaseTool::setProgress(double value) { Q_EMIT signalStatusAreaProgress(value); }

void BaseTool::logOption(const Option& option) { logInfo("Start task with option: " + optionsText(option)); }

BaseTool::Option BaseTool::option() const {
    QMutexLocker locker(&optionLock_);
    return option_;
}

void BaseTool::setOption(const QString& key, const QVariant& value) {
    QMutexLocker locker(&optionLock_);
    option_.insert(key, value);
}

void BaseTool::setOptions(const Option& option) {
    QMutexLocker locker(&optionLock_);
    option_ = option;
}

void BaseTool::waitForThreads() const { threads_->wait(); }

namespace {
// Records each path the output has on the record, when there is one.
OutputNamed onRecord(const FileItemPtr& record) {
    return [record](const QString& path) {
        if (record) record->setOutPath(path);
    };
}
}  // namespace

Outcome BaseTool::Job::writeOutput(const FileItemPtr& record, const QString& fileName, const OutputWrite& write) {
    const WrittenOutput written = writeOutputFile(outputFolder(), fileName, write, onRecord(record));
    if (written) outPaths = {*written.path()};
    return written;
}

Outcome BaseTool::Job::writeOutputFolder(const FileItemPtr& record, const QString& folderName, const OutputFill& fill) {
    const WrittenOutput written = ::writeOutputFolder(outputFolder(), folderName, fill, onRecord(record));
    if (written) outPaths = {*written.path()};
    return written;
}

BaseTool::Job BaseTool::snapshotJob() const {
    Job job;
    job.option = option();
    return job;
}

void BaseTool::startSingleJob(Job job, bool reportsStatus) {
    auto shared = std::make_shared<Job>(std::move(job));
    startSingle(threads_, [this, shared] { return doTask(*shared); },
                [this, shared, reportsStatus](const Outcome& outcome) {
                    const bool ok = bool(outcome);
                    const QString reason = outcome.reason();
                    const QStringList outputs = shared->outPaths;
                    callQueued(this, [this, ok, reason, outputs, reportsStatus] {
                        if (reportsStatus) {
                            taskStatus = ok ? TaskStatus::Success : TaskStatus::Fail;
                            failReason_ = reason;
                        }
                        outPaths = outputs;
                        Q_EMIT signalFinish();
                    });
                });
}

void BaseTool::beginLoading() {
    loading_ = true;
    ++batchId_;
    filesRefused_.clear();
    setUI();
}

void BaseTool::endLoading() {
    loading_ = false;
    setUI();
}

WProgress* BaseTool::progressDialog() {
    if (!wProgress) wProgress = new WProgress(pageTool->window());
    return wProgress;
}

void BaseTool::filesChosen() { progressDialog()->hold(); }

void BaseTool::runProgressDialog(const QString& firstFile) {
    WProgress* dialog = progressDialog();
    // A dialog already open follows every batch that loads while it runs.
    if (dialogRunning_) return;
    dialog->setWindowTitle(firstFile);
    dialogRunning_ = true;
    while (loading_) {
        const int batch = batchId_;
        dialog->exec();
        // Closed by the user while that batch still loads: it goes on without the dialog.
        if (loading_ && batch == batchId_) break;
    }
    dialogRunning_ = false;
}

// ---- BaseSinglePage ---------------------------------------------------------------------------

BaseSinglePage::BaseSinglePage(const ToolClass& toolClass, QObject* parent)
    : BaseTool(toolClass, parent, Kind::singlePage) {
    hasItem = true;
}

bool BaseSinglePage::startTask() {
    if (!mayStart()) return false;
    beginRun();
    logInfo("Start multiple task.");
    startSingleJob(snapshotJob(), false);
    return true;
}

// ---- BaseMultiplePage -------------------------------------------------------------------------

BaseMultiplePage::BaseMultiplePage(const ToolClass& toolClass, QObject* parent)
    : BaseTool(toolClass, parent, Kind::files), item_(FileItem::make({})) {
    connect(this, &BaseMultiplePage::signalAddFile, this, &BaseMultiplePage::slotAddFile);
}

void BaseMultiplePage::clearUI() {
    BaseTool::clearUI();
    // A new empty record: a running job keeps the one it took.
    item_ = FileItem::make({});
    showPage(pageTool->stackTool, pageStart);
    hasItem = false;
    setUI();
}

void BaseMultiplePage::addFiles(const QStringList& files) {
    if (files.isEmpty()) return;
    const QString path = files.first();
    if (item_->contains("inPath") && item_->inPath() == path) return;
    if (loading()) return;  // one file at a time
    // The file's panel takes the keyboard once it is in, however the file came (a click on Add or
    // a drop leaves it where it was; the start page's Add goes with its page).
    focusAfterLoad_ = true;
    taskStatus = TaskStatus::Common;
    Q_EMIT signalStatusAreaPage(WStatusArea::StatusPage::Common);
    beginLoading();
    const int batch = batchId_;
    LoadRecipe recipe;
    recipe.initItem = toolClass().initItem;
    recipe.thumbnailFolder = APP->thumbnailPath();
    recipe.getMeta = [this](FileItem& item) { return getMeta(item); };
    auto load = [this, batch, path, recipe] {
        loadFiles({path}, recipe, 1, [&](qsizetype, const FileItemPtr& record) {
            callQueued(this, [this, batch, path, record] { receiveFile(batch, path, record); });
        });
    };
    if (!backgroundThreads::start(threads_, "add a file", load)) receiveFile(batch, path, nullptr);
    runProgressDialog(path);
    focusFirstField();
}

void BaseMultiplePage::focusFirstField() {
    // The add dialog keeps the window from input while it runs; the keyboard waits for it.
    if (!focusAfterLoad_ || loading() || !pageTool->window()->isEnabled()) return;
    focusAfterLoad_ = false;
    if (pageTool->stackTool->currentWidget() != pageTool->pageTask) return;  // the file was refused
    // The panel's first field; a panel with none (a file of no facts) leaves it to the status area.
    const QList<QWidget*> stops = tabStopsIn(wTaskArea) + tabStopsIn(wStatusArea);
    const auto shown = std::find_if(stops.begin(), stops.end(), [](const QWidget* stop) {
        return stop->isVisible() && stop->isEnabled();
    });
    if (shown != stops.end()) (*shown)->setFocus(Qt::OtherFocusReason);
}

void BaseMultiplePage::receiveFile(int batch, const QString& path, const FileItemPtr& record) {
    if (batch != batchId_ || !loading()) return;
    endLoading();
    const QString refusal = record ? refusalOf(*record) : QString();
    if (!record || !refusal.isEmpty()) {
        // Logged by the loader; the tool keeps the file it had.
        if (!refusal.isEmpty()) showFileRefused(path, refusal);
        if (wProgress) wProgress->finish();
        return;
    }
    item_ = record;
    Q_EMIT signalAddFile(path, 100);
}

void BaseMultiplePage::slotAddFile(const QString& inPath, double progress) {
    // A refused start was about the file shown before.
    showRefusal(QString());
    showPage(pageTool->stackTool, pageTool->pageTask);
    if (wProgress) wProgress->updateValue(inPath, progress);
    hasItem = true;
    setItem();
    setUI();
    // When the add dialog was closed before the load ended, the window takes input already.
    focusFirstField();
}

void BaseMultiplePage::setItem() {}

bool BaseMultiplePage::startTask() {
    if (!mayStart()) return false;
    taskStatus = TaskStatus::Running;
    beginRun();
    logInfo("Start multiple task.");
    Job job = snapshotJob();
    job.item = item_;
    startSingleJob(std::move(job), true);
    return true;
}
