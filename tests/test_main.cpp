// The main controller, brought up by the real start-up on a fake desktop with stand-ins for the
// tool classes: the product buttons, the catalogue, opening tool pages, search routing, theme
// changes from the listener's thread and the settings dialog.
#include "main.h"
#include "modules/threads/backgroundThreads.h"
#include "profile.h"
#include "startup.h"
#include "support/accessibleEvents.h"
#include "support/catalogueSupport.h"
#include "support/coreSupport.h"
#include "support/testSupport.h"
#include "support/toolSupport.h"
#include "support/uiSupport.h"
#include "widgets/imageTools/imageTools.h"
#include "widgets/style.h"
#include "widgets/toolSet.h"
#include "widgets/ui.h"
#include "widgets/views/views.h"
#include "widgets/wProgress.h"
#include "widgets/wSettings.h"

#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <thread>

using namespace catalogueSupport;

// The window system's side of Qt: a close asked for by the window manager (its title-bar button)
// enters here, as the platform plugin hands it over.
class QWindowSystemInterface {
public:
    struct SynchronousDelivery;
    template <typename Delivery>
    static bool handleCloseEvent(QWindow* window);
};

namespace {
const QStringList imageEdition = {"Convert image", "Compress image", "Image to PDF", "Resize image",
                                  "Image metadata", "PDF to image", "Images to Animation image", "Image to icon"};

QString nameOf(QObject* object) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

// The product buttons a screen reader hears as the page shown: the selected page tabs.
QStringList chosenProducts(const WMainWindow& window) {
    QStringList names;
    for (QToolButton* button : window.wTop->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
        if (button->isVisibleTo(const_cast<WMainWindow*>(&window)) && accessible->role() == QAccessible::PageTab &&
            accessible->state().selected)
            names << accessible->text(QAccessible::Name);
    }
    return names;
}

// Presses a control the way a screen reader does, through its accessible Press action.
bool pressThroughAccessibility(QWidget* control) {
    QAccessibleActionInterface* actions = QAccessible::queryAccessibleInterface(control)->actionInterface();
    if (!actions || !actions->actionNames().contains(QAccessibleActionInterface::pressAction())) return false;
    actions->doAction(QAccessibleActionInterface::pressAction());
    return true;
}

QStringList visibleButtons(const WMainWindow& window) {
    QStringList names;
    for (QToolButton* button : window.wTop->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
        if (button->isVisibleTo(const_cast<WMainWindow*>(&window))) names << button->objectName();
    return names;
}

QStringList cardNames(const Main& controller) {
    QStringList names;
    const ToolSet& toolSet = *controller.toolSet;
    for (int row = 0; row < toolSet.items.size(); ++row)
        if (!controller.wMainWindow->viewToolSet->isRowHidden(row)) names << toolSet.items[row]->name;
    return names;
}

// Runs step once the settings dialog the controller opens is up; step closes it.
void whenSettingsOpen(Main& controller, std::function<void(WSettings&)> step) {
    auto* poll = new QTimer();
    QObject::connect(poll, &QTimer::timeout, poll, [poll, &controller, step] {
        if (!controller.wSettings || !controller.wSettings->isVisible()) return;
        poll->deleteLater();
        step(*controller.wSettings);
    });
    poll->start(10);
}

// The offscreen screens the window can open on, side by side, the first one the primary: every
// case opens there unless it moves the window. No window frames, as on a bare X display.
const char* const screenConfig = R"({"windowFrameMargins": false, "screens": [
    {"name": "desktop", "x": 0, "y": 0, "width": 1920, "height": 1080},
    {"name": "laptop", "x": 1920, "y": 0, "width": 1366, "height": 768},
    {"name": "netbook", "x": 3286, "y": 0, "width": 1024, "height": 600},
    {"name": "tiny", "x": 4310, "y": 0, "width": 320, "height": 240}]})";

