// The image edition as a user meets it: the program started in-process (offscreen) with its real
// tools, each image tool opened by a click on its catalogue card, files added through the Add
// dialog, an option set through its widget, Start pressed, and the rows, the status area and the
// outputs (read back by identify, pdfinfo, exiftool and Qt's readers) checked. Also closing the
// main window while a run goes on.
#include "main.h"
#include "modules/threads/backgroundThreads.h"
#include "products.h"
#include "profile.h"
#include "startup.h"
#include "support/accessibleEvents.h"
#include "support/coreSupport.h"
#include "support/imageFixtures.h"
#include "support/imageToolSupport.h"
#include "support/metaFixtures.h"
#include "support/testSupport.h"
#include "support/uiSupport.h"
#include "widgets/imageTools/imageTools.h"
#include "widgets/style.h"
#include "widgets/toolSet.h"
#include "widgets/ui.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImageReader>
#include <QLineEdit>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace imageToolSupport;
using imageFixtures::identify;

namespace {
QStringList names(const QList<accessibleEvents::Event>& events) {
    QStringList texts;
    for (const accessibleEvents::Event& event : events) texts << event.name;
    return texts;
}
}  // namespace

class TestImageCatalogue : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;
    Main* controller = nullptr;

    QString in(const QString& name) const { return dir->filePath("in/" + name); }
    QString outDir() const { return dir->filePath("out"); }
    QString out(const QString& name) const { return outDir() + "/" + name; }

    // A click on the card named name; the tool whose page is then shown.
    template <typename T>
    T* openFromCatalogue() {
        WMainWindow& window = *controller->wMainWindow;
        const int row = int(controller->toolSet->items.indexOf(&T::descriptor));
        if (row < 0) return nullptr;
        const QRect card = window.viewToolSet->visualRect(window.viewToolSet->model()->index(row, 0));
        QTest::mouseClick(window.viewToolSet->viewport(), Qt::LeftButton, {}, card.center());
        for (BaseTool* tool : controller->openedTools)
            if (&tool->toolClass() == &T::descriptor && window.stackMain->currentWidget() == tool->pageTool)
                return dynamic_cast<T*>(tool);
        return nullptr;
    }

