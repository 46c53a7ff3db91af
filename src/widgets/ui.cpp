#include "widgets/ui.h"

#include "modules/functions.h"
#include "widgets/style.h"

#include <QColor>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QThread>
#include <QUrl>

#include <sys/stat.h>

// ---- Tool stack ------------------------------------------------------------------------------

namespace {
// Relative paths are taken from the working directory; "." and ".." are resolved, links are not.
QString absoluteNormalPath(const QString& path) {
    const QString absolute = path.isEmpty() ? QDir::currentPath() : QDir::current().absoluteFilePath(path);
    return QDir::toNativeSeparators(QDir::cleanPath(absolute));
}

// A regular file whose name the toolkit could not carry: its bytes are not UTF-8, so the path
// decoded from the URL holds replacement characters and names no file, while the URL's own bytes
// do. It is passed on, for the tool to refuse with that reason.
bool nameNotCarried(const QUrl& url, const QString& path) {
    if (!path.contains(QChar::ReplacementCharacter)) return false;
    const QByteArray raw = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    struct stat entry;
    return ::stat(raw.constData(), &entry) == 0 && S_ISREG(entry.st_mode);
}
}  // namespace

QList<QWidget*> tabStopsIn(QWidget* container) {
    QList<QWidget*> stops;
    if (!container) return stops;
    for (QWidget* w = container->nextInFocusChain(); w && w != container; w = w->nextInFocusChain())
        if (container->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy()) stops << w;
    return stops;
}

StackTool::StackTool(QWidget* parent) : QStackedWidget(parent) { setAcceptDrops(true); }

QStringList StackTool::drag_files(const QMimeData* data) const {
    QStringList files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls()) {
        const QString local = url.toLocalFile();
        if (local.isEmpty()) continue;  // not a local file
        const QString path = absoluteNormalPath(local);
        // Existence first: only a real file's extension is looked at.
        if (!QFileInfo(path).isFile() && !nameNotCarried(url, path)) continue;
        if (inExts_.contains(fileExtension(path).toLower())) files.append(path);
    }
    return files;
}

void StackTool::dragEnterEvent(QDragEnterEvent* event) {
    if (drag_files(event->mimeData()).isEmpty()) event->ignore();
    else event->accept();
}