bool activate(QWidget& window) {
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

// Gives widget the keyboard focus, with its window active again first: a dialog (adding files)
// may just have closed.
bool focusOn(QWidget* widget) {
    return QTest::qWaitFor([widget] {
        widget->window()->activateWindow();
        widget->setFocus(Qt::TabFocusReason);
        return QApplication::focusWidget() == widget;
    });
}

// The names of the controls Tab goes through from start until it comes back to start.
QString tabCycle(QWidget* start) {
    if (!focusOn(start)) return "(no focus)";
    QStringList names{nameOf(start)};
    for (int step = 0; step < 40; ++step) {
        if (!QApplication::focusWidget()) return (names << "(nothing focused)").join(" > ");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        if (!focused || focused == start) return names.join(" > ");
        names << nameOf(focused);
    }
    return (names << "(no way back)").join(" > ");
}

// The option fields of a tool that take focus, top to bottom as the column shows them.
QStringList optionsInColumnOrder(const BaseTool& tool) {
    QList<QWidget*> fields;
    for (QWidget* field : tool.areaWidget->findChildren<QWidget*>())
        if ((field->focusPolicy() & Qt::TabFocus) && field->isVisibleTo(tool.areaWidget)) fields << field;
    const auto place = [&tool](const QWidget* field) { return field->mapTo(tool.areaWidget, QPoint(0, 0)); };
    std::sort(fields.begin(), fields.end(), [&place](const QWidget* a, const QWidget* b) {
        const QPoint pa = place(a), pb = place(b);
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    QStringList names;
    for (const QWidget* field : fields) names << nameOf(const_cast<QWidget*>(field));
    return names;
}

QScreen* screenNamed(const QString& name) {
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->name() == name) return screen;
    return nullptr;
}
}  // namespace

class TestMain : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;
    std::shared_ptr<FakePlatform> fake;
    QList<Main*> controllers;

    Main* launchEdition(const QString& name, const QByteArray& profile = {}) {
        if (!profile.isEmpty())
            coreSupport::writeFile(dir->filePath("data/" + name + "/profile"), coreSupport::cfb8(profile, 0, 3, true));
        Main* controller = launch(*qApp, name);
        if (controller) controllers << controller;
        return controller;
    }

public:
    // Before the application exists: the offscreen platform with the screens above.
    static void initMain() { testSupport::useOffscreenScreens(screenConfig); }

private Q_SLOTS:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        fake = coreSupport::installFake(dir->path());
        resetForTests();
        for (const ToolClass* tool : standInTools()) tool->favorited = false;
        setToolDefinitionsForTests(standInTools());
        startLogCapture();
    }
    void cleanup() {
        // The controllers live on, as the program's does; their windows go out of sight.
        for (Main* controller : controllers) controller->wMainWindow->hide();
        controllers.clear();
        setToolDefinitionsForTests(std::nullopt);
    }

    void startsAnEdition_data() {
        QTest::addColumn<QString>("edition");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QStringList>("cards");
        QTest::newRow("image") << "Pictexa" << QStringList{"btnHome", "btnFavorites", "btnSettings"} << imageEdition;
        QTest::newRow("all-in-one")
            << "Omnexa"
            << QStringList{"btnHome", "btnFavorites", "btnImage", "btnAudio", "btnVideo", "btnBook", "btnPDF", "btnTool",
                           "btnSettings"}
            << (imageEdition + QStringList{"Audio Converter", "Video Converter", "Book Converter", "Merge PDF"});
    }
    void startsAnEdition() {
        QFETCH(QString, edition);
        QFETCH(QStringList, buttons);
        QFETCH(QStringList, cards);
        Main* controller = launchEdition(edition);
        QVERIFY(controller);
        const QStringList lines = takeLogCapture();
        QVERIFY(lines.contains(QString("INFO - The current product has %1 tools.").arg(cards.size())));
        QCOMPARE(lines.last(), QString("INFO - Update software theme to: light"));
        QCOMPARE(testSupport::linesStartingWith(lines, "ERROR"), QStringList());

        WMainWindow& window = *controller->wMainWindow;
        QVERIFY(window.isVisible());
        QCOMPARE(window.size(), QSize(1234, 789));
        QCOMPARE(window.windowTitle(), APP->productName());
        QVERIFY(!window.windowIcon().isNull());
        QCOMPARE(visibleButtons(window), buttons);
        QCOMPARE(controller->currentProductBtn, window.btnHome);
        QCOMPARE(window.btnHome->styleSheet(), StyleSheet::toolbuttonProductSelect());
        QCOMPARE(window.btnFavorites->styleSheet(), StyleSheet::toolbuttonProduct());
        QCOMPARE(window.btnHome->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        QCOMPARE(window.btnHome->iconSize(), QSize(32, 32));
        QCOMPARE(window.btnSettings->toolButtonStyle(), Qt::ToolButtonIconOnly);
        QCOMPARE(window.btnSettings->styleSheet(), StyleSheet::toolbuttonBlock());
        QCOMPARE(controller->grpProduct->buttons().size(), buttons.size() - 1);
        QCOMPARE(cardNames(*controller), cards);
        QCOMPARE(window.stackMain->currentWidget(), window.pageToolSet);
        QCOMPARE(window.txtSearch->minimumHeight(), 30);
        QCOMPARE(window.txtSearch->toolTip(), QString("Search something"));
        QCOMPARE(window.txtSearch->inactive_text, QString("Search"));

        // What a screen reader, or a test on the accessibility bus, finds by name.
        QCOMPARE(nameOf(&window), APP->productName());
        QCOMPARE(nameOf(window.btnHome), QString("Home"));
        QCOMPARE(nameOf(window.btnFavorites), QString("Favorites"));
        QCOMPARE(chosenProducts(window), QStringList{"Home"});
        QCOMPARE(nameOf(window.btnSettings), QString("Settings"));
        QCOMPARE(window.btnSettings->toolTip(), QString("Settings"));
        QCOMPARE(nameOf(window.txtSearch), QString("Search"));
        const QAbstractItemModel* model = window.viewToolSet->model();
        QCOMPARE(model->index(0, 0).data(Qt::AccessibleTextRole).toString(), cards.first());
    }

    // The product buttons are page tabs for the accessibility layer, and behave as buttons: the
    // chosen one is selected while its catalogue page shows and none on a tool page (where it
    // still looks chosen); Press goes where a click goes, from every page, and each change of
    // the page shown is announced. Tab stops at every one, Space presses the focused one.
    void productButtonsArePageTabs() {
        setToolDefinitionsForTests(ToolClasses{&ImageConv::descriptor});
        Main* controller = launchEdition("Omnexa");
        QVERIFY(controller);
        WMainWindow& window = *controller->wMainWindow;
        QVERIFY(activate(window));
        for (QToolButton* button : controller->btnProducts.keys()) {
            QAccessibleInterface* tab = QAccessible::queryAccessibleInterface(button);
            QCOMPARE(tab->role(), QAccessible::PageTab);
            QVERIFY(tab->state().selectable);
            QVERIFY(!tab->state().checkable);
            QVERIFY(!button->isCheckable());
            QCOMPARE(tab->actionInterface()->actionNames().first(), QAccessibleActionInterface::pressAction());
        }
        QCOMPARE(chosenProducts(window), QStringList{"Home"});

        accessibleEvents::Recorder events;
        controller->slotOpenTool(&ImageConv::descriptor);
        QCOMPARE(chosenProducts(window), QStringList());
        QCOMPARE(events.takeSelectionChanges(), QStringList{"Home"});
        QCOMPARE(window.btnHome->styleSheet(), StyleSheet::toolbuttonProductSelect());

        QVERIFY(pressThroughAccessibility(window.btnFavorites));
        QCOMPARE(window.stackMain->currentWidget(), window.pageNoFavorites);
        QCOMPARE(chosenProducts(window), QStringList{"Favorites"});
        QCOMPARE(events.takeSelectionChanges(), QStringList{"Favorites"});
        QCOMPARE(window.btnFavorites->styleSheet(), StyleSheet::toolbuttonProductSelect());

        QVERIFY(pressThroughAccessibility(window.btnImage));
        QCOMPARE(chosenProducts(window), QStringList{"pictexa"});
        QCOMPARE(events.takeSelectionChanges(), (QStringList{"Favorites", "pictexa"}));
        QCOMPARE(cardNames(*controller), QStringList{"Convert image"});

        controller->slotOpenTool(&ImageConv::descriptor);
        QCOMPARE(chosenProducts(window), QStringList());
        QVERIFY(pressThroughAccessibility(window.btnHome));  // from a tool page, back to the catalogue
        QCOMPARE(window.stackMain->currentWidget(), window.pageToolSet);
        QCOMPARE(chosenProducts(window), QStringList{"Home"});
        QCOMPARE(events.takeSelectionChanges(), (QStringList{"pictexa", "Home"}));

        // From the keyboard: every product button keeps its Tab stop once one had the focus.
        QVERIFY(focusOn(window.btnFavorites));
        QTest::keyClick(window.btnFavorites, Qt::Key_Space);
        QCOMPARE(chosenProducts(window), QStringList{"Favorites"});
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), window.btnHome);
        QTest::keyClick(window.btnHome, Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), window.btnImage);
    }

    // The window opens at its own size where the screen's free area holds it, otherwise at the
    // largest size that fits, never below its minimum; centred, its top-left corner on the area.
    void openingGeometry_data() {
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QRect>("geometry");
        const QSize minimum(600, 400);
        QTest::newRow("room to spare") << minimum << QRect(0, 0, 1920, 1080) << QMargins() << QRect(343, 145, 1234, 789);
        QTest::newRow("exactly its size") << minimum << QRect(0, 0, 1234, 789) << QMargins() << QRect(0, 0, 1234, 789);
        QTest::newRow("laptop") << minimum << QRect(0, 0, 1366, 768) << QMargins() << QRect(66, 0, 1234, 768);
        // A panel at the top, a title bar and borders: the whole frame stays inside the free area.
        QTest::newRow("laptop with panel and frame")
            << minimum << QRect(0, 27, 1366, 741) << QMargins(1, 30, 1, 1) << QRect(66, 57, 1234, 710);
        QTest::newRow("narrow and tall") << minimum << QRect(100, 0, 1000, 1200) << QMargins()
                                         << QRect(100, 205, 1000, 789);
        QTest::newRow("second screen") << minimum << QRect(1920, 0, 1366, 768) << QMargins()
                                       << QRect(1986, 0, 1234, 768);
        QTest::newRow("below the minimum") << minimum << QRect(0, 0, 800, 300) << QMargins()
                                           << QRect(0, 0, 800, 400);
        QTest::newRow("below the minimum both ways")
            << minimum << QRect(50, 20, 320, 240) << QMargins(0, 20, 0, 0) << QRect(50, 40, 600, 400);
    }
    void openingGeometry() {
        QFETCH(QSize, minimum);
        QFETCH(QRect, available);
        QFETCH(QMargins, frame);
        QFETCH(QRect, geometry);
        QCOMPARE(Main::openingGeometry(QSize(1234, 789), minimum, available, frame), geometry);
    }

    // The real window, opened by the start-up on each screen: the whole window on the screen
    // wherever it can be, Add, Clear and the status line included.
    void opensWithinItsScreen_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QSize>("size");  // none: the window's minimum
        QTest::newRow("desktop") << "desktop" << QSize(1234, 789);
        QTest::newRow("laptop") << "laptop" << QSize(1234, 768);
        QTest::newRow("netbook") << "netbook" << QSize(1024, 600);
        QTest::newRow("tiny") << "tiny" << QSize();
    }
    void opensWithinItsScreen() {
        QFETCH(QString, screen);
        QFETCH(QSize, size);
        QScreen* target = screenNamed(screen);
        QVERIFY2(target, "the offscreen platform took no screen configuration");
        Main* controller = launchEdition("Pictexa");
        QVERIFY(controller);
        WMainWindow& window = *controller->wMainWindow;
        controller->slotOpenTool(standIn("ImageConv"));  // its page counts for the minimum too
        window.hide();
        window.setScreen(target);
        controller->run();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.screen(), target);
        const QRect available = target->availableGeometry();
        const QSize minimum = window.minimumSizeHint().expandedTo(window.minimumSize());
        QVERIFY(minimum.width() > 320 && minimum.height() > 240);
        if (size.isValid()) {
            QCOMPARE(window.size(), size);
            QVERIFY(available.contains(window.frameGeometry()));
            QVERIFY(qAbs(window.frameGeometry().center().x() - available.center().x()) <= 1);
            QVERIFY(qAbs(window.frameGeometry().center().y() - available.center().y()) <= 1);
        } else {
            QCOMPARE(window.size(), minimum);
            QCOMPARE(window.frameGeometry().topLeft(), available.topLeft());
        }
    }

    // Tab goes through a page in reading order: the top bar, then the catalogue, or a tool's
    // left side (its file list, Add, Clear), then its options column and Start, and round again.
    void tabGoesInReadingOrder() {
        setToolDefinitionsForTests(ToolClasses{&ImageConv::descriptor, &ImageResize::descriptor});
        Main* controller = launchEdition("Pictexa");
        QVERIFY(controller);
        WMainWindow& window = *controller->wMainWindow;
        QVERIFY(activate(window));
        const QStringList topBar = {"Home", "Favorites", "Search", "Settings"};
        QCOMPARE(tabCycle(window.btnHome), (topBar + QStringList{"Tools"}).join(" > "));
        // With a text, the box's Clear button follows it.
        window.txtSearch->setText("image");
        QCOMPARE(tabCycle(window.btnHome), QString("Home > Favorites > Search > Clear > Settings > Tools"));
        window.txtSearch->clear();

        for (const ToolClass* descriptor : {&ImageConv::descriptor, &ImageResize::descriptor}) {
            controller->slotOpenTool(descriptor);
            BaseTool* tool = controller->openedTools.last();
            const QStringList options = optionsInColumnOrder(*tool);
            QVERIFY(!options.isEmpty());
            // No file yet: the start page's Add stands where the list will be, and Start is off.
            QCOMPARE(tabCycle(window.btnHome), (topBar + QStringList({"Add file(s)"}) + options).join(" > "));
            toolSupport::addAndWait(*tool, {toolSupport::writeImage(dir->filePath("in/a.png"), {40, 30}, Qt::red)});
            QCOMPARE(tabCycle(window.btnHome),
                     (topBar + QStringList({"Files", "Add", "Clear"}) + options + QStringList({"Start"})).join(" > "));
        }
        // A field a page makes after it is shown (as the metadata panel makes its fields) takes
        // its place in the order too.
        BaseTool& tool = *controller->openedTools.last();
        auto* late = new QLineEdit();
        late->setAccessibleName("Late field");
        tool.layArea->addWidget(late);
        QTRY_VERIFY(late->isVisible());  // a layout shows what it takes on the next turn of the loop
        QCOMPARE(tabCycle(window.btnHome), (topBar + QStringList({"Files", "Add", "Clear"}) + optionsInColumnOrder(tool) +
                                            QStringList({"Start"}))
                                               .join(" > "));
        QVERIFY(optionsInColumnOrder(tool).endsWith("Late field"));
    }

    // A tool used with the keyboard alone: Tab to the cards, Enter opens one; Enter presses the
    // focused button (Add, Start, Home); on the file list Enter reveals a row's output and Delete
    // removes the row.
    void aToolFromTheKeyboardAlone() {
        setToolDefinitionsForTests(ToolClasses{&ImageConv::descriptor});
        Main* controller = launchEdition("Pictexa");
        QVERIFY(controller);
        const QString out = dir->filePath("out");
        QVERIFY(QDir().mkpath(out));
        PROFILE->set("outputPath", out);
        WMainWindow& window = *controller->wMainWindow;
        QVERIFY(activate(window));
        const auto press = [](QWidget* widget, Qt::Key key) {
            if (!focusOn(widget)) return false;
            QTest::keyClick(widget, key);
            return true;
        };

        QVERIFY(press(window.btnSettings, Qt::Key_Tab));
        QCOMPARE(QApplication::focusWidget(), window.viewToolSet);
        QTest::keyClick(window.viewToolSet, Qt::Key_Return);
        QCOMPARE(controller->openedTools.size(), 1);
        auto& tool = dynamic_cast<BaseViewList&>(*controller->openedTools.first());
        QCOMPARE(window.stackMain->currentWidget(), tool.pageTool);

        const QString picture = toolSupport::writeImage(dir->filePath("in/keys.png"), {40, 30}, Qt::blue);
        setOpenFilesDialog([picture](const QString&, const QString&, const QString&) { return QStringList{picture}; });
        QVERIFY(press(tool.pageStart->btnAdd, Qt::Key_Return));
        setOpenFilesDialog({});
        QTRY_VERIFY(!tool.loading());
        QCOMPARE(tool.items.size(), 1);

        QSignalSpy finished(&tool, &BaseTool::signalFinish);
        QVERIFY(press(tool.pageTool->btnStart, Qt::Key_Enter));
        QVERIFY(finished.wait(30000) || finished.size() == 1);
        const QString output = tool.items.first()->outPath();
        QVERIFY(QFileInfo::exists(output));

        ViewList* list = tool.viewList;
        QVERIFY(press(list, Qt::Key_Return));
        QCOMPARE(fake->revealed(), QList<QStringList>{{output}});
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(tool.items.size(), 0);
        QCOMPARE(tool.pageTool->stackTool->currentWidget(), static_cast<QWidget*>(tool.pageStart));

        QVERIFY(press(window.btnHome, Qt::Key_Return));
        QCOMPARE(window.stackMain->currentWidget(), window.pageToolSet);
    }

    // Start pressed from the keyboard turns itself off while the task runs: the keyboard goes
    // once, to the status bar on the page, which shows the run's state and then how it ended, and
    // stays there; Enter there never reaches the top bar, and Tab goes on to Clear and back to Add.
    void startFromTheKeyboardKeepsTheFocusOnThePage() {
        setToolDefinitionsForTests(ToolClasses{&ImageConv::descriptor});
        Main* controller = launchEdition("Pictexa");
        QVERIFY(controller);
        const QString out = dir->filePath("out");
        QVERIFY(QDir().mkpath(out));
        PROFILE->set("outputPath", out);
        WMainWindow& window = *controller->wMainWindow;
        QVERIFY(activate(window));
        controller->slotOpenTool(&ImageConv::descriptor);
        auto& tool = dynamic_cast<BaseViewList&>(*controller->openedTools.first());
        toolSupport::addAndWait(tool, {toolSupport::writeImage(dir->filePath("in/a.png"), {40, 30}, Qt::red)});

        QPushButton* start = tool.pageTool->btnStart;
        QWidget* bar = tool.wStatusArea->stackStatus;
        QVERIFY(focusOn(start));
        QSignalSpy finished(&tool, &BaseTool::signalFinish);
        QTest::keyClick(start, Qt::Key_Return);
        QVERIFY(tool.running);
        QVERIFY(!start->isEnabled());
        QCOMPARE(QApplication::focusWidget(), bar);
        QVERIFY(finished.wait(30000) || finished.size() == 1);
        QTRY_VERIFY(start->isEnabled());
        QCOMPARE(QApplication::focusWidget(), bar);
        QTest::keyClick(bar, Qt::Key_Return);
        QCOMPARE(window.stackMain->currentWidget(), tool.pageTool);
        QTest::keyClick(bar, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), tool.wStatusArea->btnClear);
        QTest::keyClick(tool.wStatusArea->btnClear, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), bar);
        QTest::keyClick(bar, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), tool.wStatusArea->btnAdd);
    }

    void productButtonsChooseTheCards() {
        Main* controller = launchEdition("Omnexa", R"({"favorites": ["BookConv"]})");
        QVERIFY(controller);
        WMainWindow& window = *controller->wMainWindow;
        QTest::mouseClick(window.btnAudio, Qt::LeftButton);
        QCOMPARE(controller->toolSet->curProduct, &Sonexa::edition);
        QCOMPARE(cardNames(*controller), QStringList{"Audio Converter"});
        QCOMPARE(window.btnAudio->styleSheet(), StyleSheet::toolbuttonProductSelect());
        QCOMPARE(window.btnHome->styleSheet(), StyleSheet::toolbuttonProduct());
        QCOMPARE(chosenProducts(window), QStringList{"sonexa"});
        QTest::mouseClick(window.btnFavorites, Qt::LeftButton);
        QVERIFY(controller->toolSet->favoritesButtonClicked);
        QCOMPARE(controller->toolSet->curProduct, nullptr);
        QCOMPARE(cardNames(*controller), QStringList{"Book Converter"});
        QCOMPARE(chosenProducts(window), QStringList{"Favorites"});
        for (int click = 0; click < 2; ++click) {  // the second click keeps it chosen
            QTest::mouseClick(window.btnHome, Qt::LeftButton);
            QCOMPARE(chosenProducts(window), QStringList{"Home"});
        }
        QCOMPARE(controller->toolSet->curProduct, &Omnexa::edition);
        QVERIFY(!controller->toolSet->favoritesButtonClicked);
        QCOMPARE(cardNames(*controller).size(), 12);
        QVERIFY(!window.btnUpdate->isVisibleTo(&window));
    }

    // The notice of no favourites holds no control: its picture is no Tab stop and no button,
    // and when the last favourite is unmarked from the keyboard the focus goes to Favorites,
    // whose page the notice is, not to the page where nothing shows it.
    void noFavoritesNoticeHoldsNoStop() {
        Main* controller = launchEdition("Pictexa", R"({"favorites": ["ImageConv"]})");
        QVERIFY(controller);
        WMainWindow& window = *controller->wMainWindow;
        QVERIFY(activate(window));
        QVERIFY(focusOn(window.btnFavorites));
        QTest::keyClick(window.btnFavorites, Qt::Key_Space);
        QCOMPARE(cardNames(*controller), QStringList{"Convert image"});
        QVERIFY(focusOn(window.viewToolSet));
        QTest::keyClick(window.viewToolSet, Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(window.stackMain->currentWidget(), window.pageNoFavorites);
        QCOMPARE(QApplication::focusWidget(), window.btnFavorites);
        QCOMPARE(tabCycle(window.btnHome), QString("Home > Favorites > Search > Settings"));
        QAccessibleInterface* picture = QAccessible::queryAccessibleInterface(window.btnIconFavorites);
        QCOMPARE(picture->role(), QAccessible::Graphic);
        QCOMPARE(picture->text(QAccessible::Name), QString("Favorites"));
        QVERIFY(!picture->state().focusable);
        QCOMPARE(picture->actionInterface() ? picture->actionInterface()->actionNames() : QStringList(), QStringList());
    }

    void opensEachToolOnce() {
        Main* controller = launchEdition("Pictexa");
        QVERIFY(controller);
        WMainWindow& window = *controller->wMainWindow;
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const int pages = window.stackMain->count();
        takeLogCapture();
        // A real click on the card.
        const int row = int(controller->toolSet->items.indexOf(standIn("ImageResize")));
        const QRect card = window.viewToolSet->visualRect(window.viewToolSet->model()->index(row, 0));
        QTest::mouseClick(window.viewToolSet->viewport(), Qt::LeftButton, {}, card.center());
        QCOMPARE(takeLogCapture(), QStringList({"INFO - Click the view item to open the tool: Resize image",
                                                "INFO - Open tool page."}));
        QCOMPARE(controller->openedTools.size(), 1);
        BaseTool* tool = controller->openedTools.first();
        QCOMPARE(&tool->toolClass(), standIn("ImageResize"));
        QCOMPARE(tool->parent(), controller);
        QCOMPARE(window.stackMain->count(), pages + 1);
        QCOMPARE(window.stackMain->currentWidget(), tool->pageTool);

        // Back to the catalogue by the selected button itself; the second opening reuses the tool.
        QTest::mouseClick(window.btnHome, Qt::LeftButton);
        QCOMPARE(window.stackMain->currentWidget(), window.pageToolSet);
        takeLogCapture();
        controller->slotOpenTool(standIn("ImageResize"));
        QCOMPARE(takeLogCapture(), QStringList({"INFO - Open tool page.", "INFO - The tool is opened."}));
        QCOMPARE(controller->openedTools.size(), 1);
        QCOMPARE(window.stackMain->count(), pages + 1);
        QCOMPARE(window.stackMain->currentWidget(), tool->pageTool);
        controller->slotOpenTool(standIn("ImageMeta"));
        QCOMPARE(controller->openedTools.size(), 2);
        QCOMPARE(window.stackMain->count(), pages + 2);
    }

    void searchGoesToThePageShown() {
        Main* controller = launchEdition("Pictexa");
        QVERIFY(controller);
        WMainWindow& window = *controller->wMainWindow;
        controller->slotOpenTool(standIn("ImageConv"));
        auto* conv = static_cast<StandInTool*>(controller->openedTools.first());
        controller->slotOpenTool(standIn("ImageToIcon"));
        auto* icon = static_cast<StandInTool*>(controller->openedTools.last());
        takeLogCapture();

        QTest::keyClicks(window.txtSearch, "ab");
        QCOMPARE(icon->searches, QStringList({"a", "ab"}));
        QCOMPARE(conv->searches, QStringList());
        QCOMPARE(takeLogCapture(), QStringList({"INFO - Search in Image to icon page.", "INFO - Search in Image to icon page."}));
        QCOMPARE(cardNames(*controller), imageEdition);  // the catalogue saw nothing

        // The text stays when the page changes, and is not applied again by the change.
        QTest::mouseClick(window.btnHome, Qt::LeftButton);
        QCOMPARE(window.txtSearch->text(), QString("ab"));
        QCOMPARE(window.stackMain->currentWidget(), static_cast<QWidget*>(controller->toolSet->pageEmpty));
        takeLogCapture();
        window.txtSearch->setText("resize");
        QCOMPARE(takeLogCapture(), QStringList{"INFO - Search in tool set page."});
        QCOMPARE(cardNames(*controller), QStringList{"Resize image"});
        QCOMPARE(icon->searches.size(), 2);

        // From the catalogue's empty page and the no-favourites page, the catalogue searches too.
        window.txtSearch->setText("nothing like it");
        QCOMPARE(window.stackMain->currentWidget(), static_cast<QWidget*>(controller->toolSet->pageEmpty));
        window.txtSearch->setText("convert");
        QCOMPARE(cardNames(*controller), QStringList{"Convert image"});
        QTest::mouseClick(window.btnFavorites, Qt::LeftButton);
        QCOMPARE(window.stackMain->currentWidget(), window.pageNoFavorites);
        takeLogCapture();
        window.txtSearch->setText("image");
        QCOMPARE(takeLogCapture(), QStringList{"INFO - Search in tool set page."});
        QCOMPARE(conv->searches, QStringList());
    }

    // The listener calls back on its own thread; the restyle runs on the GUI thread.
    void themeChangeFromTheListener_data() {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("theme");
        QTest::newRow("auto follows") << "auto" << "Dark" << "dark";
        QTest::newRow("auto follows, any case") << "auto" << "dARK" << "dark";
        QTest::newRow("a fixed choice stands") << "light" << "Dark" << "light";
    }
    void themeChangeFromTheListener() {
        QFETCH(QString, saved);
        QFETCH(QString, change);
        QFETCH(QString, theme);
        fake->setSystemTheme("Light");
        Main* controller = launchEdition("Pictexa", QString(R"({"theme": "%1"})").arg(saved).toUtf8());
        QVERIFY(controller);
        controller->slotOpenTool(standIn("ImageConv"));
        auto* tool = static_cast<StandInTool*>(controller->openedTools.first());
        tool->styledOn.clear();
        QTRY_VERIFY(bool(fake->listener()));
        takeLogCapture();
        const auto listener = fake->listener();
        std::thread([listener, change] { listener(change); }).join();
        QCOMPARE(takeLogCapture(), QStringList{"INFO - Detect OS change the theme to: " + change});
        QCOMPARE(Theme::theme(), theme);
        QCOMPARE(tool->styledOn, QList<QThread*>());  // nothing ran on the listener's thread
        const bool restyles = saved == "auto";
        if (restyles) QTRY_COMPARE(tool->styledOn.size(), 1);
        else QTest::qWait(50);
        QCOMPARE(tool->styledOn, restyles ? QList<QThread*>{qApp->thread()} : QList<QThread*>());
        QCOMPARE(takeLogCapture(), restyles ? QStringList{"INFO - Update software theme to: dark"} : QStringList());
        // The opened page, the buttons and the catalogue wear the effective theme.
        QCOMPARE(tool->pageTool->wOption->styleSheet(), StyleSheet::fill(StyleSheet::widgetBlock(), {"#wOption"}));
        QCOMPARE(controller->wMainWindow->styleSheet(), StyleSheet::fill(StyleSheet::widget(), {"#wMainWindow"}));
        QCOMPARE(controller->wMainWindow->viewToolSet->styleSheet(), StyleSheet::viewSetIcon());
        QCOMPARE(controller->wMainWindow->btnHome->styleSheet(), StyleSheet::toolbuttonProductSelect());
    }

    // One dialog at a time; its theme change restyles the window at once; closed, it is gone.
    void settingsDialog() {
        fake->setSystemTheme(std::nullopt);
        Main* controller = launchEdition("Pictexa");
        QVERIFY(controller);
        WMainWindow& window = *controller->wMainWindow;
        controller->slotOpenTool(standIn("ImageConv"));
        auto* tool = static_cast<StandInTool*>(controller->openedTools.first());
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QPointer<WSettings> seen;
        int dialogs = 0;
        whenSettingsOpen(*controller, [&](WSettings& dialog) {
            seen = &dialog;
            QCOMPARE(dialog.parentWidget(), &window);
            QVERIFY(dialog.isModal());
            controller->slotBtnSettings();  // a second request brings the same one forward
            dialogs = int(window.findChildren<WSettings*>().size());
            tool->styledOn.clear();
            takeLogCapture();
            QTest::mouseClick(dialog.radioDark, Qt::LeftButton);  // no system answer needed
            dialog.reject();
        });
        QTest::mouseClick(window.btnSettings, Qt::LeftButton);
        QCOMPARE(dialogs, 1);
        QVERIFY(seen.isNull());  // deleted once closed
        QVERIFY(controller->wSettings.isNull());
        QCOMPARE(takeLogCapture(), QStringList{"INFO - Update software theme to: dark"});
        QCOMPARE(Theme::theme(), Theme::dark);
        QCOMPARE(PROFILE->get("theme"), QJsonValue("dark"));
        QCOMPARE(tool->styledOn.size(), 1);
        QCOMPARE(window.styleSheet(), StyleSheet::fill(StyleSheet::widget(), {"#wMainWindow"}));

        // After the dialog closed, a restyle touches no dialog and logs no error.
        Theme::setTheme(Theme::light);
        controller->setUI();
        QCOMPARE(takeLogCapture(), QStringList{"INFO - Update software theme to: light"});
        QCOMPARE(window.findChildren<WSettings*>().size(), 0);

        // The next dialog is a new one, on its General page.
        whenSettingsOpen(*controller, [&](WSettings& dialog) {
            QVERIFY(&dialog != seen.data());
            QCOMPARE(dialog.stackSettings->currentWidget(), dialog.pageGeneral);
            QCOMPARE(dialog.grpTheme->checkedButton(), static_cast<QAbstractButton*>(dialog.radioDark));
            dialog.reject();
        });
        QTest::mouseClick(window.btnSettings, Qt::LeftButton);
        QVERIFY(controller->wSettings.isNull());
    }

    // The window closed by its title-bar button while files are still being added: the close is
    // carried out as any close is (the event loop ends, and the bounded wait at the end of the
    // program finds every loader ended), not lost under the add-files dialog.
    void closeWhileAdding() {
        setToolDefinitionsForTests(std::nullopt);  // the real tools
        Main* controller = launchEdition("Pictexa");
        QVERIFY(controller);
        WMainWindow& window = *controller->wMainWindow;
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const ToolClass* convert = nullptr;
        for (const ToolClass* tool : allTools())
            if (tool->classNameText() == "ImageConv") convert = tool;
        QVERIFY(convert);
        controller->slotOpenTool(convert);
        auto* tool = qobject_cast<BaseView*>(controller->openedTools.first());
        QVERIFY(tool);
        QStringList files;
        for (int i = 0; i < 40; ++i)
            files << toolSupport::writeImage(dir->filePath(QString("in/p%1.jpg").arg(i)), QSize(600 + i, 400), Qt::blue);

        bool closeAsked = false, addReturned = false;
        connect(tool, &BaseView::signalAddFile, &window, [&](const QString&, double progress) {
            if (closeAsked || progress >= 100) return;
            closeAsked = true;
            QVERIFY(tool->wProgress->isVisible());
            QVERIFY(!window.isEnabled());  // it takes no input meanwhile, but hears the close
            QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(window.windowHandle());
        });
        QTimer::singleShot(0, tool, [&] {
            tool->addFiles(files);  // as a drop does: returns once the dialog is done
            addReturned = true;
        });
        // Should the close be lost, the loop still ends, and the checks below say so.
        QTimer lost;
        lost.setSingleShot(true);
        connect(&lost, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
        lost.start(60000);
        const int ended = qApp->exec();  // as start-up runs it
        QCOMPARE(ended, 0);
        QVERIFY(closeAsked);
        QVERIFY(addReturned);
        QVERIFY(!window.isVisible());
        QVERIFY(!tool->wProgress->isVisible());
        QVERIFY(backgroundThreads::endAll(EXIT_WAIT));
        QCOMPARE(backgroundThreads::running(), 0);
        backgroundThreads::resetForTests();
    }
};

QTEST_MAIN(TestMain)
#include "test_main.moc"
