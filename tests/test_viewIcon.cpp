// The icon grid: its model, tile delegate, rubber band, drag payload and drops, driven by
// synthesized events on an offscreen grid.
#include "res_images/res_images.h"
#include "support/accessibleEvents.h"
#include "support/viewTestSupport.h"
#include "widgets/style.h"
#include "widgets/views/exchangeItems.h"
#include "widgets/views/viewIcon.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QToolTip>
#include <QtTest>

namespace {

using viewTestSupport::countNear;

// Smaller than the slot of 110 by 124 pixels that coverPlacement checks, so in a tile of 120 by
// 150 this cover lies at x 10 to 109 and y 27 to 101. The painting tests pick their sample points
// by these numbers: (60, 60) is inside the cover, (60, 20) is above it.
constexpr QSize Cover{100, 75};

// What the tool framework does around a grid: it keeps the list, creates model, delegate and
// view over it, and removes a record when its tile's remove button is released on.
class Owner : public QObject {
public:
    // The model, the delegate and the view share the list in items, so a change made through the
    // model shows at once in items. The signals are connected before records are added, and each
    // handler logs the row first and then changes the model. With no thumbnail given, the records
    // carry an empty path.
    explicit Owner(int count, const QString& thumbnail = QString()) {
        view.setModel(&model);
        view.setItemDelegate(&delegate);
        // The slot runs inside the delegate's signal, so the record is gone before the view has
        // finished with the mouse release or key that caused it. The row is logged as it was
        // before the removal.
        connect(&delegate, &DelegateIcon::signalItemRemove, this, [this](int row) {
            removed.append(row);
            model.removeItemAt(row);
        });
        connect(&delegate, &DelegateIcon::signalItemMenu, this, [this](int row) { menus.append(row); });
        // A move exchanges the record with its neighbour, as the tool framework does.
        connect(&delegate, &DelegateIcon::signalItemMove, this, [this](int row, int step) {
            // The swap needs row + step to be a row of the list. Nothing here checks that, so the
            // delegate must not signal a move past either end; keysDoTheCurrentTilesActions
            // expects no entry in moves for such a key press.
            moves.append({row, step});
            FileItems order = items;
            // The exchange is made on a copy, and the model then gets the whole new order.
            // Swapping in items itself would change the rows without the model telling its views,
            // and selection and current tile would stay on the old rows.
            order.swapItemsAt(row, row + step);
            model.reorderItems(order);
        });
        for (int i = 0; i < count; ++i) add(QStringLiteral("file%1.png").arg(i), thumbnail);
        view.setStyleSheet(StyleSheet::viewIcon());
        // Three tiles a row: 30 + 3 * (120 + 30) and a little.
        view.resize(500, 500);
    }

    // Appends through the model rather than to items, so that the view and any model tester hear
    // of the new row.
    FileItemPtr add(const QString& caption, const QString& thumbnail = QString()) {
        FileItemPtr record = FileItem::make(FileItem::baseTemplate());
        record->set("display", caption);
        record->set("thumbnail", thumbnail);
        record->set("coverSize", Cover);
        model.appendItem(record);
        return record;
    }

    // Returns false if the window is not exposed in time, so callers wrap it in QVERIFY. Tests
    // that send mouse or drag events call it first, since they take their positions from the
    // laid-out tiles.
    bool show() {
        view.show();
        return QTest::qWaitForWindowExposed(&view);
    }

    // The rectangle is in viewport coordinates and holds just for the moment: after a scroll, a
    // removal or a reorder it must be asked for again. Unscrolled, the columns begin at x 30, 180
    // and 330 and the first two rows at y 30 and 210.
    QRect tile(int row) const { return view.visualRect(model.index(row)); }
    // The selection model gives its indexes in no promised order, so the rows are sorted to be
    // compared with a plain list.
    QList<int> selectedRows() const {
        QList<int> rows;
        for (const QModelIndex& index : view.selectionModel()->selectedIndexes()) rows.append(index.row());
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    // Tells for each record now in the list which row it had in before. If before was a, b, c and
    // the list is now c, a, b, the result is 2, 0, 1. A record that was not in before gives -1.
    QList<int> order(const FileItems& before) const {
        QList<int> rows;
        for (const FileItemPtr& record : items) rows.append(int(before.indexOf(record)));
        return rows;
    }

    QStringList captions() const {
        QStringList texts;
        for (const FileItemPtr& record : items) texts.append(record->displayText());
        return texts;
    }
    // A widget has the focus only in the active window, hence the wait. The Tab reason makes it a
    // focus change by keyboard, which is what the tests of the ring and of scrolling into sight
    // are about.
    bool focus() {
        view.activateWindow();
        if (!QTest::qWaitForWindowActive(&view)) return false;
        view.setFocus(Qt::TabFocusReason);
        return view.hasFocus();
    }

    // Members are built in the order of their declaration, so the list has to stand before the
    // model, delegate and view that are handed it.
    FileItems items;
    ModelIcon model{items};
    DelegateIcon delegate{items};
    ViewIcon view{nullptr, items};  // declared last: it goes first, before its model and delegate
    QList<int> removed;
    QList<int> menus;
    QList<QPair<int, int>> moves;  // row, step
};

// Only the rectangle is filled in. The state stays at its default, without the mouse-over flag, so
// a test that wants a hovered tile adds that flag itself.
QStyleOptionViewItem tileOption(const QRect& rect) {
    QStyleOptionViewItem option;
    option.rect = rect;
    return option;
}

// Qt drops a move to where the pointer already is (the last test's grid stood at the same
// place), so the pointer steps aside first.
void pointTo(QWidget* viewport, const QPoint& pos) {
    QTest::mouseMove(viewport, pos + QPoint(1, 1));
    QTest::mouseMove(viewport, pos);
}

QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

// A QDataStream string: byte length, then UTF-16 big-endian code units.
QByteArray streamText(const QString& text) {
    // For "12" this gives 00000004 0031 0032. An empty text gives a zero length and no units,
    // whereas a null QString is written as ffffffff, which is why the malformed payloads spell
    // that one out in hex.
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << text;
    return bytes;
}

// QDataStream writes big-endian by default, so a count of 1 becomes 00000001. The parameter is
// unsigned so that counts of 2^31 and above can be written too.
QByteArray count32(quint32 count) {
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << count;
    return bytes;
}

// Qt hands drag moves, drops and leaves to the widget that accepted the drag's enter, so every
// drag here begins with an enter on the grid's viewport.
bool dragEnter(ViewIcon& view, const QMimeData* data, const QPoint& pos) {
    // Drag events go to the viewport, since that is the widget of a scroll area that receives
    // them. sendEvent delivers before it returns, so the accepted flag already holds the grid's
    // answer when it is read.
    QDragEnterEvent enter(pos, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &enter);
    return enter.isAccepted();
}

bool dragMove(ViewIcon& view, const QMimeData* data, const QPoint& pos) {
    QDragMoveEvent move(pos, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
    return move.isAccepted();
}

bool drop(ViewIcon& view, const QMimeData* data, const QPoint& pos) {
    QDropEvent event(QPointF(pos), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &event);
    return event.isAccepted();
}

// One drag of the grid's own kind: enter, move and drop, all at pos.
bool dragAndDrop(ViewIcon& view, const QMimeData* data, const QPoint& pos) {
    // A refused enter ends the drag here, as no move or drop would follow it. The answer to the
    // move is not looked at; the result is that of the drop.
    if (!dragEnter(view, data, pos)) return false;
    dragMove(view, data, pos);
    return drop(view, data, pos);
}

}  // namespace

// QtTest runs the private slots in the order of their declaration. A slot whose name ends in _data
// fills the table for the slot of the same name, which then runs once for each row. Most tests
// build an Owner of their own; what they share is the red picture, the theme, the pointer and the
// tooltip.
class TestViewIcon : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Path of the picture written by initTestCase. Several tests use the file, so none may change
    // or delete it; tilePixels, which deletes its picture, writes its own.
    QString redThumbnail;

private Q_SLOTS:
    void initTestCase() {
        qInitResources();
        QVERIFY(dir.isValid());
        redThumbnail = dir.filePath("0badf00d.png");
        // The picture has exactly the size of the cover, so it fills the cover rectangle evenly
        // and one sampled pixel tells whether it was drawn.
        QImage image(Cover, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(redThumbnail));
    }

    // QtTest calls this before each test function and each data row. The theme is global, and
    // tilePixels and theFocusedTileShowsItsMarks end with the dark one, which would otherwise
    // carry over to the next test.
    void init() { Theme::setTheme(Theme::light); }

    // ---- Model ---------------------------------------------------------------------------------

