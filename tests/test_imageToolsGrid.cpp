// The image tools with an icon grid, end to end, offscreen: "Image to PDF" and "Images to
// Animation image". One task for all files in the grid's order, the status area's result page,
// and the output read back by pdfinfo, pdfimages, exiftool, identify, ffprobe and Qt's readers.
#include "modules/threads/backgroundThreads.h"
#include "modules/functions.h"
#include "modules/ground/options.h"
#include "support/imageFixtures.h"
#include "support/imageToolSupport.h"
#include "support/accessibleEvents.h"
#include "support/metaFixtures.h"
#include "support/testSupport.h"
#include "support/viewTestSupport.h"
#include "support/uiSupport.h"
#include "widgets/style.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QComboBox>
#include <QCursor>
#include <QImage>
#include <QImageReader>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QLineEdit>
#include <QRadioButton>
#include <QLabel>
#include <QtTest>

using namespace imageToolSupport;
using imageFixtures::identify;
using testSupport::filesIn;

namespace {
// pdfimages -list: the width and height of each page's image, in page order.
QStringList pdfImageSizes(const QString& pdf) {
    QStringList sizes;
    const QStringList lines = runProgram("/usr/bin/pdfimages", {"-list", pdf}).split('\n');
    for (const QString& line : lines.mid(2)) {
        const QStringList columns = line.simplified().split(' ');
        if (columns.size() > 4) sizes << columns.at(3) + "x" + columns.at(4);
    }
    return sizes;
}

QStringList captions(const BaseView& tool) {
    QStringList texts;
    for (const FileItemPtr& record : tool.items) texts << record->displayText();
    return texts;
}

// The grid has the keyboard, its window active, as Tab brings it there.
bool focusOn(QWidget* widget) {
    return QTest::qWaitFor([widget] {
        widget->window()->activateWindow();
        widget->setFocus(Qt::TabFocusReason);
        return QApplication::focusWidget() == widget;
    });
}

// Whether a screen reader going up from the interface comes to the object's, each step a child
// its parent counts.
bool reachesUp(QAccessibleInterface* from, QObject* ancestor) {
    for (QAccessibleInterface* child = from; child;) {
        if (child->object() == ancestor) return true;
        QAccessibleInterface* parent = child->parent();
        if (!parent || parent->indexOfChild(child) < 0) return false;
        child = parent;
    }
    return false;
}

// What the focus events kept so far named: "tile NAME", "entry NAME" or the object's name.
QStringList focusHeard(accessibleEvents::Recorder& recorder) {
    QStringList heard;
    for (const accessibleEvents::Event& event : recorder.take(QAccessible::Focus))
        heard << (event.role == QAccessible::ListItem ? "tile " : event.role == QAccessible::MenuItem ? "entry " : "") +
                     event.name;
    return heard;
}

// The events' interfaces, each as "name: description".
QStringList heard(const QList<accessibleEvents::Event>& events) {
    QStringList texts;
    for (const accessibleEvents::Event& event : events) texts << event.name + ": " + event.description;
    return texts;
}
}  // namespace

class TestImageToolsGrid : public QObject {
    Q_OBJECT
    std::unique_ptr<ImageEnvironment> env;

    QString in(const QString& name) const { return env->path("in/" + name); }
    QString out(const QString& name) const { return env->outputFolder() + "/" + name; }
    // The size text of an input, as a tile's description gives it.
    QString bytesOf(const QString& name) const { return formatBytes(QFileInfo(in(name)).size()); }
    // Image to PDF with a.jpg (40 × 30), b.png (50 × 20) and c.png (20 × 60).
    std::unique_ptr<ImageToPDF> pdfOfThree() {
        auto tool = openTool<ImageToPDF>();
        addThroughDialog(*tool, {writePicture(in("a.jpg"), QSize(40, 30)), writePicture(in("b.png"), QSize(50, 20)),
                                 writePicture(in("c.png"), QSize(20, 60))});
        return tool;
    }
    QString svg(const QString& name) {
        return toolSupport::writeBytes(in(name), "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"60\" height=\"40\">"
                                                 "<rect width=\"30\" height=\"40\" fill=\"green\"/></svg>");
    }

private Q_SLOTS:
    void init() { env = std::make_unique<ImageEnvironment>(); }
    void cleanup() {
        env.reset();
        QTRY_COMPARE(backgroundThreads::running(), 0);
    }

