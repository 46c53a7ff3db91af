// The tool catalogue on the main window's form: its order, the favourite marks kept in the real
// profile file, the three pages, the edition and favourites filters and the search.
#include "profile.h"
#include "support/accessibleEvents.h"
#include "support/catalogueSupport.h"
#include "support/testSupport.h"
#include "support/viewTestSupport.h"
#include "widgets/style.h"
#include "widgets/toolSet.h"
#include "widgets/ui.h"
#include "widgets/views/views.h"

#include <QAccessible>
#include <QJsonArray>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

using namespace catalogueSupport;

namespace {
// A window with its catalogue, as the controller builds them.
struct Catalogue {
    // Built ahead of the catalogue, which is handed its address, and destroyed after it, since
    // members go in the reverse of their declared order.
    QObject controller;
    // Allocated on the heap and held by reference so that the destructor can end it by hand. As a
    // plain member it would outlive toolSet, which is declared later and so destroyed sooner.
    WMainWindow& window = *new WMainWindow();
    ToolSet toolSet{&window, &controller};

    // The window goes first, as it holds the view over the catalogue's model.
    ~Catalogue() { delete &window; }
    Catalogue() {
        window.resize(1234, 789);
        window.txtSearch->setMinimumHeight(30);
        window.txtSearch->initUI("Search");
    }
    // Display names of the cards left showing by the current filter, in row order. It relies on
    // row n of the view being items[n]. Only the hidden flag counts, so a card that is merely
    // scrolled out of sight is still listed.
    QStringList visibleNames() const {
        QStringList names;
        for (int row = 0; row < toolSet.items.size(); ++row)
            if (!window.viewToolSet->isRowHidden(row)) names << toolSet.items[row]->name;
        return names;
    }
    QWidget* page() const { return window.stackMain->currentWidget(); }
    int row(const char* className) const { return int(toolSet.items.indexOf(standIn(className))); }
    // Where a click on the card's star lands, in the view's viewport.
    QPoint star(int row) const {
        // visualRect answers in viewport coordinates, which is why the clicks are sent to
        // viewport() and not to the view itself. It is read afresh on each call, as cards move
        // when others are hidden.
        const QRect card = window.viewToolSet->visualRect(toolSet.modelToolSet->index(row));
        // The star's place comes from the delegate's own geometry, so the clicks follow it if the
        // card's layout changes.
        return DelegateToolSet::starArea(viewTestSupport::optionAt(card)).center();
    }
};

// Display names in the order the catalogue is expected to show them, which the order of
// registration does not decide for listed tools. The all-in-one edition starts with the same
// eight.
const QStringList imageEdition = {"Convert image", "Compress image", "Image to PDF", "Resize image",
                                  "Image metadata", "PDF to image", "Images to Animation image", "Image to icon"};

// The exact text expected in the profile file, so key order and spacing count as well as values.
// The list goes in as raw JSON: "[]" gives "favorites": []. Both values are passed to one arg()
// call, which fills them in a single pass, so a percent sign in the path is not taken for a place
// marker. The path fits the Pictexa environment only.
QByteArray favoritesJson(const Environment& env, const QString& list) {
    return QString(R"({"outputPath": "%1", "theme": "auto", "favorites": %2})")
        .arg(env.path("Documents/Pictexa"), list)
        .toUtf8();
}
}  // namespace