    void modelStaysConsistentThroughChanges() {
        Owner owner(0);
        // Listens to the model's signals from here on and fails the test when a change is not
        // announced correctly, so the steps below are checked beyond their visible results.
        QAbstractItemModelTester tester(&owner.model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        for (int i = 0; i < 6; ++i) owner.add(QStringLiteral("f%1").arg(i));
        QCOMPARE(owner.model.rowCount(), 6);
        const FileItems before = owner.items;

        // Starting at row 2, two rows go: the records 2 and 3 of before.
        QVERIFY(owner.model.removeRows(2, 2));
        QCOMPARE(owner.items, (FileItems{before[0], before[1], before[4], before[5]}));
        // Row 3 exists among the four left, row 4 does not. Such a range is refused as a whole
        // rather than cut down to the rows there are, and so is a negative start.
        QVERIFY(!owner.model.removeRows(3, 2));
        QVERIFY(!owner.model.removeRows(-1, 1));
        // A valid parent means children of a tile. The grid is a flat list, so there are none to
        // remove.
        QVERIFY(!owner.model.removeRow(0, owner.model.index(0)));
        QVERIFY(!owner.model.insertRows(0, 1));
        QCOMPARE(owner.model.rowCount(), 4);

        FileItems moved = owner.items;
        // The list is now 0, 1, 4, 5 in terms of before. Rows 3 and 0 name the records 5 and 0,
        // which are put in front of what stood at row 2, in the order named: 1, 5, 0, 4.
        exchangeItems(moved, {3, 0}, 2);
        owner.model.reorderItems(moved);
        QCOMPARE(owner.items, (FileItems{before[1], before[5], before[0], before[4]}));
        QVERIFY(owner.model.removeItemAt(0));
        owner.model.clearItems();
        QCOMPARE(owner.model.rowCount(), 0);
    }

    void modelRoles() {
        Owner owner(3);
        const QModelIndex index = owner.model.index(1);
        // The display role carries the very record, so a change to it shows at the next paint.
        const FileItemPtr record = index.data(Qt::DisplayRole).value<FileItemPtr>();
        QVERIFY(record.get() == owner.items.at(1).get());
        QCOMPARE(index.data(Qt::SizeHintRole).toSize(), QSize(120, 150));
        QCOMPARE(index.data(Qt::AccessibleTextRole).toString(), QString("file1.png"));
        // The model gives no tooltip for a tile; the texts "Remove" and "Menu" come from the
        // delegate and depend on which button is pointed at.
        QVERIFY(!index.data(Qt::ToolTipRole).isValid());
        // A row outside the list gives nothing.
        const QModelIndex stale = owner.model.index(1);
        // A plain QModelIndex is not updated by the model, so stale still says row 1 although the
        // list is empty. The model must compare the row with the list before it reads a record.
        owner.model.clearItems();
        for (const int role : {int(Qt::DisplayRole), int(Qt::SizeHintRole), int(Qt::AccessibleTextRole)})
            QVERIFY(!owner.model.data(stale, role).isValid());

        owner.add("a.png");
        // The invalid index stands for the area around the tiles. It takes drops, so a drag may
        // pass over the gaps between tiles without being turned away.
        QCOMPARE(owner.model.flags(QModelIndex()), Qt::ItemFlags(Qt::ItemIsDropEnabled));
        QCOMPARE(owner.model.flags(owner.model.index(0)),
                 Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren | Qt::ItemIsDragEnabled |
                     Qt::ItemIsDropEnabled);
    }

    void basePaintingFindsNoText() {
        // The derived struct makes the protected initStyleOption callable and inherits the
        // constructor, so that the option can be looked at without painting.
        struct Probe : DelegateIcon {
            using DelegateIcon::DelegateIcon;
            using DelegateIcon::initStyleOption;
        };
        Owner owner(1);
        Probe probe(owner.items);
        QStyleOptionViewItem option;
        // The display role holds a record and not a string, so filling in the option must find
        // neither text nor icon. Otherwise Qt's own item painting could put a second caption or
        // picture beneath what the delegate draws.
        probe.initStyleOption(&option, owner.model.index(0));
        QVERIFY(option.text.isEmpty());
        QVERIFY(option.icon.isNull());
    }

    // To a screen reader the grid is a list of its tiles shown; a tile is named by its caption,
    // tells its place in the whole order and what its owner says of its file, and offers the
    // actions of its menu that do something, with their keys.
    void tilesToScreenReaders() {
        Owner owner(3);
        // The model calls this function for the part of a description after the place. Where it is
        // not set, the description is the place alone, as "3 of 3" in
        // aMoveOfTheCurrentTileIsHeard.
        owner.model.setFacts([](const FileItem& item) { return "facts of " + item.displayText(); });
        QVERIFY(owner.show());
        QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(&owner.view);
        QCOMPARE(grid->role(), QAccessible::List);
        QCOMPARE(grid->text(QAccessible::Name), QString("Files"));
        QCOMPARE(grid->text(QAccessible::Description),
                 QString("Ctrl+Left and Ctrl+Right move the current file, Del removes it, "
                         "the menu key opens its menu."));
        QCOMPARE(grid->childCount(), 3);
        // The first tile has no "Move backward" and the last no "Move forward", since those moves
        // would do nothing. The names come in a fixed order, which the comparison below relies on.
        const QList<QStringList> actions = {{"Move forward", "Remove"},
                                            {"Move forward", "Move backward", "Remove"},
                                            {"Move backward", "Remove"}};
        for (int n = 0; n < 3; ++n) {
            QAccessibleInterface* tile = grid->child(n);
            QCOMPARE(tile->role(), QAccessible::ListItem);
            QCOMPARE(tile->text(QAccessible::Name), QString("file%1.png").arg(n));
            QCOMPARE(tile->text(QAccessible::Description), QString("%1 of 3, facts of file%2.png").arg(n + 1).arg(n));
            QCOMPARE(tile->actionInterface()->actionNames(), actions.at(n));
            QCOMPARE(grid->indexOfChild(tile), n);
            QCOMPARE(tile->parent(), grid);
        }
        QAccessibleActionInterface* middle = grid->child(1)->actionInterface();
        QCOMPARE(middle->keyBindingsForAction("Move forward"), QStringList{"Ctrl+Right"});
        QCOMPARE(middle->keyBindingsForAction("Move backward"), QStringList{"Ctrl+Left"});
        QCOMPARE(middle->keyBindingsForAction("Remove"), QStringList{"Del"});

        // Does the same as the key: the delegate signals row 1 with step 1, and the owner swaps
        // the rows 1 and 2. Children are asked for anew after each change, because a place in the
        // grid now belongs to another file.
        middle->doAction("Move forward");
        QCOMPARE(owner.moves, (QList<QPair<int, int>>{{1, 1}}));
        QCOMPARE(owner.captions(), (QStringList{"file0.png", "file2.png", "file1.png"}));
        grid->child(0)->actionInterface()->doAction("Move backward");  // not offered there
        QCOMPARE(owner.moves.size(), 1);
        // Place 1 now holds file2.png. It changes places with file0.png, which gives file2, file0,
        // file1; the removal below then takes file1.png from the last place.
        grid->child(1)->actionInterface()->doAction("Move backward");
        QCOMPARE(owner.captions(), (QStringList{"file2.png", "file0.png", "file1.png"}));
        grid->child(2)->actionInterface()->doAction("Remove");
        QCOMPARE(owner.removed, QList<int>{2});
        QCOMPARE(owner.captions(), (QStringList{"file2.png", "file0.png"}));

        // A tile a search hides is no child; the others keep their places in the order.
        owner.view.clearFocus();
        // With the focus given up, the description checked below has no note of the removal before
        // the place. Child numbers count the tiles shown, so row 1 becomes child 0, yet it still
        // says "2 of 2" because the hidden tile keeps its place.
        owner.view.setRowHidden(0, true);
        QCOMPARE(grid->childCount(), 1);
        QCOMPARE(grid->child(0)->text(QAccessible::Name), QString("file0.png"));
        QCOMPARE(grid->child(0)->text(QAccessible::Description), QString("2 of 2, facts of file0.png"));
    }

    // ---- Tile geometry -------------------------------------------------------------------------

    void tileAreas_data() {
        QTest::addColumn<QRect>("tile");
        QTest::addColumn<int>("tp");
        QTest::addColumn<QRect>("area");
        const QRect tile(30, 210, 120, 150);
        // The buttons are squares of 20 pixels in the bottom corners. The tile ends at 210 + 150 =
        // 360, so they begin at y 340; the menu button begins at x 30 + 120 - 20 = 130.
        QTest::newRow("remove") << tile << DelegateIcon::RemoveRect << QRect(30, 340, 20, 20);
        QTest::newRow("menu") << tile << DelegateIcon::MenuRect << QRect(130, 340, 20, 20);
        // The caption lies between the buttons with a gap of 5 pixels on either side: it begins at
        // 30 + 20 + 5 = 55 and is 120 - 2 * 25 = 70 wide.
        QTest::newRow("name") << tile << DelegateIcon::NameRect << QRect(55, 340, 70, 20);
        // A selector that names no area gives the whole tile, just as calling getRect without one
        // does.
        QTest::newRow("other selector") << tile << 7 << tile;
        const QRect scrolled(180, -40, 120, 150);
        // The areas follow the tile out of the viewport and are not cut off at its edge: -40 + 130
        // = 90.
        QTest::newRow("scrolled remove") << scrolled << DelegateIcon::RemoveRect << QRect(180, 90, 20, 20);
        QTest::newRow("scrolled name") << scrolled << DelegateIcon::NameRect << QRect(205, 90, 70, 20);
    }
    void tileAreas() {
        QFETCH(QRect, tile);
        QFETCH(int, tp);
        QFETCH(QRect, area);
        QCOMPARE(DelegateIcon::getRect(tileOption(tile), tp), area);
        QCOMPARE(DelegateIcon::getRect(tileOption(tile)), tile);
    }

    void coverPlacement_data() {
        QTest::addColumn<QRect>("tile");
        QTest::addColumn<QSize>("cover");
        QTest::addColumn<QPoint>("topLeft");
        // The slot for covers begins 5 pixels from the left and 3 from the top and measures 110 by
        // 124. A smaller cover is centred in it and never scaled by this function, so the size in
        // the result is the size given.
        QTest::newRow("full slot") << QRect(0, 0, 120, 150) << QSize(110, 124) << QPoint(5, 3);
        // Down the tile this is 3 + (124 - 75) / 2 = 27.5, which becomes 27. Across it is 5 + (110
        // - 100) / 2 = 10, with nothing to drop.
        QTest::newRow("half pixel dropped") << QRect(0, 0, 120, 150) << QSize(100, 75) << QPoint(10, 27);
        QTest::newRow("odd width") << QRect(0, 0, 120, 150) << QSize(101, 75) << QPoint(9, 27);
        QTest::newRow("placed tile") << QRect(180, 30, 120, 150) << QSize(100, 75) << QPoint(190, 57);
        // Truncated toward zero: -12.5 gives -12, not -13.
        QTest::newRow("scrolled out at top") << QRect(30, -40, 120, 150) << QSize(100, 75) << QPoint(40, -12);
        // The cover's left edge is -41 + 5 + 4.5 = -31.5, which becomes -31. Rounding down would
        // give -32 and shift the picture by one pixel against its tile.
        QTest::newRow("left of the viewport") << QRect(-41, 0, 120, 150) << QSize(101, 75) << QPoint(-31, 27);
    }
    void coverPlacement() {
        QFETCH(QRect, tile);
        QFETCH(QSize, cover);
        QFETCH(QPoint, topLeft);
        QCOMPARE(DelegateIcon::coverRect(tile, cover), QRect(topLeft, cover));
    }

    // ---- Delegate events -----------------------------------------------------------------------

    void releaseOnButtons_data() {
        QTest::addColumn<QPoint>("offset");  // from the tile's top-left corner
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("menus");
        QTest::newRow("remove, top-left pixel") << QPoint(0, 130) << 1 << 0;
        // Both buttons include their last pixel: 20 pixels from 0 end at 19, and 20 from 130 end
        // at 149. One pixel further, at 20, the gap begins and a release does nothing.
        QTest::newRow("remove, bottom-right pixel") << QPoint(19, 149) << 1 << 0;
        QTest::newRow("menu, top-left pixel") << QPoint(100, 130) << 0 << 1;
        QTest::newRow("menu, bottom-right pixel") << QPoint(119, 149) << 0 << 1;
        QTest::newRow("gap after remove") << QPoint(20, 140) << 0 << 0;
        // Pixel 24 is the last of the gap and 25 the first of the caption; on the other side the
        // caption ends at 94 and the gap runs from 95 to 99. These rows fix the borders on both
        // sides of each area.
        QTest::newRow("gap before caption") << QPoint(24, 140) << 0 << 0;
        QTest::newRow("gap after caption") << QPoint(95, 140) << 0 << 0;
        QTest::newRow("gap before menu") << QPoint(99, 140) << 0 << 0;
        QTest::newRow("caption") << QPoint(60, 140) << 0 << 0;
        QTest::newRow("cover") << QPoint(60, 60) << 0 << 0;
    }
    void releaseOnButtons() {
        QFETCH(QPoint, offset);
        QFETCH(int, removed);
        QFETCH(int, menus);
        FileItems items;
        DelegateIcon delegate(items);
        QSignalSpy removeSpy(&delegate, &DelegateIcon::signalItemRemove);
        QSignalSpy menuSpy(&delegate, &DelegateIcon::signalItemMenu);
        // The index comes from a model of plain strings and the delegate's own list is empty. A
        // release must therefore get along with the row of the index and not read a record.
        QStringListModel rows({"a", "b", "c"});
        const QRect tile(180, 30, 120, 150);
        // The left and the right button count alike, so one offset is released on twice. That is
        // where the factor 2 in the expected numbers of signals comes from.
        for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
            QMouseEvent release(QEvent::MouseButtonRelease, QPointF(tile.topLeft() + offset), QPointF(), button,
                                Qt::NoButton, Qt::NoModifier);
            // A release is never consumed: the grid's own release handling still runs.
            QVERIFY(!delegate.editorEvent(&release, &rows, tileOption(tile), rows.index(2)));
        }
        QCOMPARE(removeSpy.size(), 2 * removed);
        QCOMPARE(menuSpy.size(), 2 * menus);
        // Both signals carry the row as their first argument; it has to be the row of the index,
        // 2, for either button.
        for (const auto& call : removeSpy + menuSpy) QCOMPARE(call.at(0).toInt(), 2);
    }