void StackTool::dragMoveEvent(QDragMoveEvent* event) {
    if (drag_files(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void StackTool::dropEvent(QDropEvent* event) {
    // Judged again here: a file that went away since the last move is left out.
    const QStringList files = drag_files(event->mimeData());
    if (files.isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    Q_EMIT signalDrop(files);
}

// ---- Search box ------------------------------------------------------------------------------

TxtSearch::SearchButton::SearchButton(QWidget* parent) : QToolButton(parent) {
    setIconSize(QSize(16, 16));
    setCursor(Qt::ArrowCursor);  // not the field's text cursor
    setUI();
}

void TxtSearch::SearchButton::setUI() { StyleSheet::apply(this, StyleSheet::toolbuttonIcon()); }

TxtSearch::TxtSearch(QWidget* parent) : QLineEdit(parent) {}

void TxtSearch::initUI(const QString& inactive_text) {
    this->inactive_text = inactive_text;
    layoutSearch = new QHBoxLayout();
    layoutSearch->setContentsMargins(0, 0, 0, 0);
    // The height is read once: later resizes change neither the paddings nor the spacer.
    const int fieldHeight = height();
    size_search = fieldHeight - padding;
    size_clear = fieldHeight - padding;

    btnSearch = new SearchButton(this);
    btnClear = new SearchButton(this);
    btnSearch->setToolTip(trText("Search"));
    btnSearch->setAccessibleName(btnSearch->toolTip());
    btnClear->setToolTip(trText("Clear"));
    btnClear->setAccessibleName(btnClear->toolTip());
    if (!inactive_text.isEmpty()) setAccessibleName(inactive_text);

    layoutSearch->addWidget(btnSearch);
    layoutSearch->addSpacerItem(new QSpacerItem(padding, fieldHeight, QSizePolicy::Expanding, QSizePolicy::Expanding));
    layoutSearch->addWidget(btnClear);
    setLayout(layoutSearch);
    btnClear->hide();
    // The magnifier only marks the field; Clear follows the field in the tab order (made after
    // the rest of the window, it would come last).
    btnSearch->setFocusPolicy(Qt::NoFocus);
    QWidget::setTabOrder(this, btnClear);

    connect(this, &QLineEdit::textChanged, this, &TxtSearch::slotClear);
    connect(btnClear, &QToolButton::clicked, this, &QLineEdit::clear);
    setUI();
}

void TxtSearch::setUI() {
    btnSearch->setUI();
    btnSearch->setIcon(QIcon(QPixmap(Icons::search())));
    btnClear->setUI();
    btnClear->setIcon(QIcon(QPixmap(Icons::clear())));
    StyleSheet::apply(this, StyleSheet::fill(StyleSheet::editSearch(),
                                   {QString::number(size_search), QString::number(size_clear)}));
}

void TxtSearch::slotClear(const QString&) {
    if (!btnClear) return;
    btnClear->setVisible(!text().isEmpty());
}

void TxtSearch::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    if (!text().isEmpty() || inactive_text.isEmpty()) return;
    const int x = btnSearch ? btnSearch->width() : 0;
    QPainter painter(this);
    painter.setPen(QColor(Colors::textLight()));
    painter.drawText(QRect(x + 3, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, inactive_text);
}

// ---- Start and empty pages -------------------------------------------------------------------

PageStart::PageStart(QWidget* parent) : QWidget(parent) {
    setupUi(this);
    labDrop->setText(trText("Drop file(s) here"));
    btnAdd->setToolTip(trText("Add file(s)"));
    btnAdd->setAccessibleName(btnAdd->toolTip());
    btnAdd->setIconSize(QSize(48, 48));
    btnAdd->setToolButtonStyle(Qt::ToolButtonIconOnly);
    setUI();
}

void PageStart::setUI() {
    StyleSheet::apply(labDrop, StyleSheet::labelLarge());
    btnAdd->setIcon(QIcon(Icons::add()));
    StyleSheet::apply(btnAdd, StyleSheet::toolbutton());
}

PageEmpty::PageEmpty(QWidget* parent) : QWidget(parent) {
    setupUi(this);
    labEmpty->setText(trText("Found nothing"));
    labEmpty->setAlignment(Qt::AlignCenter);
    labEmpty->setOpenExternalLinks(true);
    setUI();
}

void PageEmpty::setUI() { StyleSheet::apply(labEmpty, StyleSheet::labelLarge()); }

// ---- Metadata panel --------------------------------------------------------------------------

WMeta::WMeta(QWidget* parent) : QWidget(parent) {
    setupUi(this);
    labCover->setFixedSize(350, 300);
    labCover->setAlignment(Qt::AlignCenter);
    labCover->setAccessibleName(trText("Cover"));

    layMeta = new QFormLayout();
    layMeta->setContentsMargins(0, 0, 0, 0);
    layMeta->setSpacing(15);
    layMeta->setAlignment(Qt::AlignTop);
    scrollAreaWidgetContents->setLayout(layMeta);
    areaMetaWidget = areaMeta->widget();
    setUI();
}

void WMeta::setUI() {
    StyleSheet::apply(areaMeta, StyleSheet::scrollArea());
    StyleSheet::apply(areaMetaWidget, StyleSheet::fill(StyleSheet::widget(), {"#" + areaMetaWidget->objectName()}));
    for (const RowStyle& row : std::as_const(wStyles)) {
        StyleSheet::apply(row.label, StyleSheet::label());
        StyleSheet::apply(row.edit, row.writable ? StyleSheet::edit() : StyleSheet::editDisable());
    }
    setCover();
}

void WMeta::clearUI() {
    removeRows();
    // The panel lets go of the record; the tool's own clearUI resets the record itself.
    item_.reset();
    wItems.clear();
    writes_.clear();
    wStyles.clear();
    labCover->clear();
}

bool WMeta::isValid(const QVariant& value) { return value.metaType() == QMetaType::fromType<MetaValue>(); }

void WMeta::setCover() {
    if (!item_ || item_->keys().isEmpty()) return;
    QString path = item_->cover();
    if (path.isEmpty() || !QFileInfo::exists(path)) path = Icons::cover();
    const QPixmap picture(path);
    if (picture.isNull()) {  // a file that is no picture: no cover, and not the fallback either
        labCover->setPixmap(QPixmap());
        return;
    }
    // Shrink to fit the label, never enlarge.
    QSize box = labCover->size();
    if (box.height() > picture.height()) box.setHeight(picture.height());
    if (box.width() > picture.width()) box.setWidth(picture.width());
    labCover->setPixmap(picture.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void WMeta::setItem(const FileItemPtr& item) {
    if (!item || item->keys().isEmpty()) return;
    item_ = item;
    wItems.clear();
    writes_.clear();
    setCover();
    removeRows();
    wStyles.clear();
    for (const auto& [key, value] : item_->entries()) {
        if (!isValid(value)) continue;
        const MetaValue meta = value.value<MetaValue>();
        if (meta.visible) addRow(key, meta);
    }
    setUI();
}

void WMeta::addRow(const QString& key, const MetaValue& meta) {
    auto* label = new QLabel(scrollAreaWidgetContents);
    label->setTextFormat(Qt::PlainText);  // keys come from files: never markup or links
    label->setText(key);
    auto* edit = new QLineEdit(meta.value, scrollAreaWidgetContents);
    edit->setMinimumHeight(25);
    edit->setCursorPosition(0);  // the start of a long value shows
    edit->setAccessibleName(key);
    label->setBuddy(edit);
    if (meta.writable) {
        wItems.append({label, edit});
        connect(edit, &QLineEdit::textEdited, this, &WMeta::metaChanged);
    } else {
        edit->setReadOnly(true);
    }
    layMeta->addRow(label, edit);
    wStyles.append({label, edit, meta.writable});
}

void WMeta::metaChanged(const QString&) {
    writes_.clear();
    if (!item_) return;
    for (const auto& [label, edit] : std::as_const(wItems)) {
        const QVariant stored = item_->value(label->text());
        if (isValid(stored) && stored.value<MetaValue>().value != edit->text()) writes_.insert(label->text(), edit->text());
    }
}

void WMeta::updateMeta(const WriteSet& written) {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, written] { applyWritten(written); }, Qt::QueuedConnection);
        return;
    }
    applyWritten(written);
}

void WMeta::applyWritten(const WriteSet& written) {
    // A write for a record no longer shown changes nothing here.
    if (!written.item || written.item != item_) return;
    for (const auto& [key, text] : written.writes) {
        const QVariant stored = item_->value(key);
        if (!isValid(stored)) continue;
        MetaValue meta = stored.value<MetaValue>();
        meta.value = text;
        item_->set(key, QVariant::fromValue(meta));
    }
}

void WMeta::removeRows() {
    while (layMeta->rowCount() > 0) layMeta->removeRow(0);
}
