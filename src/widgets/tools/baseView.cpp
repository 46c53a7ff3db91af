// The many-file kind: adding files in batches, the task over the records, search and removal.
#include "modules/functions.h"
#include "modules/ground/handOver.h"
#include "products.h"
#include "widgets/accessible.h"
#include "widgets/tools/fileLoader.h"
#include "widgets/tools/taskEngine.h"
#include "widgets/tools/tools.h"
#include "widgets/ui.h"
#include "widgets/wProgress.h"

#include <QFileInfo>
#include <QItemSelectionModel>
#include <QListView>
#include <QSet>

#include <chrono>

BaseView::BaseView(const ToolClass& toolClass, QObject* parent) : BaseTool(toolClass, parent, Kind::files) {
    connect(this, &BaseView::signalAddFile, this, &BaseView::slotAddFile);
    connect(this, &BaseTool::signalStatusAreaReason, this, &BaseView::markFailedFile);
}

void BaseView::markFailedFile(const QString& reason) {
    for (const FileItemPtr& record : std::as_const(items)) {
        if (!reason.contains(QLatin1Char('"') + record->inPath() + QLatin1Char('"'))) continue;
        record->setReason(reason);
        record->setStatus(ToolViewStatus::failure);
        Q_EMIT signalUpdateUI();
        return;
    }
}

void BaseView::clearUI() {
    BaseTool::clearUI();
    firstNewRow_ = -1;
    model()->clearItems();
    showPage(pageTool->stackTool, pageStart);
    hasItem = false;
    setUI();
}

void BaseView::addFiles(const QStringList& files) {
    // Paths listed or on their way in are not taken again; a path given twice here is.
    QSet<QString> taken(waiting_.begin(), waiting_.end());
    for (const QString& path : loadingNow_) taken.insert(path);
    for (const FileItemPtr& record : items) taken.insert(record->inPath());
    QStringList kept;
    for (const QString& path : files)
        if (!taken.contains(path)) kept << path;
    if (kept.isEmpty()) return;

    // The new rows take the keyboard once they are in, however they came: a click on Add or a
    // drop leaves it where it was (the page's title, where opening the tool put it), and the
    // empty page's Add goes with its page.
    if (firstNewRow_ < 0) firstNewRow_ = int(items.size());
    taskStatus = TaskStatus::Common;
    Q_EMIT signalStatusAreaPage(WStatusArea::StatusPage::Common);
    waiting_ += kept;
    if (!batchRunning_) startNextBatch();
    runProgressDialog(kept.first());
    focusFirstNewRow();
}

void BaseView::focusFirstNewRow() {
    QListView* list = view();
    // The add dialog keeps the window from input while it runs; the keyboard waits for it.
    if (firstNewRow_ < 0 || loading() || !list->window()->isEnabled()) return;
    int row = std::exchange(firstNewRow_, -1);
    // The first of them a search shows.
    while (row < items.size() && list->isRowHidden(row)) ++row;
    if (row >= items.size() || !list->isVisible()) return;
    // Current before the list takes the keyboard, which then tells it (tellRowOnFocus); a list
    // that holds it already tells the new current row.
    const QModelIndex index = model()->index(row);
    accessible::setCurrentRow(list, index);
    // Selected too where tiles are selected, as a click on it would.
    if (list->selectionMode() != QAbstractItemView::NoSelection && list->selectionModel())
        list->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    // In sight with as many of the rows after it as the list shows.
    if (!list->viewport()->rect().contains(list->visualRect(index))) list->scrollTo(index, QAbstractItemView::PositionAtTop);
    if (!list->hasFocus()) list->setFocus(Qt::OtherFocusReason);
}

void BaseView::startNextBatch() {
    batchRunning_ = true;
    beginLoading();
    const int batch = batchId_;
    const QStringList files = std::exchange(waiting_, {});
    loadingNow_ = files;

    LoadRecipe recipe;
    recipe.initItem = toolClass().initItem;
    recipe.thumbnailFolder = APP->thumbnailPath();
    recipe.makeThumbnail = true;
    recipe.coverBox = coverSize();
    recipe.getMeta = [this](FileItem& item) { return getMeta(item); };
    recipe.getDisplay = [this](const FileItem& item) { return getDisplay(item); };

    auto load = [this, batch, files, recipe] {
        const auto start = std::chrono::steady_clock::now();
        const qsizetype count = files.size();
        loadFiles(files, recipe, LOADER_THREADS, [&](qsizetype index, const FileItemPtr& record) {
            const double percent = double(index + 1) / double(count) * 100;
            const bool last = index + 1 == count;
            const QString path = files.at(index);
            // Logged before the last report: once that is handled the batch is over, and its line
            // is in the log by then.
            if (last) {
                const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                logInfo(QString("Spend time to get image meta: files(%1), ").arg(count) + secondsText(seconds));
            }
            callQueued(this, [this, batch, path, record, percent, last] { receiveFile(batch, path, record, percent, last); });
        });
        // Ends the batch also when it stopped before its last file.
        callQueued(this, [this, batch] { finishBatch(batch); });
    };
    if (!backgroundThreads::start(threads_, "add files", load)) finishBatch(batch);
}