    void movesShowButtonToolTips() {
        FileItems items;
        DelegateIcon delegate(items);
        QStringListModel rows({"a"});
        const QRect tile(30, 30, 120, 150);
        // Returns what the delegate answers to a move at this offset in the tile. True stands for
        // a move after which the tile has to be painted again.
        const auto move = [&](const QPoint& offset) {
            QMouseEvent event(QEvent::MouseMove, QPointF(tile.topLeft() + offset), QPointF(), Qt::NoButton,
                              Qt::NoButton, Qt::NoModifier);
            return delegate.editorEvent(&event, &rows, tileOption(tile), rows.index(0));
        };
        // Before the first move there is no hover position at all, which differs from a position
        // at (0, 0).
        QVERIFY(!delegate.hoverPos());
        QVERIFY(move({5, 135}));
        QCOMPARE(QToolTip::text(), QString("Remove"));
        // The delegate keeps the position in viewport coordinates and not relative to the tile: 30
        // + 5 and 30 + 135.
        QCOMPARE(delegate.hoverPos(), std::optional<QPoint>(QPoint(35, 165)));
        QVERIFY(move({110, 140}));
        QCOMPARE(QToolTip::text(), QString("Menu"));
        // Leaving a highlighted button repaints the tile once, so the highlight goes with it.
        QVERIFY(move({60, 140}));
        // The pointer was already off the buttons, so nothing on the tile changes and no repaint
        // is asked for.
        QVERIFY(!move({60, 141}));
        // A tooltip may disappear a moment after it was told to, so the check is repeated until it
        // is gone or the time is up.
        QTRY_VERIFY(!QToolTip::isVisible());
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
        QVERIFY(!delegate.editorEvent(&key, &rows, tileOption(tile), rows.index(0)));
        QCOMPARE(DelegateIcon::buttonToolTip(DelegateIcon::RemoveRect), QString("Remove"));
        QCOMPARE(DelegateIcon::buttonToolTip(DelegateIcon::MenuRect), QString("Menu"));
    }

    void toolTipOfARestingPointerStays() {
        Owner owner(2);
        QVERIFY(owner.show());
        const QPoint onMenu = owner.tile(1).topLeft() + QPoint(110, 140);
        // Qt sends this event once the pointer has rested for a while. Sending it by hand spares
        // the wait and shows that the view answers it without a mouse move having reached the
        // delegate.
        QHelpEvent help(QEvent::ToolTip, onMenu, owner.view.viewport()->mapToGlobal(onMenu));
        QApplication::sendEvent(owner.view.viewport(), &help);
        QVERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QString("Menu"));
        // The tooltip belongs to the whole application, so it is taken away before the next test
        // looks at it.
        QToolTip::hideText();
    }

