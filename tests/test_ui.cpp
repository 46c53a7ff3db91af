// The tool stack's drop filter and events, the search box, and the start and empty pages.
#include "res_images/res_images.h"
#include "support/uiSupport.h"
#include "widgets/style.h"
#include "widgets/ui.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every drag event handler of the stack, fed the same MIME data.
struct DragOutcome {
    bool enterAccepted;
    bool moveAccepted;
    Qt::DropAction moveAction;
    bool dropAccepted;
    Qt::DropAction dropAction;
};

// Sends enter, move and drop synchronously in the order of a real drag. The order matters, because
// Qt routes moves and drops to the widget that accepted the enter. The MIME data stays the
// caller's and must outlive the call. Both copy and move are offered, so the reported action shows
// which of the two ended up on the event.
DragOutcome dragOver(QWidget* target, const QMimeData* mime) {
    const QPoint at(5, 5);
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(at, actions, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, actions, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(at), actions, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return {enter.isAccepted(), move.isAccepted(), move.dropAction(), drop.isAccepted(), drop.dropAction()};
}

// QIcon has no equality operator, so icons are compared by the pixels they render at one fixed
// size.
QImage iconImage(const QIcon& icon) { return icon.pixmap(QSize(16, 16)).toImage(); }

// The pixel of the area farthest from the given ground colour (the darkest ink on a light
// ground, the brightest on a dark one).
QColor inkOf(const QImage& image, const QRect& area, const QColor& ground) {
    QColor ink = ground;
    // Starting below zero lets the first pixel replace the ground even at distance 0. An empty
    // area runs no iteration and returns the ground itself.
    int best = -1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The distance is the sum of the three channel differences, from 0 to 765: black ink
            // on a white ground gives 255 + 255 + 255 = 765.
            const int d = std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) +
                          std::abs(c.blue() - ground.blue());
            // The strict comparison keeps the first pixel in row order when several are equally
            // far.
            if (d > best) best = d, ink = c;
        }
    return ink;
}

// The leftmost column of the area holding a pixel that differs from the ground, or -1.
int firstInkColumn(const QImage& image, const QRect& area, const QColor& ground) {
    // Columns form the outer loop, so the first hit is the leftmost one whatever its row.
    for (int x = area.left(); x <= area.right(); ++x)
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const QColor c = image.pixelColor(x, y);
            // The sum must exceed 30 to count as ink: a shift of 10 in each channel gives exactly
            // 30 and still passes for ground, which hides faint rendering noise.
            if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) +
                    std::abs(c.blue() - ground.blue()) > 30)
                return x;
        }
    return -1;
}

using uiSupport::colourNear;

// What assistive technology would read out for the object; an object without an accessibility
// interface gives an empty string, so a comparison fails instead of crashing.
QString accessibleName(QObject* object) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    return iface ? iface->text(QAccessible::Name) : QString();
}

}  // namespace