    // ---- Image to PDF -------------------------------------------------------------------------

    // Three images, one moved forward: three pages in the grid's order; the result page reveals
    // the PDF; a second run takes the next free name.
    void pdfEndToEnd() {
        auto tool = openTool<ImageToPDF>();
        const QString filter = addThroughDialog(*tool, {writePicture(in("a.jpg"), QSize(40, 30)),
                                                        writePicture(in("b.png"), QSize(50, 20))});
        QVERIFY(filter.contains("*.heic") && !filter.contains("*.svg"));
        dropOnStack(*tool, {writePicture(in("Holiday.Photo.webp"), QSize(20, 60))});
        QCOMPARE(captions(*tool), (QStringList{"a.jpg", "b.png", "Holiday.Photo.webp"}));
        tool->search("photo");
        QCOMPARE(tool->viewIcon->isRowHidden(2), false);
        QCOMPARE(tool->viewIcon->isRowHidden(0), true);
        tool->search("webp");  // the extension is not searched
        QVERIFY(tool->viewIcon->isRowHidden(2));
        tool->search("");
        tool->currentRow = 0;
        tool->slotActForward();  // a after b
        QCOMPARE(captions(*tool), (QStringList{"b.png", "a.jpg", "Holiday.Photo.webp"}));

        QVERIFY(pressStart(*tool));
        QCOMPARE(resultText(*tool), QString("Task accomplished"));
        QCOMPARE(tool->outPaths, QStringList{out("Images-to-pdf.pdf")});
        QCOMPARE(tool->wStatusArea->outPaths(), QStringList{out("Images-to-pdf.pdf")});
        QVERIFY(runProgram("/usr/bin/pdfinfo", {out("Images-to-pdf.pdf")}).contains(QRegularExpression("Pages:\\s+3")));
        QCOMPARE(pdfImageSizes(out("Images-to-pdf.pdf")), (QStringList{"50x20", "40x30", "20x60"}));

        QVERIFY(pressStart(*tool));
        QCOMPARE(tool->outPaths, QStringList{out("Images-to-pdf - 1.pdf")});
        QCOMPARE(filesIn(env->outputFolder()), (QStringList{"Images-to-pdf - 1.pdf", "Images-to-pdf.pdf"}));
    }

    // An unreadable file among good ones, or an output folder that cannot be written: "Task fail",
    // nothing to reveal, no PDF left.
    void pdfFailures_data() {
        QTest::addColumn<bool>("unreadableInput");
        QTest::newRow("unreadable file") << true;
        QTest::newRow("folder cannot be written") << false;
    }
    void pdfFailures() {
        QFETCH(bool, unreadableInput);
        auto tool = openTool<ImageToPDF>();
        QStringList files{writePicture(in("a.png"), QSize(20, 20))};
        if (unreadableInput)
            files << toolSupport::writeBytes(in("broken.jpg"), "not a picture");
        else
            PROFILE->set("outputPath", toolSupport::writeBytes(env->path("blocked"), "a file"));
        addThroughDialog(*tool, files);
        QVERIFY(pressStart(*tool));
        QCOMPARE(resultText(*tool), QString("Task fail"));
        QVERIFY(tool->outPaths.isEmpty());
        QVERIFY(tool->wStatusArea->outPaths().isEmpty());
        QVERIFY(filesIn(env->outputFolder()).isEmpty());
    }