    // The owner removes the row inside the signal; the grid goes on with the same release.
    void removeButtonRemovesTheRecord() {
        Owner owner(4);
        QVERIFY(owner.show());
        // Nobody else holds the record, so anything that read it after the signal would read
        // freed memory (the sanitizer build reports that).
        const std::weak_ptr<FileItem> second = owner.items.at(1);
        pointTo(owner.view.viewport(), owner.tile(1).center());
        QTest::mouseClick(owner.view.viewport(), Qt::LeftButton, {}, owner.tile(1).topLeft() + QPoint(5, 140));
        QCOMPARE(owner.removed, QList<int>{1});
        QVERIFY(second.expired());
        QCOMPARE(owner.captions(), (QStringList{"file0.png", "file2.png", "file3.png"}));
        // The last tile too, so the release lands where no tile is left.
        QTest::mouseClick(owner.view.viewport(), Qt::LeftButton, {}, owner.tile(2).topLeft() + QPoint(5, 140));
        QCOMPARE(owner.captions(), (QStringList{"file0.png", "file2.png"}));
        owner.view.grab();  // repaint after the removals
        QTest::mouseClick(owner.view.viewport(), Qt::LeftButton, {}, owner.tile(0).topLeft() + QPoint(110, 140));
        QCOMPARE(owner.menus, QList<int>{0});
        // The menu button only signals. What is opened, and whether a record goes, is left to the
        // owner.
        QCOMPARE(owner.model.rowCount(), 2);
    }

    void paintingARemovedRowDrawsNoRecord() {
        Owner owner(1, redThumbnail);
        // Five rows against a list of one record: row 4 is a valid index of its model but lies
        // past the end of the delegate's list, as when a tile is painted late after a removal.
        QStringListModel rows(QStringList(5, "x"));
        QImage image(QSize(120, 150), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionViewItem option = tileOption(QRect(0, 0, 120, 150));
        owner.delegate.paint(&painter, option, rows.index(4));
        painter.end();
        // The point lies inside the cover and the one record has a red thumbnail, so drawing a
        // wrong record instead of none would show as red here.
        QCOMPARE(image.pixelColor(60, 60), QColor(Qt::white));
    }

    // The pointer's tile shows both buttons; no highlight until a move reached the delegate.
    void hoveredTileBeforeAnyMove() {
        Owner owner(1);
        QImage image(QSize(120, 150), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionViewItem option = tileOption(QRect(0, 0, 120, 150));
        // In a shown grid the view sets this flag for the tile under the pointer. Here the
        // delegate is painted on its own, so it has no hover position yet and cannot tell which
        // button is pointed at.
        option.state |= QStyle::State_MouseOver;
        owner.delegate.paint(&painter, option, owner.model.index(0));
        painter.end();
        // Tells whether at least one pixel of the area is no longer white, which is enough to know
        // that a button was drawn without fixing its shape.
        const auto drawnIn = [&image](const QRect& area) {
            for (int x = area.left(); x <= area.right(); ++x)
                for (int y = area.top(); y <= area.bottom(); ++y)
                    if (image.pixelColor(x, y) != QColor(Qt::white)) return true;
            return false;
        };
        QVERIFY(drawnIn(QRect(0, 130, 20, 20)));
        QVERIFY(drawnIn(QRect(100, 130, 20, 20)));
        // One pixel inside the left edge of a button its icon leaves the background free, while a
        // highlight would fill it. tilePixels samples the same places.
        QCOMPARE(image.pixelColor(1, 140), QColor(Qt::white));
        QCOMPARE(image.pixelColor(101, 140), QColor(Qt::white));
    }

    void hoverIsClearedWhenThePointerLeaves() {
        Owner owner(3);
        QVERIFY(owner.show());
        pointTo(owner.view.viewport(), owner.tile(0).topLeft() + QPoint(5, 140));
        QVERIFY(owner.delegate.hoverPos());
        QCOMPARE(QToolTip::text(), QString("Remove"));
        QEvent leave(QEvent::Leave);
        // The leave goes to the viewport. It has to clear the delegate's hover position, otherwise
        // the button would stay highlighted with no pointer over the grid.
        QApplication::sendEvent(owner.view.viewport(), &leave);
        QVERIFY(!owner.delegate.hoverPos());
        QTRY_VERIFY(!QToolTip::isVisible());
    }

    // ---- Painting ------------------------------------------------------------------------------

    void tilePixels_data() {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << Theme::light;
        QTest::newRow("dark") << Theme::dark;
    }
    void tilePixels() {
        QFETCH(QString, theme);
        Theme::setTheme(theme);
        // This test deletes its picture further down, so it cannot use the red one that other
        // tests share.
        QTemporaryDir own;
        const QString thumbnail = own.filePath("cafebabe.png");
        QImage picture(Cover, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(thumbnail));
        Owner owner(2, thumbnail);
        QVERIFY(owner.show());
        const QRect hovered = owner.tile(0);
        const QRect plain = owner.tile(1);
        // On the remove button of the first tile: (5, 140) lies within 0 to 19 and 130 to 149. The
        // second tile stays without a pointer and serves as the comparison.
        pointTo(owner.view.viewport(), hovered.topLeft() + QPoint(5, 140));
        const QImage image = owner.view.viewport()->grab().toImage();
        const QColor background(Colors::background());
        const QColor hoverPanel(Colors::blockForegroundHover());

        // The thumbnail fills its cover rectangle on both tiles.
        QCOMPARE(image.pixelColor(hovered.topLeft() + QPoint(60, 60)), QColor(Qt::red));
        QCOMPARE(image.pixelColor(plain.topLeft() + QPoint(60, 60)), QColor(Qt::red));
        QCOMPARE(image.pixelColor(plain.topLeft() + QPoint(60, 20)), background);  // above the cover
        // The hovered tile: its panel, the remove button's highlight, the menu without one.
        QCOMPARE(image.pixelColor(hovered.topLeft() + QPoint(60, 10)), hoverPanel);
        // Near the button's left edge, where the icon does not reach, so the colour seen is the
        // highlight itself. The menu button is sampled at the same spot and shows the panel behind
        // it instead.
        QCOMPARE(image.pixelColor(hovered.topLeft() + QPoint(1, 140)), QColor(Colors::iconHover()));
        QCOMPARE(image.pixelColor(hovered.topLeft() + QPoint(101, 140)), hoverPanel);
        // The other tile shows no buttons.
        QCOMPARE(image.pixelColor(plain.topLeft() + QPoint(1, 140)), background);
        QCOMPARE(image.pixelColor(plain.topLeft() + QPoint(10, 140)), background);
        // The caption is drawn in the text colour, inside its strip only.
        const QColor text(Colors::text());
        // The loops go over the caption strip of the tile, 25 to 94 across and 130 to 149 down.
        // Glyph edges are blended with the background, so one pixel in the pure text colour is
        // taken as proof.
        bool captionDrawn = false;
        for (int x = 25; x < 95; ++x)
            for (int y = 130; y < 150; ++y)
                captionDrawn = captionDrawn || image.pixelColor(plain.topLeft() + QPoint(x, y)) == text;
        QVERIFY(captionDrawn);

        // Pictures are not read again for every frame.
        QVERIFY(QFile::remove(thumbnail));
        const QImage again = owner.view.viewport()->grab().toImage();
        QCOMPARE(again.pixelColor(plain.topLeft() + QPoint(60, 60)), QColor(Qt::red));
    }

    // The tile the keyboard is on wears a ring while the grid has the focus, and shows its buttons,
    // in both themes.
    void theFocusedTileShowsItsMarks() {
        for (const QString& theme : {Theme::light, Theme::dark}) {
            Theme::setTheme(theme);
            Owner owner(3);
            owner.view.setStyleSheet(StyleSheet::viewIcon());
            QVERIFY(owner.show());
            owner.view.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&owner.view));
            // The pointer must be off the tiles, since a hovered tile shows its buttons too and
            // the check could not tell hover from focus.
            QCursor::setPos(owner.view.mapToGlobal(QPoint(490, 490)));  // over no tile
            // NoUpdate makes the tile current without selecting it, so the marks seen below belong
            // to the current tile and not to a selection.
            owner.view.selectionModel()->setCurrentIndex(owner.model.index(1), QItemSelectionModel::NoUpdate);
            owner.view.clearFocus();
            const QColor ring(Colors::focus());
            const QRect tile = owner.tile(1);
            const QRect remove = DelegateIcon::getRect(tileOption(tile), DelegateIcon::RemoveRect);
            QImage image = owner.view.viewport()->grab().toImage();
            // Without the focus the current tile looks like the others: no ring, and plain
            // background where the remove icon would be.
            QCOMPARE(countNear(image, tile, ring), 0);
            QCOMPARE(image.pixelColor(remove.center()), QColor(Colors::background()));

            owner.view.setFocus(Qt::TabFocusReason);
            image = owner.view.viewport()->grab().toImage();
            // For a tile of 120 by 150 the limit is 540. A ring one pixel wide along the inside of
            // the edge has 536 pixels, so the limit asks for a wider one that goes all the way
            // round.
            QVERIFY2(countNear(image, tile, ring) >= 2 * (tile.width() + tile.height()), qPrintable(theme));
            QVERIFY2(image.pixelColor(remove.center()) != QColor(Colors::background()), qPrintable(theme));
            QCOMPARE(countNear(image, owner.tile(0), ring), 0);
        }
    }