private Q_SLOTS:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        coreSupport::installFake(dir->path());
        resetForTests();
        backgroundThreads::resetForTests();
        setPluginsRoot(testSupport::binaryDir() + "/plugins");
        controller = launch(*qApp, "Pictexa");
        QVERIFY(controller);
        QVERIFY(QDir().mkpath(outDir()));
        PROFILE->set("outputPath", outDir());
        QVERIFY(QTest::qWaitForWindowExposed(controller->wMainWindow));
    }
    void cleanup() {
        // The controller lives on, as the program's does; its window goes out of sight.
        if (controller) controller->wMainWindow->hide();
        controller = nullptr;
        QTRY_COMPARE(backgroundThreads::running(), 0);
        setPluginsRoot(QString());
    }

    // The image edition's cards, in catalogue order, are its real tools ("PDF to image" comes from
    // the PDF tools' unit).
    void catalogueCards() {
        QStringList cards;
        for (const ToolClass* tool : controller->toolSet->items) cards << tool->classNameText();
        QCOMPARE(cards, (QStringList{"ImageConv", "ImageCompression", "ImageToPDF", "ImageResize", "ImageMeta",
                                     "PDFToImage", "ImageToAnimation", "ImageToIcon"}));
    }

    void convert() {
        auto* tool = openFromCatalogue<ImageConv>();
        QVERIFY(tool);
        addThroughDialog(*tool, {writePicture(in("a.jpg"), QSize(40, 30)), writePicture(in("b.webp"), QSize(20, 10))});
        tool->cboxFormat->setCurrentText("webp");
        QVERIFY(pressStart(*tool));
        QCOMPARE(marks(*tool), QStringList(2, "success"));
        QCOMPARE(resultText(*tool), QString());
        QCOMPARE(identify(out("a.webp"), "%m %wx%h"), QString("WEBP 40x30"));
        QCOMPARE(identify(out("b.webp"), "%m %wx%h"), QString("WEBP 20x10"));
    }

    void compress() {
        auto* tool = openFromCatalogue<ImageCompression>();
        QVERIFY(tool);
        QImage photo(120, 80, QImage::Format_RGB32);
        for (int y = 0; y < photo.height(); ++y)
            for (int x = 0; x < photo.width(); ++x) photo.setPixelColor(x, y, QColor(x * 2, y * 3, (x * y) % 256));
        QVERIFY(QDir().mkpath(dir->filePath("in")) && photo.save(in("photo.jpg"), "JPEG", 100));
        addThroughDialog(*tool, {in("photo.jpg")});
        tool->radioLow->click();
        QVERIFY(pressStart(*tool));
        QCOMPARE(marks(*tool), QStringList{"success"});
        QCOMPARE(identify(out("photo.jpg"), "%Q"), QString("50"));
        QVERIFY(QFileInfo(out("photo.jpg")).size() < QFileInfo(in("photo.jpg")).size());
    }

    void imageToPDF() {
        auto* tool = openFromCatalogue<ImageToPDF>();
        QVERIFY(tool);
        addThroughDialog(*tool, {writePicture(in("a.png"), QSize(40, 30)), writePicture(in("b.jpg"), QSize(30, 40))});
        QVERIFY(pressStart(*tool));
        QCOMPARE(resultText(*tool), QString("Task accomplished"));
        QCOMPARE(tool->wStatusArea->outPaths(), QStringList{out("Images-to-pdf.pdf")});
        QVERIFY(runProgram("/usr/bin/pdfinfo", {out("Images-to-pdf.pdf")}).contains(QRegularExpression("Pages:\\s+2")));
    }

    void resize() {
        auto* tool = openFromCatalogue<ImageResize>();
        QVERIFY(tool);
        addThroughDialog(*tool, {writePicture(in("a.png"), QSize(800, 600)), writePicture(in("b.jpg"), QSize(60, 60))});
        QCOMPARE(tool->txtWidth->text(), QString("800"));
        typeInto(tool->txtWidth, "80");
        QCOMPARE(tool->txtHeight->text(), QString("60"));
        QVERIFY(pressStart(*tool));
        QCOMPARE(marks(*tool), QStringList(2, "success"));
        QCOMPARE(identify(out("a.png"), "%m %wx%h"), QString("PNG 80x60"));
        QCOMPARE(identify(out("b.jpg"), "%m %wx%h"), QString("JPEG 80x60"));
    }

    void metadata() {
        auto* tool = openFromCatalogue<ImageMeta>();
        QVERIFY(tool);
        QVERIFY(QDir().mkpath(dir->filePath("in")));
        metaFixtures::writeTaggedJpeg(in("photo.jpg"), {{"Artist", "Ann"}});
        addThroughDialog(*tool, {in("photo.jpg")});
        QLineEdit* artist = metaField(*tool, "Artist");
        QVERIFY(artist);
        typeInto(artist, "Bob");
        QVERIFY(pressStart(*tool));
        QCOMPARE(resultText(*tool), QString("Task accomplished"));
        QCOMPARE(metaFixtures::readTag(in("photo.jpg"), "Artist"), QString("Bob"));
        QVERIFY(testSupport::filesIn(outDir()).isEmpty());  // written in place
    }

    // In the window, files added by the keyboard one after another, Clear between them: each lands
    // on the read-only list, and Tab goes on down the fields as they are drawn.
    void metadataTabFollowsThePanelAfterClear() {
        auto* tool = openFromCatalogue<ImageMeta>();
        QVERIFY(tool);
        QVERIFY(QDir().mkpath(dir->filePath("in")));
        for (const QString& name : {"first.jpg", "second.jpg"}) {
            metaFixtures::writeTaggedJpeg(in(name), {{"Artist", "Ann"}, {"Copyright", "C"}, {"ImageDescription", "d"}});
            if (tool->hasItem) tool->wStatusArea->btnClear->click();
            QToolButton* add = tool->pageStart->btnAdd;
            QVERIFY(QTest::qWaitFor([add] {
                add->window()->activateWindow();
                add->setFocus(Qt::TabFocusReason);
                return QApplication::focusWidget() == add;
            }));
            const QString path = in(name);
            setOpenFilesDialog([path](const QString&, const QString&, const QString&) { return QStringList{path}; });
            QTest::keyClick(add, Qt::Key_Space);
            QTRY_VERIFY(!tool->loading());
            setOpenFilesDialog({});
            // The add dialog gone, the window manager gives the window back its activation.
            controller->wMainWindow->activateWindow();
            QWidget* list = tool->wMeta->factsView();
            QTRY_VERIFY2(QApplication::focusWidget() == list,
                         qPrintable(name + QString(": ") +
                                    (QApplication::focusWidget() ? QApplication::focusWidget()->accessibleName() : "no focus")));
            QList<QWidget*> fields;
            for (QLineEdit* edit : tool->wMeta->findChildren<QLineEdit*>()) fields << edit;
            std::sort(fields.begin(), fields.end(), [&](QWidget* a, QWidget* b) {
                return a->mapTo(tool->wMeta, QPoint()).y() < b->mapTo(tool->wMeta, QPoint()).y();
            });
            QVERIFY(fields.size() >= 3);
            QList<QWidget*> visited;
            for (qsizetype i = 0; i < fields.size(); ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                visited << QApplication::focusWidget();
            }
            QCOMPARE(visited, fields);
        }
    }

    void animation() {
        auto* tool = openFromCatalogue<ImageToAnimation>();
        QVERIFY(tool);
        addThroughDialog(*tool, {writePicture(in("a.png"), QSize(40, 30), Qt::red),
                                 writePicture(in("b.png"), QSize(40, 30), Qt::blue)});
        typeInto(tool->txtDelay, "200");
        tool->cboxFormat->setCurrentText("webp");
        QVERIFY(pressStart(*tool));
        QCOMPARE(resultText(*tool), QString("Task accomplished"));
        QCOMPARE(tool->wStatusArea->outPaths(), QStringList{out("animation.webp")});
        QImageReader reader(out("animation.webp"));
        QCOMPARE(reader.imageCount(), 2);
        QCOMPARE(reader.read().size(), QSize(64, 64));
        QCOMPARE(reader.nextImageDelay(), 200);
    }

    void icon() {
        auto* tool = openFromCatalogue<ImageToIcon>();
        QVERIFY(tool);
        addThroughDialog(*tool, {writePicture(in("logo.png"), QSize(100, 100))});
        tool->cboxSize->setCurrentText("32x32");
        QVERIFY(pressStart(*tool));
        QCOMPARE(marks(*tool), QStringList{"success"});
        QStringList entries = identify(out("logo.ico"), "%wx%h ").split(' ', Qt::SkipEmptyParts);
        entries.sort();
        QCOMPARE(entries, (QStringList{"16x16", "32x32"}));
    }

    // With files added in Convert image and then Image metadata opened, only what is on the
    // screen shows: neither Convert's rows nor the catalogue's cards, and one object alone is
    // focused, in the whole tree.
    void hiddenPagesDoNotShow() {
        auto* convert = openFromCatalogue<ImageConv>();
        QVERIFY(convert);
        addThroughDialog(*convert, {writePicture(in("a.jpg"), QSize(40, 30)), writePicture(in("b.png"), QSize(20, 10))});
        QVERIFY(QTest::qWaitFor([convert] {
            convert->viewList->window()->activateWindow();
            convert->viewList->setFocus(Qt::TabFocusReason);
            return QApplication::focusWidget() == convert->viewList;
        }));
        controller->slotOpenTool(&ImageMeta::descriptor);
        QCOMPARE(controller->wMainWindow->stackMain->currentWidget()->accessibleName(), QString("Image metadata"));
        const auto showing = [](QAbstractItemView* view) {
            QStringList names;
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(view);
            for (int n = 0; n < face->childCount(); ++n) {
                const QAccessible::State state = face->child(n)->state();
                if (!state.invisible && !state.offscreen) names << face->child(n)->text(QAccessible::Name);
            }
            return names;
        };
        QCOMPARE(showing(convert->viewList), QStringList());
        QCOMPARE(showing(controller->wMainWindow->viewToolSet), QStringList());
        // Nothing of the hidden page shows to a reader going through it, the entries of the list
        // its option box opens included.
        QStringList shownOnHiddenPage;
        std::function<void(QAccessibleInterface*)> shownUnder = [&](QAccessibleInterface* node) {
            for (int n = 0; n < node->childCount(); ++n) {
                QAccessibleInterface* child = node->child(n);
                if (!child) continue;
                if (!child->state().invisible) shownOnHiddenPage << child->text(QAccessible::Name);
                shownUnder(child);
            }
        };
        shownUnder(QAccessible::queryAccessibleInterface(convert->pageTool));
        QCOMPARE(shownOnHiddenPage, QStringList());
        QStringList focused;
        std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
            if (!node) return;
            if (node->state().focused) focused << node->text(QAccessible::Name);
            for (int n = 0; n < node->childCount(); ++n) walk(node->child(n));
        };
        walk(QAccessible::queryAccessibleInterface(controller->wMainWindow));
        // Hidden lists' rows too, which Qt's tree may leave out with their hidden list.
        for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(convert->viewList),
                                        static_cast<QAbstractItemView*>(controller->wMainWindow->viewToolSet)})
            walk(QAccessible::queryAccessibleInterface(view));
        focused.removeDuplicates();
        QCOMPARE(focused.size(), 1);
        QCOMPARE(focused, QStringList{"Image metadata"});
    }

    // The keyboard comes to the catalogue: it is heard as its first card, the focused one, and not
    // also as the list.
    void enteringTheCatalogueIsHeardAsItsCard() {
        QListView* cards = controller->wMainWindow->viewToolSet;
        QVERIFY(QTest::qWaitFor([this] {
            controller->wMainWindow->activateWindow();
            controller->wMainWindow->btnHome->setFocus(Qt::TabFocusReason);
            return QApplication::focusWidget() == controller->wMainWindow->btnHome;
        }));
        accessibleEvents::Recorder recorder;
        cards->setFocus(Qt::TabFocusReason);
        QStringList heard;
        QTRY_VERIFY(!(heard += names(recorder.take(QAccessible::Focus))).isEmpty());
        QCoreApplication::processEvents();
        heard += names(recorder.take(QAccessible::Focus));
        QCOMPARE(heard, (QStringList{"Convert image"}));
        QAccessibleInterface* card = QAccessible::queryAccessibleInterface(cards)->focusChild();
        QVERIFY(card);
        QCOMPARE(card->text(QAccessible::Name), QString("Convert image"));
        QVERIFY(card->state().focused);
    }

    // Return on a card opens its tool, and so does a screen reader's Press on it while the keyboard
    // is on the Home tab: the keyboard goes once, to the page's title, and a screen reader hears
    // the tool's name, a heading, and nothing else; the title shows the focus ring, and Tab goes on
    // to the page's Add button. Opening it again goes the same way.
    void openingAToolIsHeardByItsName_data() {
        QTest::addColumn<bool>("pressedByAReader");
        QTest::newRow("Return on the card") << false;
        QTest::newRow("the card's Press, the keyboard on the Home tab") << true;
    }
    void openingAToolIsHeardByItsName() {
        QFETCH(bool, pressedByAReader);
        WMainWindow& window = *controller->wMainWindow;
        QListView* cards = window.viewToolSet;
        for (int round = 0; round < 2; ++round) {
            QWidget* from = pressedByAReader ? static_cast<QWidget*>(window.btnHome) : cards;
            QVERIFY(QTest::qWaitFor([from] {
                from->window()->activateWindow();
                from->setFocus(Qt::TabFocusReason);
                return QApplication::focusWidget() == from;
            }));
            cards->setCurrentIndex(cards->model()->index(0, 0));
            QVERIFY(QTest::qWaitForWindowActive(&window));
            accessibleEvents::Recorder recorder;
            // What the keyboard's coming to the cards told is not part of it.
            QTest::qWait(50);
            recorder.take();
            if (pressedByAReader) {
                QAccessibleInterface* card = QAccessible::queryAccessibleInterface(cards)->child(0);
                QVERIFY(card && card->actionInterface());
                QCOMPARE(card->text(QAccessible::Name), QString("Convert image"));
                card->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            } else {
                QTest::keyClick(cards, Qt::Key_Return);
            }
            auto* tool = dynamic_cast<ImageConv*>(controller->openedTools.value(0));
            QVERIFY(tool);
            QCOMPARE(window.stackMain->currentWidget(), static_cast<QWidget*>(tool->pageTool));
            QStringList heard;
            for (const accessibleEvents::Event& event : recorder.take(QAccessible::Focus))
                heard << event.name + (event.role == QAccessible::Heading ? " (heading)" : "");
            QVERIFY2(heard == QStringList{"Convert image (heading)"}, qPrintable(heard.join(" | ")));
            QWidget* title = tool->pageTool->labToolTitle;
            QCOMPARE(QApplication::focusWidget(), title);
            QVERIFY(title->isVisible());
            QCOMPARE(title->styleSheet(), StyleSheet::labelBlockBold());
            QTest::keyClick(title, Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(tool->pageStart->btnAdd));
            heard.clear();
            for (const accessibleEvents::Event& event : recorder.take(QAccessible::Focus)) heard << event.name;
            QCOMPARE(heard, QStringList{"Add file(s)"});
            QTest::mouseClick(window.btnHome, Qt::LeftButton);
        }
    }

    // A tool opened with the mouse, a click on its card: the keyboard goes to the page's title
    // all the same, heard once by the tool's name, but the title draws no focus box, which would
    // make it look like a text field to type in: the mark shows where it serves, after a keyboard's
    // open; after a click the next Tab brings it to the page's first stop. A click on the title
    // itself, which takes the keyboard, draws none either.
    void aClickOnACardLeavesNoBoxOnTheTitle_data() {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<bool>("clicked");
        for (const QString& theme : {Theme::light, Theme::dark}) {
            QTest::newRow(qPrintable(theme + ", Return on the card")) << theme << false;
            QTest::newRow(qPrintable(theme + ", a click on the card")) << theme << true;
        }
    }
    void aClickOnACardLeavesNoBoxOnTheTitle() {
        QFETCH(QString, theme);
        QFETCH(bool, clicked);
        Theme::setTheme(theme);
        const auto lightAgain = qScopeGuard([] { Theme::setTheme(Theme::light); });
        controller->setUI();
        WMainWindow& window = *controller->wMainWindow;
        QListView* cards = window.viewToolSet;
        QVERIFY(uiSupport::takeKeyboard(cards));
        const QModelIndex convert = cards->model()->index(0, 0);
        cards->setCurrentIndex(convert);
        QTest::qWait(50);
        accessibleEvents::Recorder recorder;
        if (clicked)
            QTest::mouseClick(cards->viewport(), Qt::LeftButton, {}, cards->visualRect(convert).center());
        else
            QTest::keyClick(cards, Qt::Key_Return);
        auto* tool = dynamic_cast<ImageConv*>(controller->openedTools.value(0));
        QVERIFY(tool);
        QWidget* title = tool->pageTool->labToolTitle;
        QCOMPARE(window.stackMain->currentWidget(), static_cast<QWidget*>(tool->pageTool));
        QCOMPARE(QApplication::focusWidget(), title);
        QCoreApplication::processEvents();
        QStringList heard;
        for (const accessibleEvents::Event& event : recorder.take(QAccessible::Focus))
            heard << event.name + (event.role == QAccessible::Heading ? " (heading)" : "");
        QVERIFY2(heard == QStringList{"Convert image (heading)"}, qPrintable(heard.join(" | ")));
        // The focus mark's colour anywhere on the title as drawn.
        const auto marked = [title] {
            const QImage shot = title->grab().toImage();
            for (int x = 0; x < shot.width(); ++x)
                for (int y = 0; y < shot.height(); ++y)
                    if (uiSupport::colourNear(shot.pixelColor(x, y), QColor(Colors::focus()), 8)) return true;
            return false;
        };
        QCOMPARE(marked(), !clicked);
        if (clicked) {
            QTest::mouseClick(title, Qt::LeftButton);
            QCOMPARE(QApplication::focusWidget(), title);
            QVERIFY(!marked());
        }
        QTest::keyClick(title, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(tool->pageStart->btnAdd));
        QTest::mouseClick(window.btnHome, Qt::LeftButton);
    }

    // From a tool page with the keyboard on its title, a page tab pressed by a screen reader or
    // clicked takes the keyboard once, to what the page it shows offers: the card of the tool it
    // comes from, also when that card was pressed by a screen reader with the keyboard on another
    // card, or the Favorites tab itself when there are no favourites to show. Not first to the tab
    // after the title, as the tool page hides.
    void leavingAToolPageIsHeardOnce_data() {
        QTest::addColumn<bool>("favorites");
        QTest::addColumn<bool>("pressedByAReader");
        QTest::addColumn<QString>("heard");
        QTest::newRow("the Home tab's Press") << false << true << "Resize image";
        QTest::newRow("a click on the Home tab") << false << false << "Resize image";
        QTest::newRow("the Favorites tab's Press, no favourites") << true << true << "Favorites";
        QTest::newRow("a click on the Favorites tab, no favourites") << true << false << "Favorites";
    }
    void leavingAToolPageIsHeardOnce() {
        QFETCH(bool, favorites);
        QFETCH(bool, pressedByAReader);
        QFETCH(QString, heard);
        WMainWindow& window = *controller->wMainWindow;
        QListView* cards = window.viewToolSet;
        QVERIFY(QTest::qWaitFor([cards] {
            cards->window()->activateWindow();
            cards->setFocus(Qt::TabFocusReason);
            return QApplication::focusWidget() == cards;
        }));
        cards->setCurrentIndex(cards->model()->index(0, 0));
        const int resize = int(controller->toolSet->items.indexOf(&ImageResize::descriptor));
        QAccessibleInterface* card = QAccessible::queryAccessibleInterface(cards)->child(resize);
        QVERIFY(card && card->actionInterface());
        QCOMPARE(card->text(QAccessible::Name), QString("Resize image"));
        accessibleEvents::Recorder recorder;
        card->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        auto* tool = dynamic_cast<ImageResize*>(controller->openedTools.value(0));
        QVERIFY(tool);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(tool->pageTool->labToolTitle));
        // Opened, it is heard by its title alone, not first by its card as that becomes current.
        QCoreApplication::processEvents();
        const QList<accessibleEvents::Event> opening = recorder.take(QAccessible::Focus);
        QVERIFY2(opening.size() == 1, qPrintable(names(opening).join(" | ")));
        QCOMPARE(opening.first().role, QAccessible::Heading);
        QToolButton* tab = favorites ? window.btnFavorites : window.btnHome;
        if (pressedByAReader)
            QAccessible::queryAccessibleInterface(tab)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        else
            QTest::mouseClick(tab, Qt::LeftButton);
        QWidget* shown = favorites ? window.pageNoFavorites : window.pageToolSet;
        QCOMPARE(window.stackMain->currentWidget(), shown);
        QWidget* keyboard = favorites ? static_cast<QWidget*>(tab) : cards;
        QCOMPARE(QApplication::focusWidget(), keyboard);
        QVERIFY(keyboard->isVisible());
        if (!favorites) QCOMPARE(cards->currentIndex().row(), resize);
        QCoreApplication::processEvents();
        const QStringList told = names(recorder.take(QAccessible::Focus));
        QVERIFY2(told == QStringList{heard}, qPrintable(told.join(" | ")));
    }

    // Closing the main window while a run goes on: the files in hand are finished, no further one
    // is taken and every thread ends.
    void closingTheMainWindowDuringARun() {
        auto* tool = openFromCatalogue<ImageResize>();
        QVERIFY(tool);
        QStringList files;
        for (int i = 0; i < 12; ++i) files << writePicture(in(QString("p%1.png").arg(i)), QSize(900, 600));
        addThroughDialog(*tool, files);
        QVERIFY(startRunning(*tool));
        QTimer::singleShot(0, controller->wMainWindow, [this] { controller->wMainWindow->close(); });
        qApp->exec();
        QVERIFY(backgroundThreads::endAll(EXIT_WAIT));
        QCOMPARE(backgroundThreads::running(), 0);
        QCoreApplication::processEvents();
        for (const FileItemPtr& record : tool->items) {
            const ToolViewStatus status = record->status();
            QVERIFY(status == ToolViewStatus::success || status == ToolViewStatus::failure);
            if (status == ToolViewStatus::success) QCOMPARE(identify(record->outPath(), "%wx%h"), QString("900x600"));
        }
        backgroundThreads::resetForTests();
    }
};

QTEST_MAIN(TestImageCatalogue)
#include "test_imageCatalogue.moc"