    // The tile of the file the PDF could not take is marked as a failed row is: its failure mark,
    // its reason (the file by its name) as its tip and in its description; the next start takes
    // the mark away.
    void pdfFailedTileIsMarked() {
        auto tool = openTool<ImageToPDF>();
        const QString damaged = in("Scan 2.png");
        QVERIFY(QDir().mkpath(QFileInfo(damaged).absolutePath()));
        {
            QImage picture(320, 240, QImage::Format_RGB32);  // of many colours: its data is long
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x % 256, (x * y) % 256, y % 256));
            QVERIFY(picture.save(damaged));
        }
        {
            QFile file(damaged);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QByteArray bytes = file.readAll();
            for (qsizetype at = bytes.size() / 2; at < bytes.size() / 2 + 64; ++at) bytes[at] = char(~bytes[at]);
            QVERIFY(file.seek(0) && file.write(bytes) == bytes.size());
        }
        addThroughDialog(*tool, {writePicture(in("a.png"), QSize(40, 30)), damaged});
        QVERIFY(pressStart(*tool));
        QCOMPARE(resultText(*tool), QString("Task fail"));
        QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(tool->viewIcon);
        const QString good = grid->child(0)->text(QAccessible::Description);
        const QString bad = grid->child(1)->text(QAccessible::Description);
        QVERIFY2(!good.contains("failed"), qPrintable(good));
        QVERIFY2(bad.contains(", failed: ") && bad.contains("\"Scan 2.png\"") && !bad.contains(in("")), qPrintable(bad));
        QVERIFY(tool->modelIcon->data(tool->modelIcon->index(1), Qt::ToolTipRole).toString().contains("\"Scan 2.png\""));
        tool->viewIcon->viewport()->repaint();
        const QImage image = tool->viewIcon->viewport()->grab().toImage();
        const auto markOf = [&](int row) {
            QStyleOptionViewItem option;
            option.rect = tool->viewIcon->visualRect(tool->modelIcon->index(row));
            return DelegateIcon::getRect(option, DelegateIcon::StatusRect);
        };
        QVERIFY(viewTestSupport::countNear(image, markOf(1), QColor(Colors::warning())) > 10);
        QCOMPARE(viewTestSupport::countNear(image, markOf(0), QColor(Colors::warning())), 0);
        QVERIFY(pressStart(*tool));
        QCOMPARE(resultText(*tool), QString("Task fail"));
        QCOMPARE(tool->items.at(0)->status(), ToolViewStatus::normal);
        QCOMPARE(tool->items.at(1)->status(), ToolViewStatus::failure);
    }

    // Clear and tile removal while the PDF is made: the task works on the files it started with.
    void pdfClearDuringARun() {
        auto tool = openTool<ImageToPDF>();
        QStringList files;
        for (int i = 0; i < 4; ++i) files << writePicture(in(QString("p%1.png").arg(i)), QSize(400 + i, 300));
        addThroughDialog(*tool, files);
        QSignalSpy finished(tool.get(), &BaseTool::signalFinish);
        QVERIFY(startRunning(*tool));
        tool->slotItemRemove(0);
        tool->wStatusArea->btnClear->click();
        QVERIFY(tool->items.isEmpty());
        QVERIFY(finished.wait(60000));
        QCOMPARE(resultText(*tool), QString("Task accomplished"));
        QCOMPARE(pdfImageSizes(out("Images-to-pdf.pdf")), (QStringList{"400x300", "401x300", "402x300", "403x300"}));
    }

    // ---- The grid without a pointer -----------------------------------------------------------

    // To a screen reader the grid is a list named after what it holds; each tile is named by its
    // file and tells its place and size; its actions do what its menu does.
    void pdfGridToScreenReaders() {
        auto tool = pdfOfThree();
        QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(tool->viewIcon);
        QCOMPARE(grid->role(), QAccessible::List);
        QCOMPARE(grid->text(QAccessible::Name), QString("Pages"));
        QVERIFY(grid->text(QAccessible::Description).contains("Ctrl+Right"));
        QStringList tiles;
        for (int n = 0; n < grid->childCount(); ++n)
            tiles << grid->child(n)->text(QAccessible::Name) + ": " + grid->child(n)->text(QAccessible::Description);
        QCOMPARE(tiles, (QStringList{"a.jpg: 1 of 3, 40 × 30 pixels, " + bytesOf("a.jpg"),
                                     "b.png: 2 of 3, 50 × 20 pixels, " + bytesOf("b.png"),
                                     "c.png: 3 of 3, 20 × 60 pixels, " + bytesOf("c.png")}));
        QAccessibleActionInterface* first = grid->child(0)->actionInterface();
        QVERIFY(first);
        QCOMPARE(first->actionNames(), (QStringList{"Move forward", "Remove"}));
        first->doAction("Move forward");
        QCOMPARE(captions(*tool), (QStringList{"b.png", "a.jpg", "c.png"}));
        grid->child(2)->actionInterface()->doAction("Remove");
        QCOMPARE(captions(*tool), (QStringList{"b.png", "a.jpg"}));
    }

    // The order set from the keyboard alone: Ctrl+Right moves the current tile and the keyboard
    // stays on it, its new place heard; Delete removes the tile and the next one, taking the
    // focus, says so. The PDF takes the order.
    void pdfOrderFromTheKeyboard() {
        auto tool = pdfOfThree();
        ViewIcon* grid = tool->viewIcon;
        QVERIFY(focusOn(grid));
        QCOMPARE(grid->currentIndex().row(), 0);
        accessibleEvents::Recorder recorder;
        QTest::keyClick(grid, Qt::Key_Right, Qt::ControlModifier);
        QCOMPARE(captions(*tool), (QStringList{"b.png", "a.jpg", "c.png"}));
        QCOMPARE(grid->currentIndex().row(), 1);
        QCOMPARE(heard(recorder.take(QAccessible::DescriptionChanged)),
                 QStringList{"a.jpg: 2 of 3, 40 × 30 pixels, " + bytesOf("a.jpg")});

        QTest::keyClick(grid, Qt::Key_Delete);
        QCOMPARE(captions(*tool), (QStringList{"b.png", "c.png"}));
        QCOMPARE(grid->currentIndex().row(), 1);
        QCOMPARE(heard(recorder.take(QAccessible::Focus)),
                 QStringList{"c.png: a.jpg removed. 2 of 2, 20 × 60 pixels, " + bytesOf("c.png")});

        QVERIFY(pressStart(*tool));
        QCOMPARE(pdfImageSizes(out("Images-to-pdf.pdf")), (QStringList{"50x20", "20x60"}));
    }

    // The menu key opens the current tile's menu at the tile, the pointer far away; to a screen
    // reader it is a menu under the grid, its entries menu items (an entry that would do nothing
    // is off); it opens on its first entry that can be used, heard as the menu opens, and moving
    // through the entries sends focus events under the page; Enter runs the entry and the
    // keyboard stays on the moved tile.
    void pdfTileMenuFromTheKeyboard() {
        auto tool = pdfOfThree();
        ViewIcon* grid = tool->viewIcon;
        QVERIFY(focusOn(grid));
        QTest::keyClick(grid, Qt::Key_End);
        QCOMPARE(grid->currentIndex().row(), 2);
        QCursor::setPos(grid->screen()->geometry().bottomRight());  // the far corner
        accessibleEvents::Recorder recorder;
        struct {
            QRect geometry;
            bool inTree = false;
            QAccessible::Role role = QAccessible::NoRole;
            QString name;
            QStringList entries;
            QStringList focused;  // the entries focus events named
            QStringList opening;  // what the focus events named as the menu opened
        } menuSeen;
        QTimer::singleShot(0, grid, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            for (const accessibleEvents::Event& event : recorder.take(QAccessible::Focus)) menuSeen.opening << event.name;
            menuSeen.geometry = menu->geometry();
            QAccessibleInterface* menuFace = QAccessible::queryAccessibleInterface(menu);
            menuSeen.role = menuFace->role();
            menuSeen.name = menuFace->text(QAccessible::Name);
            menuSeen.inTree = reachesUp(menuFace, tool->pageTool);
            for (int n = 0; n < menuFace->childCount(); ++n) {
                QAccessibleInterface* entry = menuFace->child(n);
                menuSeen.entries << entry->text(QAccessible::Name) + (entry->state().disabled ? " (off)" : "");
            }
            recorder.take();
            QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Up);
            for (const accessibleEvents::Event& event : recorder.take(QAccessible::Focus)) {
                QAccessibleInterface* entry = QAccessible::queryAccessibleInterface(event.object)->child(event.child);
                menuSeen.focused << event.name + (reachesUp(entry, tool->pageTool) ? ", under the page" : "");
            }
            QTest::keyClick(menu, Qt::Key_Return);
        });
        QTest::keyClick(grid, Qt::Key_Menu);
        const QRect tile = grid->visualRect(grid->model()->index(2, 0));
        const QRect tileOnScreen(grid->viewport()->mapToGlobal(tile.topLeft()), tile.size());
        QVERIFY2(tileOnScreen.adjusted(0, 0, 2, 2).contains(menuSeen.geometry.topLeft()),
                 qPrintable(QString("menu at %1,%2").arg(menuSeen.geometry.x()).arg(menuSeen.geometry.y())));
        QCOMPARE(menuSeen.role, QAccessible::PopupMenu);
        QCOMPARE(menuSeen.name, QString("c.png"));
        QVERIFY(menuSeen.inTree);
        QCOMPARE(menuSeen.entries, (QStringList{"Move forward (off)", "Move backward", "Remove"}));
        QCOMPARE(menuSeen.opening, QStringList{"Move backward"});
        QCOMPARE(menuSeen.focused, (QStringList{"Remove, under the page", "Move backward, under the page"}));
        QCOMPARE(captions(*tool), (QStringList{"a.jpg", "c.png", "b.png"}));
        QCOMPARE(grid->currentIndex().row(), 1);

        // An entry pressed through the accessibility layer runs as a click does, the menu closed.
        bool closed = false;
        QTimer::singleShot(0, grid, [&closed] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            QAccessibleInterface* remove = QAccessible::queryAccessibleInterface(menu)->child(2);
            remove->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            closed = !menu->isVisible();
            menu->close();
        });
        QTest::keyClick(grid, Qt::Key_Menu);
        QVERIFY(closed);
        QCOMPARE(captions(*tool), (QStringList{"a.jpg", "b.png"}));
    }

    // While the menu is open its current entry alone is focused (not the grid, nor the tile under
    // it); Escape gives the keyboard back to the tile, heard once as the tile.
    void pdfTileMenuHoldsTheFocus() {
        auto tool = pdfOfThree();
        ViewIcon* grid = tool->viewIcon;
        QVERIFY(focusOn(grid));
        QTest::keyClick(grid, Qt::Key_Home);
        accessibleEvents::Recorder recorder;
        QStringList focusedWhileOpen;
        QTimer::singleShot(0, grid, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            // Down and Up: the menu has taken the keys from the grid.
            QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Up);
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(grid);
            if (face->state().focused) focusedWhileOpen << "grid";
            for (int n = 0; n < face->childCount(); ++n)
                if (face->child(n)->state().focused) focusedWhileOpen << face->child(n)->text(QAccessible::Name);
            for (int n = 0; n < face->childCount(); ++n) {
                QAccessibleInterface* child = face->child(n);
                if (child->role() != QAccessible::PopupMenu) continue;
                if (child->state().focused) focusedWhileOpen << "menu";
                for (int m = 0; m < child->childCount(); ++m)
                    if (child->child(m)->state().focused) focusedWhileOpen << "entry " + child->child(m)->text(QAccessible::Name);
            }
            recorder.take();
            QTest::keyClick(menu, Qt::Key_Escape);
        });
        QTest::keyClick(grid, Qt::Key_Menu);
        QCOMPARE(focusedWhileOpen, QStringList{"entry Move forward"});
        QTRY_VERIFY(!QApplication::activePopupWidget());
        // The popup gone, its window is the active one again (the window manager's part).
        grid->window()->activateWindow();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(grid));
        QStringList heard;
        QTRY_VERIFY(!(heard += focusHeard(recorder)).isEmpty() && heard.last() == "tile a.jpg");
        QVERIFY2(!heard.filter("entry").size(), qPrintable(heard.join(" | ")));
        QCOMPARE(captions(*tool), (QStringList{"a.jpg", "b.png", "c.png"}));
    }

    // The menu is set off from the page by its edge, and its current entry is plain to see: at
    // least 3:1 against the menu, its text at least 4.5:1 against the entry, in both themes.
    void pdfTileMenuShowsItsCurrentEntry_data() {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << Theme::light;
        QTest::newRow("dark") << Theme::dark;
    }
    void pdfTileMenuShowsItsCurrentEntry() {
        QFETCH(QString, theme);
        Theme::setTheme(theme);
        auto tool = pdfOfThree();
        tool->setUI();
        ViewIcon* grid = tool->viewIcon;
        QVERIFY(focusOn(grid));
        QTest::keyClick(grid, Qt::Key_Home);
        QImage shot;
        QRect current, other;
        QTimer::singleShot(0, grid, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            QTest::qWait(50);
            shot = menu->grab().toImage();
            current = menu->actionGeometry(menu->activeAction());
            other = menu->actionGeometry(menu->actions().last());
            menu->close();
        });
        QTest::keyClick(grid, Qt::Key_Menu);
        Theme::setTheme(Theme::light);
        const QString shortfall = uiSupport::currentEntryShortfall(shot, current, other);
        QVERIFY2(shortfall.isEmpty(), qPrintable(shortfall));
    }

    // ---- Images to Animation image ------------------------------------------------------------

    void animationDefaults() {
        auto tool = openTool<ImageToAnimation>();
        QCOMPARE(QAccessible::queryAccessibleInterface(tool->viewIcon)->text(QAccessible::Name), QString("Frames"));
        QVERIFY(tool->radioInfinite->isChecked());
        QVERIFY(tool->txtTimes->isReadOnly());
        tool->radioTimes->click();
        QVERIFY(!tool->txtTimes->isReadOnly());
        typeInto(tool->txtTimes, "3");
        tool->radioInfinite->click();
        QVERIFY(tool->txtTimes->isReadOnly());
        QCOMPARE(tool->txtTimes->text(), QString("3"));
        QCOMPARE(tool->txtTimes->styleSheet(), StyleSheet::editDisable());
        QVERIFY(tool->condition());
        QCOMPARE(optionsText(tool->option()),
                 QString("{'width': '64', 'height': '64', 'delay': '100', 'loop': '0', 'outExt': 'gif'}"));
    }

    // Left as the page shows it, the delay is a tenth of a second a frame: 10 GIF ticks.
    void animationDefaultDelay() {
        auto tool = openTool<ImageToAnimation>();
        QCOMPARE(tool->txtDelay->text(), QString("100"));
        addThroughDialog(*tool, {writePicture(in("a.png"), QSize(10, 10), Qt::red), writePicture(in("b.png"), QSize(10, 10))});
        QVERIFY(pressStart(*tool));
        QCOMPARE(resultText(*tool), QString("Task accomplished"));
        QCOMPARE(identify(out("animation.gif"), "%T|"), QString("10|10|"));
    }

    // GIF keeps hundredths of a second: milliseconds in between go to the nearest one, and a
    // delay that is not 0 never to 0.
    void animationGifDelayInHundredths_data() {
        QTest::addColumn<QString>("delayMs");
        QTest::addColumn<QString>("ticks");
        QTest::newRow("25 ms") << "25" << "3";
        QTest::newRow("4 ms") << "4" << "1";
    }
    void animationGifDelayInHundredths() {
        QFETCH(QString, delayMs);
        QFETCH(QString, ticks);
        auto tool = openTool<ImageToAnimation>();
        addThroughDialog(*tool, {writePicture(in("a.png"), QSize(10, 10), Qt::red), writePicture(in("b.png"), QSize(10, 10))});
        typeInto(tool->txtDelay, delayMs);
        QVERIFY(pressStart(*tool));
        QCOMPARE(resultText(*tool), QString("Task accomplished"));
        QCOMPARE(identify(tool->outPaths.value(0), "%T|"), ticks + "|" + ticks + "|");
    }

    // Per format: every frame at the chosen size, the delay in milliseconds as typed, the loop
    // count; an SVG frame among them.
    void animationPerFormat_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("plays");  // "" for endless
        QTest::newRow("gif, 3 plays") << "gif" << "3";
        QTest::newRow("webp, 2 plays") << "webp" << "2";
        QTest::newRow("webp, endless") << "webp" << "";
        QTest::newRow("apng, 3 plays") << "apng" << "3";
        QTest::newRow("apng, endless") << "apng" << "";
    }
    void animationPerFormat() {
        QFETCH(QString, format);
        QFETCH(QString, plays);
        auto tool = openTool<ImageToAnimation>();
        addThroughDialog(*tool, {writePicture(in("a.png"), QSize(40, 30), Qt::red), svg("b.svg"),
                                 writePicture(in("c.jpg"), QSize(30, 40), Qt::blue)});
        typeInto(tool->txtWidth, "32");
        typeInto(tool->txtHeight, "24");
        typeInto(tool->txtDelay, "250");
        if (!plays.isEmpty()) {
            tool->radioTimes->click();
            typeInto(tool->txtTimes, plays);
        }
        tool->cboxFormat->setCurrentText(format);
        QVERIFY(pressStart(*tool));
        QCOMPARE(resultText(*tool), QString("Task accomplished"));
        const QString file = out("animation." + format);
        QCOMPARE(tool->outPaths, QStringList{file});

        if (format == "gif") {
            QCOMPARE(identify(file, "%T %wx%h|"), QString("25 32x24|25 32x24|25 32x24|"));
            // GIF counts the repeats after the first play.
            QCOMPARE(metaFixtures::readTag(file, "AnimationIterations"), plays.isEmpty() ? QString("Infinite")
                                                                             : QString::number(plays.toInt() - 1));
        } else if (format == "webp") {
            QImageReader reader(file);
            QCOMPARE(reader.imageCount(), 3);
            for (int i = 0; i < 3; ++i) {
                QCOMPARE(reader.read().size(), QSize(32, 24));
                QCOMPARE(reader.nextImageDelay(), 250);
            }
            QCOMPARE(metaFixtures::readTag(file, "AnimationLoopCount"), plays.isEmpty() ? QString("inf") : plays);
        } else {
            QCOMPARE(metaFixtures::readTag(file, "AnimationFrames"), QString("3"));
            QCOMPARE(metaFixtures::readTag(file, "AnimationPlays"), plays.isEmpty() ? QString("inf") : plays);
            QCOMPARE(metaFixtures::readTag(file, "ImageSize"), QString("32x24"));
            const QString durations = runProgram("/usr/bin/ffprobe", {"-v", "error", "-show_entries",
                                                                      "frame=pkt_duration_time", "-of", "csv=p=0", file});
            QCOMPARE(durations.split('\n'), (QStringList{"0.250000", "0.250000", "0.250000"}));
        }
    }

    // Every delay the page takes is written in every format, up to the longest a GIF frame holds
    // (655.35 s); a longer one refuses the start.
    void animationLongDelays_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("delayMs");
        for (const char* format : {"gif", "webp", "apng"})
            for (const char* delay : {"65536", "99999", "199999", "655350"})
                QTest::addRow("%s, %s ms", format, delay) << format << delay;
    }
    void animationLongDelays() {
        QFETCH(QString, format);
        QFETCH(QString, delayMs);
        auto tool = openTool<ImageToAnimation>();
        addThroughDialog(*tool, {writePicture(in("a.png"), QSize(10, 10), Qt::red), writePicture(in("b.png"), QSize(10, 10))});
        typeInto(tool->txtDelay, delayMs);
        tool->cboxFormat->setCurrentText(format);
        QVERIFY(pressStart(*tool));
        QCOMPARE(resultText(*tool), QString("Task accomplished"));
        const QString file = tool->outPaths.value(0);
        const int ms = delayMs.toInt();
        if (format == "gif") {
            const QString hundredths = QString::number((ms + 5) / 10);
            QCOMPARE(identify(file, "%T|"), hundredths + "|" + hundredths + "|");
        } else if (format == "webp") {
            QImageReader reader(file);
            QCOMPARE(reader.imageCount(), 2);
            QVERIFY(reader.read().size() == QSize(64, 64));
            QCOMPARE(reader.nextImageDelay(), ms);
        } else {
            const QString durations = runProgram("/usr/bin/ffprobe", {"-v", "error", "-show_entries",
                                                                      "frame=pkt_duration_time", "-of", "csv=p=0", file});
            for (const QString& seconds : durations.split('\n'))
                QVERIFY2(std::abs(seconds.toDouble() * 1000 - ms) <= 1, qPrintable(durations));
        }
    }

    // Empty or non-numeric texts refuse the start; the page and the log say which.
    void animationRefusals_data() {
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("delay");
        QTest::addColumn<QString>("times");  // "" keeps "Infinite"
        QTest::addColumn<QString>("reason");
        const QString width = "The width must be a whole number of at least 1 pixel.";
        const QString delay = "The delay must be a whole number of milliseconds.";
        const QString times = "The number of times must be a whole number.";
        QTest::newRow("empty width") << "" << "10" << "" << width;
        QTest::newRow("zero width") << "0" << "10" << "" << width;
        QTest::newRow("empty delay") << "64" << "" << "" << delay;
        QTest::newRow("words for a delay") << "64" << "fast" << "" << delay;
        QTest::newRow("a fraction for a delay") << "64" << "1.5" << "" << delay;
        QTest::newRow("negative delay") << "64" << "-10" << "" << delay;
        const QString longest = "The delay must be at most 655350 milliseconds, the longest a GIF frame holds.";
        QTest::newRow("a delay longer than GIF holds") << "64" << "655351" << "" << longest;
        QTest::newRow("a delay of 1000 s") << "64" << "999999" << "" << longest;
        QTest::newRow("words for a loop count") << "64" << "10" << "twice" << times;
        QTest::newRow("blank loop count") << "64" << "10" << " " << times;
    }
    void animationRefusals() {
        QFETCH(QString, width);
        QFETCH(QString, delay);
        QFETCH(QString, times);
        QFETCH(QString, reason);
        auto tool = openTool<ImageToAnimation>();
        addThroughDialog(*tool, {writePicture(in("a.png"), QSize(10, 10))});
        typeInto(tool->txtWidth, width);
        typeInto(tool->txtDelay, delay);
        if (!times.isEmpty()) {
            tool->radioTimes->click();
            typeInto(tool->txtTimes, times);
        }
        takeLogCapture();
        QVERIFY(!pressStart(*tool));
        QVERIFY(!tool->running);
        QCOMPARE(resultText(*tool), QString());
        QVERIFY(filesIn(env->outputFolder()).isEmpty());
        QVERIFY(tool->pageTool->labRefusal->isVisible());
        QCOMPARE(tool->pageTool->labRefusal->text(), reason);
        QCOMPARE(tool->pageTool->labRefusal->accessibleName(), reason);
        QCOMPARE(takeLogCapture(), QStringList{"WARNING - Images to Animation image: the start is refused: " + reason});
    }

    // A second run takes the next free name; a failed run reveals nothing.
    void animationNamesAndFailure() {
        auto tool = openTool<ImageToAnimation>();
        addThroughDialog(*tool, {writePicture(in("a.png"), QSize(10, 10))});
        tool->cboxFormat->setCurrentText("webp");  // ImageMagick takes half a second a frame for GIF
        QVERIFY(pressStart(*tool));
        QVERIFY(pressStart(*tool));
        QCOMPARE(tool->outPaths, QStringList{out("animation - 1.webp")});
        PROFILE->set("outputPath", toolSupport::writeBytes(env->path("blocked"), "a file"));
        QVERIFY(pressStart(*tool));
        QCOMPARE(resultText(*tool), QString("Task fail"));
        QVERIFY(tool->outPaths.isEmpty());
    }
};

QTEST_MAIN(TestImageToolsGrid)
#include "test_imageToolsGrid.moc"