    // A menu of the grid takes the focus from it; the tile it was opened on keeps its ring and
    // buttons meanwhile.
    void theTileKeepsItsMarksWhileItsMenuIsOpen() {
        Owner owner(3);
        QVERIFY(owner.show());
        QVERIFY(owner.focus());
        // Taking the focus makes tile 0 current, and the arrow key moves on to tile 1, whose marks
        // are looked at below.
        QTest::keyClick(&owner.view, Qt::Key_Right);
        // The view is the menu's parent, which makes it a menu of the grid and is the case under
        // test.
        QMenu menu(&owner.view);
        menu.addAction("Remove");
        menu.popup(owner.view.mapToGlobal(QPoint(490, 490)));
        QTRY_VERIFY(menu.isVisible());
        // A window manager hands the focus to the menu's window; the offscreen platform does not.
        owner.view.clearFocus();
        const QImage image = owner.view.viewport()->grab().toImage();
        const QRect tile = owner.tile(1);
        QVERIFY(countNear(image, tile, QColor(Colors::focus())) >= 2 * (tile.width() + tile.height()));
        const QRect remove = DelegateIcon::getRect(tileOption(tile), DelegateIcon::RemoveRect);
        QVERIFY(image.pixelColor(remove.center()) != QColor(Colors::background()));
        QCOMPARE(countNear(image, owner.tile(0), QColor(Colors::focus())), 0);
        menu.close();
    }

    // On the grid's current tile: Ctrl+Right and Ctrl+Left move it (the keyboard stays on it),
    // Delete removes it, as its remove button does, and the menu key opens its menu, as its menu
    // button does; a move past either end does nothing and leaves the current tile where it is.
    void keysDoTheCurrentTilesActions() {
        Owner owner(3);
        QVERIFY(owner.show());
        QVERIFY(owner.focus());
        QCOMPARE(owner.view.currentIndex().row(), 0);
        // Tile 0 is already the first, so the key must not reach the owner at all: no signal, and
        // the current row stays.
        QTest::keyClick(&owner.view, Qt::Key_Left, Qt::ControlModifier);
        QVERIFY(owner.moves.isEmpty());
        QCOMPARE(owner.view.currentIndex().row(), 0);
        // file0.png changes places with file1.png, and the current row goes along from 0 to 1. The
        // keyboard follows the record, so pressing the key again carries the same file further.
        QTest::keyClick(&owner.view, Qt::Key_Right, Qt::ControlModifier);
        QCOMPARE(owner.captions(), (QStringList{"file1.png", "file0.png", "file2.png"}));
        QCOMPARE(owner.view.currentIndex().row(), 1);
        // The number pad's arrows too.
        QTest::keyClick(&owner.view, Qt::Key_Right, Qt::ControlModifier | Qt::KeypadModifier);
        QCOMPARE(owner.captions(), (QStringList{"file1.png", "file2.png", "file0.png"}));
        QCOMPARE(owner.view.currentIndex().row(), 2);
        // The file is now last, in row 2, so this press signals nothing. That is why moves holds
        // three entries below and not four.
        QTest::keyClick(&owner.view, Qt::Key_Right, Qt::ControlModifier);
        QCOMPARE(owner.view.currentIndex().row(), 2);
        QTest::keyClick(&owner.view, Qt::Key_Left, Qt::ControlModifier);
        QCOMPARE(owner.moves, (QList<QPair<int, int>>{{0, 1}, {1, 1}, {2, -1}}));
        QCOMPARE(owner.captions(), (QStringList{"file1.png", "file0.png", "file2.png"}));
        QCOMPARE(owner.view.currentIndex().row(), 1);

        QTest::keyClick(&owner.view, Qt::Key_Menu);
        QCOMPARE(owner.menus, QList<int>{1});
        // Shift+F10 is the usual second way to open a context menu and must do what the menu key
        // does, once per press.
        QTest::keyClick(&owner.view, Qt::Key_F10, Qt::ShiftModifier);
        QCOMPARE(owner.menus, (QList<int>{1, 1}));
        QTest::keyClick(&owner.view, Qt::Key_Delete);
        QCOMPARE(owner.removed, QList<int>{1});
        QCOMPARE(owner.captions(), (QStringList{"file1.png", "file2.png"}));
        // The tile after the removed one takes the keyboard.
        QCOMPARE(owner.view.currentIndex().row(), 1);
        // Row 1 was the last, so after this removal the tile before it becomes current, and the
        // next press empties the list.
        QTest::keyClick(&owner.view, Qt::Key_Delete);
        QTest::keyClick(&owner.view, Qt::Key_Delete);
        QCOMPARE(owner.items.size(), 0);
        // With no records there is no current tile. The three keys must do nothing, so the counts
        // below stay at the three removals, two menus and three moves made before.
        QTest::keyClick(&owner.view, Qt::Key_Delete);
        QTest::keyClick(&owner.view, Qt::Key_Menu);
        QTest::keyClick(&owner.view, Qt::Key_Right, Qt::ControlModifier);
        QCOMPARE(owner.removed.size(), 3);
        QCOMPARE(owner.menus.size(), 2);
        QCOMPARE(owner.moves.size(), 3);
    }

    // When the grid takes the focus from the keyboard, its current tile comes into sight.
    void theCurrentTileComesIntoSightWithTheFocus() {
        // At three tiles a row, row 28 is in the tenth line, far below a window 300 pixels high.
        Owner owner(30);
        owner.view.resize(500, 300);
        QVERIFY(owner.show());
        owner.view.selectionModel()->setCurrentIndex(owner.model.index(28), QItemSelectionModel::NoUpdate);
        owner.view.verticalScrollBar()->setValue(0);  // scrolled away with the wheel
        // The focus is given up first, so that the call below is a real change of focus and the
        // grid hears of it.
        owner.view.clearFocus();
        const auto inSight = [&owner] { return owner.view.viewport()->rect().contains(owner.tile(28)); };
        QVERIFY(!inSight());
        QVERIFY(owner.focus());
        QVERIFY(inSight());
    }

    // A tile's menu opens under its menu button, the tile brought into sight first.
    void theMenuOpensAtTheTile() {
        Owner owner(30);
        owner.view.resize(500, 300);
        QVERIFY(owner.show());
        // The call scrolls the grid, so the tile's rectangle is asked for afterwards. One read
        // before it would be the place outside the viewport.
        const QPoint pos = owner.view.menuPosition(28);
        QVERIFY(owner.view.viewport()->rect().contains(owner.tile(28)));
        const QRect button = DelegateIcon::getRect(tileOption(owner.tile(28)), DelegateIcon::MenuRect);
        // QRect's bottom is the last row of pixels that still belongs to the button, so one more
        // is the first below it. The position is global, as a popup needs it.
        QCOMPARE(pos, owner.view.viewport()->mapToGlobal(button.bottomLeft() + QPoint(0, 1)));
    }

