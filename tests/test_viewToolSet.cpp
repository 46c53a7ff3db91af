// The tool catalogue's model and card delegate, driven through real mouse events on an offscreen
// list view set up as the catalogue sets up its own.
#include "res_images/res_images.h"
#include "support/viewTestSupport.h"
#include "widgets/style.h"
#include "widgets/views/viewToolSet.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QCursor>
#include <QHelpEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtTest>

namespace {

using viewTestSupport::countNear;
using viewTestSupport::optionAt;

using RectType = DelegateToolSet::RectType;

// The values are positional, so they must follow the order in which ToolClass declares them.
// Callers vary only the names, the description and the icon; the favourite mark is not set here
// and starts off, which the star tests rely on.
ToolClass makeTool(const char* className, const QString& name, const QString& description, const QString& icon) {
    return ToolClass{className, {}, true, name, description, icon, {".png"}, {"png"}, FileItem::baseTemplate(), nullptr};
}

// The catalogue in miniature: three tools in a wrapping list view with room around it; a star
// click toggles the mark, as the catalogue's slot does.
class CatalogueOwner : public QObject {
public:
    // The tools come before the list, and the list before the model and delegate, because members
    // are initialised in this order and each one takes the address of, or works on, the ones
    // above. The model and the delegate are given the same list.
    ToolClass convert = makeTool("ImageConv", "Convert image", "Convert images between formats.", Icons::pictexa);
    ToolClass compress = makeTool("ImageCompression", "Compress image", "Make images smaller.", Icons::pictexa);
    ToolClass audio = makeTool("AudioConv", "Audio Converter", "Convert audio files.", ":audio_conv.svg");
    ToolClasses items{&convert, &compress, &audio};
    ModelToolSet model{items};
    DelegateToolSet delegate{items};
    QWidget window;
    // No parent yet: the layout hands the view to the window, which deletes it. The window is
    // declared after the model and the delegate, so it is destroyed first and the view never
    // outlives what it draws from.
    ViewToolSet* view = new ViewToolSet;
    QList<int> favorites;
    QList<int> opened;

    CatalogueOwner() {
        auto* layout = new QVBoxLayout(&window);
        // The 80 pixels below the list are part of the window but not of the view, so a test can
        // move the pointer off the view without leaving the window.
        layout->setContentsMargins(0, 0, 0, 80);
        layout->addWidget(view);
        view->setFrameShape(QFrame::NoFrame);
        view->setFlow(QListView::LeftToRight);
        view->setWrapping(true);
        view->setResizeMode(QListView::Adjust);
        // Without tracking, move events arrive only while a button is held, and the hover star,
        // the tips and the cursor could not react to a plain move.
        view->setMouseTracking(true);
        view->setStyleSheet(StyleSheet::viewSetIcon());
        view->setModel(&model);
        view->setItemDelegate(&delegate);
        // Three cards of 230 take 690 of the 730 pixels and the spare 40 cannot hold a fourth; 200
        // is enough for one row of cards 180 high. All three cards are therefore visible without
        // scrolling.
        view->setFixedSize(3 * 230 + 40, 200);
        // The list holds pointers, so the toggle changes the owner's own tool objects. The
        // connection is direct: the mark has already turned when the delegate's emit returns.
        connect(&delegate, &DelegateToolSet::signalFavorites, this, [this](int row) {
            favorites.append(row);
            items.at(row)->favorited = !items.at(row)->favorited;
        });
        connect(&delegate, &DelegateToolSet::signalItemClick, this,
                [this](const QModelIndex& index) { opened.append(index.row()); });
    }

    // Item rectangles, grabs and mouse events need a laid out, exposed window, so tests call this
    // before using them. It returns false on a timeout, and callers verify the result.
    bool show() {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }
    QRect card(int row) const { return view->visualRect(model.index(row)); }
    // Asks the delegate itself for the area, in viewport coordinates, so that aiming and pixel
    // counts follow the geometry that the areas test pins down.
    QRect area(int row, RectType type) const { return DelegateToolSet::getRect(optionAt(card(row)), type); }
    // Grabs the viewport rather than the view, so image coordinates match those of card() and
    // area().
    QImage grab() const { return view->viewport()->grab().toImage(); }
};

}  // namespace

