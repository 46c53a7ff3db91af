// The file list: its model, its view and the row delegate, driven through real mouse events on
// an offscreen view with a small owner in place of a list tool.
#include "modules/functions.h"
#include "res_images/res_images.h"
#include "support/accessibleEvents.h"
#include "support/uiSupport.h"
#include "support/viewTestSupport.h"
#include "widgets/style.h"
#include "widgets/views/viewList.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QCursor>
#include <QHelpEvent>
#include <QImage>
#include <QMovie>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtTest>

namespace {

using viewTestSupport::countNear;
using viewTestSupport::optionAt;

using RectItem = DelegateList::RectItem;

// Starts from the base template, so fields a test does not set keep the template's values; a fresh
// record is in the waiting state, as the description tests show. The thumbnail flag, its path and
// the cover size are separate fields and must be given together by a test that wants a picture
// drawn. The defaults give a row without a thumbnail and with an empty cover.
FileItemPtr makeRecord(const QString& inPath, const QStringList& texts, bool thumbnail = false,
                       const QString& thumbnailPath = {}, QSize coverSize = {0, 0}) {
    FileItemPtr record = FileItem::make(FileItem::baseTemplate());
    record->set("inPath", inPath);
    record->set("display", texts);
    record->set("hasThumbnail", thumbnail);
    record->set("thumbnail", thumbnailPath);
    record->set("coverSize", coverSize);
    return record;
}

// Collects the regions a widget is asked to repaint.
class PaintRecorder : public QObject {
public:
    // Adds up over every paint event since the filter was installed and is not cleared, so a test
    // that wants one repaint must let earlier ones finish before it makes the recorder.
    QRegion region;
    explicit PaintRecorder(QWidget* widget) { widget->installEventFilter(this); }
    // Returns false so the event still reaches the widget, which goes on painting as usual while
    // it is watched.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) region += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

// A list tool in miniature: it owns the records, shows them in a ViewList inside a window with
// room below the list, and answers the row buttons as the tool does (remove takes the row away).
class ListOwner : public QObject {
public:
    // The model and the delegate are built on this one list, so a row removed through the model is
    // gone from items too. Members are built in the order they stand here and destroyed in
    // reverse: the window goes first and takes the view with it, then the delegate, the model and
    // last the records they work on. Keep this order when adding members.
    FileItems items;
    ModelList model{items};
    DelegateList delegate{items};
    QWidget window;
    // Made without a parent; adding it to the window's layout hands it over to the window, which
    // deletes it.
    ViewList* view = new ViewList;
    // The kind and row as the signal gave them. For a removal the row number is the one before the
    // row went, so it may no longer exist when a test reads it.
    QList<QPair<RectItem, int>> clicks;
    QList<QStringList> logAtSignal;  // what had been logged when each signal arrived

    // The view is fixed at 800 pixels by 140 a row, so rows is how many fit in sight, not how many
    // exist. The expected coordinates throughout the tests rest on these numbers. The style sheet
    // is read here for the theme set at that moment, so a test picks its theme before it makes the
    // owner, or sets the sheet again.
    explicit ListOwner(int rows = 3) {
        auto* layout = new QVBoxLayout(&window);
        // The 80 pixels below the list give the pointer a place that is inside the window but
        // outside the view.
        layout->setContentsMargins(0, 0, 0, 80);
        layout->addWidget(view);
        view->setModel(&model);
        view->setItemDelegate(&delegate);
        view->setStyleSheet(StyleSheet::viewList());
        view->setFixedSize(800, rows * 140);
        // The click and the log are stored before the row is taken away. Taking the capture also
        // empties it, so a line written before the signal ends up in logAtSignal, while one
        // written after the slot returns is left for the test's own takeLogCapture. The tests tell
        // the two orders apart this way.
        connect(&delegate, &DelegateList::signalBarBtns, this, [this](RectItem kind, int row) {
            clicks.append({kind, row});
            logAtSignal.append(takeLogCapture());
            if (kind == RectItem::remove) model.removeItemAt(row);
        });
    }

    // Waits until the window system has exposed the window, because geometry and painting are not
    // settled before that. The wait can time out, so callers verify the result.
    bool show() {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }
    // In viewport coordinates, so it moves with scrolling: a row above the visible part has a
    // negative top.
    QRect rowRect(int row) const { return view->visualRect(model.index(row)); }
    // Asks the delegate for the area instead of repeating its numbers, so pointer tests follow the
    // layout. In the first row the remove area (775, 96, 20, 20) gives the point (784, 105). No
    // record is passed, so this suits areas whose place does not depend on one, such as the
    // buttons and the status mark.
    QPoint centreOf(int row, RectItem kind) const {
        return DelegateList::getRect(optionAt(rowRect(row)), kind).center();
    }
    // Renders the viewport anew, running the delegate's paint code, so the image shows the present
    // state without waiting for a pending repaint. Its pixels use the same coordinates as rowRect.
    QImage grab() const { return view->viewport()->grab().toImage(); }
};

}  // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name, which then runs once for each row of it. init and cleanup run around each such
// run, initTestCase once before them all. The theme, the log capture, the pointer and the tool tip
// are shared by the whole process, so a test must not count on what another left in them.
class TestViewList : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Points into dir, whose files live as long as the test object; the records hold only the
    // path, so the file has to outlast them.
    QString thumbnailPath;

private Q_SLOTS:
    void initTestCase() {
        // The compiled-in resources are registered first, so whatever loads an image or icon later
        // can find it.
        qInitResources();
        QVERIFY(dir.isValid());
        thumbnailPath = dir.filePath("0badf00d.thumbnail.png");
        // One flat colour at 73 by 55, the same size the tests give as the cover size, so the
        // picture needs no scaling and its pixels can be counted by colour. PNG, chosen by the
        // file's suffix, keeps the colour exact.
        QImage thumbnail(73, 55, QImage::Format_RGB32);
        thumbnail.fill(QColor("#00C000"));
        QVERIFY(thumbnail.save(thumbnailPath));
    }

    // The theme is global and several tests end with the dark one, so each run starts from the
    // light one again.
    void init() { Theme::setTheme(Theme::light); }
    // The pointer's position and a visible tip outlive the widgets of a test; left alone they
    // could raise a hover or a tip in the next one. Failing to reset them fails the test that left
    // them.
    void cleanup() { QVERIFY(viewTestSupport::resetPointerAndTips()); }

    // ---- model --------------------------------------------------------------------------------