// Qt Test runs the private slots as tests, calling init and cleanup around each of them and once
// per data row. The tests share the temporary folder filled by initTestCase, so a test that
// removes a file must create its own instead of using up a shared one.
class TestUi : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    // The working directory at start, put back after each test, because it is process-wide and one
    // test moves it into the fixture folder.
    QString original;

    // Joins without cleaning the path; the tests that need a cleaned one call QDir::cleanPath
    // themselves.
    QString at(const QString& name) const { return tmp.path() + "/" + name; }

    // A failing QVERIFY returns from this helper only: the running test is marked as failed, but
    // its caller goes on to the next statement.
    void touch(const QString& name) {
        QFile file(at(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
    }

    // "http…" entries are taken as they are; every other entry names a file in the fixture folder.
    QList<QUrl> urlsOf(const QStringList& entries) const {
        QList<QUrl> urls;
        for (const QString& entry : entries)
            urls << (entry.startsWith("http") ? QUrl(entry) : QUrl::fromLocalFile(at(entry)));
        return urls;
    }

private Q_SLOTS:
    // Registers the image resources before any test loads a ":/" path, then builds the files that
    // the drag rows name.
    void initTestCase() {
        qInitResources();
        QVERIFY(tmp.isValid());
        for (const char* name : {"a.JPG", "b.png", "c.txt", ".png", "name.", "archive.tar.gz", "notes", "UPPER.PNG"})
            touch(name);
        // A folder whose name carries an accepted extension: only a check of the file type can
        // refuse it.
        QVERIFY(QDir().mkpath(at("folder.png")));
        // QFile::link takes the target first and the link's own name second. The target "gone.png"
        // of the second link is never created, which makes "broken.png" dangle.
        QVERIFY(QFile::link(at("b.png"), at("link.png")));
        QVERIFY(QFile::link(at("gone.png"), at("broken.png")));
        original = QDir::currentPath();
    }

    // The theme is global state, so each test starts from light even when the one before it ended
    // in dark.
    void init() { Theme::setTheme(Theme::light); }
    void cleanup() { QDir::setCurrent(original); }

    // ---- Tool stack ------------------------------------------------------------------------

    void dragFilter_data() {
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<QStringList>("inExts");
        QTest::addColumn<QStringList>("accepted");
        // Entries carry their leading dot and are lower-case, the form the filter compares
        // against.
        const QStringList images = {".jpg", ".png"};
        QTest::newRow("case of extensions, order kept")
            << QStringList{"a.JPG", "b.png", "c.txt"} << images << QStringList{"a.JPG", "b.png"};
        QTest::newRow("folder only") << QStringList{"folder.png"} << images << QStringList{};
        QTest::newRow("web link only") << QStringList{"https://example.com/b.png"} << images << QStringList{};
        QTest::newRow("folder and a file") << QStringList{"folder.png", "b.png"} << images << QStringList{"b.png"};
        QTest::newRow("dot file has no extension") << QStringList{".png"} << images << QStringList{};
        QTest::newRow("last extension decides") << QStringList{"archive.tar.gz"} << QStringList{".gz"}
                                                << QStringList{"archive.tar.gz"};
        // Only the part from the last dot is taken, here ".gz", and that can never equal the entry
        // ".tar.gz".
        QTest::newRow("double extension never matches") << QStringList{"archive.tar.gz"} << QStringList{".tar.gz"}
                                                        << QStringList{};
        QTest::newRow("trailing dot is a lone dot") << QStringList{"name."} << QStringList{"."} << QStringList{"name."};
        QTest::newRow("trailing dot is not png") << QStringList{"name."} << images << QStringList{};
        QTest::newRow("no extension") << QStringList{"notes"} << images << QStringList{};
        // An empty extension list accepts nothing; it doesn't mean that everything is welcome.
        QTest::newRow("nothing accepted") << QStringList{"b.png", "a.JPG"} << QStringList{} << QStringList{};
        QTest::newRow("same file twice") << QStringList{"b.png", "b.png"} << images << QStringList{"b.png", "b.png"};
        QTest::newRow("missing file") << QStringList{"missing.png"} << images << QStringList{};
        // The link passes because its target is a regular file, yet the path handed on is the
        // link's own, not that of "b.png".
        QTest::newRow("link to a file, not resolved") << QStringList{"link.png"} << images << QStringList{"link.png"};
        QTest::newRow("broken link") << QStringList{"broken.png"} << images << QStringList{};
        // The file's extension is lowered to ".png" before the comparison, but the list entry
        // ".PNG" is used as given, so they differ. Callers must pass lower-case extensions.
        QTest::newRow("list entries are not lowered") << QStringList{"UPPER.PNG"} << QStringList{".PNG"}
                                                      << QStringList{};
        QTest::newRow("upper-case file") << QStringList{"UPPER.PNG"} << images << QStringList{"UPPER.PNG"};
    }
    // Checks each row twice: first by calling the filter directly, then through the three drag
    // events, which must agree with it.
    void dragFilter() {
        QFETCH(QStringList, urls);
        QFETCH(QStringList, inExts);
        QFETCH(QStringList, accepted);
        QStringList expected;
        // The filter returns paths with the platform's separators, so the expected names are
        // converted in the same way.
        for (const QString& name : accepted) expected << QDir::toNativeSeparators(at(name));

        StackTool stack;
        QVERIFY(stack.acceptDrops());
        QCOMPARE(stack.inExts(), QStringList());
        stack.setInExts(inExts);
        QMimeData mime;
        mime.setUrls(urlsOf(urls));
        QCOMPARE(stack.drag_files(&mime), expected);

        QSignalSpy drops(&stack, &StackTool::signalDrop);
        const DragOutcome outcome = dragOver(&stack, &mime);
        // One surviving file is enough to accept the drag: "folder.png" with "b.png" is accepted
        // and the signal carries only "b.png".
        const bool wanted = !expected.isEmpty();
        QCOMPARE(outcome.enterAccepted, wanted);
        QCOMPARE(outcome.moveAccepted, wanted);
        QCOMPARE(outcome.dropAccepted, wanted);
        if (wanted) {
            QCOMPARE(outcome.moveAction, Qt::CopyAction);
            QCOMPARE(outcome.dropAction, Qt::CopyAction);
            QCOMPARE(drops.count(), 1);
            // The outer at(0) picks the first emission, the inner one its first argument, the list
            // of accepted paths.
            QCOMPARE(drops.at(0).at(0).toStringList(), expected);
        } else {
            QCOMPARE(drops.count(), 0);
        }
    }

    void dragWithoutUrlsIsRefused() {
        StackTool stack;
        stack.setInExts({".png"});
        QMimeData mime;
        // The text is the path of a real, acceptable file, so a refusal shows that plain text
        // isn't read as a file list.
        mime.setText(at("b.png"));
        QSignalSpy drops(&stack, &StackTool::signalDrop);
        const DragOutcome outcome = dragOver(&stack, &mime);
        QVERIFY(!outcome.enterAccepted && !outcome.dropAccepted);
        QCOMPARE(drops.count(), 0);
        // Null MIME data is allowed and yields an empty list.
        QCOMPARE(stack.drag_files(nullptr), QStringList());
    }

    void relativePathsBecomeAbsoluteAndClean() {
        // The relative URLs below are resolved against the working directory, so it has to be the
        // fixture folder. cleanup restores it even if a check fails.
        QDir::setCurrent(tmp.path());
        StackTool stack;
        stack.setInExts({".png"});
        QMimeData mime;
        // Three spellings of one file. No "sub" folder is created by the fixture, so
        // "sub/../b.png" can only be found once the path has been cleaned as text. The three equal
        // results are not merged.
        mime.setUrls({QUrl::fromLocalFile("sub/../b.png"), QUrl::fromLocalFile("./b.png"),
                      QUrl::fromLocalFile(tmp.path() + "//./b.png")});
        const QString clean = QDir::toNativeSeparators(QDir::cleanPath(at("b.png")));
        QCOMPARE(stack.drag_files(&mime), (QStringList{clean, clean, clean}));
    }

    // A regular file whose name is not UTF-8 is passed on as the toolkit names it (the bytes
    // replaced), so the tool refuses it with that reason instead of the drop being refused
    // without one; a FIFO named like a picture is left out as a folder is.
    void namesNotValidUtf8ArePassedOn() {
        // The tests below work on raw bytes, because a QString can't carry the lone byte 0xE9
        // through to the file system unchanged.
        const QByteArray folder = QFile::encodeName(tmp.path());
        // POSIX open takes the name as bytes, whereas QFile would encode it from a QString. The
        // hex escape ends at the dot, which is no hex digit, so it stands for the single byte
        // 0xE9.
        const int fd = ::open((folder + "/caf\xe9.png").constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
        QVERIFY(::mkfifo((folder + "/pipe.png").constData(), 0644) == 0);
        StackTool stack;
        stack.setInExts({".png"});
        QMimeData mime;
        // Percent-encoding carries the byte through the URL. Of the four entries only the first
        // survives: the second has the wrong extension, the third is a FIFO and the fourth names
        // no existing file, so an undecodable name alone isn't enough to be passed on.
        mime.setUrls({QUrl::fromEncoded("file://" + folder + "/caf%E9.png"),
                      QUrl::fromEncoded("file://" + folder + "/caf%E9.txt"), QUrl::fromLocalFile(at("pipe.png")),
                      QUrl::fromEncoded("file://" + folder + "/gone%E9.png")});
        const QString named = QFile::decodeName(folder + "/caf\xe9.png");
        // Guards the premise of the test: if decoding kept the byte in some other form, the
        // comparison below would no longer cover a replaced name.
        QVERIFY(named.contains(QChar::ReplacementCharacter));
        QCOMPARE(stack.drag_files(&mime), QStringList{named});
    }

    // The filter runs again at the drop: a file gone since the last move is left out.
    void fileGoneBeforeDropIsLeftOut() {
        // A file of this test's own, because it is deleted halfway and the shared ones are needed
        // by other tests.
        touch("brief.png");
        StackTool stack;
        stack.setInExts({".png"});
        QMimeData mime;
        mime.setUrls(urlsOf({"brief.png"}));
        QSignalSpy drops(&stack, &StackTool::signalDrop);
        // The events are sent one by one here instead of through dragOver, since the file has to
        // vanish between the move and the drop.
        QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&stack, &enter);
        QDragMoveEvent move(QPoint(1, 1), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&stack, &move);
        QVERIFY(enter.isAccepted() && move.isAccepted());
        QVERIFY(QFile::remove(at("brief.png")));
        QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&stack, &drop);
        QVERIFY(!drop.isAccepted());
        QCOMPARE(drops.count(), 0);
    }

    // A page that takes no drops itself leaves them to the stack that holds it.
    void dropOnAPageReachesTheStack() {
        StackTool stack;
        stack.setInExts({".png"});
        // addWidget makes the stack the page's parent, so the stack deletes it and no delete is
        // needed here.
        auto* page = new PageStart;
        stack.addWidget(page);
        stack.setCurrentWidget(page);
        stack.resize(600, 500);
        stack.show();
        QVERIFY(QTest::qWaitForWindowExposed(&stack));
        QMimeData mime;
        mime.setUrls(urlsOf({"b.png"}));
        QSignalSpy drops(&stack, &StackTool::signalDrop);
        // The events are aimed at the label, two levels below the stack. Qt offers the enter to
        // each parent in turn until one accepts it, which fails if the page or label takes drops
        // itself.
        const DragOutcome outcome = dragOver(page->labDrop, &mime);
        QVERIFY(outcome.dropAccepted);
        QCOMPARE(drops.count(), 1);
        QCOMPARE(page->parentWidget(), &stack);
    }

    // ---- Search box ------------------------------------------------------------------------

    void searchPlainUntilInit() {
        // The host is declared first so that it is destroyed last. In the opposite order the host
        // would delete its child, a stack object, which would then be destroyed a second time.
        QWidget host;
        TxtSearch search(&host);
        QVERIFY(!search.btnSearch && !search.btnClear && !search.layout());
        QCOMPARE(search.styleSheet(), QString());
        QCOMPARE(search.placeholderText(), QString());
        search.setText("a");  // slotClear has no button to show yet
        QCOMPARE(search.size_search, 0);
    }

    // The paddings are worked out once, from the height at initUI: 30 gives 20 on both sides. They
    // reach the field through its style sheet and keep the text clear of the two buttons.
    void searchPaddingsFollowHeightAtInit() {
        QWidget host;
        TxtSearch search(&host);
        search.setMinimumHeight(30);
        QCOMPARE(search.height(), 30);  // a child's initial height
        search.initUI("Search");
        QCOMPARE(search.size_search, 20);
        QCOMPARE(search.size_clear, 20);
        QVERIFY(search.styleSheet().contains("padding-left: 20px"));
        QVERIFY(search.styleSheet().contains("padding-right: 20px"));
        QCOMPARE(search.layout(), search.layoutSearch);
        QCOMPARE(search.layoutSearch->contentsMargins(), QMargins(0, 0, 0, 0));
        // The three items are the search button, a spacer and the clear button, which keeps the
        // buttons at opposite ends.
        QCOMPARE(search.layoutSearch->count(), 3);
        QCOMPARE(search.layoutSearch->itemAt(0)->widget(), search.btnSearch);
        QCOMPARE(search.layoutSearch->itemAt(1)->spacerItem()->sizeHint(), QSize(10, 30));
        QCOMPARE(search.layoutSearch->itemAt(2)->widget(), search.btnClear);
        QCOMPARE(search.btnSearch->iconSize(), QSize(16, 16));
        QCOMPARE(search.btnSearch->cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(search.btnSearch->styleSheet(), StyleSheet::toolbuttonIcon());

        // Doubling the height and calling setUI leaves 20 in place: setUI rebuilds the style sheet
        // from the stored sizes and doesn't measure again.
        search.resize(200, 60);
        search.setUI();
        QCOMPARE(search.size_search, 20);
        QVERIFY(search.styleSheet().contains("padding-left: 20px"));
    }

    void searchClearButtonFollowsText() {
        QWidget host;
        auto* search = new TxtSearch(&host);
        search->initUI("Search");
        host.resize(300, 40);
        // isVisible is true only when all ancestors are shown too, so without this the button
        // would count as hidden whatever the text.
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QVERIFY(!search->btnClear->isVisible());

        QTest::keyClick(search, Qt::Key_A);
        QVERIFY(search->btnClear->isVisible());
        QTest::keyClick(search, Qt::Key_Backspace);
        QVERIFY(!search->btnClear->isVisible());
        search->setText("from code");
        QVERIFY(search->btnClear->isVisible());

        // The spies are created after the typing above, so they count only what the click causes.
        QSignalSpy changes(search, &QLineEdit::textChanged);
        QSignalSpy edits(search, &QLineEdit::textEdited);
        QTest::mouseClick(search->btnClear, Qt::LeftButton);
        QCOMPARE(search->text(), QString());
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.at(0).at(0).toString(), QString());
        // textEdited is for changes typed by the user; clearing through the button counts as a
        // change from code. Listeners that must notice a clear therefore need textChanged.
        QCOMPARE(edits.count(), 0);
        QVERIFY(!search->btnClear->isVisible());
    }

    void searchButtonsHaveNames() {
        QWidget host;
        TxtSearch search(&host);
        search.initUI("Search");
        // The casts give both pointers the one type that the braced list needs for its element
        // type to be deduced.
        for (QToolButton* button : {static_cast<QToolButton*>(search.btnSearch), static_cast<QToolButton*>(search.btnClear)}) {
            QVERIFY(!button->toolTip().isEmpty());
            QCOMPARE(accessibleName(button), button->toolTip());
        }
        // The text passed to initUI also serves as the field's accessible name.
        QCOMPARE(accessibleName(&search), QString("Search"));
    }

    void searchFollowsTheme() {
        QWidget host;
        TxtSearch search(&host);
        search.initUI("Search");
        QCOMPARE(iconImage(search.btnSearch->icon()), iconImage(QIcon(QPixmap(":/light/search.svg"))));
        Theme::setTheme(Theme::dark);
        // Switching the theme alone doesn't restyle an existing field; setUI loads the icons and
        // the style sheet again.
        search.setUI();
        QCOMPARE(iconImage(search.btnSearch->icon()), iconImage(QIcon(QPixmap(":/dark/search.svg"))));
        QCOMPARE(iconImage(search.btnClear->icon()), iconImage(QIcon(QPixmap(":/dark/clear.svg"))));
        // The field was never resized, so its paddings come from a child's initial height of 30
        // and are both 20.
        QCOMPARE(search.styleSheet(), StyleSheet::fill(StyleSheet::editSearch(), {"20", "20"}));
        QVERIFY(search.styleSheet().contains(Colors::blockForeground()));
    }

    // The hint in the muted colour, 3 pixels right of the search button, gone with the first
    // character; nothing over the empty field when there is no hint.
    void searchHintPaint_data() {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << Theme::light;
        QTest::newRow("dark") << Theme::dark;
    }
    void searchHintPaint() {
        QFETCH(QString, theme);
        Theme::setTheme(theme);
        QWidget host;
        host.setStyleSheet(StyleSheet::fill(StyleSheet::widget(), {"QWidget"}));
        auto* search = new TxtSearch(&host);
        search->initUI("Search");
        search->setGeometry(0, 0, 300, 30);
        host.resize(300, 30);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Without focus no blinking cursor is painted, which would otherwise count as ink.
        search->clearFocus();

        const QColor ground(Colors::blockForeground());
        // QRect::right() is the last column inside the rectangle, so adding 1 gives the first one
        // past the button. A button on columns 0 to 19 would put the hint at 19 + 1 + 3 = 23.
        const int hintLeft = search->btnSearch->geometry().right() + 1 + 3;
        // The area begins 2 columns early, so a hint painted too far left is caught instead of
        // being cut off.
        const QRect hintArea(hintLeft - 2, 8, 60, 14);
        QImage shot = search->grab().toImage();
        QVERIFY(colourNear(shot.pixelColor(hintLeft + 80, 3), ground, 2));
        const int first = firstInkColumn(shot, hintArea, ground);
        // A glyph may start slightly right of its origin, hence the allowance of 2 columns; the
        // column found is printed on failure.
        QVERIFY2(first >= hintLeft && first <= hintLeft + 2, qPrintable(QString::number(first)));
        // The tolerance is wide because thin antialiased strokes may never reach the full text
        // colour.
        QVERIFY(colourNear(inkOf(shot, hintArea, ground), QColor(Colors::textLight()), 48));

        search->setText("x");
        shot = search->grab().toImage();
        // The area starts 12 columns further right to skip the typed "x", leaving only the place
        // where the rest of the hint would show.
        QVERIFY(!colourNear(inkOf(shot, QRect(hintLeft + 12, 8, 50, 14), ground), QColor(Colors::textLight()), 20));

        auto* plain = new TxtSearch(&host);
        plain->initUI();
        plain->setGeometry(0, 0, 300, 30);
        // A child added after its parent was shown stays hidden until it is shown itself.
        plain->show();
        plain->clearFocus();
        shot = plain->grab().toImage();
        QCOMPARE(firstInkColumn(shot, QRect(hintLeft, 4, 200, 22), ground), -1);
    }

    // ---- Start and empty pages -------------------------------------------------------------

    void startPageForm() {
        PageStart page;
        QCOMPARE(page.objectName(), QString("pageStart"));
        QCOMPARE(page.size(), QSize(657, 461));
        QCOMPARE(page.windowTitle(), QString("Form"));
        QCOMPARE(page.layout(), page.verticalLayout);
        QCOMPARE(page.verticalLayout->objectName(), QString("verticalLayout"));
        QCOMPARE(page.horizontalLayout_2->objectName(), QString("horizontalLayout_2"));
        QCOMPARE(page.verticalLayout->count(), 4);
        QCOMPARE(page.verticalLayout->itemAt(0)->spacerItem(), page.verticalSpacer_3);
        QCOMPARE(page.verticalSpacer_3->sizeHint(), QSize(20, 150));
        QCOMPARE(page.verticalSpacer_3->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        QCOMPARE(page.verticalLayout->itemAt(1)->layout(), page.horizontalLayout_2);
        QCOMPARE(page.horizontalLayout_2->itemAt(1)->widget(), page.btnAdd);
        QCOMPARE(page.verticalLayout->itemAt(2)->widget(), page.labDrop);
        QCOMPARE(page.verticalSpacer->sizeHint(), QSize(20, 229));
        QCOMPARE(page.btnAdd->objectName(), QString("btnAdd"));
        QCOMPARE(page.labDrop->objectName(), QString("labDrop"));
        QCOMPARE(page.labDrop->text(), QString("Drop file(s) here"));
        QCOMPARE(page.labDrop->alignment(), Qt::AlignCenter);
        QCOMPARE(page.btnAdd->text(), QString("..."));
        QCOMPARE(page.btnAdd->toolTip(), QString("Add file(s)"));
        QCOMPARE(accessibleName(page.btnAdd), QString("Add file(s)"));
        QCOMPARE(page.btnAdd->iconSize(), QSize(48, 48));
        QCOMPARE(page.btnAdd->toolButtonStyle(), Qt::ToolButtonIconOnly);
        QCOMPARE(page.labDrop->styleSheet(), StyleSheet::labelLarge());
        QCOMPARE(page.btnAdd->styleSheet(), StyleSheet::toolbutton());
        QVERIFY(!page.parentWidget());
    }

    // The button row stays 150 pixels under the top margin and centred; extra height goes below.
    void startPageLayout_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("form size") << QSize(657, 461);
        QTest::newRow("taller") << QSize(657, 900);
        QTest::newRow("wider") << QSize(1200, 461);
        // Shorter than the form's own 461 pixels: the lower spacer has to give way while the fixed
        // one above keeps its 150.
        QTest::newRow("short") << QSize(400, 260);
    }
    void startPageLayout() {
        QFETCH(QSize, size);
        PageStart page;
        page.resize(size);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const QMargins margins = page.verticalLayout->contentsMargins();
        const QRect button = page.btnAdd->geometry();
        // The layout adds no spacing next to a spacer item, so only the margin and the 150 count.
        // Between the button row and the label, two real items, spacing does apply and appears in
        // the label check below.
        QCOMPARE(button.top(), margins.top() + 150);
        // Columns count from 0, so the middle of 657 pixels is (657 - 1) / 2 = 328. One pixel of
        // slack covers rounding when button and page widths differ in parity.
        QVERIFY(std::abs(button.center().x() - (size.width() - 1) / 2) <= 1);
        QCOMPARE(page.labDrop->geometry().top(), page.horizontalLayout_2->geometry().bottom() + 1 + page.verticalLayout->spacing());
        QCOMPARE(page.labDrop->width(), size.width() - margins.left() - margins.right());
        QVERIFY(button.width() >= 48 && button.height() >= 48);
    }

    void emptyPageForm() {
        PageEmpty page;
        QCOMPARE(page.objectName(), QString("pageEmpty"));
        QCOMPARE(page.size(), QSize(400, 300));
        QCOMPARE(page.windowTitle(), QString("Form"));
        QCOMPARE(page.verticalLayout->count(), 3);
        QCOMPARE(page.verticalSpacer_2->sizeHint(), QSize(20, 50));
        QCOMPARE(page.verticalSpacer_2->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        QCOMPARE(page.verticalSpacer->sizeHint(), QSize(20, 186));
        QCOMPARE(page.labEmpty->objectName(), QString("labEmpty"));
        QCOMPARE(page.labEmpty->text(), QString("Found nothing"));
        QCOMPARE(page.labEmpty->alignment(), Qt::AlignCenter);
        QVERIFY(page.labEmpty->openExternalLinks());
        QCOMPARE(accessibleName(page.labEmpty), QString("Found nothing"));
        QCOMPARE(page.labEmpty->styleSheet(), StyleSheet::labelLarge());

        // Both sizes must give the same offset for the label, so extra height goes below it, as on
        // the start page.
        for (const QSize size : {QSize(400, 300), QSize(900, 900)}) {
            page.resize(size);
            page.show();
            QVERIFY(QTest::qWaitForWindowExposed(&page));
            const QMargins margins = page.verticalLayout->contentsMargins();
            QCOMPARE(page.labEmpty->y(), margins.top() + 50);
            QCOMPARE(page.labEmpty->width(), size.width() - margins.left() - margins.right());
        }
    }

    void pagesFollowThemeOnSetUI() {
        PageStart start;
        PageEmpty empty;
        // Taken while the theme is still light, as the reference for both checks after the switch.
        const QImage lightAdd = start.btnAdd->icon().pixmap(QSize(48, 48)).toImage();
        Theme::setTheme(Theme::dark);
        QCOMPARE(start.btnAdd->icon().pixmap(QSize(48, 48)).toImage(), lightAdd);  // until setUI
        start.setUI();
        empty.setUI();
        QCOMPARE(start.btnAdd->icon().pixmap(QSize(48, 48)).toImage(),
                 QIcon(":/dark/add.svg").pixmap(QSize(48, 48)).toImage());
        // Makes sure the two themes have different images; otherwise the comparison above would
        // also pass with an icon that was never reloaded.
        QVERIFY(start.btnAdd->icon().pixmap(QSize(48, 48)).toImage() != lightAdd);
        QCOMPARE(start.labDrop->styleSheet(), StyleSheet::labelLarge());
        QVERIFY(start.labDrop->styleSheet().contains(Colors::text()));
        QCOMPARE(empty.labEmpty->styleSheet(), StyleSheet::labelLarge());
    }

    // Grabs of the hint label in both themes: the ink is the theme's text colour.
    void pageTextColours() {
        for (const QString& theme : {Theme::light, Theme::dark}) {
            Theme::setTheme(theme);
            QWidget host;
            // The selector limits the background to the widget with this object name, so the name
            // set next has to match it or the ground colour is never painted.
            host.setStyleSheet(StyleSheet::fill(StyleSheet::widget(), {"QWidget#host"}));
            host.setObjectName("host");
            auto* layout = new QHBoxLayout(&host);
            auto* page = new PageEmpty;
            layout->addWidget(page);
            host.resize(400, 300);
            host.show();
            QVERIFY(QTest::qWaitForWindowExposed(&host));
            const QImage shot = host.grab().toImage();
            // The label's geometry is relative to the page, while the grab uses the host's
            // coordinates, so the page's position is added.
            const QRect text = page->labEmpty->geometry().translated(page->pos());
            const QColor ground(Colors::background());
            QVERIFY(colourNear(shot.pixelColor(5, 5), ground, 2));
            // The theme name is printed on failure, because both themes run inside this one test
            // without data rows.
            QVERIFY2(colourNear(inkOf(shot, text, ground), QColor(Colors::text()), 60), qPrintable(theme));
        }
    }
};

// Creates the QApplication that widgets need before the tests run.
QTEST_MAIN(TestUi)
#include "test_ui.moc"