void BaseView::receiveFile(int batch, const QString& path, const FileItemPtr& record, double percent, bool last) {
    if (batch == batchId_) loadingNow_.removeOne(path);
    const QString refusal = record ? refusalOf(*record) : QString();
    if (!refusal.isEmpty() && !listsRefusedFiles()) showFileRefused(path, refusal);
    else if (record) model()->appendItem(record);
    // Before the last report closes the dialog, so a batch waiting behind this one keeps it open.
    if (last) finishBatch(batch);
    Q_EMIT signalAddFile(path, percent);
}

void BaseView::finishBatch(int batch) {
    if (!batchRunning_ || batch != batchId_) return;
    batchRunning_ = false;
    const bool complete = loadingNow_.isEmpty();
    loadingNow_.clear();
    if (!waiting_.isEmpty()) {
        startNextBatch();
        return;
    }
    endLoading();
    // The batch stopped short of its last report.
    if (!complete && wProgress) wProgress->finish();
}

void BaseView::slotAddFile(const QString& inPath, double progress) {
    hasItem = !items.isEmpty();
    showPage(pageTool->stackTool, hasItem ? static_cast<QWidget*>(pageTool->pageTask) : pageStart);
    if (wProgress) wProgress->updateValue(inPath, progress);
    searchAgain();
    setUI();
    // When the add dialog was closed before the load ended, the window takes input already.
    focusFirstNewRow();
}

bool BaseView::startTask() {
    if (!mayStart()) return false;
    logInfo("Start view task.");
    // Refused rows are no work.
    FileItems records;
    for (const FileItemPtr& record : items)
        if (refusalOf(*record).isEmpty()) records << record;
    if (records.isEmpty()) {
        if (!items.isEmpty()) refuse(trText("No file here can be worked on."));
        return false;
    }
    taskStatus = TaskStatus::Running;
    beginRun();
    if (taskType() == TaskType::sequence) {
        SequenceHooks hooks;
        hooks.doTask = [this](const FileItemPtr& record) {
            Job job = snapshotJob();  // the options as the record's job starts
            job.item = record;
            return doTask(job);
        };
        hooks.updated = [this] { Q_EMIT signalUpdateUI(); };
        hooks.finished = [this, records] {
            // Every worker has ended: the run's records hold their results.
            int done = 0;
            QList<WStatusArea::FailedFile> failures;
            for (const FileItemPtr& record : records) {
                if (record->status() == ToolViewStatus::success) ++done;
                else if (record->status() == ToolViewStatus::failure)
                    failures.append({QFileInfo(record->inPath()).fileName(), record->reason()});
            }
            callQueued(this, [this, done, failures] {
                Q_EMIT signalStatusAreaOutcome(done, int(failures.size()), failures);
                Q_EMIT signalFinish();
            });
        };
        startSequence(threads_, records, std::move(hooks));
        return true;
    }
    // A mark of the last run's failure goes as this one starts.
    for (const FileItemPtr& record : std::as_const(records)) {
        if (record->status() != ToolViewStatus::failure) continue;
        record->setStatus(ToolViewStatus::normal);
        record->setReason(QString());
    }
    Q_EMIT signalUpdateUI();
    Job job = snapshotJob();
    job.items = records;
    startSingleJob(std::move(job), true);
    return true;
}

void BaseView::progress(const FileItemPtr& key, double value) {
    key->setProgress(value);
    Q_EMIT signalUpdateUI();
}

QStringList BaseView::searchList(const FileItem& item) const {
    const QStringList texts = item.displayTexts();
    return texts.isEmpty() ? QStringList() : QStringList{texts.first()};
}

void BaseView::search(const QString& txt) {
    searchText_ = txt;
    const QString text = txt.trimmed().toLower();
    bool any = false;
    for (qsizetype row = 0; row < items.size(); ++row) {
        bool match = false;
        for (const QString& candidate : searchList(*items.at(row)))
            if ((match = candidate.toLower().contains(text))) break;
        view()->setRowHidden(int(row), !match);
        any = any || match;
    }
    if (items.isEmpty())
        showPage(pageTool->stackTool, pageStart);
    else
        showPage(pageTool->stackTool, any ? static_cast<QWidget*>(pageTool->pageTask) : pageEmpty);
}

void BaseView::searchAgain() {
    // Rows are shown until a search hides them; only a text hides rows that came since.
    if (!searchText_.trimmed().isEmpty()) search(searchText_);
}

void BaseView::removeRow(int row) {
    if (!model()->removeItemAt(row)) return;
    if (items.isEmpty()) {
        clearUI();
        return;
    }
    searchAgain();
}