// QtTest runs each private slot as a test, except the ones it knows by name: a slot ending in
// _data fills the table for its namesake, and init() and cleanup() run around every test and every
// row of a table.
class TestViewToolSet : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qInitResources(); }
    // Tests that loop over the themes end on the dark one, so each test starts by going back to
    // light.
    void init() { Theme::setTheme(Theme::light); }
    // Pointer position and tool tip are shared by the whole process and would leak into the next
    // test.
    void cleanup() { QVERIFY(viewTestSupport::resetPointerAndTips()); }

    // ---- model --------------------------------------------------------------------------------

    void modelStaysConsistentThroughChanges() {
        ToolClass a = makeTool("A", "A tool", "a", ""), b = makeTool("B", "B tool", "b", ""),
                  c = makeTool("C", "C tool", "c", "");
        // The model works on this very list and not on a copy: after setTools() the size is
        // checked through the list as well as through the model.
        ToolClasses items;
        ModelToolSet model(items);
        // The tester listens to the model's signals and checks its consistency at each change, so
        // the calls below are tested even where no comparison follows them. Its findings are
        // reported as test failures.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 0);
        model.setTools({&a, &b, &c});
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(items.size(), 3);
        model.refreshTools();
        QVERIFY(!model.insertRows(0, 1));
        QVERIFY(model.removeRow(1));
        // Taking row 1 out of a, b, c moves c up from row 2 to row 1.
        QCOMPARE(model.tool(1), &c);
        // With two rows left, rows 1 to 5 reach past the end. The whole request is refused instead
        // of being cut down to the one row that exists, and a count of zero is refused too.
        QVERIFY(!model.removeRows(1, 5));
        QVERIFY(!model.removeRows(0, 0));
        QCOMPARE(model.rowCount(), 2);
        model.setTools({&b});
        QCOMPARE(model.tool(0), &b);
        // A row past the end and a negative row both give null, so callers must check the pointer
        // before using it.
        QCOMPARE(model.tool(1), nullptr);
        QCOMPARE(model.tool(-1), nullptr);
        model.setTools({});
        QCOMPARE(model.rowCount(), 0);
        // Refreshing must also be harmless with no rows, where there is no first or last index to
        // announce.
        model.refreshTools();
    }

    void modelGivesSizeAndNamesOnly() {
        ToolClass tool = makeTool("ImageConv", "Convert image", "Convert images between formats.", Icons::pictexa);
        ToolClasses items{&tool};
        ModelToolSet model(items);
        const QModelIndex row = model.index(0);
        QCOMPARE(model.data(row, Qt::SizeHintRole).toSize(), QSize(230, 180));
        // The size does not depend on the row: even an invalid index gets the full card size.
        QCOMPARE(model.data(QModelIndex(), Qt::SizeHintRole).toSize(), QSize(230, 180));
        // The delegate paints name and picture from the tool list, so the usual display roles stay
        // empty; the texts are offered through the accessibility roles only.
        QVERIFY(!model.data(row, Qt::DisplayRole).isValid());
        QVERIFY(!model.data(row, Qt::DecorationRole).isValid());
        QCOMPARE(model.data(row, Qt::AccessibleTextRole).toString(), QString("Convert image"));
        QCOMPARE(model.data(row, Qt::AccessibleDescriptionRole).toString(), QString("Convert images between formats."));
        model.setTools({});
        // The index still says row 0 although the list is now empty. The model has to check the
        // row against the list and answer with an invalid value.
        QVERIFY(!model.data(row, Qt::AccessibleTextRole).isValid());
    }

    void cardsTellTheirToolNameToTheAccessibilityLayer() {
        CatalogueOwner owner;
        QVERIFY(owner.show());
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(owner.view);
        QVERIFY(list);
        QCOMPARE(list->childCount(), 3);
        // Qt takes an item's accessible name from the model's accessible text role, so this
        // follows the name from the tool through the model and the view.
        QCOMPARE(list->child(0)->text(QAccessible::Name), QString("Convert image"));
        QCOMPARE(list->child(2)->text(QAccessible::Name), QString("Audio Converter"));
    }

    // ---- geometry -----------------------------------------------------------------------------

    void areas_data() {
        QTest::addColumn<QRect>("card");
        QTest::addColumn<int>("type");
        QTest::addColumn<QRect>("expected");
        const QRect card(0, 0, 230, 180);
        // The picture is centred: (230 - 25) / 2 is 102.5, cut to 102. The star further down sits
        // 20 from the right edge: 230 - 20 - 20 is 190.
        QTest::newRow("icon") << card << int(RectType::Icon) << QRect(102, 15, 25, 25);
        QTest::newRow("name") << card << int(RectType::Name) << QRect(20, 45, 190, 30);
        QTest::newRow("description") << card << int(RectType::Description) << QRect(20, 75, 190, 100);
        QTest::newRow("favorites") << card << int(RectType::Favorites) << QRect(190, 20, 20, 20);
        // 0 stands for no type at all and 7 for a value that none of the areas has; both give the
        // whole card.
        QTest::newRow("none") << card << 0 << card;
        QTest::newRow("other") << card << 7 << card;
        const QRect second(230, 180, 230, 180);
        // Areas move with the card: 230 + 102.5 is cut to 332, and 180 + 15 is 195.
        QTest::newRow("second icon") << second << int(RectType::Icon) << QRect(332, 195, 25, 25);
        QTest::newRow("second favorites") << second << int(RectType::Favorites) << QRect(420, 200, 20, 20);
        QTest::newRow("odd width icon") << QRect(0, 0, 232, 180) << int(RectType::Icon) << QRect(103, 15, 25, 25);
        // Truncated as a whole, toward zero: -200 + 102.5 gives -97.
        QTest::newRow("left of the viewport") << QRect(-200, 0, 230, 180) << int(RectType::Icon) << QRect(-97, 15, 25, 25);
    }
    void areas() {
        QFETCH(QRect, card);
        QFETCH(int, type);
        QFETCH(QRect, expected);
        // Turns the table's 0 into an empty optional; other numbers are cast to RectType as they
        // are, including the unknown 7.
        const std::optional<RectType> tp = type ? std::optional(RectType(type)) : std::nullopt;
        QCOMPARE(DelegateToolSet::getRect(optionAt(card), tp), expected);
    }

    void starAreaIsTheStarGrownByFive() {
        // The star at 190, 20 with side 20 gains 5 on each side, which gives 185, 15 and a side of
        // 30. This larger square is what takes the clicks.
        QCOMPARE(DelegateToolSet::starArea(optionAt(QRect(0, 0, 230, 180))), QRect(185, 15, 30, 30));
    }

    // ---- mouse --------------------------------------------------------------------------------

    void releases_data() {
        QTest::addColumn<QPoint>("offset");  // from the card's top left corner
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("onStar");
        // The clickable square covers 185 to 214 across and 15 to 44 down, both ends included. The
        // rows try its corners and the first pixel beyond each of three edges.
        QTest::newRow("grown star") << QPoint(186, 16) << int(Qt::LeftButton) << true;
        QTest::newRow("left of the star") << QPoint(184, 30) << int(Qt::LeftButton) << false;
        QTest::newRow("top left corner") << QPoint(185, 15) << int(Qt::LeftButton) << true;
        QTest::newRow("bottom right corner") << QPoint(214, 44) << int(Qt::LeftButton) << true;
        QTest::newRow("right of it") << QPoint(215, 44) << int(Qt::LeftButton) << false;
        QTest::newRow("below it") << QPoint(214, 45) << int(Qt::LeftButton) << false;
        // The button makes no difference: right and middle clicks act as the left one does, on the
        // star and on the card.
        QTest::newRow("star, right button") << QPoint(200, 30) << int(Qt::RightButton) << true;
        QTest::newRow("card, right button") << QPoint(100, 100) << int(Qt::RightButton) << false;
        QTest::newRow("card, middle button") << QPoint(100, 100) << int(Qt::MiddleButton) << false;
    }
    void releases() {
        QFETCH(QPoint, offset);
        QFETCH(int, button);
        QFETCH(bool, onStar);
        CatalogueOwner owner;
        QVERIFY(owner.show());
        QTest::mouseClick(owner.view->viewport(), Qt::MouseButton(button), {}, owner.card(1).topLeft() + offset);
        // A click leads to exactly one of the two signals, sent once: the star marks the tool
        // without opening it, the rest of the card opens it without marking it.
        QCOMPARE(owner.favorites, onStar ? QList<int>{1} : QList<int>{});
        QCOMPARE(owner.opened, onStar ? QList<int>{} : QList<int>{1});
        QCOMPARE(owner.compress.favorited, onStar);
    }

    void delegateAnswersTrueOnlyOnTheStar() {
        ToolClass tool = makeTool("A", "A tool", "a", "");
        ToolClasses items{&tool};
        ModelToolSet model(items);
        DelegateToolSet delegate(items);
        const QStyleOptionViewItem option = optionAt(QRect(0, 0, 230, 180));
        for (const QEvent::Type type : {QEvent::MouseMove, QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            for (const QPoint& pos : {QPoint(186, 16), QPoint(184, 30)}) {
                // A move event carries no button of its own, while press and release name the one
                // that changed.
                const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
                QMouseEvent event(type, pos, pos, button, Qt::NoButton, Qt::NoModifier);
                // The answer depends on the position alone: true inside the grown star for a move,
                // a press and a release, false one pixel to its left.
                QCOMPARE(delegate.editorEvent(&event, &model, option, model.index(0)), pos == QPoint(186, 16));
            }
        }
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
        QVERIFY(!delegate.editorEvent(&key, &model, option, model.index(0)));
    }

    void pressOnTheStarLeavesTheCurrentCard() {
        CatalogueOwner owner;
        QVERIFY(owner.show());
        const QModelIndex before = owner.view->currentIndex();
        // If card 1 were already current, the check that the press changes nothing would prove
        // nothing.
        QVERIFY(before.row() != 1);
        QTest::mousePress(owner.view->viewport(), Qt::LeftButton, {}, owner.card(1).topLeft() + QPoint(200, 30));
        QCOMPARE(owner.view->currentIndex(), before);
        QTest::mouseRelease(owner.view->viewport(), Qt::LeftButton, {}, owner.card(1).topLeft() + QPoint(200, 30));
        // The counter-check: a press on the same card away from the star does make it current, so
        // the star is what held the first press back.
        QTest::mousePress(owner.view->viewport(), Qt::LeftButton, {}, owner.card(1).topLeft() + QPoint(100, 100));
        QCOMPARE(owner.view->currentIndex().row(), 1);
    }

    void pressOnOneCardReleaseOnAnotherOpensNothing() {
        CatalogueOwner owner;
        QVERIFY(owner.show());
        // Both centres lie well off the stars, so an unwanted release would show up as an opened
        // tool.
        QTest::mousePress(owner.view->viewport(), Qt::LeftButton, {}, owner.card(0).center());
        QTest::mouseRelease(owner.view->viewport(), Qt::LeftButton, {}, owner.card(1).center());
        QVERIFY(owner.opened.isEmpty());
        QVERIFY(owner.favorites.isEmpty());
    }

    void starTooltipAndCursor() {
        CatalogueOwner owner;
        // Set before the window shows, so the first two cards start with opposite marks and must
        // give different tips.
        owner.convert.favorited = true;
        QVERIFY(owner.show());
        QWidget* viewport = owner.view->viewport();
        const QPoint star0 = owner.area(0, RectType::Favorites).center();
        const QPoint star1 = owner.area(1, RectType::Favorites).center();

        QTest::mouseMove(viewport, star0);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QString("Remove this tool from favorites"));
        QCOMPARE(owner.view->cursor().shape(), Qt::PointingHandCursor);

        QTest::mouseMove(viewport, star1);
        QTRY_COMPARE(QToolTip::text(), QString("Add this tool to favorites"));
        // The mark is read after the slot ran: the tip turns at once.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, star1);
        QVERIFY(owner.compress.favorited);
        QTRY_COMPARE(QToolTip::text(), QString("Remove this tool from favorites"));

        // The tip stays while the pointer rests on the star (the view's own tool tip event).
        QHelpEvent help(QEvent::ToolTip, star1, viewport->mapToGlobal(star1));
        QCoreApplication::sendEvent(viewport, &help);
        // A tip is hidden with a short delay, so checking at once would pass even if the event had
        // dismissed it.
        QTest::qWait(400);
        QVERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QString("Remove this tool from favorites"));

        // The centre is still on the same card, so leaving the star alone must take away the tip
        // and the hand cursor.
        QTest::mouseMove(viewport, owner.card(1).center());
        QTRY_VERIFY(!QToolTip::isVisible());
        QCOMPARE(owner.view->cursor().shape(), Qt::ArrowCursor);
    }

    void hoverIsClearedWhenThePointerLeaves() {
        for (const QString& theme : {Theme::light, Theme::dark}) {
            Theme::setTheme(theme);
            CatalogueOwner owner;
            owner.view->setStyleSheet(StyleSheet::viewSetIcon());
            QVERIFY(owner.show());
            // Moves go to the window here, not straight to the viewport, so that Qt itself works
            // out which widget is under the pointer and sends the leave event this test is about.
            QWindow* window = owner.window.windowHandle();
            const QRect star = owner.area(1, RectType::Favorites);
            const QColor warning(Colors::warning());
            QCOMPARE(countNear(owner.grab(), star, warning), 0);

            // The outline star of a hovered card: a thin line in the warning colour.
            QTest::mouseMove(window, owner.view->viewport()->mapTo(&owner.window, star.center()));
            // The smoothed edges of a thin line blend with the card, hence the wide colour
            // tolerance of 80. More than 20 of the area's 400 pixels must match.
            QTRY_VERIFY(countNear(owner.grab(), star, warning, 80) > 20);
            QCOMPARE(owner.view->cursor().shape(), Qt::PointingHandCursor);
            QTRY_VERIFY(QToolTip::isVisible());

            // At y 220 the pointer is below the view, which is 200 high, but still inside the
            // window.
            QTest::mouseMove(window, QPoint(300, 180 + 40));
            QTRY_VERIFY(!QToolTip::isVisible());
            QCOMPARE(owner.view->cursor().shape(), Qt::ArrowCursor);
            // The star goes with a later repaint, so the grab is repeated until no trace is left
            // at the same wide tolerance.
            QTRY_COMPARE(countNear(owner.grab(), star, warning, 80), 0);
        }
    }

    // ---- painting -----------------------------------------------------------------------------

    void cardsInBothThemes() {
        for (const QString& theme : {Theme::light, Theme::dark}) {
            Theme::setTheme(theme);
            CatalogueOwner owner;
            owner.compress.favorited = true;
            owner.view->setStyleSheet(StyleSheet::viewSetIcon());
            QVERIFY(owner.show());
            const QImage image = owner.grab();
            const QColor warning(Colors::warning());
            const QColor card(Colors::blockForeground());
            // Not a favourite and not under the pointer: no star. A favourite: a filled star.
            QCOMPARE(countNear(image, owner.area(0, RectType::Favorites), warning), 0);
            // A filled star must cover more than 60 of the 400 pixels at the helper's default
            // tolerance; the thin outline is tested with a wider one.
            QVERIFY2(countNear(image, owner.area(1, RectType::Favorites), warning) > 60, qPrintable(theme));
            // Picture, bold name and description are painted; a missing picture leaves its slot empty.
            QVERIFY(countNear(image, owner.area(0, RectType::Icon), card, 2) < 25 * 25 - 20);
            QCOMPARE(countNear(image, owner.area(2, RectType::Icon), card, 2), 25 * 25);
            QVERIFY(countNear(image, owner.area(0, RectType::Name), QColor(Colors::text()), 40) > 10);
            QVERIFY(countNear(image, owner.area(0, RectType::Description), QColor(Colors::textLight()), 40) > 10);
            // The description uses the lighter text colour, so nothing in its area may come close
            // to the colour of the name.
            QCOMPARE(countNear(image, owner.area(0, RectType::Description), QColor(Colors::text()), 10), 0);
        }
    }

    // The card the keyboard is on wears a ring while the catalogue has the focus, in both themes.
    void theFocusedCardShowsAMark() {
        for (const QString& theme : {Theme::light, Theme::dark}) {
            Theme::setTheme(theme);
            CatalogueOwner owner;
            QVERIFY(owner.show());
            owner.window.activateWindow();
            // A widget has the focus only in an active window, so hasFocus() below would fail
            // without this wait.
            QVERIFY(QTest::qWaitForWindowActive(&owner.window));
            owner.view->setCurrentIndex(owner.model.index(1));
            owner.view->clearFocus();  // the window gave it the focus
            QVERIFY(!owner.view->hasFocus());
            const QColor ring(Colors::focus());
            // The baseline: some pixels may resemble the ring's colour without any ring, so only
            // the increase is judged.
            const int unfocused = countNear(owner.grab(), owner.card(1), ring, 16);
            owner.view->setFocus(Qt::TabFocusReason);
            QVERIFY(owner.view->hasFocus());
            const QImage image = owner.grab();
            const int focused = countNear(image, owner.card(1), ring, 16);
            const QSize card = owner.card(1).size() - QSize(20, 20);  // inside the cards' margin
            // The card without its margin is 210 by 160, so a closed ring one pixel wide needs
            // about 2 * (210 + 160) = 740 pixels. A mark on one side only would fall short.
            QVERIFY2(focused - unfocused >= 2 * (card.width() + card.height()),
                     qPrintable(QString("%1: %2 ring pixels unfocused, %3 focused").arg(theme).arg(unfocused).arg(focused)));
            // Only that card.
            QCOMPARE(countNear(image, owner.card(2), ring, 16), 0);
        }
    }

    void longTextsStayInTheirAreas() {
        CatalogueOwner owner;
        // A run of 60 letters without a space offers no place to wrap, while the 200 short words
        // wrap into far more lines than the area can hold. Both are set before the first paint.
        owner.convert.name = QString(60, QChar('W'));
        owner.convert.description = QString("word ").repeated(200);
        QVERIFY(owner.show());
        const QImage image = owner.grab();
        const QColor card(Colors::blockForeground());
        // Between the name's area and the description's there is no gap; below the description's
        // bottom edge (at 175) and right of both areas the card stays plain.
        QCOMPARE(countNear(image, QRect(0, 176, 230, 4), card, 2) + countNear(image, QRect(0, 176, 230, 4), QColor(Colors::background()), 2),
                 230 * 4);
        // Both text areas end at pixel 209 (20 + 190 - 1), so this strip from 211 to 215 must hold
        // nothing but the card's colour.
        QCOMPARE(countNear(image, QRect(211, 45, 5, 115), card, 2), 5 * 115);
    }

    void staleRowPaintsAndOpensNothing() {
        CatalogueOwner owner;
        owner.convert.favorited = true;
        // Taken while there are three rows. After setTools() leaves a single tool, the index still
        // names row 2, which no longer has one.
        const QModelIndex stale = owner.model.index(2);
        owner.model.setTools({&owner.convert});
        QImage image(230, 180, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // The delegate is called directly because a view would not hand it an index its model has
        // dropped. The one remaining tool is a favourite, so a fallback to it would show a star.
        owner.delegate.paint(&painter, optionAt(QRect(0, 0, 230, 180)), stale);
        painter.end();
        QCOMPARE(countNear(image, QRect(190, 20, 20, 20), QColor(Colors::warning())), 0);
        // One point on the star and one on the card's body, so that both signals get their chance
        // to be sent wrongly.
        for (const QPoint& pos : {QPoint(200, 30), QPoint(100, 100)}) {
            QMouseEvent release(QEvent::MouseButtonRelease, pos, pos, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            owner.delegate.editorEvent(&release, &owner.model, optionAt(QRect(0, 0, 230, 180)), stale);
        }
        QVERIFY(owner.favorites.isEmpty());
        QVERIFY(owner.opened.isEmpty());
    }
};

// Supplies main() with an application object and runs the class. The moc output is included after
// it because a Q_OBJECT class defined in a source file needs its generated code in the same unit.
QTEST_MAIN(TestViewToolSet)
#include "test_viewToolSet.moc"
