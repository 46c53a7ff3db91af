#include "widgets/ui.h"

#include "modules/functions.h"
#include "modules/ground/handOver.h"
#include "modules/modules.h"
#include "modules/outputs/outcome.h"
#include "widgets/accessible.h"
#include "widgets/style.h"

#include <QAbstractListModel>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFocusEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cmath>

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

namespace {
bool usableStop(const QWidget* stop) { return stop->isVisible() && stop->isEnabled(); }

// Where the keyboard goes from the page that leaves stack for page: page's first stop, else the
// first one after the stack, as Tab would go on.
QWidget* stopAfterLeaving(QStackedWidget* stack, QWidget* page) {
    const QList<QWidget*> stops = tabStopsIn(page);
    const auto first = std::find_if(stops.begin(), stops.end(), usableStop);
    if (first != stops.end()) return *first;
    for (QWidget* w = stack->nextInFocusChain(); w && w != stack; w = w->nextInFocusChain())
        if (!stack->isAncestorOf(w) && w->window() == stack->window() && (w->focusPolicy() & Qt::TabFocus) &&
            !w->focusProxy() && usableStop(w))
            return w;
    return nullptr;
}
}  // namespace

void showPage(QStackedWidget* stack, QWidget* page, QWidget* focus, Qt::FocusReason reason) {
    QWidget* leaving = stack->currentWidget();
    QWidget* keyboard = stack->window()->focusWidget();
    if (leaving && leaving != page && keyboard && (keyboard == leaving || leaving->isAncestorOf(keyboard))) {
        // Shown above the page that goes, so that the keyboard lands in sight; that page then
        // hides without it.
        page->raise();
        page->show();
        if (!focus) focus = stopAfterLeaving(stack, page);
        if (focus) focus->setFocus(reason);
    }
    stack->setCurrentWidget(page);
}

namespace {
// Marks the focus of a mouse on the widget it watches, for its sheet's rule to hide the ring.
class MouseFocusMark : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || event->type() != QEvent::FocusIn) return false;
        const bool mouse = static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason;
        if (widget->property(StyleSheet::mouseFocusProperty).toBool() == mouse) return false;
        widget->setProperty(StyleSheet::mouseFocusProperty, mouse);
        // A sheet's property rules are matched as the widget is polished.
        widget->style()->unpolish(widget);
        widget->style()->polish(widget);
        widget->update();
        return false;
    }
};
}  // namespace

void ringOnlyWithoutMouse(QWidget* widget) { widget->installEventFilter(new MouseFocusMark(widget)); }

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

// The read-only entries the panel lists: each row "Name: value", its text for screen readers too.
class MetaFacts : public QAbstractListModel {
public:
    struct Fact {
        QString name;
        QString value;
    };
    static constexpr int NameRole = Qt::UserRole;
    static constexpr int ValueRole = Qt::UserRole + 1;

    using QAbstractListModel::QAbstractListModel;

    void setFacts(QList<Fact> facts) {
        beginResetModel();
        facts_ = std::move(facts);
        endResetModel();
    }
    const QList<Fact>& facts() const { return facts_; }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(facts_.size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= facts_.size()) return {};
        const Fact& fact = facts_[index.row()];
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return fact.name + QStringLiteral(": ") + fact.value;
        case Qt::ToolTipRole:  // wrapped: a long value would be one line across the screen
            return Qt::convertFromPlainText(fact.name + QStringLiteral(": ") + fact.value, Qt::WhiteSpaceNormal);
        case NameRole:
            return fact.name;
        case ValueRole:
            return fact.value;
        default:
            return {};
        }
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

private:
    QList<Fact> facts_;
};

namespace {
// A fact drawn as a form row is: its name in the muted colour at the left, in a column as wide as
// the longest name (up to two fifths of the row), its value on one line after it.
class FactDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int PADDING = 8;
    int nameWidth = 0;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), option.fontMetrics.height() + 2 * PADDING};
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        item.text.clear();  // the ground, the selection and the ring; the texts are drawn below
        const QWidget* view = option.widget;
        QStyle* style = view ? view->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, view);

        const QRect inner = option.rect.adjusted(PADDING + 2, 0, -PADDING, 0);
        const int nameColumn = std::min(nameWidth, inner.width() * 2 / 5);
        const QRect nameRect(inner.left(), inner.top(), nameColumn, inner.height());
        const QRect valueRect = inner.adjusted(nameColumn + 15, 0, 0, 0);
        const QFontMetrics& metrics = option.fontMetrics;
        // One line: breaks and tabs of a value shown as blanks.
        QString value = index.data(MetaFacts::ValueRole).toString();
        value.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\t'), QLatin1Char(' '));
        painter->save();
        painter->setPen(QColor(Colors::textLight()));
        painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(index.data(MetaFacts::NameRole).toString(), Qt::ElideRight, nameRect.width()));
        painter->setPen(QColor(Colors::icon()));
        painter->drawText(valueRect, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(value, Qt::ElideRight, valueRect.width()));
        painter->restore();
    }
};