    void modelStaysConsistentThroughChanges() {
        FileItems items;
        ModelList model(items);
        // Listens to the model's signals and checks the rules for models at each change; a breach
        // fails the test. It has to exist before the first row is added, so the additions are
        // watched as well.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 0);
        for (int i = 0; i < 5; ++i) model.appendItem(makeRecord(QString("/in/f%1.png").arg(i), {QString("f%1").arg(i)}));
        QCOMPARE(model.rowCount(), 5);

        // insertRows brings no record for the new row to show, so the model must refuse it and
        // leave the count alone; rows come in here through appendItem.
        QVERIFY(!model.insertRows(0, 1));
        QCOMPARE(model.rowCount(), 5);
        // From f0 to f4, removing row 1 leaves f0, f2, f3, f4; removing two rows from row 2 then
        // takes f3 and f4. That leaves f2 at row 1, which shows that the second call counts in the
        // rows as they are after the first.
        QVERIFY(model.removeRow(1));
        QVERIFY(model.removeRows(2, 2));
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.item(1)->inPath(), QString("/in/f2.png"));
        // Rows outside the list change nothing.
        QVERIFY(!model.removeRows(1, 2));
        // The call above starts on a real row but runs past the end, asking for rows 1 and 2 of a
        // two-row list, and is refused whole instead of being cut short. A negative start and a
        // count of zero are refused in the same way.
        QVERIFY(!model.removeRows(-1, 1));
        QVERIFY(!model.removeRows(0, 0));
        // Read from the list itself, not through the model, to show that the refused calls left
        // the records alone too.
        QCOMPARE(items.size(), 2);
        // Goes on to one row, back to two and then to none, so the tester also sees an addition
        // after a removal and a clear of a list with rows in it.
        QVERIFY(model.removeItemAt(0));
        model.appendItem(makeRecord("/in/g.png", {"g"}));
        model.clearItems();
        QCOMPARE(model.rowCount(), 0);
    }

    void modelGivesSizeAndNamesOnly() {
        FileItems items;
        ModelList model(items);
        model.appendItem(makeRecord("/in/photo.heic", {"photo", "HEIC", "1.2 MB", "1920 * 1080"}));
        const QModelIndex row = model.index(0);
        // The width of 50 is only a hint, since the view stretches its rows; the height of 140 is
        // the one the geometry depends on. An invalid index gets the same size.
        QCOMPARE(model.data(row, Qt::SizeHintRole).toSize(), QSize(50, 140));
        QCOMPARE(model.data(QModelIndex(), Qt::SizeHintRole).toSize(), QSize(50, 140));
        // The delegate paints from the record itself. Text or an icon offered under the standard
        // roles is left out on purpose, so these roles must give an invalid value and not an empty
        // one.
        QVERIFY(!model.data(row, Qt::DisplayRole).isValid());
        QVERIFY(!model.data(row, Qt::DecorationRole).isValid());
        // The name comes from the path and keeps its suffix, while the first display text has
        // none.
        QCOMPARE(model.data(row, Qt::AccessibleTextRole).toString(), QString("photo.heic"));
        // The display texts in their order, then the word for the state, joined by commas. A new
        // record is in the normal state, which reads as waiting.
        QCOMPARE(model.data(row, Qt::AccessibleDescriptionRole).toString(), QString("photo, HEIC, 1.2 MB, 1920 * 1080, waiting"));
        // A stale index of a row that is gone gives nothing.
        model.removeItemAt(0);
        // A plain QModelIndex is not updated when rows go, so this one still says row 0 of an
        // empty list. The model has to check the row against its size before it looks up a record.
        QVERIFY(!model.data(row, Qt::AccessibleTextRole).isValid());
    }

    void viewSettings() {
        ViewList view;
        // Without tracking, a widget gets move events only while a button is held, and neither the
        // hover highlight nor the tips would follow a free pointer.
        QVERIFY(view.hasMouseTracking());
        QCOMPARE(view.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        QCOMPARE(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(view.verticalScrollBar()->styleSheet(), StyleSheet::scrollbar());
        QCOMPARE(view.contextMenuPolicy(), Qt::CustomContextMenu);
        // Tab reaches it; a click does not focus it.
        QCOMPARE(view.focusPolicy(), Qt::TabFocus);
        QCOMPARE(QAccessible::queryAccessibleInterface(&view)->text(QAccessible::Name), QString("Files"));
        // Nothing is ever selected; the row the keyboard is on is the view's current index, which
        // the keyboard tests read.
        QCOMPARE(view.selectionMode(), QAbstractItemView::NoSelection);
        // The box the covers are fitted in. The 73 by 55 and 100 by 40 covers of the geometry
        // tests each fill one side of it.
        QCOMPARE(ViewList::CoverSize, QSize(100, 55));
    }

    void rowsFillTheViewportWidth() {
        ListOwner owner;
        for (int i = 0; i < 3; ++i) owner.model.appendItem(makeRecord(QString("/in/%1.png").arg(i), {"x"}));
        QVERIFY(owner.show());
        // The model hints a width of 50, yet the row takes all 800 pixels of the viewport. Rows
        // follow without a gap, so the third starts at 2 * 140 = 280.
        QCOMPARE(owner.rowRect(0), QRect(0, 0, 800, 140));
        QCOMPARE(owner.rowRect(2), QRect(0, 280, 800, 140));
    }

    void rowsTellTheirFileNameToTheAccessibilityLayer() {
        ListOwner owner;
        owner.model.appendItem(makeRecord("/in/a.png", {"a", "PNG"}));
        owner.model.appendItem(makeRecord("/in/b.jpg", {"b", "JPG"}));
        QVERIFY(owner.show());
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(owner.view);
        // Stops the test here if there is no interface, because the next lines use the pointer.
        QVERIFY(list);
        QCOMPARE(list->childCount(), 2);
        QCOMPARE(list->child(0)->text(QAccessible::Name), QString("a.png"));
        QCOMPARE(list->child(1)->text(QAccessible::Name), QString("b.jpg"));
    }

    // What a screen reader says of a row besides its name: its texts and its state, a failure with
    // its reason when the record knows one; read again as the state changes.
    void rowsTellTheirStateToTheAccessibilityLayer_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("hasProgress");
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("description");
        // The states travel through the table as int and are turned back in the test, which spares
        // the enum a registration as a table type.
        const int normal = int(ToolViewStatus::normal), running = int(ToolViewStatus::running);
        const int success = int(ToolViewStatus::success), failure = int(ToolViewStatus::failure);
        QTest::newRow("waiting") << normal << false << 0.0 << "" << "a, PNG, waiting";
        QTest::newRow("running") << running << false << 0.0 << "" << "a, PNG, running";
        // The progress is cut to a whole number, not rounded: 42.7 reads as 42 %.
        QTest::newRow("running with progress") << running << true << 42.7 << "" << "a, PNG, running, 42 %";
        QTest::newRow("done") << success << false << 0.0 << "" << "a, PNG, done";
        QTest::newRow("failed") << failure << false << 0.0 << "" << "a, PNG, failed";
        QTest::newRow("failed with its reason")
            << failure << false << 0.0 << "the picture data is damaged" << "a, PNG, failed: the picture data is damaged";
        // The reason stays in the record after a later success, so the text must depend on the
        // state and not on whether a reason is there.
        QTest::newRow("a reason left from a failure before") << success << false << 0.0 << "no room" << "a, PNG, done";
    }
    void rowsTellTheirStateToTheAccessibilityLayer() {
        QFETCH(int, status);
        QFETCH(bool, hasProgress);
        QFETCH(double, progress);
        QFETCH(QString, reason);
        QFETCH(QString, description);
        ListOwner owner;
        owner.model.appendItem(makeRecord("/in/a.png", {"a", "PNG"}));
        QVERIFY(owner.show());
        owner.view->clearFocus();  // a focused row tells its chosen button too
        // The interface is fetched once, before the state changes, and asked again afterwards. A
        // description stored at the first reading would still say waiting and fail the last check.
        QAccessibleInterface* row = QAccessible::queryAccessibleInterface(owner.view)->child(0);
        QVERIFY(row);
        QCOMPARE(row->text(QAccessible::Description), QString("a, PNG, waiting"));
        const FileItemPtr record = owner.items.first();
        record->set("hasProgress", hasProgress);
        record->setProgress(progress);
        // The reason is set only when the table has one, so the plain failure is tested on a
        // record that was never given any.
        if (!reason.isEmpty()) record->setReason(reason);
        // Set last, so that progress and reason are already in place when the state changes.
        record->setStatus(ToolViewStatus(status));
        QCOMPARE(row->text(QAccessible::Name), QString("a.png"));
        QCOMPARE(row->text(QAccessible::Description), description);
    }

    // While the list holds the keyboard one object says it is focused: its current row, or the
    // list itself while it has no row to be on; that one is also the one object a screen reader
    // is told of as the list takes the keyboard.
    void oneObjectIsFocused_data() {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("down");  // what is focused after Down
        QTest::newRow("rows") << QStringList{"a", "b"} << "row b.png";
        // With no rows there is nowhere for Down to go, so the list keeps the focus itself.
        QTest::newRow("no row") << QStringList() << "list";
    }
    void oneObjectIsFocused() {
        QFETCH(QStringList, rows);
        QFETCH(QString, down);
        ListOwner owner;
        for (const QString& name : rows) owner.model.appendItem(makeRecord("/in/" + name + ".png", {name, "PNG"}));
        QVERIFY(owner.show());
        // A widget has the keyboard focus only in an active window, so the test waits for
        // activation before it reads any focus.
        owner.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&owner.window));
        owner.view->clearFocus();  // the window's activation gave it the keyboard already
        // Delivers what the loss of focus still has queued, so the recorder made next sees only
        // the events of the focus that follows.
        QCoreApplication::processEvents();
        accessibleEvents::Recorder recorder;
        owner.view->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        QStringList told;
        // An event with a negative child number is about the list itself; the others are about a
        // row and carry its name.
        for (const accessibleEvents::Event& event : recorder.take(QAccessible::Focus))
            told << (event.child < 0 ? QString("list") : "row " + event.name);
        // Compares the whole list of events, so a second announcement, such as the list and then
        // its row, fails as surely as a wrong one.
        QCOMPARE(told, QStringList{rows.isEmpty() ? "list" : "row a.png"});
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(owner.view);
        // Asks the list and each of its rows and gathers all that claim the focus, so two
        // claimants show up as two names instead of the first hiding the second.
        const auto focused = [list] {
            QStringList names;
            if (list->state().focused) names << "list";
            for (int n = 0; n < list->childCount(); ++n)
                if (list->child(n)->state().focused) names << "row " + list->child(n)->text(QAccessible::Name);
            return names;
        };
        QCOMPARE(focused(), QStringList{rows.isEmpty() ? "list" : "row a.png"});
        QTest::keyClick(owner.view, Qt::Key_Down);
        QCOMPARE(focused(), QStringList{down});
        owner.view->clearFocus();
        // The current row outlives the loss of focus, so a row's focused state has to depend on
        // the view's focus as well as on the current index.
        QCOMPARE(focused(), QStringList());
    }

    // A row's buttons are painted, not widgets: the row offers them as actions named as their
    // tips name them, each pressing its button as a click does, and the focused row's
    // description says which one Enter presses, so a screen reader hears it before it happens.
    void rowsOfferTheirButtonsToTheAccessibilityLayer() {
        ListOwner owner;
        owner.model.appendItem(makeRecord("/in/a.png", {"a", "PNG"}));
        owner.model.appendItem(makeRecord("/in/b.png", {"b", "PNG"}));
        QVERIFY(owner.show());
        owner.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&owner.window));
        owner.view->setFocus(Qt::TabFocusReason);
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(owner.view);
        QAccessibleInterface* row = list->child(0);
        QCOMPARE(row->role(), QAccessible::ListItem);
        QVERIFY(row->state().focused);
        QCOMPARE(list->focusChild(), row);
        // The words after the state are added for the row that holds the focus. The other row,
        // just as able to be opened, ends at its state.
        QCOMPARE(row->text(QAccessible::Description), QString("a, PNG, waiting, Enter: Open output path"));
        QCOMPARE(list->child(1)->text(QAccessible::Description), QString("b, PNG, waiting"));
        // An armed button takes the keys: the row is no longer what Enter presses on.
        QTest::keyClick(owner.view, Qt::Key_Right);
        QCOMPARE(row->text(QAccessible::Description), QString("a, PNG, waiting"));
        QVERIFY(!row->state().focused);
        // Leaving the row also disarms its button: the next row is focused as a row, so its Enter
        // opens the output although Remove was armed a moment ago.
        QTest::keyClick(owner.view, Qt::Key_Down);
        QVERIFY(!row->state().focused);
        QCOMPARE(list->child(1)->text(QAccessible::Description), QString("b, PNG, waiting, Enter: Open output path"));
        // Its buttons are its children, named by their actions.
        QCOMPARE(row->childCount(), 2);
        QCOMPARE(row->child(0)->text(QAccessible::Name), QString("Open output path"));
        QCOMPARE(row->child(1)->text(QAccessible::Name), QString("Remove"));
        // Accessible rectangles are in screen coordinates while the delegate's areas are in the
        // viewport's, so the expected point is mapped before the two are compared.
        QCOMPARE(row->child(1)->rect().center(), owner.view->viewport()->mapToGlobal(owner.centreOf(0, RectItem::remove)));

        QAccessibleActionInterface* actions = row->actionInterface();
        QVERIFY(actions);
        QCOMPARE(actions->actionNames(), (QStringList{"Open output path", "Remove"}));
        // The shortcut is compared in the form QKeySequence writes it, not with a fixed word.
        QCOMPARE(actions->keyBindingsForAction("Remove"), QStringList{QKeySequence(Qt::Key_Delete).toString()});
        startLogCapture();
        actions->doAction("Open output path");
        QCOMPARE(owner.clicks, (QList<QPair<RectItem, int>>{{RectItem::output, 0}}));
        // The output line is still in the capture because it is written after the signal; the
        // owner's slot, which empties the capture, had already run.
        QCOMPARE(takeLogCapture(), QStringList{"INFO - Click the output icon button of the item."});
        // Pressed through the second row's own interface, so the signal must carry row 1. The
        // owner then takes that row away while the action is still running.
        list->child(1)->actionInterface()->doAction("Remove");
        QCOMPARE(owner.clicks.last(), qMakePair(RectItem::remove, 1));
        QCOMPARE(owner.items.size(), 1);
        QCOMPARE(list->childCount(), 1);
        QCOMPARE(list->child(0)->text(QAccessible::Name), QString("a.png"));
        // Asking for a row past the end gives a null interface, so a caller has to check before
        // using it.
        QCOMPARE(list->child(1), nullptr);
        // A row that went offers nothing, and its interface says it is gone.
        owner.model.removeItemAt(0);
        QCOMPARE(list->childCount(), 0);
        QCOMPARE(list->child(0), nullptr);
    }

    // From the keyboard a row's buttons are armed one at a time and heard as buttons; a removal
    // is heard with the row that takes the removed one's place, which is armed no more (its
    // Enter opens its output): what the user did not arm removes nothing.
    void armingAndRemovingFromTheKeyboardAreHeard() {
        ListOwner owner;
        for (const QString& name : {"a", "b", "c"}) owner.model.appendItem(makeRecord("/in/" + name + ".png", {name, "PNG"}));
        QVERIFY(owner.show());
        owner.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&owner.window));
        // Activating the window may already have focused the list. Clearing first makes the next
        // call a real change of focus, with the event that goes with it.
        owner.view->clearFocus();
        owner.view->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();  // the row's word as the list takes the keyboard
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(owner.view);
        // Looks at the rows and at the buttons inside them, so an armed button and its row both
        // claiming the focus would give two names.
        const auto focused = [list] {
            QStringList names;
            for (int n = 0; n < list->childCount(); ++n) {
                QAccessibleInterface* row = list->child(n);
                if (row->state().focused) names << row->text(QAccessible::Name);
                for (int b = 0; b < row->childCount(); ++b)
                    if (row->child(b)->state().focused) names << row->child(b)->text(QAccessible::Name);
            }
            return names;
        };
        // Made after the first announcement has been delivered, so what it takes next comes from
        // the key presses alone. Each take starts afresh, which lets every step be compared by
        // itself.
        accessibleEvents::Recorder recorder;
        // From the row itself Right goes straight to Remove, not to the output button, because
        // Enter on an unarmed row already stands for the output.
        QTest::keyClick(owner.view, Qt::Key_Right);
        QCOMPARE(accessibleEvents::spoken(recorder.take()), QStringList{"focus: Remove (button)"});
        QCOMPARE(focused(), QStringList{"Remove"});
        QCOMPARE(list->child(0)->child(1)->role(), QAccessible::Button);
        QCOMPARE(list->child(0)->child(1)->parent(), list->child(0));

        // Remove is armed, so Return takes a away and b moves up to row 0. The removal and the new
        // row are told in one event, so neither announcement cuts off the other.
        QTest::keyClick(owner.view, Qt::Key_Return);
        QCOMPARE(owner.items.size(), 2);
        QCOMPARE(accessibleEvents::spoken(recorder.take()),
                 QStringList{"focus: b.png (list item): a.png removed. b, PNG, waiting, Enter: Open output path"});
        QCOMPARE(focused(), QStringList{"b.png"});
        // Return again: the row's own press, its output, not a second removal.
        QTest::keyClick(owner.view, Qt::Key_Return);
        QCOMPARE(owner.items.size(), 2);
        // The signal carries row 0, the place b took over, and the kind is output, although the
        // same key removed a row just before.
        QCOMPARE(owner.clicks.last(), qMakePair(RectItem::output, 0));

        // Left arms the output button, Escape gives the keys back to the row, Right arms Remove,
        // and Down goes on to c and disarms on the way. Four keys, four announcements, each naming
        // the one object that has the keys after it.
        QTest::keyClick(owner.view, Qt::Key_Left);
        QTest::keyClick(owner.view, Qt::Key_Escape);
        QTest::keyClick(owner.view, Qt::Key_Right);
        QTest::keyClick(owner.view, Qt::Key_Down);
        QCOMPARE(accessibleEvents::spoken(recorder.take()),
                 (QStringList{"focus: Open output path (button)", "focus: b.png (list item): b, PNG, waiting, Enter: Open output path",
                              "focus: Remove (button)", "focus: c.png (list item): c, PNG, waiting, Enter: Open output path"}));
        QCOMPARE(focused(), QStringList{"c.png"});
        // The last row removed: the one before takes its place.
        QTest::keyClick(owner.view, Qt::Key_Delete);
        // Delete works without arming anything. With c gone there is no later row, so the keyboard
        // steps back to b.
        QCOMPARE(accessibleEvents::spoken(recorder.take()),
                 QStringList{"focus: b.png (list item): c.png removed. b, PNG, waiting, Enter: Open output path"});
        // Armed, then the keyboard goes away and comes back: the row takes the keys again.
        QTest::keyClick(owner.view, Qt::Key_Right);
        owner.view->clearFocus();
        owner.view->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        QCOMPARE(focused(), QStringList{"b.png"});
        QTest::keyClick(owner.view, Qt::Key_Return);
        // Only b is left by now. Had Remove stayed armed through the loss of focus, this Return
        // would have emptied the list.
        QCOMPARE(owner.items.size(), 1);
    }

    // ---- geometry -----------------------------------------------------------------------------

    void areas_data() {
        QTest::addColumn<QRect>("row");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QSize>("coverSize");
        QTest::addColumn<QRect>("expected");
        const QRect row(0, 0, 800, 140);
        // Centred on the middle of the 90 pixel card: 45 - 12.5 is 32.5, cut to 32. Its right edge
        // is 30 pixels from the row's.
        QTest::newRow("status") << row << int(RectItem::status) << QSize() << QRect(745, 32, 25, 25);
        // The two buttons lie in the 50 pixel strip below the card, which starts at y 90; they
        // share a top and stand 25 pixels apart.
        QTest::newRow("output") << row << int(RectItem::output) << QSize() << QRect(730, 96, 20, 20);
        QTest::newRow("remove") << row << int(RectItem::remove) << QSize() << QRect(775, 96, 20, 20);
        // Covers are centred on (80, 45), the middle of the 100 pixel wide box that starts at x
        // 30. For 73 by 55 that is 80 - 36.5 = 43.5 and 45 - 27.5 = 17.5, cut to 43 and 17.
        QTest::newRow("cover 73x55") << row << int(RectItem::cover) << QSize(73, 55) << QRect(43, 17, 73, 55);
        QTest::newRow("cover 100x40") << row << int(RectItem::cover) << QSize(100, 40) << QRect(30, 25, 100, 40);
        // An empty cover shrinks to the centre point itself, so it takes up no room.
        QTest::newRow("cover empty") << row << int(RectItem::cover) << QSize(0, 0) << QRect(80, 45, 0, 0);
        // In this table 0 stands for no kind at all and 9 for a value the delegate does not know.
        // Both give back the whole row.
        QTest::newRow("no kind") << row << 0 << QSize() << row;
        QTest::newRow("unknown kind") << row << 9 << QSize() << row;
        // A row lower down the list: every area moves with it.
        const QRect third(0, 280, 800, 140);
        QTest::newRow("third status") << third << int(RectItem::status) << QSize() << QRect(745, 312, 25, 25);
        QTest::newRow("third cover") << third << int(RectItem::cover) << QSize(73, 55) << QRect(43, 297, 73, 55);
        // Scrolled half out of sight: the fraction is dropped toward zero, not toward minus infinity.
        const QRect scrolled(0, -61, 801, 140);
        // The card's middle is at -61 + 45 = -16, and -16 - 12.5 = -28.5 becomes -28, where
        // rounding down would give -29. The cover's -16 - 27.5 = -43.5 becomes -43 in the same
        // way. Code that uses a floor would shift these areas by a pixel while scrolling.
        QTest::newRow("scrolled status") << scrolled << int(RectItem::status) << QSize() << QRect(746, -28, 25, 25);
        QTest::newRow("scrolled cover") << scrolled << int(RectItem::cover) << QSize(73, 55) << QRect(43, -43, 73, 55);
    }
    void areas() {
        QFETCH(QRect, row);
        QFETCH(int, kind);
        QFETCH(QSize, coverSize);
        QFETCH(QRect, expected);
        const FileItemPtr record = makeRecord("/in/a.png", {}, true, thumbnailPath, coverSize);
        // Turns the table's 0 into an empty optional; other numbers are cast as they are, the
        // unknown one included.
        const std::optional<RectItem> tp = kind ? std::optional(RectItem(kind)) : std::nullopt;
        QCOMPARE(DelegateList::getRect(optionAt(row), tp, record.get()), expected);
    }

    void columns_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("thumbnail");
        QTest::addColumn<int>("texts");
        QTest::addColumn<QList<QRect>>("expected");
        // A thumbnail adds one column to the texts, so there are four between x 160 and the status
        // mark at 745. Three gaps of 30 leave 585 - 90 = 495, or 123.75 each. The left edges step
        // by 153.75 and are cut only at the end: 313.75, 467.5 and 621.25 give 313, 467 and 621.
        // Cutting the step first would let the error grow with each column.
        QTest::newRow("thumbnail, three texts")
            << 800 << true << 3
            << QList<QRect>{{160, 30, 123, 30}, {313, 30, 123, 30}, {467, 30, 123, 30}, {621, 30, 123, 30}};
        // Without a thumbnail the columns are as many as the texts, start at x 30 and share 685
        // pixels: less two gaps of 30, a third is 208.33, cut to 208. The second and third start
        // at 268.33 and 506.66.
        QTest::newRow("no thumbnail, three texts")
            << 800 << false << 3 << QList<QRect>{{30, 30, 208, 30}, {268, 30, 208, 30}, {506, 30, 208, 30}};
        QTest::newRow("thumbnail, two texts")
            << 800 << true << 2 << QList<QRect>{{160, 30, 175, 30}, {365, 30, 175, 30}, {570, 30, 175, 30}};
        QTest::newRow("no thumbnail, two texts") << 800 << false << 2 << QList<QRect>{{30, 30, 327, 30}, {387, 30, 327, 30}};
        // The thumbnail's extra column is there even without texts and takes the full 585 pixels.
        QTest::newRow("thumbnail, no text") << 800 << true << 0 << QList<QRect>{{160, 30, 585, 30}};
        // No columns at all, so the share of each must not be worked out by dividing by zero.
        QTest::newRow("nothing") << 800 << false << 0 << QList<QRect>{};
        // Too narrow for the columns: widths go negative, truncated toward zero.
        QTest::newRow("narrow row") << 100 << false << 2 << QList<QRect>{{30, 30, -22, 30}, {37, 30, -22, 30}};
    }
    // Only the number of texts matters to the layout, not their length. In the narrow case the 685
    // pixels shrink by 700 to -15; less one gap and halved that is -22.5, cut to -22, and the
    // second column starts at 30 - 22.5 + 30 = 37.5, cut to 37. Such widths are passed on as they
    // are, not raised to zero.
    void columns() {
        QFETCH(int, width);
        QFETCH(bool, thumbnail);
        QFETCH(int, texts);
        QFETCH(QList<QRect>, expected);
        QStringList display;
        for (int i = 0; i < texts; ++i) display << QString("t%1").arg(i);
        const FileItemPtr record = makeRecord("/in/a.png", display, thumbnail, thumbnailPath, {73, 55});
        QCOMPARE(DelegateList::metaRects(optionAt(QRect(0, 0, width, 140)), *record), expected);
    }

    // ---- painting -----------------------------------------------------------------------------

    void progressFill_data() {
        QTest::addColumn<double>("progress");
        QTest::addColumn<int>("lastFilled");  // the right-most filled column of the card's middle line
        // Nothing is filled at 0, so there is no last column and -1 stands for that.
        QTest::newRow("0") << 0.0 << -1;
        QTest::newRow("50") << 50.0 << 399;
        // 98.7 % of 800 is 789.6, cut to 789 filled pixels, so the last is column 788. At 98.75 %
        // it is exactly 790, one column more. The pair fails if the width is rounded instead of
        // cut.
        QTest::newRow("98.7") << 98.7 << 788;
        QTest::newRow("98.75") << 98.75 << 789;
        QTest::newRow("100") << 100.0 << 799;
    }
    void progressFill() {
        QFETCH(double, progress);
        QFETCH(int, lastFilled);
        for (const QString& theme : {Theme::light, Theme::dark}) {
            // Comes before the owner is made, because the owner reads its style sheet as it is
            // built.
            Theme::setTheme(theme);
            ListOwner owner(1);
            // No thumbnail and no texts, so the sampled line crosses nothing but the card and its
            // fill.
            FileItemPtr record = makeRecord("/in/a.png", {}, false);
            record->set("hasProgress", true);
            record->setStatus(ToolViewStatus::running);
            record->setProgress(progress);
            owner.model.appendItem(record);
            QVERIFY(owner.show());
            const QImage image = owner.grab();
            const QColor fill(Colors::progressItem());
            // Half of the card's 90 pixels, away from its upper and lower edges.
            const int middle = 45;
            // Samples one column inside the expected edge and, below, two columns past it, which
            // leaves the edge itself a little play. At 50 % these are columns 398 and 401. At 0 %
            // only the outer sample, column 1, is taken; at 100 % it would lie outside the image
            // and is skipped.
            if (lastFilled >= 0) QCOMPARE(image.pixelColor(lastFilled - 1, middle), fill);
            if (lastFilled < 798) QVERIFY2(image.pixelColor(lastFilled + 2, middle) != fill, qPrintable(theme));
            // The busy mark gives way to the fill: the animation stays idle.
            QCOMPARE(owner.delegate.movie()->state(), QMovie::NotRunning);
        }
    }

    void statusMarks() {
        for (const QString& theme : {Theme::light, Theme::dark}) {
            Theme::setTheme(theme);
            ListOwner owner(3);
            // The order sets the rows: row 0 waits, row 1 is done, row 2 has failed.
            const QList<ToolViewStatus> states = {ToolViewStatus::normal, ToolViewStatus::success, ToolViewStatus::failure};
            for (ToolViewStatus status : states) {
                FileItemPtr record = makeRecord("/in/a.png", {"a", "PNG"}, true, thumbnailPath, {73, 55});
                record->setStatus(status);
                owner.model.appendItem(record);
            }
            QVERIFY(owner.show());
            const QImage image = owner.grab();
            const QColor card(Colors::blockBackground());
            const QColor warning(Colors::warning());
            const auto status = [&](int row) { return DelegateList::getRect(optionAt(owner.rowRect(row)), RectItem::status); };
            // A waiting row has nothing in its status slot but the card.
            QCOMPARE(countNear(image, status(0), card, 2), 25 * 25);
            // Success is drawn in the text colour and failure in the warning colour. Done must
            // show none of the latter, so the two marks cannot be mistaken for each other.
            QVERIFY(countNear(image, status(1), QColor(Colors::text())) > 20);
            QCOMPARE(countNear(image, status(1), warning), 0);
            QVERIFY(countNear(image, status(2), warning) > 20);
            // Every row has its thumbnail, its buttons and its texts whatever its state.
            for (int row = 0; row < 3; ++row) {
                const QStyleOptionViewItem option = optionAt(owner.rowRect(row));
                // The thumbnail has 73 * 55 = 4015 pixels; 3650 of them must keep the test colour,
                // which leaves some room at the edges.
                QVERIFY(countNear(image, QRect(43, 17 + 140 * row, 73, 55), QColor("#00C000"), 2) > 73 * 50);
                QVERIFY(countNear(image, DelegateList::getRect(option, RectItem::remove), warning) > 10);
                QVERIFY(countNear(image, DelegateList::getRect(option, RectItem::output), QColor(Colors::text())) > 10);
                // Letters are thin and their smoothed edges blend with the card, so the tolerance
                // is wide and a single matching pixel is enough.
                QVERIFY(countNear(image, DelegateList::metaRects(option, *owner.items.at(row)).at(0), QColor(Colors::text()), 60) > 0);
            }
        }
    }

    // A failed row shows its reason in its strip, beside its buttons, where the keyboard user
    // sees it on the row the focus is on (no pointer, no tip), in a colour readable on the strip;
    // the file is named by its name there, in the tip and in the row's description.
    void aFailedRowShowsItsReason() {
        for (const QString& theme : {Theme::light, Theme::dark}) {
            Theme::setTheme(theme);
            ListOwner owner(2);
            // A finished row in the same image is the control: it must show nothing in the
            // reason's colour.
            FileItemPtr done = makeRecord("/in/a.png", {"a", "PNG"});
            done->setStatus(ToolViewStatus::success);
            FileItemPtr failed = makeRecord("/in/deep/folder/Scan 2.png", {"Scan 2", "PNG"});
            failed->setStatus(ToolViewStatus::failure);
            // The reason holds the full path, and the folder part must not reach the user; the
            // expected text further down has the bare file name in its place.
            failed->setReason("Convert image: cannot decode \"/in/deep/folder/Scan 2.png\" as PNG: its data is damaged");
            owner.model.appendItem(done);
            owner.model.appendItem(failed);
            QVERIFY(owner.show());
            owner.view->setFocus(Qt::TabFocusReason);
            owner.view->setCurrentIndex(owner.model.index(1));
            QTRY_VERIFY(owner.view->hasFocus());
            const QImage image = owner.grab();
            // The strip is the lowest 50 pixels of the row: bottom() is the last pixel line, so
            // taking 49 from it gives the strip's first. The area ends 5 pixels before the output
            // button, so the button's own pixels are not counted as text.
            const auto besideButtons = [&](int row) {
                const QStyleOptionViewItem option = optionAt(owner.rowRect(row));
                const QRect output = DelegateList::getRect(option, RectItem::output);
                return QRect(QPoint(owner.rowRect(row).left(), owner.rowRect(row).bottom() - 49),
                             QPoint(output.left() - 5, owner.rowRect(row).bottom()));
            };
            const QColor reasonColour(Colors::warningText());
            QVERIFY2(countNear(image, besideButtons(1), reasonColour, 40) > 30, qPrintable(theme));
            QCOMPARE(countNear(image, besideButtons(0), reasonColour, 40), 0);
            // Taken 2 pixels in from the strip's corner, where the background shows without any
            // text over it.
            const QColor strip = image.pixelColor(besideButtons(1).topLeft() + QPoint(2, 2));
            // 4.5 to 1 is the contrast WCAG asks for text of normal size at level AA.
            QVERIFY2(uiSupport::contrastRatio(reasonColour, strip) >= 4.5, qPrintable(theme + ": " + strip.name()));
            const QString shown = "Convert image: cannot decode \"Scan 2.png\" as PNG: its data is damaged";
            QCOMPARE(owner.model.data(owner.model.index(1), Qt::ToolTipRole).toString(), shown);
            // The tip and the description share the shortened text; the description puts the word
            // for the state in front of it.
            QVERIFY(owner.model.data(owner.model.index(1), Qt::AccessibleDescriptionRole).toString().contains("failed: " + shown));
        }
    }

    // A file that gives no picture shows the placeholder of the theme shown now, also when it
    // was listed in the other theme: the dark theme's is light on its dark card.
    void placeholderFollowsTheTheme() {
        Theme::setTheme(Theme::light);
        ListOwner owner(1);
        // The placeholder's path is read and stored while the light theme is on. Painting must
        // therefore not simply load what the record holds once the theme has changed.
        owner.model.appendItem(makeRecord("/in/broken.png", {"broken"}, true, Icons::cover(), {55, 55}));
        Theme::setTheme(Theme::dark);
        // The owner took the light sheet when it was built, so the switch of theme needs the sheet
        // set again for the card to turn dark.
        owner.view->setStyleSheet(StyleSheet::viewList());
        QVERIFY(owner.show());
        const QImage image = owner.grab();
        const QRect cover = DelegateList::getRect(optionAt(owner.rowRect(0)), RectItem::cover, owner.items.at(0).get());
        QVERIFY(countNear(image, cover, QColor(Colors::icon()), 40) > 40);
    }

    void busyAnimationRunsOnlyWhileARowShowsIt() {
        ListOwner owner(2);
        FileItemPtr first = makeRecord("/in/a.png", {"a"});
        FileItemPtr second = makeRecord("/in/b.png", {"b"});
        owner.model.appendItem(first);
        owner.model.appendItem(second);
        // Made before the window is shown, so it counts frames from the first paint on.
        QSignalSpy frames(owner.delegate.movie(), &QMovie::frameChanged);
        QVERIFY(owner.show());
        QCOMPARE(owner.delegate.movie()->state(), QMovie::NotRunning);
        QCOMPARE(owner.delegate.movie()->speed(), 80);

        first->setStatus(ToolViewStatus::running);
        // repaint() paints before it returns, and painting a running row is what starts the
        // animation, so the state can be checked on the next line without waiting.
        owner.view->viewport()->repaint();
        QCOMPARE(owner.delegate.movie()->state(), QMovie::Running);
        const QImage image = owner.grab();
        const QRect status = DelegateList::getRect(optionAt(owner.rowRect(0)), RectItem::status);
        // At least one of the 625 pixels differs from the card, so a mark is there whatever frame
        // the animation is at.
        QVERIFY(countNear(image, status, QColor(Colors::blockBackground()), 2) < 25 * 25);

        first->setStatus(ToolViewStatus::success);
        // The stop may come a little after the state changes, so the test waits for it instead of
        // checking at once.
        QTRY_COMPARE(owner.delegate.movie()->state(), QMovie::NotRunning);
        // The state alone would not show a timer still delivering frames, so the count must also
        // stand still for 300 ms.
        const int seen = int(frames.count());
        QTest::qWait(300);
        QCOMPARE(int(frames.count()), seen);
    }

    void staleRowClicksNothing() {
        ListOwner owner(2);
        owner.model.appendItem(makeRecord("/in/a.png", {"a"}));
        owner.model.appendItem(makeRecord("/in/b.png", {"b"}));
        // Taken before the removal and not updated by it: it still says row 1 when only row 0
        // exists.
        const QModelIndex stale = owner.model.index(1);
        owner.model.removeItemAt(1);
        const QStyleOptionViewItem option = optionAt(QRect(0, 140, 800, 140));
        startLogCapture();
        for (RectItem button : {RectItem::remove, RectItem::output}) {
            const QPoint pos = DelegateList::getRect(option, button).center();
            QMouseEvent release(QEvent::MouseButtonRelease, pos, pos, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            // Handed straight to the delegate, since the view would not find a row at that place.
            // The delegate must refuse the index by itself, before it signals or logs.
            QVERIFY(!owner.delegate.editorEvent(&release, &owner.model, option, stale));
        }
        QVERIFY(owner.clicks.isEmpty());
        QCOMPARE(takeLogCapture(), QStringList());
        QCOMPARE(owner.items.size(), 1);
    }

    void staleRowPaintsNothingOfARecord() {
        ListOwner owner(2);
        owner.model.appendItem(makeRecord("/in/a.png", {"a"}));
        owner.model.appendItem(makeRecord("/in/b.png", {"b"}));
        const QModelIndex stale = owner.model.index(1);
        owner.model.removeItemAt(1);
        QImage image(800, 140, QImage::Format_ARGB32);
        // Starts fully transparent, so whatever colour is found later was put there by the
        // delegate.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        owner.delegate.paint(&painter, optionAt(QRect(0, 0, 800, 140)), stale);
        painter.end();
        // The remove button is drawn in the warning colour, so finding none of it means no button
        // was painted. The painter is ended before the image is read.
        QCOMPARE(countNear(image, DelegateList::getRect(optionAt(QRect(0, 0, 800, 140)), RectItem::remove), QColor(Colors::warning())), 0);
    }

    // ---- mouse --------------------------------------------------------------------------------

    void buttonClicksSignalTheRowAndLog_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("button");
        // The click is not tied to the left button: right and middle are tried as well and count
        // the same.
        QTest::newRow("remove, left") << int(RectItem::remove) << int(Qt::LeftButton);
        QTest::newRow("remove, right") << int(RectItem::remove) << int(Qt::RightButton);
        QTest::newRow("output, left") << int(RectItem::output) << int(Qt::LeftButton);
        QTest::newRow("output, middle") << int(RectItem::output) << int(Qt::MiddleButton);
    }
    void buttonClicksSignalTheRowAndLog() {
        QFETCH(int, kind);
        QFETCH(int, button);
        const RectItem item = RectItem(kind);
        ListOwner owner;
        for (int i = 0; i < 3; ++i) owner.model.appendItem(makeRecord(QString("/in/%1.png").arg(i), {"x"}));
        QVERIFY(owner.show());
        // Started after the window is shown, so the capture holds only what the click writes.
        startLogCapture();
        // The middle of three rows, so a row number that is off by one either way would be
        // noticed.
        QTest::mouseClick(owner.view->viewport(), Qt::MouseButton(button), {}, owner.centreOf(1, item));
        QCOMPARE(owner.clicks.size(), 1);
        QCOMPARE(owner.clicks.at(0), qMakePair(item, 1));
        const QString removeLine = "INFO - Click the remove icon button of the item.";
        const QString outputLine = "INFO - Click the output icon button of the item.";
        if (item == RectItem::remove) {
            // Logged before the signal; the owner's slot took the row away during it.
            QCOMPARE(owner.logAtSignal.at(0), QStringList{removeLine});
            QCOMPARE(takeLogCapture(), QStringList());
            QCOMPARE(owner.items.size(), 2);
            QCOMPARE(owner.items.at(1)->inPath(), QString("/in/2.png"));
        } else {
            // The output button is logged in the other order, after the signal: the slot found
            // nothing and the line is still waiting here.
            QCOMPARE(owner.logAtSignal.at(0), QStringList());
            QCOMPARE(takeLogCapture(), QStringList{outputLine});
            QCOMPARE(owner.items.size(), 3);
        }
    }

    void clicksElsewhereSignalNothing() {
        ListOwner owner;
        owner.model.appendItem(makeRecord("/in/a.png", {"a"}));
        owner.model.appendItem(makeRecord("/in/b.png", {"b"}));
        QVERIFY(owner.show());
        owner.view->clearFocus();  // a window shown gives it the focus, as Tab would
        startLogCapture();
        for (RectItem area : {RectItem::status, RectItem::cover})
            QTest::mouseClick(owner.view->viewport(), Qt::LeftButton, {}, owner.centreOf(0, area));
        // A point on the plain card, away from the cover, the status mark and both buttons.
        QTest::mouseClick(owner.view->viewport(), Qt::LeftButton, {}, QPoint(400, 30));
        // Pressed on one row's button, released on another row's: the view ends no click there.
        QTest::mousePress(owner.view->viewport(), Qt::LeftButton, {}, owner.centreOf(0, RectItem::remove));
        QTest::mouseRelease(owner.view->viewport(), Qt::LeftButton, {}, owner.centreOf(1, RectItem::remove));
        QVERIFY(owner.clicks.isEmpty());
        QCOMPARE(takeLogCapture(), QStringList());
        // The view takes focus by Tab only, so even the clicks that hit its rows must leave the
        // keyboard where it was.
        QVERIFY(!owner.view->hasFocus());
    }

    // ---- keyboard -----------------------------------------------------------------------------

    // With the focus on the list, Up and Down choose the row, Left and Right its output or remove
    // button; Enter and Space press the chosen one and Delete the remove button, as clicks do.
    void keysPressTheCurrentRowsButtons_data() {
        QTest::addColumn<int>("press");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    void keysPressTheCurrentRowsButtons() {
        QFETCH(int, press);
        const Qt::Key key = Qt::Key(press);
        ListOwner owner;
        for (int i = 0; i < 3; ++i) owner.model.appendItem(makeRecord(QString("/in/%1.png").arg(i), {"x"}));
        QVERIFY(owner.show());
        owner.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&owner.window));
        owner.view->clearFocus();
        owner.view->setFocus(Qt::TabFocusReason);
        QVERIFY(owner.view->hasFocus());
        // No test code chose a row: taking the focus made the first one current.
        QCOMPARE(owner.view->currentIndex().row(), 0);
        startLogCapture();
        QTest::keyClick(owner.view, key);  // the output button comes first
        QTest::keyClick(owner.view, Qt::Key_Down);
        QTest::keyClick(owner.view, key);
        QCOMPARE(owner.clicks, (QList<QPair<RectItem, int>>{{RectItem::output, 0}, {RectItem::output, 1}}));
        // Each logged after its signal, as a click on the button is.
        const QString outputLine = "INFO - Click the output icon button of the item.";
        // The first signal found the log empty. The second found the line of the first press,
        // written once that signal had returned, and the line of the second press is left for the
        // check below.
        QCOMPARE(owner.logAtSignal, (QList<QStringList>{{}, {outputLine}}));
        QCOMPARE(takeLogCapture(), QStringList{outputLine});

        QTest::keyClick(owner.view, Qt::Key_Right);
        QTest::keyClick(owner.view, key);
        QCOMPARE(owner.clicks.last(), qMakePair(RectItem::remove, 1));
        // Remove logs before it signals, from the keyboard just as from the mouse, so its own line
        // is there when the slot runs.
        QCOMPARE(owner.logAtSignal.last(), QStringList{"INFO - Click the remove icon button of the item."});
        QCOMPARE(owner.items.size(), 2);
        QCOMPARE(owner.items.at(1)->inPath(), QString("/in/2.png"));
        // The keyboard goes to the row after, which is not armed: the key opens its output.
        QCOMPARE(owner.view->currentIndex().row(), 1);
        QTest::keyClick(owner.view, key);
        QCOMPARE(owner.clicks.last(), qMakePair(RectItem::output, 1));
        // Right and Left cancel out: the remove button is armed, then the output one, and the key
        // must press the one armed last.
        QTest::keyClick(owner.view, Qt::Key_Right);
        QTest::keyClick(owner.view, Qt::Key_Left);
        QTest::keyClick(owner.view, key);
        QCOMPARE(owner.clicks.last(), qMakePair(RectItem::output, 1));

        QTest::keyClick(owner.view, Qt::Key_Up);
        // Removes from row 0, where Up has gone. The remaining record moves up and becomes
        // current, so the next Delete takes it without any arrow key.
        QTest::keyClick(owner.view, Qt::Key_Delete);
        QCOMPARE(owner.clicks.last(), qMakePair(RectItem::remove, 0));
        QCOMPARE(owner.items.size(), 1);
        QCOMPARE(owner.items.first()->inPath(), QString("/in/2.png"));
        QTest::keyClick(owner.view, Qt::Key_Delete);
        QCOMPARE(owner.items.size(), 0);
        // No row left: the keys press nothing.
        const qsizetype clicks = owner.clicks.size();
        // With the list empty there is no current row, so both kinds of key must find that out
        // before they look for a button.
        QTest::keyClick(owner.view, key);
        QTest::keyClick(owner.view, Qt::Key_Delete);
        QCOMPARE(owner.clicks.size(), clicks);
    }

    // One mark, on what takes the keys, while the list has the focus, in both themes: a ring
    // round the card of the row the keyboard is on, or, once one of its buttons is armed, round
    // that button alone.
    void theFocusedRowShowsItsMarks() {
        for (const QString& theme : {Theme::light, Theme::dark}) {
            Theme::setTheme(theme);
            ListOwner owner;
            owner.view->setStyleSheet(StyleSheet::viewList());
            for (int i = 0; i < 3; ++i) owner.model.appendItem(makeRecord(QString("/in/%1.png").arg(i), {"x"}));
            QVERIFY(owner.show());
            owner.window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&owner.window));
            // The middle row, so that a neighbour can be checked for a ring it should not have.
            owner.view->setCurrentIndex(owner.model.index(1));
            owner.view->clearFocus();
            const QColor ring(Colors::focus());
            // The row without its lower 50 pixel strip. The buttons stand in that strip, so a ring
            // round one of them does not count for the card.
            const QRect card = owner.rowRect(1).adjusted(0, 0, 0, -50);
            const auto around = [&owner](RectItem button) {
                // Five pixels wider on each side, because the ring runs round the button and not
                // inside its area.
                return DelegateList::getRect(optionAt(owner.rowRect(1)), button).adjusted(-5, -5, 5, 5);
            };
            QImage image = owner.grab();
            // The current row is set but the list lacks the focus, so no ring may show: the mark
            // depends on both.
            QCOMPARE(countNear(image, card, ring, 16), 0);
            QCOMPARE(countNear(image, around(RectItem::output), ring, 16), 0);

            owner.view->setFocus(Qt::TabFocusReason);
            image = owner.grab();
            // Twice 800 + 90 is 1780 pixels, about one full turn round the card, so a ring broken
            // on one side would fall short.
            QVERIFY2(countNear(image, card, ring, 16) >= 2 * (card.width() + card.height()), qPrintable(theme));
            QCOMPARE(countNear(image, around(RectItem::output), ring, 16), 0);
            QCOMPARE(countNear(image, around(RectItem::remove), ring, 16), 0);
            QCOMPARE(countNear(image, owner.rowRect(0), ring, 16), 0);
            QTest::keyClick(owner.view, Qt::Key_Right);
            image = owner.grab();
            // Arming moves the ring: it leaves the card as it appears round the button, so the two
            // never show together.
            QCOMPARE(countNear(image, card, ring, 16), 0);
            QCOMPARE(countNear(image, around(RectItem::output), ring, 16), 0);
            QVERIFY2(countNear(image, around(RectItem::remove), ring, 16) >= 40, qPrintable(theme));
            QTest::keyClick(owner.view, Qt::Key_Left);
            image = owner.grab();
            QCOMPARE(countNear(image, card, ring, 16), 0);
            QVERIFY2(countNear(image, around(RectItem::output), ring, 16) >= 40, qPrintable(theme));
            QCOMPARE(countNear(image, around(RectItem::remove), ring, 16), 0);
        }
    }

    // A list scrolled away from its current row: Tab into it brings that row into sight, ringed;
    // Home and Up on the first row bring it back into sight when the list was scrolled again.
    void theKeyboardsRowComesIntoSight() {
        ListOwner owner(2);
        // Ten rows make 1400 pixels in a view 280 high, so scrolling to the end takes the first
        // row fully out of sight.
        for (int i = 0; i < 10; ++i) owner.model.appendItem(makeRecord(QString("/in/%1.png").arg(i), {"x"}));
        QVERIFY(owner.show());
        owner.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&owner.window));
        owner.view->clearFocus();
        QScrollBar* scroll = owner.view->verticalScrollBar();
        // The whole row has to be inside the viewport; one that is partly cut off does not count
        // as in sight.
        const auto inSight = [&owner](int row) { return owner.view->viewport()->rect().contains(owner.rowRect(row)); };
        const auto scrollAway = [scroll] { scroll->setValue(scroll->maximum()); };
        scrollAway();
        QVERIFY(!inSight(0));

        owner.view->setFocus(Qt::TabFocusReason);
        QCOMPARE(owner.view->currentIndex().row(), 0);
        QVERIFY(inSight(0));
        const QRect card = owner.rowRect(0).adjusted(0, 0, 0, -50);
        QVERIFY(countNear(owner.grab(), card, QColor(Colors::focus()), 16) >= 2 * (card.width() + card.height()));

        // Both keys leave the current row at 0, so nothing changes that a scroll could be tied to.
        // The view has to bring the row into sight for the key itself.
        for (const Qt::Key key : {Qt::Key_Home, Qt::Key_Up}) {
            scrollAway();
            QVERIFY(!inSight(0));
            QTest::keyClick(owner.view, key);
            QCOMPARE(owner.view->currentIndex().row(), 0);
            QVERIFY2(inSight(0), QTest::toString(key));
        }
    }

    void removingTheLastRowFromTheSlotIsSafe() {
        ListOwner owner(1);
        owner.model.appendItem(makeRecord("/in/a.png", {"a"}));
        QVERIFY(owner.show());
        // Puts the pointer on the button first, so a hover position is stored for a row that the
        // click is about to remove.
        QTest::mouseMove(owner.view->viewport(), owner.centreOf(0, RectItem::remove));
        QTest::mouseClick(owner.view->viewport(), Qt::LeftButton, {}, owner.centreOf(0, RectItem::remove));
        QCOMPARE(owner.items.size(), 0);
        // Paints at once with no rows left while the pointer still rests where the button was;
        // nothing may look up the record that went.
        owner.view->viewport()->repaint();
        QCOMPARE(owner.clicks.size(), 1);
    }

    void tooltipsFollowThePointer() {
        ListOwner owner;
        owner.model.appendItem(makeRecord("/in/a.png", {"a"}));
        QVERIFY(owner.show());
        QWidget* viewport = owner.view->viewport();
        QTest::mouseMove(viewport, owner.centreOf(0, RectItem::remove));
        // Tips appear and go by way of timers, so these checks wait for the state instead of
        // reading it straight after the move.
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QString("Remove"));
        QTest::mouseMove(viewport, owner.centreOf(0, RectItem::output));
        QTRY_COMPARE(QToolTip::text(), QString("Open output path"));
        // The row is waiting and so has nothing to tell at its status mark; moving there must take
        // the button's tip away.
        QTest::mouseMove(viewport, owner.centreOf(0, RectItem::status));
        QTRY_VERIFY(!QToolTip::isVisible());

        // The tip stays while the pointer rests on the button (the view's own tool tip event).
        const QPoint onRemove = owner.centreOf(0, RectItem::remove);
        QTest::mouseMove(viewport, onRemove);
        QTRY_COMPARE(QToolTip::text(), QString("Remove"));
        // The event Qt sends once the pointer has rested. The view's usual answer, the item's own
        // tip, is empty here and must not replace or hide the button's.
        QHelpEvent help(QEvent::ToolTip, onRemove, viewport->mapToGlobal(onRemove));
        QCoreApplication::sendEvent(viewport, &help);
        // A tip is hidden with a delay, so checking at once would pass even if it were already on
        // its way out.
        QTest::qWait(400);
        QVERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QString("Remove"));

        QTest::mouseMove(viewport, QPoint(400, 30));
        QTRY_VERIFY(!QToolTip::isVisible());
    }

    // Why a row failed shows where the pointer rests: on its failure mark (at once, as the
    // buttons' tips do) and anywhere else on the row but its buttons (as item tips do); a row
    // that did not fail, or failed without a reason, has no tip of its own.
    void aFailedRowShowsItsReasonAsItsTip_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("tip");
        const int success = int(ToolViewStatus::success), failure = int(ToolViewStatus::failure);
        const QString damaged = "/in/a.png: the picture data is damaged";
        QTest::newRow("failed with its reason") << failure << damaged << damaged;
        QTest::newRow("failed without one") << failure << "" << "";
        // The record still holds its reason, but the state is success, so no tip may show it.
        QTest::newRow("done, a reason left from before") << success << damaged << "";
    }
    void aFailedRowShowsItsReasonAsItsTip() {
        QFETCH(int, status);
        QFETCH(QString, reason);
        QFETCH(QString, tip);
        ListOwner owner(1);
        owner.model.appendItem(makeRecord("/in/a.png", {"a", "PNG"}));
        const FileItemPtr record = owner.items.first();
        record->setReason(reason);
        record->setStatus(ToolViewStatus(status));
        QVERIFY(owner.show());
        QWidget* viewport = owner.view->viewport();
        // Sends the event of a resting pointer straight to the viewport and reads the tip at once.
        // An empty text stands for no tip.
        const auto tipAt = [&](const QPoint& pos) {
            QHelpEvent help(QEvent::ToolTip, pos, viewport->mapToGlobal(pos));
            QCoreApplication::sendEvent(viewport, &help);
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        const QPoint mark = owner.centreOf(0, RectItem::status);
        const QPoint card(300, 20);
        QCOMPARE(tipAt(mark), tip);
        // Takes away the tip of the first place, which would otherwise still be visible and pass
        // for the answer of the second.
        QVERIFY(viewTestSupport::resetPointerAndTips());
        QCOMPARE(tipAt(card), tip);
        QVERIFY(viewTestSupport::resetPointerAndTips());
        // A plain move without the resting event: over the failure mark the tip must come from the
        // hover alone.
        QTest::mouseMove(viewport, mark);
        if (tip.isEmpty()) {
            QVERIFY(!QToolTip::isVisible());
        } else {
            QTRY_VERIFY(QToolTip::isVisible());
            QCOMPARE(QToolTip::text(), tip);
        }
        // A button keeps its own tip.
        QTest::mouseMove(viewport, owner.centreOf(0, RectItem::remove));
        QTRY_COMPARE(QToolTip::text(), QString("Remove"));
        // The failed row's reason must not cover the button's name, neither on a move nor when the
        // pointer rests there.
        QCOMPARE(tipAt(owner.centreOf(0, RectItem::remove)), QString("Remove"));
    }

    void hoverHighlightsTheButtonUnderThePointer() {
        for (const QString& theme : {Theme::light, Theme::dark}) {
            Theme::setTheme(theme);
            ListOwner owner(2);
            owner.model.appendItem(makeRecord("/in/a.png", {"a"}));
            owner.model.appendItem(makeRecord("/in/b.png", {"b"}));
            QVERIFY(owner.show());
            QWidget* viewport = owner.view->viewport();
            const QColor hover(Colors::iconHover());
            // Pixels of the highlight colour in a button's area: well over half of it when lit.
            const auto lit = [&](int row, RectItem kind) {
                // Lets the events the move has queued be delivered before the picture is taken.
                QCoreApplication::processEvents();
                return countNear(owner.grab(), DelegateList::getRect(optionAt(owner.rowRect(row)), kind), hover, 2);
            };
            // The baseline before any move. A lit button must give over 150 of its 400 pixels and
            // an unlit one under 10, so a half-drawn highlight fails both ways.
            QVERIFY(lit(1, RectItem::remove) < 10);
            QTest::mouseMove(viewport, owner.centreOf(1, RectItem::remove));
            QVERIFY2(lit(1, RectItem::remove) > 150, qPrintable(theme));
            QVERIFY(lit(0, RectItem::remove) < 10);
            QVERIFY(lit(1, RectItem::output) < 10);
            QTest::mouseMove(viewport, owner.centreOf(1, RectItem::output));
            QVERIFY(lit(1, RectItem::output) > 150);
            QVERIFY(lit(1, RectItem::remove) < 10);
            // Off the button, still on the row: the highlight goes.
            QTest::mouseMove(viewport, QPoint(400, 140 + 30));
            QVERIFY(lit(1, RectItem::output) < 10);
        }
    }

    // Rows repaint on demand only, so the button that loses the pointer asks for its own repaint.
    void leavingAButtonRedrawsIt() {
        ListOwner owner(1);
        owner.model.appendItem(makeRecord("/in/a.png", {"a"}));
        QVERIFY(owner.show());
        QStyleOptionViewItem option = optionAt(owner.rowRect(0));
        // The delegate has to ask a widget for the repaint, and the option is what names it. The
        // view fills this in itself; the test calls the delegate directly and has to do it by
        // hand.
        option.widget = owner.view;
        const QRect output = DelegateList::getRect(option, RectItem::output);
        const auto move = [&](const QPoint& pos) {
            QMouseEvent event(QEvent::MouseMove, pos, owner.view->viewport()->mapToGlobal(pos), Qt::NoButton,
                              Qt::NoButton, Qt::NoModifier);
            return owner.delegate.editorEvent(&event, &owner.model, option, owner.model.index(0));
        };
        QVERIFY(move(output.center()));
        // Lets the repaint from entering the button finish before the recorder is made, so the
        // region holds only what leaving it asks for.
        QCoreApplication::processEvents();
        PaintRecorder painted(owner.view->viewport());
        QVERIFY(!move(QPoint(400, 30)));
        QTRY_VERIFY(painted.region.contains(output));
        // The pointer's new place must stay out of the region: the button is redrawn, not the
        // whole row.
        QVERIFY(!painted.region.contains(QPoint(400, 30)));
    }

    void hoverIsClearedWhenThePointerLeaves() {
        ListOwner owner(1);
        owner.model.appendItem(makeRecord("/in/a.png", {"a"}));
        QVERIFY(owner.show());
        QWidget* viewport = owner.view->viewport();
        const QPoint onRemove = owner.centreOf(0, RectItem::remove);
        const QRect remove = DelegateList::getRect(optionAt(owner.rowRect(0)), RectItem::remove);
        const QColor hover(Colors::iconHover());

        // Straight from the button out of the view, through the window's own event delivery.
        QWindow* window = owner.window.windowHandle();
        QTest::mouseMove(window, viewport->mapTo(&owner.window, onRemove));
        // The delegate keeps the position in viewport coordinates, the same ones centreOf gives,
        // although the event came through the window.
        QCOMPARE(owner.delegate.hoverPos(), std::optional(onRemove));
        QVERIFY(countNear(owner.grab(), remove, hover, 2) > 150);
        // 40 pixels below the one-row view, in the margin the owner leaves under the list, so the
        // pointer leaves the view but not the window.
        QTest::mouseMove(window, QPoint(400, 140 + 40));
        QTRY_VERIFY(!owner.delegate.hoverPos());
        QVERIFY(countNear(owner.grab(), remove, hover, 2) < 10);

        // Onto the empty part of the viewport below the last row.
        owner.view->setFixedHeight(300);
        // Lets the layout take the new height; the viewport then has 160 empty pixels under its
        // single row.
        QCoreApplication::processEvents();
        QTest::mouseMove(viewport, onRemove);
        QVERIFY(owner.delegate.hoverPos());
        // There is no row at this point, so no event goes to the delegate for one. The view has to
        // clear the stored position itself.
        QTest::mouseMove(viewport, QPoint(400, 250));
        QVERIFY(!owner.delegate.hoverPos());
        QVERIFY(countNear(owner.grab(), remove, hover, 2) < 10);
    }

    void movesReturnTrueOnlyOverActiveAreas_data() {
        QTest::addColumn<int>("area");
        QTest::addColumn<bool>("handled");
        QTest::newRow("remove") << int(RectItem::remove) << true;
        QTest::newRow("output") << int(RectItem::output) << true;
        // The status area answers like a button although a click does nothing there, because a
        // failed row shows its reason at that place.
        QTest::newRow("status") << int(RectItem::status) << true;
        QTest::newRow("cover") << int(RectItem::cover) << false;
    }
    void movesReturnTrueOnlyOverActiveAreas() {
        QFETCH(int, area);
        QFETCH(bool, handled);
        FileItems items;
        ModelList model(items);
        DelegateList delegate(items);
        model.appendItem(makeRecord("/in/a.png", {"a"}, true, thumbnailPath, {73, 55}));
        const QStyleOptionViewItem option = optionAt(QRect(0, 0, 800, 140));
        // The record is passed because the cover's place depends on its size.
        const QPoint pos = DelegateList::getRect(option, RectItem(area), items.at(0).get()).center();
        QMouseEvent move(QEvent::MouseMove, pos, pos, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCOMPARE(delegate.editorEvent(&move, &model, option, model.index(0)), handled);
        // The position is kept over the cover too: the return value tells whether an active area
        // was hit, not whether the hover was stored.
        QCOMPARE(delegate.hoverPos(), std::optional(pos));
        QMouseEvent release(QEvent::MouseButtonRelease, pos, pos, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        // A release gives false over each area, the buttons included, so the result does not tell
        // whether a click was signalled.
        QVERIFY(!delegate.editorEvent(&release, &model, option, model.index(0)));
    }
};

// Creates the application object before the test object and runs the slots. The class is declared
// in this source file, so its moc output has to be included below, after the class.
QTEST_MAIN(TestViewList)
#include "test_viewList.moc"
