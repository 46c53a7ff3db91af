#pragma once
// The shared widgets and pages of the tool pages and the main window: the drop-accepting tool
// stack, the search box, the start and empty pages and the metadata panel of the one-file tools.
#include "modules/ground/metaValue.h"
#include "modules/ground/orderedMap.h"
#include "ui_w_pageEmpty.h"
#include "ui_w_pageStart.h"
#include "ui_w_wMeta.h"
#include "widgets/records/fileItem.h"

#include <QLineEdit>
#include <QStackedWidget>
#include <QStringList>
#include <QToolButton>

#include <utility>

class QFormLayout;
class QHBoxLayout;
class QLabel;
class QListView;
class QMimeData;
class MetaFacts;

// The widgets inside container where Tab stops, hidden ones too (for when they show), in the
// order of the window's focus chain.
QList<QWidget*> tabStopsIn(QWidget* container);

// Shows page in stack. The keyboard on the page that goes moves once, to focus (by default the
// page's first stop, or the first stop after the stack when the page has none), with the page on
// the screen already; left to the stack it would pass through the stops after the page going
// away, each move told to a screen reader. reason is the focus's.
void showPage(QStackedWidget* stack, QWidget* page, QWidget* focus = nullptr,
              Qt::FocusReason reason = Qt::OtherFocusReason);

// The focus ring of widget (a page's title, which the keyboard lands on as the page opens) shows
// only when the keyboard came to it by other means than the mouse: after a click it would mark a
// title as a field to type in, and mark nothing the mouse user needs.
void ringOnlyWithoutMouse(QWidget* widget);

// The page stack on the left of a tool page. Files dragged onto it from a file manager reach its
// owner through signalDrop, filtered: existing local files whose lower-cased extension is one of
// inExts. Every drag is judged afresh; a drag with nothing acceptable is refused.
class StackTool : public QStackedWidget {
    Q_OBJECT
public:
    explicit StackTool(QWidget* parent = nullptr);

    QStringList inExts() const { return inExts_; }
    void setInExts(const QStringList& exts) { inExts_ = exts; }

    // The absolute, normalised paths of the acceptable files, in the drag's order. A regular file
    // whose name is not UTF-8 is among them as the toolkit names it, for the tool to refuse with
    // that reason.
    QStringList drag_files(const QMimeData* data) const;

Q_SIGNALS:
    void signalDrop(const QStringList& paths);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QStringList inExts_;
};

// The main window's search field: a search icon at its left, a clear button at its right that
// shows only while the field holds text, and a muted hint while it is empty. Its owner connects
// textChanged; the field translates nothing itself.
class TxtSearch : public QLineEdit {
    Q_OBJECT
public:
    // A flat 16 x 16 icon button lying over one end of the field.
    class SearchButton : public QToolButton {
    public:
        explicit SearchButton(QWidget* parent = nullptr);
        void setUI();
    };

    explicit TxtSearch(QWidget* parent = nullptr);

    // Once, after the owner has given the field its height: the inner paddings follow that height.
    void initUI(const QString& inactive_text = QString());
    void setUI();

    QString inactive_text;
    SearchButton* btnSearch = nullptr;
    SearchButton* btnClear = nullptr;
    static constexpr int padding = 10;
    int size_search = 0;
    int size_clear = 0;
    QHBoxLayout* layoutSearch = nullptr;

public Q_SLOTS:
    void slotClear(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The page of a tool that holds no file: a large Add button and the hint to drop files.
class PageStart : public QWidget, public Ui_pageStart {
    Q_OBJECT
public:
    explicit PageStart(QWidget* parent = nullptr);
    void setUI();
};

// The page shown when a search finds nothing.
class PageEmpty : public QWidget, public Ui_pageEmpty {
    Q_OBJECT
public:
    explicit PageEmpty(QWidget* parent = nullptr);
    void setUI();
};

// The metadata panel of the one-file tools: the record's cover at the left and, at the right, the
// visible metadata entries: the read-only ones as one list of facts ("Name: value" each, one Tab
// stop), then a row per writable entry, editable in place. Keys and values come from files, so
// everything shows plain text.
//
// What it shows is bounded, so that any file opens at once: the first MAX_ENTRIES visible entries,
// each value up to MAX_VALUE_CHARS characters (a longer one is shown cut, as a fact, since a cut
// text written back would lose the rest); one line under the facts says what was left out, also
// when the record says its listing was cut (LISTING_CUT_KEY true).
//
// GUI thread only. A write task takes a snapshot of the pending edits (snapshotWrites) when it
// starts and, after a successful write, hands it back to updateMeta from any thread; the update
// is applied on the GUI thread, to the snapshot's record and only while that record is shown.
class WMeta : public QWidget, public Ui_wMeta {
    Q_OBJECT
public:
    using MetaValue = ::MetaValue;
    // Entry key (the row's label) to the text now in its field.
    using Writes = OrderedMap<QString, QString>;
    // What one write works on: the record shown and a copy of its pending edits.
    struct WriteSet {
        FileItemPtr item;
        Writes writes;
    };

    static constexpr int MAX_ENTRIES = 1000;
    static constexpr int MAX_VALUE_CHARS = 2000;
    // The facts list shows up to this many rows at once and scrolls the others.
    static constexpr int FACT_ROWS_SHOWN = 10;
    // A record key (bool): the listing the entries come from was cut short.
    static inline const QString LISTING_CUT_KEY = QStringLiteral("metaListingCut");
    // A record key (text): what of the file was not read (its own tags, a PDF's facts) and why;
    // "" or none when all was.
    static inline const QString LISTING_UNREAD_KEY = QStringLiteral("metaListingUnread");

    explicit WMeta(QWidget* parent = nullptr);
    ~WMeta() override;

    void setUI();
    void clearUI();
    // True when a record value is a metadata entry.
    static bool isValid(const QVariant& value);
    void setCover();
    // Shows the record (shared, not copied); an empty record is ignored. Pending edits of the
    // record shown before are dropped.
    void setItem(const FileItemPtr& item);

    FileItemPtr item() const { return item_; }
    // The read-only entries, and the line that says what was left out ("" when nothing was).
    QListView* factsView() const { return listFacts; }
    QLabel* leftOutLabel() const { return labLeftOut; }
    // The width the list of facts gives their names, where the widest fits whole.
    int factNameWidth() const;
    // The writable entries whose field text differs from the stored value, in row order.
    const Writes& writes() const { return writes_; }
    WriteSet snapshotWrites() const { return {item_, writes_}; }
    // Records the snapshot's texts as the stored values. Safe to call from a worker thread.
    void updateMeta(const WriteSet& written);

public Q_SLOTS:
    void metaChanged(const QString& txt);

private:
    struct RowStyle {
        QLabel* label;
        QLineEdit* edit;
        bool writable;
    };

    void applyWritten(const WriteSet& written);
    void removeRows();
    void addRow(const QString& key, const MetaValue& meta);
    void showLeftOut(int notListed, int cutValues);
    void fitFactsHeight();

    FileItemPtr item_;
    QList<std::pair<QLabel*, QLineEdit*>> wItems;  // writable rows, in row order
    Writes writes_;
    QList<RowStyle> wStyles;                        // every row, in row order
    QFormLayout* layMeta = nullptr;
    QWidget* areaMetaWidget = nullptr;
    QListView* listFacts = nullptr;  // a row of layMeta while there are facts
    MetaFacts* facts = nullptr;
    QLabel* labLeftOut = nullptr;    // a row of layMeta while something was left out
    QMetaObject::Connection focusWatch;  // brings the focused field into sight
};