FactDelegate* factDelegate(QListView* view) { return static_cast<FactDelegate*>(view->itemDelegate()); }
}  // namespace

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
    // The area itself holds nothing to use: its fields are the Tab stops, and each one comes into
    // sight as it takes the focus.
    areaMeta->setFocusPolicy(Qt::NoFocus);
    focusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && scrollAreaWidgetContents->isAncestorOf(now)) areaMeta->ensureWidgetVisible(now, 0, 0);
    });

    // Made before any row, so that it comes before the writable fields in the focus chain.
    listFacts = new QListView(scrollAreaWidgetContents);
    listFacts->setAccessibleName(trText("Read-only metadata"));
    // Its facts are its rows, the one the keyboard is on the one focused.
    accessible::tellAsRowList(listFacts);
    facts = new MetaFacts(listFacts);
    listFacts->setModel(facts);
    listFacts->setItemDelegate(new FactDelegate(listFacts));
    listFacts->setUniformItemSizes(true);
    listFacts->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listFacts->setSelectionMode(QAbstractItemView::SingleSelection);
    listFacts->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // As high as its rows (fitFactsHeight), and no higher: a list that could grow would keep the
    // rows from gathering at the top, spreading the room below them between them.
    listFacts->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    listFacts->setFocusPolicy(Qt::StrongFocus);
    // The current fact's value copied, as from a field.
    auto* copy = new QAction(trText("Copy"), listFacts);
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, [this] {
        const QModelIndex current = listFacts->currentIndex();
        if (current.isValid()) QGuiApplication::clipboard()->setText(current.data(MetaFacts::ValueRole).toString());
    });
    listFacts->addAction(copy);
    listFacts->setContextMenuPolicy(Qt::ActionsContextMenu);
    listFacts->hide();

    labLeftOut = new QLabel(scrollAreaWidgetContents);
    labLeftOut->setTextFormat(Qt::PlainText);
    labLeftOut->setWordWrap(true);
    labLeftOut->hide();
    setUI();
}

// The focus moves while the children go, after this class's part of the panel is gone: the
// watch must not outlive it.
WMeta::~WMeta() { disconnect(focusWatch); }

void WMeta::setUI() {
    StyleSheet::apply(areaMeta, StyleSheet::scrollArea());
    StyleSheet::apply(areaMetaWidget, StyleSheet::fill(StyleSheet::widget(), {"#" + areaMetaWidget->objectName()}));
    StyleSheet::apply(listFacts, StyleSheet::viewFacts());
    StyleSheet::apply(labLeftOut, StyleSheet::labelStop());
    for (const RowStyle& row : std::as_const(wStyles)) {
        StyleSheet::apply(row.label, StyleSheet::label());
        StyleSheet::apply(row.edit, row.writable ? StyleSheet::edit() : StyleSheet::editDisable());
    }
    listFacts->viewport()->update();  // the texts' colours follow the theme
    setCover();
}