    // A move of the tile the keyboard is on tells screen readers its new place.
    void aMoveOfTheCurrentTileIsHeard() {
        Owner owner(3);
        QVERIFY(owner.show());
        QVERIFY(owner.focus());
        QTest::keyClick(&owner.view, Qt::Key_Right);
        // Created after the arrow key, so that the events of moving to tile 1 are not among those
        // taken below.
        accessibleEvents::Recorder recorder;
        QTest::keyClick(&owner.view, Qt::Key_Right, Qt::ControlModifier);
        const QList<accessibleEvents::Event> changes = recorder.take(QAccessible::DescriptionChanged);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes[0].object, &owner.view);
        QCOMPARE(changes[0].child, 2);
        QCOMPARE(changes[0].name, QString("file1.png"));
        QCOMPARE(changes[0].description, QString("3 of 3"));
        // A move of another tile leaves the current one where it is: nothing to hear.
        owner.delegate.doAction(DelegateIcon::TileAction::backward, 1);
        // The doAction above exchanged the rows 1 and 0, while the current tile stands in row 2.
        // Its description is unchanged, so repeating it to a screen reader would be noise.
        QCOMPARE(owner.view.currentIndex().row(), 2);
        QVERIFY(recorder.take(QAccessible::DescriptionChanged).isEmpty());
    }

    // A removal is heard on the tile the keyboard is then on: it takes the focus from a removed
    // current tile (the one after it, the one before at the end) and its description first says
    // what was removed, until the keyboard leaves it; another tile's removal changes the current
    // tile's description. While the focus is elsewhere the tile says nothing of the removal.
    void aRemovalIsHeard_data() {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("removedRow");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<int>("event");
        QTest::addColumn<int>("focusRow");
        QTest::addColumn<QString>("description");
        // Of file0 to file3, file1.png goes and file2.png moves up into row 1. It takes the focus
        // there, and its place is 2 of 3.
        QTest::newRow("current tile") << 1 << 1 << true << int(QAccessible::Focus) << 1
                                      << "file1.png removed. 2 of 3";
        // No tile follows the removed last one, so the keyboard goes back to row 2, which is the
        // third of three.
        QTest::newRow("current last tile") << 3 << 3 << true << int(QAccessible::Focus) << 2
                                           << "file3.png removed. 3 of 3";
        // The current tile stays the same file, but a removal in front of it moves it from row 2
        // to row 1. So its description changes and no focus event is sent.
        QTest::newRow("another tile") << 2 << 0 << true << int(QAccessible::DescriptionChanged) << 1
                                      << "file0.png removed. 2 of 3";
        QTest::newRow("focus elsewhere") << 1 << 1 << false << int(QAccessible::Focus) << 1 << "2 of 3";
    }
    void aRemovalIsHeard() {
        QFETCH(int, current);
        QFETCH(int, removedRow);
        QFETCH(bool, focused);
        QFETCH(int, event);
        QFETCH(int, focusRow);
        QFETCH(QString, description);
        Owner owner(4);
        QVERIFY(owner.show());
        if (focused) QVERIFY(owner.focus());
        else owner.view.clearFocus();
        // Set after the focus was taken or given up, since taking the focus can itself make tile 0
        // current.
        owner.view.selectionModel()->setCurrentIndex(owner.model.index(current), QItemSelectionModel::NoUpdate);
        QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(&owner.view);
        // Begins after the focus and the current tile are set up, so that it hears what the
        // removal causes and nothing before it.
        accessibleEvents::Recorder recorder;
        grid->child(removedRow)->actionInterface()->doAction("Remove");
        QCOMPARE(owner.removed, QList<int>{removedRow});
        QCOMPARE(owner.view.currentIndex().row(), focusRow);

        QList<accessibleEvents::Event> heard;
        for (const accessibleEvents::Event& sent : recorder.take())
            if (sent.type == QAccessible::Focus || sent.type == QAccessible::DescriptionChanged) heard << sent;
        // Exactly one of the two kinds may be sent. With both, a screen reader would read the tile
        // twice.
        QCOMPARE(heard.size(), 1);
        QCOMPARE(int(heard[0].type), event);
        QCOMPARE(heard[0].object, &owner.view);
        QCOMPARE(heard[0].child, focusRow);
        QCOMPARE(heard[0].name, owner.items.at(focusRow)->displayText());
        QCOMPARE(heard[0].description, description);
        QCOMPARE(grid->child(focusRow)->text(QAccessible::Description), description);
        // The note goes when the keyboard leaves the tile, and does not come back.
        QTest::keyClick(&owner.view, Qt::Key_Home);
        QTest::keyClick(&owner.view, Qt::Key_End);
        for (int n = 0; n < 3; ++n) QVERIFY(!grid->child(n)->text(QAccessible::Description).contains("removed"));
    }

    void bandAndMarkerPixels() {
        Owner owner(3);
        QVERIFY(owner.show());
        owner.view.setSelectItems({0});
        // Needs the selection made before it, as without selected rows createDragData returns
        // null. The caller owns the result, hence the unique_ptr.
        std::unique_ptr<QMimeData> data(owner.view.createDragData());
        QTest::mousePress(owner.view.viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        // The band ends at 25, short of the first tile at 30, so it is painted on bare background
        // and selects nothing.
        QTest::mouseMove(owner.view.viewport(), QPoint(25, 25));
        QVERIFY(dragEnter(owner.view, data.get(), owner.tile(1).topLeft() + QPoint(10, 10)));
        // Ten pixels into tile 1 is its left half, so a drop would insert before it and the marker
        // stands at the tile's left edge.
        QVERIFY(dragMove(owner.view, data.get(), owner.tile(1).topLeft() + QPoint(10, 10)));
        const QImage image = owner.view.viewport()->grab().toImage();
        const QColor link(Colors::textLink());
        QCOMPARE(image.pixelColor(5, 15), link);  // the band's left edge
        const QColor inside = image.pixelColor(15, 15);
        // Inside, the band is a mixture: neither the background as if nothing were drawn nor the
        // full colour of its edge.
        QVERIFY(inside != QColor(Colors::background()) && inside != link);
        QCOMPARE(image.pixelColor(owner.tile(1).left(), owner.tile(1).center().y()), link);  // the drop marker
        QTest::mouseRelease(owner.view.viewport(), Qt::LeftButton, {}, QPoint(25, 25));
        QDragLeaveEvent leave;
        QApplication::sendEvent(owner.view.viewport(), &leave);
    }

    // ---- Rubber band ---------------------------------------------------------------------------

    void bandSelectsTheTilesItTouches() {
        Owner owner(6);
        QVERIFY(owner.show());
        QWidget* viewport = owner.view.viewport();
        owner.view.setSelectItems({5});
        // A press on no tile clears the selection even with Ctrl held.
        QTest::mousePress(viewport, Qt::LeftButton, Qt::ControlModifier, QPoint(5, 5));
        QCOMPARE(owner.selectedRows(), QList<int>());
        // The band exists from the press on, still without width or height. An empty optional
        // would mean that no band was begun.
        QCOMPARE(owner.view.get_selection_rect(), std::optional<QRect>(QRect(5, 5, 0, 0)));
        QTest::mouseMove(viewport, QPoint(200, 100));
        // Width and height are the differences between the two points, 200 - 5 and 100 - 5. The
        // band reaches x 199, so it touches tile 1 from 180 on and not tile 2, which begins at
        // 330.
        QCOMPARE(owner.view.get_selection_rect(), std::optional<QRect>(QRect(5, 5, 195, 95)));
        QCOMPARE(owner.selectedRows(), (QList<int>{0, 1}));
        QTest::mouseMove(viewport, QPoint(200, 250));
        // At y 250 the band has passed 210, where the second row of tiles begins, so the tiles 3
        // and 4 join in.
        QCOMPARE(owner.selectedRows(), (QList<int>{0, 1, 3, 4}));
        // Any button's release ends the band; the last move's selection stays.
        QTest::mouseRelease(viewport, Qt::RightButton, {}, QPoint(200, 250));
        QVERIFY(!owner.view.get_selection_rect());
        QCOMPARE(owner.selectedRows(), (QList<int>{0, 1, 3, 4}));
        // The band ended with the other button's release, so this one finds none and must not
        // change the selection.
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(200, 250));
        QCOMPARE(owner.selectedRows(), (QList<int>{0, 1, 3, 4}));
    }

    // QTest takes a null point for "the centre", so these events are sent by hand.
    void bandFromTheViewportCorner() {
        Owner owner(3);
        QVERIFY(owner.show());
        const auto send = [&](QEvent::Type type, const QPointF& pos, Qt::MouseButtons buttons) {
            QMouseEvent event(type, pos, owner.view.viewport()->mapToGlobal(pos), Qt::LeftButton, buttons,
                              Qt::NoModifier);
            QApplication::sendEvent(owner.view.viewport(), &event);
        };
        send(QEvent::MouseButtonPress, QPointF(0, 0), Qt::LeftButton);
        send(QEvent::MouseMove, QPointF(31.5, 31.75), Qt::LeftButton);
        // Fractions are cut off, not rounded: 31.75 gives 31. With a width of 31 from 0 the last
        // pixel is 30, just the first one of tile 0, which is enough to select it.
        QCOMPARE(owner.view.get_selection_rect(), std::optional<QRect>(QRect(0, 0, 31, 31)));
        QCOMPARE(owner.selectedRows(), QList<int>{0});
        // Back to within a pixel of the start: a null band, which leaves the selection alone.
        send(QEvent::MouseMove, QPointF(0.5, 0.25), Qt::LeftButton);
        // 0.5 is cut to 0 as well. Rounded it would be 1, and the band would not be null.
        QCOMPARE(owner.view.get_selection_rect(), std::optional<QRect>(QRect(0, 0, 0, 0)));
        QCOMPARE(owner.selectedRows(), QList<int>{0});
        send(QEvent::MouseButtonRelease, QPointF(0.5, 0.25), Qt::NoButton);
        QVERIFY(!owner.view.get_selection_rect());
    }

    void pressesThatBeginNoBand() {
        Owner owner(3);
        QVERIFY(owner.show());
        QWidget* viewport = owner.view.viewport();
        for (const Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
            QTest::mousePress(viewport, button, {}, QPoint(5, 5));
            QVERIFY(!owner.view.get_selection_rect());
            QTest::mouseRelease(viewport, button, {}, QPoint(5, 5));
        }
        // A press on a tile selects it as a click does.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, owner.tile(2).center());
        QVERIFY(!owner.view.get_selection_rect());
        QCOMPARE(owner.selectedRows(), QList<int>{2});
    }

    void pressOnASelectedTileKeepsTheSelectionForADrag() {
        Owner owner(4);
        QVERIFY(owner.show());
        owner.view.setSelectItems({1, 2});
        // The press alone must leave both tiles selected, because a drag may follow that takes
        // them along. Only the release without a drag narrows the selection to the tile pressed.
        QTest::mousePress(owner.view.viewport(), Qt::LeftButton, {}, owner.tile(1).center());
        QCOMPARE(owner.selectedRows(), (QList<int>{1, 2}));
        QTest::mouseRelease(owner.view.viewport(), Qt::LeftButton, {}, owner.tile(1).center());
        QCOMPARE(owner.selectedRows(), QList<int>{1});
    }

    void bandOverNoRowsOnlyClears() {
        Owner owner(0);
        QVERIFY(owner.show());
        QTest::mousePress(owner.view.viewport(), Qt::LeftButton, {}, QPoint(10, 10));
        // The band covers the whole place where tiles would be, with no row to ask about.
        QTest::mouseMove(owner.view.viewport(), QPoint(300, 300));
        QCOMPARE(owner.selectedRows(), QList<int>());
        QTest::mouseRelease(owner.view.viewport(), Qt::LeftButton, {}, QPoint(300, 300));
    }

    void selectionFollowsReorderedRecords() {
        Owner owner(6);
        owner.view.setSelectItems({0, 4});
        const FileItems before = owner.items;
        FileItems moved = owner.items;
        // Position 6 is the end of the list, one past the last row. The records 0 and 4 go there
        // in this order, giving 1, 2, 3, 5, 0, 4, and the selection goes along to the rows 4 and
        // 5.
        exchangeItems(moved, {0, 4}, 6);
        owner.model.reorderItems(moved);
        QCOMPARE(owner.order(before), (QList<int>{1, 2, 3, 5, 0, 4}));
        QCOMPARE(owner.selectedRows(), (QList<int>{4, 5}));
        owner.view.setSelectItems({});
        QCOMPARE(owner.selectedRows(), QList<int>());
    }

    // ---- Drag ----------------------------------------------------------------------------------

    void payloadBytes() {
        // The count 2 as four bytes, then each row as a streamed text of decimal digits: "3" takes
        // 2 bytes and "12" takes 4. The bytes are written out here so that encoder and decoder
        // cannot drift together unnoticed.
        QCOMPARE(ViewIcon::encodeRows({3, 12}), hex("00000002" "000000020033" "0000000400310032"));
        Owner owner(13);
        QVERIFY(!owner.view.createDragData());
        // Selected as 12, 3 but encoded as 3, 12: the payload lists the rows as they stand in the
        // grid, and the dragged records keep that order when dropped.
        owner.view.setSelectItems({12, 3});
        std::unique_ptr<QMimeData> data(owner.view.createDragData());
        QVERIFY(data);
        QCOMPARE(data->formats(), QStringList{ViewIcon::MimeType});
        QCOMPARE(data->data("application/x-icon-mode-view"), hex("00000002" "000000020033" "0000000400310032"));
        // The second argument is the number of rows in the list, against which the decoder checks
        // each row.
        QCOMPARE(ViewIcon::decodeRows(data->data(ViewIcon::MimeType), 13), std::optional<QList<int>>({3, 12}));
    }

    void dragPicture() {
        QCOMPARE(ViewIcon::dragLabel(1), QString("1 item"));
        QCOMPARE(ViewIcon::dragLabel(3), QString("3 items"));
        Owner owner(3, redThumbnail);
        QVERIFY(owner.show());
        const QImage image = owner.view.dragPixmap({owner.model.index(1), owner.model.index(2)}).toImage();
        // A strip of 30 pixels for the label above a square of 70. The corner pixel is
        // transparent, so the label does not fill its strip.
        QCOMPARE(image.size(), QSize(70, 100));
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        // The label in the warning colour, at 0.8 opacity.
        const QColor warning(Colors::warning());
        bool label = false;
        for (int x = 0; x < 70; ++x)
            for (int y = 0; y < 30; ++y) {
                const QColor c = image.pixelColor(x, y);
                // Faint pixels at the edges of glyphs are passed over by the alpha limit, and the
                // tolerance of 40 allows for what painting at reduced opacity does to the colour.
                label = label || (c.alpha() > 150 && qAbs(c.red() - warning.red()) < 40 &&
                                  qAbs(c.green() - warning.green()) < 40 && qAbs(c.blue() - warning.blue()) < 40);
            }
        QVERIFY(label);
        // The first tile's picture squeezed into the square below: its red cover in the middle.
        const QColor cover = image.pixelColor(35, 60);
        QVERIFY(cover.red() > 200 && cover.green() < 60 && qAbs(cover.alpha() - 204) <= 2);
    }

    // ---- Drop ----------------------------------------------------------------------------------

    void dropPlacesTheDraggedRecords_data() {
        QTest::addColumn<QList<int>>("dragged");
        QTest::addColumn<int>("tile");
        QTest::addColumn<int>("dx");  // from the tile's centre column
        QTest::addColumn<QList<int>>("order");
        QTest::addColumn<QList<int>>("selected");
        // Dropping left of the centre inserts before tile 2. The rows 3 and 4 are taken out and
        // put there, which moves record 2 to row 4; the selection follows to the rows 2 and 3.
        QTest::newRow("left half of row 2") << QList<int>{3, 4} << 2 << -30 << QList<int>{0, 1, 3, 4, 2, 5}
                                            << QList<int>{2, 3};
        QTest::newRow("centre column counts as left") << QList<int>{3, 4} << 2 << 0
                                                      << QList<int>{0, 1, 3, 4, 2, 5} << QList<int>{2, 3};
        // One pixel right of the centre column inserts after tile 2, that is before row 3.
        QTest::newRow("right half of row 2") << QList<int>{4} << 2 << 1 << QList<int>{0, 1, 2, 4, 3, 5}
                                             << QList<int>{3};
        QTest::newRow("left half of the first") << QList<int>{2, 5} << 0 << -50 << QList<int>{2, 5, 0, 1, 3, 4}
                                                << QList<int>{0, 1};
        // The insertion point is 6, past the last row. It counts in the list before the dragged
        // rows are taken out, so the two records end in the rows 4 and 5.
        QTest::newRow("right half of the last") << QList<int>{0, 1} << 5 << 50 << QList<int>{2, 3, 4, 5, 0, 1}
                                                << QList<int>{4, 5};
        // The right half of the dragged tile itself gives the insertion point 3, which changes
        // nothing. The drop is still accepted and announced like the others.
        QTest::newRow("onto its own place") << QList<int>{2} << 2 << 10 << QList<int>{0, 1, 2, 3, 4, 5}
                                            << QList<int>{2};
    }
    void dropPlacesTheDraggedRecords() {
        QFETCH(QList<int>, dragged);
        QFETCH(int, tile);
        QFETCH(int, dx);
        QFETCH(QList<int>, order);
        QFETCH(QList<int>, selected);
        Owner owner(6);
        QVERIFY(owner.show());
        QAbstractItemModelTester tester(&owner.model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy layout(&owner.model, &QAbstractItemModel::layoutChanged);
        const FileItems before = owner.items;
        owner.view.setSelectItems(dragged);
        std::unique_ptr<QMimeData> data(owner.view.createDragData());
        const QRect rect = owner.tile(tile);
        const QPoint pos(rect.center().x() + dx, rect.center().y());
        QVERIFY(dragAndDrop(owner.view, data.get(), pos));
        QCOMPARE(owner.order(before), order);
        QCOMPARE(owner.selectedRows(), selected);
        QCOMPARE(layout.size(), 1);  // the model is told, so views and selections follow
        QVERIFY(!owner.view.dragPos());
    }

    void dropIndexAtTheCentreColumn() {
        Owner owner(3);
        QVERIFY(owner.show());
        const QRect tile = owner.tile(1);
        // For an even width QRect's centre is the left one of the two middle columns. So 60
        // columns, 0 to 59, insert before the tile and 60, from 60 to 119, insert after it.
        QCOMPARE(tile.center().x(), tile.left() + 59);
        QCOMPARE(owner.view.dropIndexAt({tile.left() + 59, tile.top()}), std::optional<int>(1));
        QCOMPARE(owner.view.dropIndexAt({tile.left() + 60, tile.bottom()}), std::optional<int>(2));
        QCOMPARE(owner.view.dropIndexAt({tile.left() - 1, tile.top()}), std::nullopt);  // spacing
        // Three tiles fill one row, which ends at y 179. An empty optional tells "no tile here"
        // apart from row 0.
        QCOMPARE(owner.view.dropIndexAt({40, 300}), std::nullopt);                     // below the tiles
    }

    void dropOffTheTilesMovesNothing() {
        Owner owner(6);
        QVERIFY(owner.show());
        const FileItems before = owner.items;
        owner.view.setSelectItems({1});
        std::unique_ptr<QMimeData> data(owner.view.createDragData());
        // The selection is changed after the payload was made. Neither the payload's rows nor the
        // drop may bring the earlier selection back.
        owner.view.setSelectItems({1, 4});
        // x 165 lies in the spacing from 150 to 179. The drop is accepted, being a drag of this
        // grid, but has no row to go to.
        QVERIFY(dragAndDrop(owner.view, data.get(), QPoint(165, 100)));  // between tiles 0 and 1
        QCOMPARE(owner.items, before);
        QCOMPARE(owner.selectedRows(), (QList<int>{1, 4}));
        QVERIFY(!owner.view.dragPos());
    }

    // The row comes from where the drop lands, even when no painting ran after the last move.
    void dropRowComesFromTheDropPosition() {
        Owner owner(6);
        QVERIFY(owner.show());
        const FileItems before = owner.items;
        owner.view.setSelectItems({0});
        std::unique_ptr<QMimeData> data(owner.view.createDragData());
        QVERIFY(dragEnter(owner.view, data.get(), owner.tile(1).center()));
        QVERIFY(dragMove(owner.view, data.get(), owner.tile(1).center()));
        QCOMPARE(owner.view.dragPos(), std::optional<QPoint>(owner.tile(1).center()));
        owner.view.grab();  // a painting with the marker on tile 1
        // No move was sent to tile 5, so the last known position is still on tile 1. Ten pixels
        // right of the centre inserts after tile 5, so record 0 goes to the end; using the old
        // position would leave it near the front.
        QVERIFY(drop(owner.view, data.get(), owner.tile(5).center() + QPoint(10, 0)));
        QCOMPARE(owner.order(before), (QList<int>{1, 2, 3, 4, 5, 0}));
    }

    void markerStateIsClearedOnEnterAndLeave() {
        Owner owner(3);
        QVERIFY(owner.show());
        owner.view.setSelectItems({0});
        std::unique_ptr<QMimeData> data(owner.view.createDragData());
        const QPoint pos = owner.tile(1).center();
        QVERIFY(dragEnter(owner.view, data.get(), pos));
        QVERIFY(dragMove(owner.view, data.get(), pos));
        QVERIFY(owner.view.dragPos());
        // A new enter begins a new drag, so the position of the one before is forgotten until a
        // move sets it.
        QVERIFY(dragEnter(owner.view, data.get(), pos));
        QVERIFY(!owner.view.dragPos());
        QVERIFY(dragMove(owner.view, data.get(), pos));
        QDragLeaveEvent leave;
        QApplication::sendEvent(owner.view.viewport(), &leave);
        QVERIFY(!owner.view.dragPos());
    }

    void foreignDragsAreRefused() {
        Owner owner(4);
        Owner other(4);
        QVERIFY(owner.show());
        const FileItems before = owner.items;
        owner.view.setSelectItems({2});
        other.view.setSelectItems({2});
        const QPoint pos = owner.tile(0).center() - QPoint(30, 0);
        std::unique_ptr<QMimeData> own(owner.view.createDragData());

        QMimeData plain;  // the right bytes, but not a drag of this grid
        // A format and bytes that decode well are not enough: the grid asks for the data it made
        // itself. Rows from somewhere else would name other records here.
        plain.setData(ViewIcon::MimeType, ViewIcon::encodeRows({2}));
        std::unique_ptr<QMimeData> fromOther(other.view.createDragData());
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(redThumbnail)});
        for (const QMimeData* data : QList<const QMimeData*>{&plain, fromOther.get(), &files}) {
            // Not taken on entering: a file drag goes on to the page around the grid.
            QVERIFY(!dragEnter(owner.view, data, pos));
            QVERIFY(!owner.view.dragPos());
            // Nor when it reaches the grid after all.
            QVERIFY(dragEnter(owner.view, own.get(), pos));
            // After an enter that was accepted Qt goes on sending moves and drops to the grid, so
            // each of these handlers has to check the data again and not rely on the enter.
            QVERIFY(!dragMove(owner.view, data, pos));
            QVERIFY(!owner.view.dragPos());
            QVERIFY(!drop(owner.view, data, pos));
            QCOMPARE(owner.items, before);
            QCOMPARE(owner.selectedRows(), QList<int>{2});
        }
    }

    void malformedPayloadsAreRefused_data() {
        QTest::addColumn<QByteArray>("payload");
        // For the list of six rows used below, a count of 1 followed by "1" would be valid. Each
        // row of the table departs from such a payload in one way, so that way is what gets it
        // refused.
        const QByteArray one = count32(1);
        QTest::newRow("not digits") << one + streamText("a");
        QTest::newRow("signed") << one + streamText("-1");
        QTest::newRow("plus sign") << one + streamText("+1");
        QTest::newRow("blank inside") << one + streamText(" 1");
        // U+0661 is the Arabic-Indic digit one. Unicode counts it as a digit, so a test for digits
        // in general would let it through; only 0 to 9 are taken.
        QTest::newRow("other script's digit") << one + streamText(QString(QChar(0x0661)));
        QTest::newRow("empty text") << one + streamText("");
        QTest::newRow("null text") << one + hex("ffffffff");
        // Six rows are numbered 0 to 5, so 6 is the first number past them.
        QTest::newRow("past the list") << one + streamText("6");
        // 2147483648 is 2^31, one more than a 32-bit int holds, so it must fail as a number and
        // not wrap round to a row.
        QTest::newRow("beyond int") << one + streamText("2147483648");
        QTest::newRow("row twice") << count32(2) + streamText("1") + streamText("1");
        QTest::newRow("count zero") << count32(0);
        QTest::newRow("count negative") << count32(quint32(-1)) + streamText("1");
        // The count is a claim by the sender. The decoder must find the stream too short rather
        // than reserve room for that many rows or read the count as negative.
        QTest::newRow("count 2^31, short stream") << count32(0x80000000u) + streamText("1");
        QTest::newRow("count 2^31-1, short stream") << count32(0x7fffffffu) + streamText("1");
        QTest::newRow("count above the texts") << count32(3) + streamText("1") + streamText("2");
        // The length says 4 bytes, but after cutting to 6 just 2 of them follow, enough for "1"
        // alone. Half a text must not be taken for a row.
        QTest::newRow("text cut short") << one + hex("0000000400310032").left(6);
        // UTF-16 units take 2 bytes each, so a length of 3 cannot be a whole number of them.
        QTest::newRow("odd byte length") << one + hex("00000003003100");
        // The length 7ffffffe is even and so passes as a whole number of units, while only 2 bytes
        // follow.
        QTest::newRow("huge length claim") << one + hex("7ffffffe0031");
        QTest::newRow("bytes after the texts") << one + streamText("1") + hex("00");
        QTest::newRow("no count") << hex("0000");
        QTest::newRow("empty") << QByteArray();
    }
    void malformedPayloadsAreRefused() {
        QFETCH(QByteArray, payload);
        QCOMPARE(ViewIcon::decodeRows(payload, 6), std::nullopt);

        Owner owner(6);
        QVERIFY(owner.show());
        const FileItems before = owner.items;
        owner.view.setSelectItems({1, 2});
        std::unique_ptr<QMimeData> data(owner.view.createDragData());
        // The grid's own data object is kept and just its bytes are replaced. It passes as a drag
        // of this grid, so the refusal comes from the payload.
        data->setData(ViewIcon::MimeType, payload);
        // The left half of tile 0 is the insertion point 0. If the payload were taken for a row
        // such as 1, the order would change there and the comparison below would notice.
        QVERIFY(!dragAndDrop(owner.view, data.get(), owner.tile(0).center() - QPoint(30, 0)));
        QCOMPARE(owner.items, before);
        QCOMPARE(owner.selectedRows(), (QList<int>{1, 2}));
        QVERIFY(!owner.view.dragPos());
    }

    void wellFormedPayloads_data() {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QList<int>>("rows");
        // The decoder gives the rows as the payload lists them and does not sort; the ascending
        // order of a real drag comes from createDragData.
        QTest::newRow("payload order kept") << count32(2) + streamText("4") + streamText("1") << QList<int>{4, 1};
        QTest::newRow("last row") << count32(1) + streamText("5") << QList<int>{5};
        QTest::newRow("every row") << ViewIcon::encodeRows({0, 1, 2, 3, 4, 5}) << QList<int>{0, 1, 2, 3, 4, 5};
    }
    void wellFormedPayloads() {
        QFETCH(QByteArray, payload);
        QFETCH(QList<int>, rows);
        QCOMPARE(ViewIcon::decodeRows(payload, 6), std::optional<QList<int>>(rows));
    }
};

// Runs the tests under a QApplication, which the view, the menus and the pixmaps need.
QTEST_MAIN(TestViewIcon)
#include "test_viewIcon.moc"