// Each test that needs a catalogue sets up its Environment first, because the catalogue takes its
// edition and favourites from there while it is being built. Qt Test runs the private slots, and a
// slot ending in _data supplies the rows for the test of the same name.
class TestToolSet : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test and each data row, so a pointer position or tip left by
    // one test's clicks cannot affect the next. A failure here keeps that test from running.
    void init() { QVERIFY(viewTestSupport::resetPointerAndTips()); }

    void catalogueOrder_data() {
        QTest::addColumn<QString>("edition");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("image") << "Pictexa" << imageEdition;
        QTest::newRow("all-in-one") << "Omnexa"
                                    << (imageEdition + QStringList{"Audio Converter", "Video Converter", "Book Converter",
                                                                   "Merge PDF"});
        QTest::newRow("PDF") << "Pagexa" << QStringList{"Image to PDF", "PDF to image", "Merge PDF"};
        QTest::newRow("audio") << "Sonexa" << QStringList{"Audio Converter"};
        QTest::newRow("misc: its one tool is Windows-only") << "Utilexa" << QStringList();
    }
    void catalogueOrder() {
        QFETCH(QString, edition);
        QFETCH(QStringList, names);
        Environment env(edition);
        // Taking the capture also empties it, so the comparison further down sees only what
        // building the catalogue logs.
        takeLogCapture();
        Catalogue catalogue;
        QCOMPARE(namesOf(catalogue.toolSet.items), names);
        // The line above checks content and order; this one checks that a new catalogue starts
        // with no card hidden.
        QCOMPARE(catalogue.visibleNames(), names);
        // The whole list is compared, so an extra log line fails too. For the misc edition the
        // line reads "has 0 tools."
        QCOMPARE(takeLogCapture(), QStringList{QString("INFO - The current product has %1 tools.").arg(names.size())});
        QCOMPARE(catalogue.toolSet.modelToolSet->rowCount(), names.size());
        // This holds for the misc row as well: a newly built catalogue shows the card page even
        // when it has no cards.
        QCOMPARE(catalogue.page(), catalogue.window.pageToolSet);
        // The catalogue's own empty page is the stack's third page.
        QCOMPARE(catalogue.window.stackMain->count(), 3);
        // The cast is there because QCOMPARE wants both sides to have the same type.
        QCOMPARE(catalogue.window.stackMain->widget(2), static_cast<QWidget*>(catalogue.toolSet.pageEmpty));
        QCOMPARE(catalogue.window.labNoFavorites->text(), QString("It looks like there isn't any favorites yet."));
        QVERIFY(catalogue.window.viewToolSet->isWrapping());
        QCOMPARE(catalogue.window.viewToolSet->flow(), QListView::LeftToRight);
        QCOMPARE(catalogue.window.viewToolSet->resizeMode(), QListView::Adjust);
        // Without mouse tracking a widget gets move events only while a button is held, so the
        // view could not follow a pointer that merely hovers.
        QVERIFY(catalogue.window.viewToolSet->hasMouseTracking());
    }

    // Tools the catalogue's own order names come first, in that order; the others follow as they
    // were registered.
    void unlistedToolsFollowInRegistryOrder() {
        Environment env;
        // These local objects are registered by address. They are declared before the catalogue,
        // so they outlive it.
        const ToolClass zeta{"Zeta", {&Pictexa::edition}, true, "Zeta tool", "", "", {}, {}, {}, nullptr};
        const ToolClass conv2{"ImageConv", {&Pictexa::edition}, true, "Second convert", "", "", {}, {}, {}, nullptr};
        const ToolClass alpha{"Alpha", {&Pictexa::edition}, true, "Alpha tool", "", "", {}, {}, {}, nullptr};
        // Empties the registry so that just the five classes given next make up the catalogue.
        resetToolRegistryForTests();
        // The second class registered under "ImageConv" is the one the listed name finds first.
        registerTools({&zeta, &conv2, standIn("ImageResize"), standIn("ImageConv"), &alpha});
        Catalogue catalogue;
        QCOMPARE(namesOf(catalogue.toolSet.items),
                 QStringList({"Second convert", "Resize image", "Zeta tool", "Convert image", "Alpha tool"}));
    }

    void favouritesRoundTrip() {
        // Four entries, one of each kind: a tool of this edition, a tool of another edition, a
        // repeat, and a value that is not a string.
        Environment env("Pictexa", R"({"favorites": ["ImageConv", "AudioConv", "ImageConv", 7]})");
        Catalogue catalogue;
        // Unknown and foreign names go, the repeat of a known one stays; the file holds the result.
        QCOMPARE(PROFILE->get("favorites"), QJsonValue(QJsonArray{"ImageConv", "ImageConv"}));
        // No click has happened yet, so building the catalogue is itself what writes the tidied
        // list back to the file.
        QCOMPARE(env.storedJson(), favoritesJson(env, R"(["ImageConv", "ImageConv"])"));
        QVERIFY(standIn("ImageConv")->favorited);
        QVERIFY(!standIn("ImageResize")->favorited);
        catalogue.window.show();
        // The cards need a laid-out window on screen before their rectangles can be used as click
        // targets.
        QVERIFY(QTest::qWaitForWindowExposed(&catalogue.window));
        QWidget* viewport = catalogue.window.viewToolSet->viewport();
        takeLogCapture();

        // Normal mode: one click on the star takes every repeat away; the card stays.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, catalogue.star(catalogue.row("ImageConv")));
        // A single line also shows that the click did not go on to open the tool, which would log
        // a line of its own.
        QCOMPARE(takeLogCapture(), QStringList{"INFO - Click the toolset view item favorite icon button."});
        QVERIFY(!standIn("ImageConv")->favorited);
        // The list held ImageConv twice; had only one entry been removed, the tool would be a
        // favourite again at the next start.
        QCOMPARE(env.storedJson(), favoritesJson(env, "[]"));
        QCOMPARE(catalogue.visibleNames(), imageEdition);
        QCOMPARE(catalogue.page(), catalogue.window.pageToolSet);

        // Favourites mode without favourites: the notice page, whatever the search box holds.
        catalogue.window.txtSearch->setText("convert");
        catalogue.toolSet.updateToolSetView(nullptr, true);
        QCOMPARE(catalogue.page(), catalogue.window.pageNoFavorites);
        // Calling the search directly must not swap the notice for the empty-result page either.
        catalogue.toolSet.search("convert");
        QCOMPARE(catalogue.page(), catalogue.window.pageNoFavorites);

        // Two marks in normal mode, appended in click order.
        catalogue.window.txtSearch->clear();
        // The box has to be cleared before this call, which filters by its text. With "convert"
        // still in it the resize card would be hidden and its star could not be clicked.
        catalogue.toolSet.updateToolSetView(&Pictexa::edition, false);
        QTest::mouseClick(viewport, Qt::LeftButton, {}, catalogue.star(catalogue.row("ImageResize")));
        QTest::mouseClick(viewport, Qt::LeftButton, {}, catalogue.star(catalogue.row("ImageMeta")));
        QCOMPARE(env.storedJson(), favoritesJson(env, R"(["ImageResize", "ImageMeta"])"));

        catalogue.toolSet.updateToolSetView(nullptr, true);
        QCOMPARE(catalogue.visibleNames(), QStringList({"Resize image", "Image metadata"}));
        QCOMPARE(catalogue.page(), catalogue.window.pageToolSet);
        // Favourites mode belongs to no edition, so the current product is null while it lasts.
        QCOMPARE(catalogue.toolSet.curProduct, nullptr);

        // Favourites mode: a star click hides the card; the last one shows the notice.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, catalogue.star(catalogue.row("ImageResize")));
        QCOMPARE(catalogue.visibleNames(), QStringList{"Image metadata"});
        // The star is located again after the first click, as this card moves up into the place of
        // the one just hidden.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, catalogue.star(catalogue.row("ImageMeta")));
        QCOMPARE(catalogue.visibleNames(), QStringList());
        QCOMPARE(catalogue.page(), catalogue.window.pageNoFavorites);
        QCOMPARE(env.storedJson(), favoritesJson(env, "[]"));

        // A new start reads the file the clicks wrote.
        catalogue.toolSet.updateToolSetView(&Pictexa::edition, false);
        // Back in normal mode with an empty box the icon card is shown again, though nothing is
        // marked, and its star can be clicked.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, catalogue.star(catalogue.row("ImageToIcon")));
        // The argument is read from the first environment before the second is built, so the new
        // profile starts from exactly the text the click wrote.
        Environment restart("Pictexa", env.storedJson());
        Catalogue again;
        QVERIFY(standIn("ImageToIcon")->favorited);
        QCOMPARE(PROFILE->get("favorites"), QJsonValue(QJsonArray{"ImageToIcon"}));
    }

    void search_data() {
        QTest::addColumn<bool>("favourites");
        QTest::addColumn<QString>("txt");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("page");
        QTest::newRow("empty") << false << "" << imageEdition << "pageToolSet";
        QTest::newRow("blanks") << false << "   " << imageEdition << "pageToolSet";
        // Blanks at both ends are dropped and case is ignored, so this searches for "convert".
        QTest::newRow("case and blanks") << false << "  CONVERT " << QStringList{"Convert image"} << "pageToolSet";
        // The letters run together only inside "Animation"; "Image metadata" has no such run.
        QTest::newRow("part of a word") << false << "mat" << QStringList{"Images to Animation image"} << "pageToolSet";
        // The filter reads the display name, here "Convert image", and not the class name.
        QTest::newRow("class name") << false << "ImageConv" << QStringList() << "pageEmpty";
        QTest::newRow("description") << false << "stands in" << QStringList() << "pageEmpty";
        QTest::newRow("another edition's tool") << false << "audio" << QStringList() << "pageEmpty";
        // All eight names of the edition contain "image", so the two results show that the
        // favourites filter applies along with the text.
        QTest::newRow("favourites only") << true << "image" << QStringList{"Resize image", "Image metadata"}
                                         << "pageToolSet";
        QTest::newRow("favourites, one matches") << true << " RESIZE" << QStringList{"Resize image"} << "pageToolSet";
        // Two tools of the edition match "pdf" but neither is marked. As favourites do exist, the
        // empty-result page is shown and not the notice about having none.
        QTest::newRow("favourites, none matches") << true << "pdf" << QStringList() << "pageEmpty";
    }
    void search() {
        QFETCH(bool, favourites);
        QFETCH(QString, txt);
        QFETCH(QStringList, names);
        QFETCH(QString, page);
        Environment env;
        // Set before the catalogue is built, because that is when the marks are read from the
        // profile.
        PROFILE->set("favorites", QJsonArray{"ImageResize", "ImageMeta"});
        Catalogue catalogue;
        if (favourites) catalogue.toolSet.updateToolSetView(nullptr, true);
        // Switching to the favourites logs a line of its own, which is dropped here so that the
        // check below speaks for the search alone.
        takeLogCapture();
        // Created after the mode change, so it gathers only the events the search causes.
        accessibleEvents::Recorder recorder;
        catalogue.toolSet.search(txt);
        QCOMPARE(catalogue.visibleNames(), names);
        // A data row is made before any window exists, so it can hold a page's object name but not
        // its pointer.
        QCOMPARE(catalogue.page()->objectName(), page);
        QCOMPARE(takeLogCapture(), QStringList());
        // The keyboard is in the search box, not on the cards: the card made current in place of
        // a hidden one is not told as focused.
        QCOMPARE(recorder.take(QAccessible::Focus).size(), 0);
    }

    // The search box's text keeps filtering when an edition or the favourites are chosen.
    void editionButtonsKeepTheSearchText_data() {
        QTest::addColumn<QString>("txt");
        QTest::addColumn<QString>("product");  // "" for the favourites
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("page");
        QTest::newRow("all-in-one, no text") << "" << "Omnexa" << QStringList{"Convert image", "Compress image",
                                                   "Image to PDF", "Resize image", "Image metadata", "PDF to image",
                                                   "Images to Animation image", "Image to icon", "Audio Converter",
                                                   "Video Converter", "Book Converter", "Merge PDF"} << "pageToolSet";
        // Together with the next row this shows edition and text both at work: the same "pdf"
        // finds "Merge PDF" here, and drops it under Pictexa, which does not offer it.
        QTest::newRow("PDF, text pdf") << "pdf" << "Pagexa" << QStringList{"Image to PDF", "PDF to image", "Merge PDF"}
                                       << "pageToolSet";
        QTest::newRow("image, text pdf") << "pdf" << "Pictexa" << QStringList{"Image to PDF", "PDF to image"}
                                         << "pageToolSet";
        // The audio edition's one tool does not match, and "Video Converter", which does, belongs
        // to another edition.
        QTest::newRow("audio, text video") << "video" << "Sonexa" << QStringList() << "pageEmpty";
        // "convert" is also part of "Converter", so both favourites match. "Video Converter"
        // matches as well but is not marked.
        QTest::newRow("favourites, text convert") << "convert" << "" << QStringList{"Audio Converter", "Book Converter"}
                                                  << "pageToolSet";
        QTest::newRow("favourites, text image") << "image" << "" << QStringList() << "pageEmpty";
    }
    void editionButtonsKeepTheSearchText() {
        QFETCH(QString, txt);
        QFETCH(QString, product);
        QFETCH(QStringList, names);
        QFETCH(QString, page);
        // The all-in-one edition offers both tools marked below. Under the image edition the
        // catalogue would remove them from the favourites as foreign names.
        Environment env("Omnexa");
        PROFILE->set("favorites", QJsonArray{"AudioConv", "BookConv"});
        Catalogue catalogue;
        // updateToolSetView is given no text, so it has to read it from the box.
        catalogue.window.txtSearch->setText(txt);
        takeLogCapture();
        // Stays null for the favourites rows, where no edition is chosen and the second argument
        // below turns the mode on.
        const Edition* edition = nullptr;
        for (const Edition* candidate : editions())
            if (candidate->className() == product) edition = candidate;
        catalogue.toolSet.updateToolSetView(edition, product.isEmpty());
        QCOMPARE(takeLogCapture(), QStringList{"INFO - Click the toolbar button."});
        QCOMPARE(catalogue.visibleNames(), names);
        QCOMPARE(catalogue.page()->objectName(), page);
        QCOMPARE(catalogue.toolSet.curProduct, edition);
    }

    void noEditionHidesEverything() {
        Environment env;
        Catalogue catalogue;
        // With neither an edition nor the favourites asked for, no card qualifies. The result is
        // the empty page, not the favourites notice.
        catalogue.toolSet.updateToolSetView();
        QCOMPARE(catalogue.visibleNames(), QStringList());
        QCOMPARE(catalogue.page(), static_cast<QWidget*>(catalogue.toolSet.pageEmpty));
        QVERIFY(!catalogue.toolSet.favoritesButtonClicked);
    }

    void cardClickOpensTheTool() {
        Environment env;
        Catalogue catalogue;
        catalogue.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&catalogue.window));
        QSignalSpy opened(&catalogue.toolSet, &ToolSet::signalOpenTool);
        takeLogCapture();
        const int row = catalogue.row("ImageToIcon");
        const QRect card = catalogue.window.viewToolSet->visualRect(catalogue.toolSet.modelToolSet->index(row));
        // The middle of the card lies outside the star, so this click opens the tool and does not
        // mark it.
        QTest::mouseClick(catalogue.window.viewToolSet->viewport(), Qt::LeftButton, {}, card.center());
        QCOMPARE(opened.size(), 1);
        // The signal carries the tool's address, so the comparison is for the very same object and
        // not for an equal name.
        QCOMPARE(opened.first().first().value<const ToolClass*>(), standIn("ImageToIcon"));
        QCOMPARE(takeLogCapture(), QStringList{"INFO - Click the view item to open the tool: Image to icon"});
    }

    // From the keyboard: the catalogue takes the focus on its first card, arrows move among the
    // cards shown, and Enter or Space opens the current one as a click does.
    void keysOpenTheCurrentCard_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        // Qt has separate codes for the main Return key and the keypad's Enter, so both are tried.
        QTest::newRow("Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    void keysOpenTheCurrentCard() {
        QFETCH(int, key);
        Environment env;
        Catalogue catalogue;
        catalogue.window.show();
        catalogue.window.activateWindow();
        // A widget gets the keyboard focus only in an active window. Being exposed, which is
        // enough for the mouse tests, would not do here.
        QVERIFY(QTest::qWaitForWindowActive(&catalogue.window));
        QListView* view = catalogue.window.viewToolSet;
        QSignalSpy opened(&catalogue.toolSet, &ToolSet::signalOpenTool);
        view->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), view);
        // Taking the focus is what makes the first card current; no key has been pressed yet.
        QCOMPARE(view->currentIndex().row(), 0);
        takeLogCapture();
        // From row 0 to row 1, "Compress image", which is the tool expected to open.
        QTest::keyClick(view, Qt::Key_Right);
        QTest::keyClick(view, Qt::Key(key));
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().first().value<const ToolClass*>(), standIn("ImageCompression"));
        QCOMPARE(takeLogCapture(), QStringList{"INFO - Click the view item to open the tool: Compress image"});

        // A search that hides the current card leaves the keyboard on the first card it shows.
        catalogue.toolSet.search("icon");
        // "icon" hides row 1, the current card, and leaves only the last one. The key press below
        // follows with no arrow key between, so the search itself must have moved the current
        // card.
        QCOMPARE(catalogue.visibleNames(), QStringList{"Image to icon"});
        QTest::keyClick(view, Qt::Key(key));
        QCOMPARE(opened.size(), 2);
        QCOMPARE(opened.last().first().value<const ToolClass*>(), standIn("ImageToIcon"));
        // None shown: nothing opens.
        catalogue.toolSet.search("nothing like it");
        // Taking the focus normally picks a first card. With none shown it must not settle on a
        // hidden one, or the key would open it and the count would reach 3.
        view->setFocus(Qt::TabFocusReason);
        QTest::keyClick(view, Qt::Key(key));
        QCOMPARE(opened.size(), 2);
    }

    // The star from the keyboard: Ctrl+D on the current card marks or unmarks it as a click on
    // its star does, and so does the card's action on the accessibility layer, named as the
    // star's tip; the card's description tells the key.
    void keysAndActionsMarkTheCurrentCard() {
        Environment env;
        Catalogue catalogue;
        catalogue.window.show();
        catalogue.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&catalogue.window));
        QListView* view = catalogue.window.viewToolSet;
        view->setFocus(Qt::TabFocusReason);
        QTest::keyClick(view, Qt::Key_Right);
        // Children are counted among the cards shown. Nothing is hidden yet, so child 1 is also
        // row 1, the card the arrow key moved to.
        QAccessibleInterface* card = QAccessible::queryAccessibleInterface(view)->child(1);
        QCOMPARE(card->text(QAccessible::Name), QString("Compress image"));
        QVERIFY(card->state().focused);
        const QString add = "Ctrl+D adds this tool to favorites.";
        const QString remove = "Ctrl+D removes this tool from favorites.";
        // Only the ending is compared, as the key hint closes a longer description. The full text
        // is printed if the check fails.
        QVERIFY2(card->text(QAccessible::Description).endsWith(add), qPrintable(card->text(QAccessible::Description)));
        takeLogCapture();
        QTest::keyClick(view, Qt::Key_D, Qt::ControlModifier);
        QVERIFY(standIn("ImageCompression")->favorited);
        QCOMPARE(env.storedJson(), favoritesJson(env, R"(["ImageCompression"])"));
        // The same log line as for a click on the star.
        QCOMPARE(takeLogCapture(), QStringList{"INFO - Click the toolset view item favorite icon button."});
        // The interface obtained before the key press now gives the other sentence, so the text
        // follows the mark and is not fixed when the interface is made.
        QVERIFY(card->text(QAccessible::Description).endsWith(remove));

        QAccessibleActionInterface* actions = card->actionInterface();
        QVERIFY(actions);
        // Opening comes first and the star's action second. The second is named for what it would
        // do now, so its name changes with the mark and callers must use the current one.
        QCOMPARE(actions->actionNames(),
                 (QStringList{QAccessibleActionInterface::pressAction(), "Remove this tool from favorites"}));
        QCOMPARE(actions->keyBindingsForAction("Remove this tool from favorites"), QStringList{"Ctrl+D"});
        actions->doAction("Remove this tool from favorites");
        QVERIFY(!standIn("ImageCompression")->favorited);
        QCOMPARE(env.storedJson(), favoritesJson(env, "[]"));
        QCOMPARE(actions->actionNames().last(), QString("Add this tool to favorites"));
        QSignalSpy opened(&catalogue.toolSet, &ToolSet::signalOpenTool);
        actions->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().first().value<const ToolClass*>(), standIn("ImageCompression"));

        // In the favourites the card goes with its mark; the keyboard stays on a card shown.
        actions->doAction("Add this tool to favorites");
        // Compress image has just been marked again through its action. The arrow moves on to row
        // 2, "Image to PDF", and the next key press marks that too, giving the favourites two
        // cards.
        QTest::keyClick(view, Qt::Key_Right);
        QTest::keyClick(view, Qt::Key_D, Qt::ControlModifier);
        catalogue.toolSet.updateToolSetView(nullptr, true);
        QCOMPARE(catalogue.visibleNames(), (QStringList{"Compress image", "Image to PDF"}));
        // The current card is itself a favourite, so switching modes leaves it current.
        QCOMPARE(view->currentIndex().row(), catalogue.row("ImageToPDF"));
        QTest::keyClick(view, Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(catalogue.visibleNames(), QStringList{"Compress image"});
        // Unmarking hid the current card, and with none after it the card before it becomes
        // current.
        QCOMPARE(view->currentIndex().row(), catalogue.row("ImageCompression"));
        // Only the cards shown are the list's children.
        QCOMPARE(QAccessible::queryAccessibleInterface(view)->childCount(), 1);
        // The card that was child 1 at the start is now child 0, since hidden cards take no
        // number.
        QCOMPARE(QAccessible::queryAccessibleInterface(view)->child(0)->text(QAccessible::Name), QString("Compress image"));
    }

    void restylesForTheTheme() {
        Environment env;
        Catalogue catalogue;
        // Two themes in turn, so a sheet left over from the first would not match the second. The
        // loop ends on the light one.
        for (const QString& theme : {Theme::dark, Theme::light}) {
            Theme::setTheme(theme);
            // setUI is called after the theme is set, and the expected sheets are asked for after
            // that too, so both sides refer to the same theme.
            catalogue.toolSet.setUI();
            QCOMPARE(catalogue.window.viewToolSet->styleSheet(), StyleSheet::viewSetIcon());
            QCOMPARE(catalogue.window.viewToolSet->verticalScrollBar()->styleSheet(), StyleSheet::scrollbar());
            QCOMPARE(catalogue.window.labNoFavorites->styleSheet(), StyleSheet::labelLarge());
            QCOMPARE(catalogue.window.btnIconFavorites->styleSheet(), StyleSheet::toolbuttonIcon());
            QCOMPARE(catalogue.toolSet.pageEmpty->labEmpty->styleSheet(), StyleSheet::labelLarge());
        }
        QCOMPARE(catalogue.window.btnIconFavorites->iconSize(), QSize(32, 32));
        QCOMPARE(catalogue.window.btnIconFavorites->toolButtonStyle(), Qt::ToolButtonIconOnly);
        QCOMPARE(catalogue.window.btnIconFavorites->accessibleName(), QString("Favorites"));
    }

    void registersTheToolUnitsOnce() {
        Environment env;
        resetToolRegistryForTests();
        // Belongs to the audio edition only, so it must be left out under the image edition used
        // here.
        const ToolClass other{"Other", {&Sonexa::edition}, true, "Other", "", "", {}, {}, {}, nullptr};
        setToolDefinitionsForTests(ToolClasses{standIn("ImageConv"), &other, standIn("Win11Menu"), standIn("ImageMeta")});
        registerAllTools();
        // Takes the substitute definitions away again. It stands before the comparison because a
        // failed QCOMPARE leaves the function at once, and the substitutes would then reach later
        // tests. The registry is already filled, so the result is not affected.
        setToolDefinitionsForTests(std::nullopt);
        // Definition order; only what this edition offers and this build runs.
        QCOMPARE(namesOf(allTools()), QStringList({"Convert image", "Image metadata"}));
    }
};

// Supplies main() with an application object and runs the slots. The include after it is needed
// because a Q_OBJECT class defined in a .cpp file has its moc code compiled in with that file.
QTEST_MAIN(TestToolSet)
#include "test_toolSet.moc"