void WMeta::clearUI() {
    removeRows();
    // The panel lets go of the record; the tool's own clearUI resets the record itself.
    item_.reset();
    wItems.clear();
    writes_.clear();
    wStyles.clear();
    facts->setFacts({});
    labLeftOut->clear();
    labLeftOut->setAccessibleName(QString());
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
    // Built out of sight: shown, each new field would lay out every row before it.
    const bool contentsShown = !scrollAreaWidgetContents->isHidden();
    scrollAreaWidgetContents->hide();
    removeRows();
    wStyles.clear();

    QList<MetaFacts::Fact> shownFacts;
    QList<std::pair<QString, MetaValue>> fields;
    int listed = 0, notListed = 0, cutValues = 0;
    for (const auto& [key, value] : item_->entries()) {
        if (!isValid(value)) continue;
        const MetaValue meta = value.value<MetaValue>();
        if (!meta.visible) continue;
        if (listed == MAX_ENTRIES) {
            ++notListed;
            continue;
        }
        ++listed;
        if (meta.value.size() > MAX_VALUE_CHARS) {
            ++cutValues;
            shownFacts.append({key, meta.value.left(MAX_VALUE_CHARS) + QChar(0x2026)});
        } else if (meta.writable) {
            fields.append({key, meta});
        } else {
            shownFacts.append({key, meta.value});
        }
    }
    facts->setFacts(shownFacts);
    if (!shownFacts.isEmpty()) {
        // The names' exact widths rounded up: eliding to a width rounded down cuts a name that fits.
        qreal widest = 0;
        const QFontMetricsF metrics(listFacts->font());
        for (const MetaFacts::Fact& fact : std::as_const(shownFacts))
            widest = std::max(widest, metrics.horizontalAdvance(fact.name));
        factDelegate(listFacts)->nameWidth = int(std::ceil(widest));
        layMeta->addRow(listFacts);
        listFacts->show();
        // The first fact is where the keyboard starts, not selected until the user moves.
        accessible::setCurrentRow(listFacts, facts->index(0));
        fitFactsHeight();
    }
    showLeftOut(notListed, cutValues);
    for (const auto& [key, meta] : std::as_const(fields)) addRow(key, meta);
    // Tab goes down the panel as it is drawn, the list of facts and the line of what it left out
    // first: new fields would join the window's focus chain wherever Qt puts a new widget. Qt
    // orders nothing against a widget that takes no focus, so the line is in the order only while
    // it is a stop.
    QWidget* previous = listFacts;
    if (labLeftOut->focusPolicy() != Qt::NoFocus) {
        QWidget::setTabOrder(listFacts, labLeftOut);
        previous = labLeftOut;
    }
    for (const RowStyle& row : std::as_const(wStyles)) {
        QWidget::setTabOrder(previous, row.edit);
        previous = row.edit;
    }
    setUI();
    if (contentsShown) scrollAreaWidgetContents->show();
}

int WMeta::factNameWidth() const { return factDelegate(listFacts)->nameWidth; }

void WMeta::fitFactsHeight() {
    const int rows = std::min<int>(int(facts->facts().size()), FACT_ROWS_SHOWN);
    const int rowHeight = listFacts->fontMetrics().height() + 2 * FactDelegate::PADDING;
    listFacts->setFixedHeight(rows * rowHeight + 2 * listFacts->frameWidth());
}

void WMeta::showLeftOut(int notListed, int cutValues) {
    QStringList parts;
    if (const QString unread = item_->value(LISTING_UNREAD_KEY).toString(); !unread.isEmpty())
        parts << shownReason(unread);
    if (notListed == 1)
        parts << trText("1 more tag (only the first %1 are listed)").arg(MAX_ENTRIES);
    else if (notListed > 1)
        parts << trText("%1 more tags (only the first %2 are listed)").arg(notListed).arg(MAX_ENTRIES);
    if (cutValues == 1)
        parts << trText("the end of a value longer than %1 characters (shown cut, read-only)").arg(MAX_VALUE_CHARS);
    else if (cutValues > 1)
        parts << trText("the ends of %1 values longer than %2 characters (shown cut, read-only)").arg(cutValues).arg(MAX_VALUE_CHARS);
    if (item_->value(LISTING_CUT_KEY).toBool())
        parts << trText("the tags ExifTool lists after its first %1").arg(formatBytes(META_LISTING_CAP_BYTES));
    const QString text = parts.isEmpty() ? QString() : trText("Left out: %1.").arg(parts.join(QStringLiteral("; ")));
    labLeftOut->setText(unbrokenNames(text));
    // Read as written: the marks that keep a name on one line are for the eye only.
    labLeftOut->setAccessibleName(text);
    listFacts->setAccessibleDescription(text);
    // The list of facts tells the line with itself; without one, the line is where the keyboard
    // stops to hear it.
    labLeftOut->setFocusPolicy(listFacts->isHidden() ? Qt::StrongFocus : Qt::NoFocus);
    if (text.isEmpty()) return;
    layMeta->addRow(labLeftOut);
    labLeftOut->show();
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
        callQueued(this, [this, written] { applyWritten(written); });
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
    // The list of facts and the line of what was left out stay for the next record; every other
    // row is deleted, from the last (removing the first would move all the others each time).
    for (QWidget* kept : {static_cast<QWidget*>(listFacts), static_cast<QWidget*>(labLeftOut)}) {
        if (layMeta->indexOf(kept) < 0) continue;
        layMeta->takeRow(kept);
        kept->hide();
    }
    while (layMeta->rowCount() > 0) layMeta->removeRow(layMeta->rowCount() - 1);
}
