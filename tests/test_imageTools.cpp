// The image list tools end to end, offscreen: convert, compress, resize and icons. Files come in
// through the Add dialog (and once by a drop), options are set through the widgets, Start is
// pressed, and the rows' marks and the output files (read back by identify and Qt's readers)
// show what happened. Also the catalogue data, the shared row texts and search, output names, and
// failures: an unreadable file, an output folder that cannot be written, Clear and removal during
// a run, and closing the window during a run.
#include "modules/threads/backgroundThreads.h"
#include "modules/functions.h"
#include "modules/ground/ending.h"
#include "support/imageFixtures.h"
#include "support/pdfFixtures.h"
#include "support/accessibleEvents.h"
#include "support/imageToolSupport.h"
#include "support/testSupport.h"
#include "support/uiSupport.h"
#include "widgets/pdfTools/pdfTools.h"
#include "widgets/style.h"
#include "widgets/ui.h"
#include "widgets/wProgress.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>

#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

#include <atomic>

#include <sys/inotify.h>
#include <unistd.h>

using namespace imageToolSupport;
using imageFixtures::identify;
using testSupport::filesIn;
using testSupport::linesStartingWith;

namespace {
QStringList names(const ToolClasses& classes) {
    QStringList result;
    for (const ToolClass* tool : classes) result << tool->classNameText();
    return result;
}


// The names the focus events kept so far told, which are then forgotten; the add dialog's own
// focus is left out (it is named "Add file(s)", as the start page's button is).
QStringList focusNames(accessibleEvents::Recorder& recorder) {
    QStringList names;
    for (const accessibleEvents::Event& event : recorder.take(QAccessible::Focus))
        if (auto* widget = qobject_cast<QWidget*>(event.object.data()); !widget || !qobject_cast<WProgress*>(widget->window()))
            names << event.name;
    return names;
}

// What a screen reader heard last of the keyboard since the recorder began is name, and once.
void expectHeardLast(accessibleEvents::Recorder& recorder, const QString& name) {
    QStringList heard;
    QTRY_VERIFY2(!(heard += focusNames(recorder)).isEmpty() && heard.last() == name, qPrintable(heard.join(" | ")));
    QVERIFY2(heard.count(name) == 1, qPrintable(heard.join(" | ")));
}

// The edition's tools, in catalogue order.
QList<const ToolClass*> imageEditionTools() {
    return {&ImageConv::descriptor, &ImageCompression::descriptor, &ImageToPDF::descriptor,
            &ImageResize::descriptor, &ImageMeta::descriptor, &PDFToImage::descriptor,
            &ImageToAnimation::descriptor, &ImageToIcon::descriptor};
}

QString pngOf(const QString& path) { return imageFixtures::identify(path, "%m %wx%h"); }

// What happened to the visible names of folder while body ran, in order: "in: a.jpg" for a file
// written or moved there, "out: a.jpg" for one removed or moved away. Hidden (temporary) names are
// left out.
QStringList nameEvents(const QString& folder, const std::function<void()>& body) {
    const int watch = inotify_init1(IN_NONBLOCK);
    if (watch < 0) return {"inotify is missing"};
    inotify_add_watch(watch, QFile::encodeName(folder).constData(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM);
    body();
    QStringList events;
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (char* at = buffer; at < buffer + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            const QString name = QFile::decodeName(event->len ? event->name : "");
            if (!name.startsWith('.')) events << ((event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) ? "in: " : "out: ") + name;
            at += sizeof(inotify_event) + event->len;
        }
    ::close(watch);
    return events;
}

// A HEVC encoder of the test's, registered ahead of x265 (libheif takes the one of the highest
// priority; nothing else here writes HEIC): it holds each picture inside libheif's one call for
// good. The stand-in for x265's call per picture, which nothing stops, made one that never returns.
class HeldHeifEncodes {
public:
    // False when libheif takes no encoder of the test's.
    static bool arm() {
        static const bool registered = heif_register_encoder_plugin(&plugin).code == heif_error_Ok;
        return registered;
    }
    // The pictures held so far.
    static int held() { return holding.load(); }

private:
    static heif_error ok() { return {heif_error_Ok, heif_suberror_Unspecified, "Success"}; }
    static heif_error noSuchParameter() {
        return {heif_error_Usage_error, heif_suberror_Unsupported_parameter, "no such parameter"};
    }
    static void colourSpace(heif_colorspace* space, heif_chroma* chroma) {
        *space = heif_colorspace_YCbCr;
        *chroma = heif_chroma_420;
    }
    static heif_error holdForGood(void*, const heif_image*, heif_image_input_class) {
        ++holding;
        for (;;) ::pause();
    }
    static inline std::atomic<int> holding{0};
    static inline int encoder = 0;
    static inline const heif_encoder_parameter* noParameters[] = {nullptr};
    static inline const heif_encoder_plugin plugin{
        .plugin_api_version = 3,
        .compression_format = heif_compression_HEVC,
        .id_name = "held",
        .priority = 1000,
        .supports_lossy_compression = 1,
        .supports_lossless_compression = 0,
        .get_plugin_name = [] { return "held by the test"; },
        .init_plugin = [] {},
        .cleanup_plugin = [] {},
        .new_encoder = [](void** made) {
            *made = &encoder;
            return ok();
        },
        .free_encoder = [](void*) {},
        .set_parameter_quality = [](void*, int) { return ok(); },
        .get_parameter_quality = [](void*, int* quality) {
            *quality = 50;
            return ok();
        },
        .set_parameter_lossless = [](void*, int) { return ok(); },
        .get_parameter_lossless = [](void*, int* lossless) {
            *lossless = 0;
            return ok();
        },
        .set_parameter_logging_level = [](void*, int) { return ok(); },
        .get_parameter_logging_level = [](void*, int* level) {
            *level = 0;
            return ok();
        },
        .list_parameters = [](void*) { return noParameters; },
        .set_parameter_integer = [](void*, const char*, int) { return noSuchParameter(); },
        .get_parameter_integer = [](void*, const char*, int*) { return noSuchParameter(); },
        .set_parameter_boolean = [](void*, const char*, int) { return noSuchParameter(); },
        .get_parameter_boolean = [](void*, const char*, int*) { return noSuchParameter(); },
        .set_parameter_string = [](void*, const char*, const char*) { return noSuchParameter(); },
        .get_parameter_string = [](void*, const char*, char*, int) { return noSuchParameter(); },
        .query_input_colorspace = &colourSpace,
        .encode_image = &holdForGood,
        .get_compressed_data = [](void*, uint8_t** data, int* size, heif_encoded_data_type*) {
            *data = nullptr;
            *size = 0;
            return ok();
        },
        .query_input_colorspace2 = [](void*, heif_colorspace* space, heif_chroma* chroma) { colourSpace(space, chroma); },
        .query_encoded_size = [](void*, uint32_t width, uint32_t height, uint32_t* encodedWidth, uint32_t* encodedHeight) {
            *encodedWidth = width;
            *encodedHeight = height;
        },
    };
};
}  // namespace

class TestImageTools : public QObject {
    Q_OBJECT
    std::unique_ptr<ImageEnvironment> env;

    QString in(const QString& name) const { return env->path("in/" + name); }
    QString outDir() const { return env->outputFolder(); }
    QString out(const QString& name) const { return env->outputFolder() + "/" + name; }
    QString junk(const QString& name) { return toolSupport::writeBytes(in(name), "not a picture at all"); }
    // Files the tool takes: a PDF of two pages, a JPEG for the metadata panel, two PNGs for the rest.
    QStringList someFilesOf(const ToolClass& tool) {
        if (tool.classNameText() == "PDFToImage") {
            QDir().mkpath(QFileInfo(in("pages.pdf")).path());
            pdfFixtures::writePdf(in("pages.pdf"), {Qt::red, Qt::blue});
            return {in("pages.pdf")};
        }
        if (tool.classNameText() == "ImageMeta") return {writePicture(in("a.jpg"), QSize(40, 30))};
        return {writePicture(in("a.png"), QSize(40, 30)), writePicture(in("b.png"), QSize(30, 40))};
    }

    // Six pictures through the list tool, another output folder chosen once three are done: those
    // three stay in the first folder, the three that start after the choice go to the new one.
    template <typename Tool>
    void folderChosenDuringARun() {
        std::unique_ptr<toolSupport::HeldTool<Tool>> tool(
            static_cast<toolSupport::HeldTool<Tool>*>(createTool<toolSupport::HeldTool<Tool>>(nullptr)));
        toolSupport::Gate gate;
        tool->gate = &gate;
        tool->pageTool->resize(1100, 700);
        tool->pageTool->show();
        QStringList pictures;
        for (int i = 0; i < 6; ++i) pictures << writePicture(in(QString("p%1.png").arg(i)), QSize(40 + i, 30));
        addThroughDialog(*tool, pictures);
        const QString elsewhere = env->path("elsewhere");
        QVERIFY(QDir().mkpath(elsewhere));
        toolSupport::runChoosingAnotherFolder(*tool, gate, tool->done, 3, elsewhere);
        QCOMPARE(marks(*tool), QStringList(6, "success"));
        for (int row = 0; row < 6; ++row) {
            const QString outPath = tool->items[row]->outPath();
            QCOMPARE(QFileInfo(outPath).path(), row < 3 ? outDir() : elsewhere);
            QVERIFY2(QFileInfo(outPath).size() > 0, qPrintable(outPath));
        }
        QCOMPARE(filesIn(outDir()).size(), 3);
        QCOMPARE(filesIn(elsewhere).size(), 3);
    }

private Q_SLOTS:
    void init() { env = std::make_unique<ImageEnvironment>(); }
    void cleanup() {
        env.reset();
        QTRY_COMPARE(backgroundThreads::running(), 0);
    }

    // ---- Catalogue ----------------------------------------------------------------------------

    void registrationPerEdition_data() {
        QTest::addColumn<const Edition*>("edition");
        QTest::addColumn<QStringList>("registered");
        QTest::newRow("image edition") << &Pictexa::edition
                                       << QStringList{"ImageMeta", "ImageToPDF", "ImageToAnimation", "ImageConv",
                                                      "ImageCompression", "ImageResize", "ImageToIcon"};
        QTest::newRow("all-in-one") << &Omnexa::edition << names(imageToolClasses());
        QTest::newRow("pdf edition") << &Pagexa::edition << QStringList{"ImageToPDF"};
        QTest::newRow("audio edition") << &Sonexa::edition << QStringList{};
    }
    void registrationPerEdition() {
        QFETCH(const Edition*, edition);
        QFETCH(QStringList, registered);
        // Lives on, as the program's edition does.
        APP = createEdition(edition->className());
        resetToolRegistryForTests();
        registerTools(imageToolClasses());
        QCOMPARE(names(allTools()), registered);
        if (edition == &Pictexa::edition)
            QCOMPARE(names(orderedTools()), (QStringList{"ImageConv", "ImageCompression", "ImageToPDF", "ImageResize",
                                                         "ImageMeta", "ImageToAnimation", "ImageToIcon"}));
    }

    // The page shows the name and description; the Add dialog filters by the accepted extensions.
    void pageAndDialogFilter() {
        auto tool = openTool<ImageConv>();
        QCOMPARE(tool->pageTool->labToolTitle->text(), QString("Convert image"));
        QCOMPARE(tool->pageTool->labToolDescription->text(), QString("Convert various image formats."));
        const QString filter = addThroughDialog(*tool, {writePicture(in("a.png"), QSize(8, 8))});
        for (const QString ext : {"*.jpg", "*.jpeg", "*.png", "*.webp", "*.svg", "*.ico", "*.icns", "*.heic"})
            QVERIFY2(filter.contains(ext), qPrintable(filter));
        QCOMPARE(tool->cboxFormat->accessibleName(), QString("Output format"));
        QCOMPARE(tool->cboxFormat->count(), 5);
        // A screen reader hears the box by its label and its entry as its value: also as its
        // text, the one way Qt's bridge passes a combo box's value on; a new entry is told as a
        // change of the value, and describes nothing.
        QAccessibleInterface* box = QAccessible::queryAccessibleInterface(tool->cboxFormat);
        QCOMPARE(box->role(), QAccessible::ComboBox);
        QCOMPARE(box->text(QAccessible::Name), QString("Output format"));
        QCOMPARE(box->text(QAccessible::Value), QString("jpg"));
        QCOMPARE(box->text(QAccessible::Description), QString());
        QAccessibleTextInterface* text = box->textInterface();
        QVERIFY(text);
        QCOMPARE(text->text(0, text->characterCount()), QString("jpg"));
        accessibleEvents::Recorder recorder;
        tool->cboxFormat->setCurrentText("webp");
        QStringList told;
        for (const accessibleEvents::Event& event : recorder.take())
            if (event.object == tool->cboxFormat) told << QString::number(event.type, 16) + " " + event.value;
        QCOMPARE(told, QStringList{QString::number(QAccessible::ValueChanged, 16) + " webp"});
        QCOMPARE(box->text(QAccessible::Name), QString("Output format"));
        QCOMPARE(box->text(QAccessible::Value), QString("webp"));
        QCOMPARE(box->text(QAccessible::Description), QString());
        QCOMPARE(text->text(0, text->characterCount()), QString("webp"));
        QCOMPARE(box->child(0)->object(), tool->cboxFormat->view());
    }

    // An open option box is set off from the page by its edge, and its current entry is plain to
    // see from the keyboard: at least 3:1 against the list, its text at least 4.5:1 against the
    // entry, in both themes.
    void anOpenOptionBoxShowsItsCurrentEntry_data() {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << Theme::light;
        QTest::newRow("dark") << Theme::dark;
    }
    void anOpenOptionBoxShowsItsCurrentEntry() {
        QFETCH(QString, theme);
        Theme::setTheme(theme);
        auto tool = openTool<ImageConv>();
        tool->setUI();
        QComboBox* format = tool->cboxFormat;
        QVERIFY(QTest::qWaitFor([format] {
            format->window()->activateWindow();
            format->setFocus(Qt::TabFocusReason);
            return QApplication::focusWidget() == format;
        }));
        QTest::keyClick(format, Qt::Key_Down, Qt::AltModifier);
        QAbstractItemView* list = format->view();
        QTRY_VERIFY(list->isVisible());
        QTest::qWait(50);
        const QImage shot = list->grab().toImage();
        const QPoint offset = list->viewport()->mapTo(list, QPoint());
        const QRect current = list->visualRect(list->currentIndex()).translated(offset);
        const QRect other = list->visualRect(list->model()->index(list->model()->rowCount() - 1, 0)).translated(offset);
        QTest::keyClick(list, Qt::Key_Escape);
        Theme::setTheme(Theme::light);
        const QString shortfall = uiSupport::currentEntryShortfall(shot, current, other);
        QVERIFY2(shortfall.isEmpty(), qPrintable(shortfall));
    }

    // The list an option box opens shows its entries only while it is open: the keyboard on it,
    // its current entry is the one focused and is what a screen reader hears as it opens.
    void anOptionBoxListShowsOnlyOpen() {
        // A screen reader listening as the page is built, as it does from the program's start.
        accessibleEvents::Recorder recorder;
        auto tool = openTool<ImageConv>();
        QComboBox* format = tool->cboxFormat;
        QVERIFY(QTest::qWaitFor([format] {
            format->window()->activateWindow();
            format->setFocus(Qt::TabFocusReason);
            return QApplication::focusWidget() == format;
        }));
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(format)->child(0);
        QVERIFY(list);
        QCOMPARE(list->text(QAccessible::Name), format->accessibleName());
        const auto entries = [list](auto keep) {
            QStringList names;
            for (int n = 0; n < list->childCount(); ++n)
                if (keep(list->child(n)->state())) names << list->child(n)->text(QAccessible::Name);
            return names;
        };
        const auto shown = [](const QAccessible::State& state) { return !state.invisible; };
        const auto focused = [](const QAccessible::State& state) { return bool(state.focused); };
        QCOMPARE(entries(shown), QStringList());
        recorder.take();
        QTest::keyClick(format, Qt::Key_Down, Qt::AltModifier);
        QTRY_VERIFY(format->view()->isVisible());
        QCOMPARE(entries(shown), (QStringList{"jpg", "jpeg", "png", "webp", "heic"}));
        QStringList heard;
        QTRY_VERIFY((heard += focusNames(recorder), !heard.isEmpty() && heard.last() == "jpg"));
        // Its entry, once: not also the list taking the keyboard.
        QCoreApplication::processEvents();
        heard += focusNames(recorder);
        QCOMPARE(heard, (QStringList{"jpg"}));
        QCOMPARE(entries(focused), QStringList{"jpg"});
        QVERIFY(!list->state().focused);
        QTest::keyClick(format->view(), Qt::Key_Down);
        QTRY_COMPARE(entries(focused), QStringList{"jpeg"});
        QTest::keyClick(format->view(), Qt::Key_Escape);
        QTRY_VERIFY(!format->view()->isVisible());
        QCOMPARE(entries(shown), QStringList());
        // Another entry chosen while it is closed: no word then, and it alone as the list opens.
        recorder.take();
        format->setCurrentIndex(2);
        QCOMPARE(focusNames(recorder), QStringList());
        QTest::keyClick(format, Qt::Key_Down, Qt::AltModifier);
        QTRY_VERIFY(format->view()->isVisible());
        heard.clear();
        QTRY_VERIFY((heard += focusNames(recorder), !heard.isEmpty() && heard.last() == "png"));
        QCOMPARE(heard, (QStringList{"png"}));
        QCOMPARE(entries(focused), QStringList{"png"});
        QTest::keyClick(format->view(), Qt::Key_Escape);
        QTRY_VERIFY(!format->view()->isVisible());
    }

    // ---- Shared row texts and search ------------------------------------------------------------

    void rowTextsAndSearch() {
        auto tool = openTool<ImageCompression>();
        const QString photo = writePicture(in("Holiday.Photo.JPG"), QSize(40, 30));
        const QString broken = junk("broken.png");
        addThroughDialog(*tool, {photo, broken});
        QCOMPARE(tool->items.size(), 2);
        const QStringList first = tool->items.at(0)->displayTexts();
        QCOMPARE(first.mid(0, 2), (QStringList{"Holiday.Photo", "JPG"}));
        QCOMPARE(first.at(2), formatBytes(QFileInfo(photo).size()));
        QCOMPARE(first.at(3), QString("40 * 30"));
        QCOMPARE(tool->items.at(0)->cover(), photo);
        // A file no reader can size is listed with an unknown size, never "-1 * -1".
        QCOMPARE(tool->items.at(1)->displayTexts().at(3), QString("Unknown size"));
        QCOMPARE(tool->items.at(1)->value("resolution").toSize(), QSize(0, 0));

        tool->search("  PHOTO ");
        QVERIFY(!tool->viewList->isRowHidden(0));
        QVERIFY(tool->viewList->isRowHidden(1));
        tool->search("jpg");  // the extension is not searched
        QCOMPARE(tool->pageTool->stackTool->currentWidget(), tool->pageEmpty);
        tool->search("");
        QVERIFY(!tool->viewList->isRowHidden(0) && !tool->viewList->isRowHidden(1));
    }

    // ---- Convert image ----------------------------------------------------------------------------

    // PNG with transparency, JPEG, SVG and ICO to PNG, one of them dropped on the stack; the
    // untouched box gives JPEG; each row succeeds and every output reads back at its size.
    void convertEndToEnd() {
        auto tool = openTool<ImageConv>();
        QCOMPARE(tool->option().value("outExt").toString(), QString(".jpg"));
        const QString svg = toolSupport::writeBytes(
            in("drawing.svg"), "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" height=\"90\">"
                               "<rect width=\"60\" height=\"90\" fill=\"blue\"/></svg>");
        const QString ico = in("app.ico");
        QVERIFY(QImage(writePicture(in("icon-source.png"), QSize(48, 48))).save(ico, "ICO"));
        addThroughDialog(*tool, {writePicture(in("alpha.png"), QSize(64, 40), QColor(0, 0, 255, 0)), svg, ico});
        dropOnStack(*tool, {writePicture(in("photo.jpg"), QSize(50, 30)), in("ignored.txt")});
        QCOMPARE(tool->items.size(), 4);
        QCOMPARE(tool->items.at(1)->displayTexts().at(3), QString("120 * 90"));

        tool->cboxFormat->setCurrentText("png");
        QCOMPARE(tool->option().value("outExt").toString(), QString(".png"));
        takeLogCapture();
        QVERIFY(pressStart(*tool));
        QCOMPARE(marks(*tool), QStringList(4, "success"));
        QCOMPARE(resultText(*tool), QString());  // list tools mark their rows, no result page
        QCOMPARE(filesIn(outDir()), (QStringList{"alpha.png", "app.png", "drawing.png", "photo.png"}));
        QCOMPARE(pngOf(out("alpha.png")), QString("PNG 64x40"));
        QCOMPARE(imageFixtures::readQt(out("alpha.png")).pixelColor(60, 20).alpha(), 0);
        QCOMPARE(pngOf(out("drawing.png")), QString("PNG 120x90"));
        QVERIFY(imageFixtures::readQt(out("drawing.png")).pixelColor(30, 45).blue() > 240);
        QCOMPARE(pngOf(out("app.png")), QString("PNG 48x48"));
        QCOMPARE(pngOf(out("photo.png")), QString("PNG 50x30"));
        QCOMPARE(tool->items.at(0)->outPath(), out("alpha.png"));
        QCOMPARE(linesStartingWith(takeLogCapture(), "INFO - Start task with option: {'outExt': '.png'}").size(), 4);

        // Again as JPEG: the names are taken now, transparency goes.
        tool->cboxFormat->setCurrentText("jpg");
        QVERIFY(pressStart(*tool));
        QCOMPARE(marks(*tool), QStringList(4, "success"));
        QCOMPARE(identify(out("alpha.jpg"), "%m %[channels]"), QString("JPEG srgb"));
        QCOMPARE(pngOf(out("drawing.jpg")), QString("JPEG 120x90"));
        tool->cboxFormat->setCurrentText("jpeg");
        QVERIFY(pressStart(*tool));
        QCOMPARE(pngOf(out("photo.jpeg")), QString("JPEG 50x30"));
    }

    // Converting x.png, x.jpg and x.webp to JPEG at once: three workers, three names.
    void threeWorkersOnOneStem() {
        auto tool = openTool<ImageConv>();
        addThroughDialog(*tool, {writePicture(in("x.png"), QSize(300, 200)), writePicture(in("x.jpg"), QSize(301, 200)),
                                 writePicture(in("x.webp"), QSize(302, 200))});
        QVERIFY(pressStart(*tool));
        QCOMPARE(marks(*tool), QStringList(3, "success"));
        QCOMPARE(filesIn(outDir()), (QStringList{"x - 1.jpg", "x - 2.jpg", "x.jpg"}));
        QStringList widths;
        for (const FileItemPtr& record : tool->items) widths << identify(record->outPath(), "%w");
        QCOMPARE(widths, (QStringList{"300", "301", "302"}));
    }

    // A 250-byte stem: the second run's name would pass the file system's 255 bytes, so its stem
    // is shortened and the run still succeeds.
    void longNameTakenTwice() {
        auto tool = openTool<ImageConv>();
        const QString stem(250, 'n');
        addThroughDialog(*tool, {writePicture(in(stem + ".png"), QSize(20, 10))});
        QVERIFY(pressStart(*tool));
        QVERIFY(pressStart(*tool));
        QCOMPARE(marks(*tool), QStringList{"success"});
        QCOMPARE(filesIn(outDir()), (QStringList{stem.left(247) + " - 1.jpg", stem + ".jpg"}));
        QCOMPARE(tool->items.at(0)->outPath(), out(stem.left(247) + " - 1.jpg"));
        QCOMPARE(pngOf(out(stem.left(247) + " - 1.jpg")), QString("JPEG 20x10"));
    }

    // ---- Option columns ---------------------------------------------------------------------------

    // A radio button is heard with what it chooses: the group it lies in, named by the label above
    // it, which is the group's label on the accessibility layer too; a field the choice enables
    // belongs to the group as well.
    void radioButtonsAreHeardInTheirGroup() {
        auto compress = openTool<ImageCompression>();
        auto animation = openTool<ImageToAnimation>();
        const QList<std::pair<QLabel*, QList<QWidget*>>> groups = {
            {compress->labQuality, {compress->radioGeneral, compress->radioLow}},
            {animation->labLoop, {animation->radioInfinite, animation->radioTimes, animation->txtTimes}},
        };
        for (const auto& [label, members] : groups) {
            for (QWidget* member : members) QCOMPARE(uiSupport::groupOf(member), label->text());
            QAccessibleInterface* group = QAccessible::queryAccessibleInterface(members.first())->parent();
            const auto labels = group->relations(QAccessible::Label);
            QCOMPARE(labels.size(), 1);
            QCOMPARE(labels.first().first->object(), label);
        }
        QCOMPARE(uiSupport::groupOf(animation->txtDelay), QString("(none)"));
        // Still one choice of two.
        animation->radioTimes->click();
        QVERIFY(!animation->radioInfinite->isChecked());
        QVERIFY(!animation->txtTimes->isReadOnly());
    }

    // The first files added from the empty page by the keyboard, in every tool of the edition: its
    // Add button goes with the page, so the keyboard goes on to the file list's first new row (a
    // grid's first tile, a one-file tool's first field of its panel), in sight, which a screen
    // reader hears, and not to a hidden button that Space would press again. Also with files
    // that fail among them, and in a one-file tool after Clear; and with the file dialog a window
    // of its own, as on a desktop, which has the keyboard while it is open and goes before the
    // files come, the window getting it back only as the window manager activates it again, which
    // may come before the file dialog has quite ended: the Add is not told then either.
    void firstFilesTakeTheKeyboard_data() {
        QTest::addColumn<int>("tool");
        QTest::addColumn<QString>("files");
        QTest::addColumn<bool>("clearFirst");
        QTest::addColumn<int>("dialog");  // 0: none, 1: a window, 2: a window whose end activates the page
        QTest::addColumn<bool>("dropped");
        const QList<const ToolClass*> tools = imageEditionTools();
        for (const int dialog : {0, 1, 2}) {
            const QString from = QStringList{"", ", from a dialog window", ", from a dialog window, the page active again before it ends"}.at(dialog);
            for (int tool = 0; tool < tools.size(); ++tool) {
                const QString name = tools[tool]->classNameText();
                const QString files = name == "PDFToImage" ? "pdf" : name == "ImageMeta" ? "jpeg" : "two";
                QTest::newRow(qPrintable(name + from)) << tool << files << false << dialog << false;
            }
            QTest::newRow(qPrintable("ImageResize, three good and two failing" + from))
                << int(tools.indexOf(&ImageResize::descriptor)) << "five" << false << dialog << false;
            QTest::newRow(qPrintable("ImageMeta after Clear" + from))
                << int(tools.indexOf(&ImageMeta::descriptor)) << "jpeg" << true << dialog << false;
            QTest::newRow(qPrintable("PDFToImage after Clear" + from))
                << int(tools.indexOf(&PDFToImage::descriptor)) << "pdf" << true << dialog << false;
            QTest::newRow(qPrintable("PDFToImage, a PDF pdfinfo cannot read" + from))
                << int(tools.indexOf(&PDFToImage::descriptor)) << "empty pdf" << false << dialog << false;
        }
        // Dropped on the page while its Add holds the keyboard: the keyboard goes from there to
        // the files, and the Add it leaves is not told again on the way.
        for (int tool = 0; tool < tools.size(); ++tool) {
            const QString name = tools[tool]->classNameText();
            const QString files = name == "PDFToImage" ? "pdf" : name == "ImageMeta" ? "jpeg" : "two";
            QTest::newRow(qPrintable(name + ", dropped")) << tool << files << false << 0 << true;
        }
    }
    void firstFilesTakeTheKeyboard() {
        QFETCH(int, tool);
        QFETCH(QString, files);
        QFETCH(bool, clearFirst);
        QFETCH(int, dialog);
        QFETCH(bool, dropped);
        const bool dialogWindow = dialog > 0;
        std::unique_ptr<BaseTool> page(imageEditionTools().at(tool)->create(nullptr));
        page->pageTool->resize(1100, 500);
        page->pageTool->show();
        QStringList paths;
        if (files == "pdf") {
            QVERIFY(QDir().mkpath(QFileInfo(in("pages.pdf")).path()));
            pdfFixtures::writePdf(in("pages.pdf"), {Qt::red, Qt::blue});
            paths << in("pages.pdf");
        } else if (files == "empty pdf") {
            paths << toolSupport::writeBytes(in("empty.pdf"), QByteArray());
        } else if (files == "jpeg") {
            paths << writePicture(in("a.jpg"), QSize(40, 30));
        } else {
            paths << writePicture(in("a.png"), QSize(40, 30)) << writePicture(in("b.png"), QSize(30, 40));
        }
        if (files == "five") {
            paths << writePicture(in("c.png"), QSize(50, 30));
            const QString whole = writePicture(in("cut.jpg"), QSize(300, 200));
            QFile cut(whole);
            QVERIFY(cut.open(QIODevice::ReadWrite) && cut.resize(cut.size() / 2));
            cut.close();
            paths << whole << junk("text.png");
        }
        if (clearFirst) {
            addThroughDialog(*page, paths);
            page->wStatusArea->btnClear->click();
            QCOMPARE(page->pageTool->stackTool->currentWidget(), static_cast<QWidget*>(page->pageStart));
        }
        QToolButton* add = page->pageStart->btnAdd;
        QVERIFY(QTest::qWaitFor([add] {
            add->window()->activateWindow();
            add->setFocus(Qt::TabFocusReason);
            return QApplication::focusWidget() == add;
        }));
        setOpenFilesDialog([&](const QString&, const QString&, const QString&) {
            if (dialogWindow) {
                QDialog fileDialog;
                auto* name = new QLineEdit(&fileDialog);
                fileDialog.show();
                fileDialog.activateWindow();
                if (QTest::qWaitForWindowActive(&fileDialog)) name->setFocus(Qt::OtherFocusReason);
                // As Qt's file dialog tells of its files, before it closes.
                if (dialog == 2) page->filesChosen();
            }
            // The window manager gives the page's window back its activation as the file dialog
            // goes, which Qt takes up while that dialog's loop still runs.
            if (dialog == 2) {
                page->pageTool->activateWindow();
                QCoreApplication::processEvents();
            }
            return paths;
        });
        accessibleEvents::Recorder recorder;
        if (dropped)
            dropOnStack(*page, paths);
        else
            QTest::keyClick(add, Qt::Key_Space);
        QTRY_VERIFY(!page->loading());
        setOpenFilesDialog({});
        // The add dialog gone, the window manager gives the window back its activation.
        page->pageTool->activateWindow();
        QTRY_VERIFY2(QApplication::focusWidget() && QApplication::focusWidget()->isVisible() &&
                         page->pageTool->pageTask->isAncestorOf(QApplication::focusWidget()),
                     qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() + " " +
                                                                  QApplication::focusWidget()->metaObject()->className()
                                                            : QString("no focus")));
        QWidget* focus = QApplication::focusWidget();
        QAccessibleInterface* const taking = QAccessible::queryAccessibleInterface(focus);
        QAccessibleInterface* focused = taking;
        if (auto* view = dynamic_cast<BaseView*>(page.get())) {
            QCOMPARE(view->items.size(), paths.size());
            QCOMPARE(focus, static_cast<QWidget*>(view->view()));
            QCOMPARE(view->view()->currentIndex().row(), 0);
            QVERIFY(view->view()->viewport()->rect().contains(view->view()->visualRect(view->view()->currentIndex())));
            focused = focused->focusChild();
            QVERIFY(focused);
            QCOMPARE(focused->text(QAccessible::Name), QFileInfo(paths.first()).fileName());
        } else {
            // The panel's first stop in reading order: a file of no facts has its panel say why.
            const QList<QWidget*> stops = tabStopsIn(page->wTaskArea);
            const auto first = std::find_if(stops.begin(), stops.end(), [](QWidget* stop) { return stop->isVisible(); });
            QVERIFY(first != stops.end());
            QCOMPARE(focus, *first);
            // A list there is heard by its current row.
            if (QAccessibleInterface* row = focused->focusChild()) focused = row;
        }
        QVERIFY(!focused->state().invisible && !focused->state().offscreen);
        // What a screen reader hears last is the row or field the keyboard is on; the add
        // dialog, named "Add file(s)" too, had it meanwhile, but the hidden button never.
        QStringList heard;
        QTRY_VERIFY2(!(heard += focusNames(recorder)).isEmpty() && heard.last() == focused->text(QAccessible::Name),
                     qPrintable(heard.join(" | ")));
        QVERIFY2(heard.count("Add file(s)") == 0, qPrintable(heard.join(" | ")));
        // The row or field once: not also as it was made current, the keyboard elsewhere.
        QVERIFY2(heard.count(focused->text(QAccessible::Name)) == 1, qPrintable(heard.join(" | ")));
        // A list that takes the keyboard is heard by its row alone.
        if (focused != taking) QVERIFY2(!heard.contains(taking->text(QAccessible::Name)), qPrintable(heard.join(" | ")));
    }

    // Files added with the mouse (Add clicked, which takes no keyboard, or dropped on the page)
    // while the keyboard is where opening the tool put it, on the page's title: the first new row
    // comes into sight, not the list's end, and takes the keyboard, so that the arrows go on from
    // it; also with rows listed already, the list at its top, and more clicked in through the
    // status bar's Add or dropped; in a grid by its first new tile; in a one-file tool by the
    // first field of its panel. And a keyboard add from the status bar's Add goes the same way.
    void anAddShowsAndTakesTheFirstNewRow_data() {
        QTest::addColumn<int>("tool");
        QTest::addColumn<int>("listed");
        QTest::addColumn<int>("added");
        QTest::addColumn<QString>("how");
        const QList<const ToolClass*> tools = imageEditionTools();
        const int convert = int(tools.indexOf(&ImageConv::descriptor));
        const int pdf = int(tools.indexOf(&ImageToPDF::descriptor));
        QTest::newRow("five clicked in") << convert << 0 << 5 << "click";
        QTest::newRow("thirty clicked in") << convert << 0 << 30 << "click";
        QTest::newRow("five dropped") << convert << 0 << 5 << "drop";
        QTest::newRow("five more clicked in by the status bar's Add") << convert << 5 << 5 << "click";
        QTest::newRow("five more dropped") << convert << 5 << 5 << "drop";
        QTest::newRow("five more by the status bar's Add from the keyboard") << convert << 5 << 5 << "keys";
        QTest::newRow("a grid, twenty clicked in") << pdf << 0 << 20 << "click";
        QTest::newRow("a grid, twenty more clicked in") << pdf << 20 << 20 << "click";
        QTest::newRow("a one-file tool, a PDF clicked in") << int(tools.indexOf(&PDFToImage::descriptor)) << 0 << 1 << "click";
        QTest::newRow("a one-file tool, a picture dropped") << int(tools.indexOf(&ImageMeta::descriptor)) << 0 << 1 << "drop";
    }
    void anAddShowsAndTakesTheFirstNewRow() {
        QFETCH(int, tool);
        QFETCH(int, listed);
        QFETCH(int, added);
        QFETCH(QString, how);
        std::unique_ptr<BaseTool> page(imageEditionTools().at(tool)->create(nullptr));
        page->pageTool->resize(1100, 500);
        page->pageTool->show();
        auto* view = dynamic_cast<BaseView*>(page.get());
        QStringList paths;
        if (page->toolClass().classNameText() == "PDFToImage") {
            QVERIFY(QDir().mkpath(QFileInfo(in("pages.pdf")).path()));
            pdfFixtures::writePdf(in("pages.pdf"), {Qt::red, Qt::blue});
            paths << in("pages.pdf");
        }
        for (int i = int(paths.size()); i < added; ++i)
            paths << writePicture(in(QString("new %1.jpg").arg(i)), QSize(40 + i, 30));
        if (listed > 0) {
            QStringList first;
            for (int i = 0; i < listed; ++i) first << writePicture(in(QString("listed %1.png").arg(i)), QSize(30, 30 + i));
            addThroughDialog(*page, first);
            view->view()->scrollToTop();
        }
        QWidget* from = how == "keys" ? static_cast<QWidget*>(page->wStatusArea->btnAdd) : page->pageTool->labToolTitle;
        QVERIFY(uiSupport::takeKeyboard(from, Qt::OtherFocusReason));
        accessibleEvents::Recorder recorder;
        if (how == "drop") {
            dropOnStack(*page, paths);
        } else if (how == "click") {
            addByMouse(*page, paths);
        } else {
            setOpenFilesDialog([&](const QString&, const QString&, const QString&) { return paths; });
            QTest::keyClick(from, Qt::Key_Space);
            QTRY_VERIFY(!page->loading());
            setOpenFilesDialog({});
        }
        page->pageTool->activateWindow();
        if (!view) {
            const QList<QWidget*> stops = tabStopsIn(page->wTaskArea);
            const auto first = std::find_if(stops.begin(), stops.end(), [](QWidget* stop) { return stop->isVisible(); });
            QVERIFY(first != stops.end());
            QTRY_COMPARE(QApplication::focusWidget(), *first);
            QAccessibleInterface* field = QAccessible::queryAccessibleInterface(*first);
            if (QAccessibleInterface* row = field->focusChild()) field = row;
            expectHeardLast(recorder, field->text(QAccessible::Name));
            return;
        }
        QListView* list = view->view();
        QCOMPARE(view->items.size(), listed + added);
        const QRect firstNew = list->visualRect(list->model()->index(listed, 0));
        const QRect shown = list->viewport()->rect();
        QVERIFY2(shown.contains(firstNew), qPrintable(QString("the first new row at %1, the list shows %2 to %3")
                                                          .arg(firstNew.top())
                                                          .arg(shown.top())
                                                          .arg(shown.bottom())));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(list));
        QCOMPARE(list->currentIndex().row(), listed);
        // Heard as the row it is on, once.
        expectHeardLast(recorder, QFileInfo(paths.first()).fileName());
        QTest::keyClick(list, qobject_cast<ViewIcon*>(list) ? Qt::Key_Right : Qt::Key_Down);
        QCOMPARE(list->currentIndex().row(), listed + 1);
    }

    // Clear, and the last file removed, take the keyboard from the file page to the start page's
    // Add, in every tool of the edition, also while a run goes on: it goes there at once, heard
    // once and on the screen as it is heard, not by way of the options and Start that follow the
    // page going away; the end of the run leaves it there.
    void leavingTheFilesTellsTheAddOnce_data() {
        QTest::addColumn<int>("tool");
        QTest::addColumn<QString>("how");
        const auto tools = imageEditionTools();
        for (int tool = 0; tool < tools.size(); ++tool) {
            const QString name = tools[tool]->classNameText();
            QTest::newRow(qPrintable(name + ", Clear")) << tool << "clear";
            // The metadata tool runs only with a value changed.
            if (name != "ImageMeta") QTest::newRow(qPrintable(name + ", Clear during a run")) << tool << "clear while running";
            if (name != "ImageMeta" && name != "PDFToImage")
                QTest::newRow(qPrintable(name + ", the last row removed")) << tool << "remove";
        }
    }
    void leavingTheFilesTellsTheAddOnce() {
        QFETCH(int, tool);
        QFETCH(QString, how);
        std::unique_ptr<BaseTool> page(imageEditionTools().at(tool)->create(nullptr));
        page->pageTool->resize(1100, 500);
        page->pageTool->show();
        addThroughDialog(*page, someFilesOf(page->toolClass()));
        auto* view = dynamic_cast<BaseView*>(page.get());
        QWidget* from = how == "remove" ? static_cast<QWidget*>(view->view()) : page->wStatusArea->btnClear;
        QVERIFY(QTest::qWaitFor([from] {
            from->window()->activateWindow();
            from->setFocus(Qt::TabFocusReason);
            return QApplication::focusWidget() == from;
        }));
        QSignalSpy finished(page.get(), &BaseTool::signalFinish);
        if (how == "clear while running") QVERIFY(startRunning(*page));
        if (how == "remove") QTest::keyClick(from, Qt::Key_Delete);  // one row is left
        accessibleEvents::Recorder recorder;
        QTest::keyClick(from, how == "remove" ? Qt::Key_Delete : Qt::Key_Space);
        QCOMPARE(page->pageTool->stackTool->currentWidget(), static_cast<QWidget*>(page->pageStart));
        QStringList heard;
        for (const accessibleEvents::Event& event : recorder.take(QAccessible::Focus)) {
            heard << event.name;
            QVERIFY2(!event.state.invisible, qPrintable(event.name));
        }
        QCOMPARE(heard, QStringList{"Add file(s)"});
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(page->pageStart->btnAdd));
        if (how != "clear while running") return;
        QVERIFY(finished.wait(60000));
        QCoreApplication::processEvents();
        QCOMPARE(recorder.take(QAccessible::Focus).size(), 0);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(page->pageStart->btnAdd));
    }

    // ---- Compress image ---------------------------------------------------------------------------

    void compressLevelsAndNames() {
        auto tool = openTool<ImageCompression>();
        QVERIFY(tool->radioGeneral->isChecked());
        // True colour scattered over eight colours: a palette makes it smaller, so the palette is kept.
        QImage photo(300, 200, QImage::Format_RGB32);
        quint32 seed = 7;
        for (int y = 0; y < photo.height(); ++y)
            for (int x = 0; x < photo.width(); ++x) {
                seed = seed * 1103515245u + 12345u;
                const int c = int(seed >> 16) % 8;
                photo.setPixelColor(x, y, QColor(c * 30, 255 - c * 30, (c * 70) % 256));
            }
        QVERIFY(QDir().mkpath(env->path("in")) && photo.save(in("photo.jpg"), "JPEG", 100));
        QVERIFY(photo.save(in("colours.png")));
        QVERIFY(QDir().mkpath(env->path("other")) && photo.save(env->path("other/colours.png")));
        addThroughDialog(*tool, {in("photo.jpg"), in("colours.png"), env->path("other/colours.png")});
        QVERIFY(pressStart(*tool));
        QCOMPARE(marks(*tool), QStringList(3, "success"));
        // Two a.png from two folders: a.png and a - 1.png.
        QCOMPARE(filesIn(outDir()), (QStringList{"colours - 1.png", "colours.png", "photo.jpg"}));
        QCOMPARE(identify(out("photo.jpg"), "%Q"), QString("75"));
        QCOMPARE(imageFixtures::pngColorType(out("colours.png")), 2);  // "General" keeps the colours

        tool->radioLow->click();
        QCOMPARE(tool->option().value("quality").toInt(), 50);
        tool->clearUI();  // the level stays
        addThroughDialog(*tool, {in("photo.jpg"), in("colours.png")});
        QVERIFY(tool->radioLow->isChecked());
        QVERIFY(pressStart(*tool));
        QCOMPARE(identify(out("photo - 1.jpg"), "%Q"), QString("50"));
        QCOMPARE(imageFixtures::pngColorType(out("colours - 2.png")), 3);  // a palette at "Low"
    }

    // An output larger than its input is not kept: the input's bytes are, and the row succeeds. The
    // larger result never stands under the output's name, and no second file is written there.
    void compressNeverGrows() {
        auto tool = openTool<ImageCompression>();
        // Noise saved by ImageMagick at quality 5: saving it again at 75 takes more bytes.
        QVERIFY(QDir().mkpath(env->path("in")));
        runProgram("/usr/bin/convert-im6.q16", {"-size", "64x64", "xc:", "+noise", "Random", "-quality", "5", in("small.jpg")});
        QVERIFY(QFileInfo(in("small.jpg")).size() > 0);
        addThroughDialog(*tool, {in("small.jpg")});
        takeLogCapture();
        const QStringList events = nameEvents(outDir(), [&] { QVERIFY(pressStart(*tool)); });
        QCOMPARE(events, QStringList{"in: small.jpg"});
        QCOMPARE(marks(*tool), QStringList{"success"});
        QCOMPARE(imageFixtures::readBytes(out("small.jpg")), imageFixtures::readBytes(in("small.jpg")));
        QCOMPARE(linesStartingWith(takeLogCapture(), "INFO - Compress image: the input's bytes are kept").size(),
                 1);
        QCOMPARE(filesIn(outDir()), QStringList{"small.jpg"});  // no temporary file left
    }

    // The output folder is read for each record as it starts.
    void outputFolderChosenDuringARun_data() {
        QTest::addColumn<QString>("tool");
        for (const char* tool : {"ImageConv", "ImageCompression", "ImageResize", "ImageToIcon"}) QTest::newRow(tool) << tool;
    }
    void outputFolderChosenDuringARun() {
        QFETCH(QString, tool);
        if (tool == "ImageConv") folderChosenDuringARun<ImageConv>();
        else if (tool == "ImageCompression") folderChosenDuringARun<ImageCompression>();
        else if (tool == "ImageResize") folderChosenDuringARun<ImageResize>();
        else folderChosenDuringARun<ImageToIcon>();
    }

    // ---- Resize image -----------------------------------------------------------------------------

    // The edits fill from the first image and follow each other by its exact sides while the box
    // is checked; only the edit being typed in drives the other.
    void resizeSeedingAndFollowing() {
        auto tool = openTool<ImageResize>();
        QVERIFY(tool->cboxRatio->isChecked());
        QVERIFY(tool->sizeRatio.isEmpty());
        addThroughDialog(*tool, {writePicture(in("wide.png"), QSize(800, 600))});
        QCOMPARE(tool->txtWidth->text(), QString("800"));
        QCOMPARE(tool->txtHeight->text(), QString("600"));
        QCOMPARE(tool->sizeRatio, QSize(800, 600));
        addThroughDialog(*tool, {writePicture(in("tall.png"), QSize(30, 90))});
        QCOMPARE(tool->txtWidth->text(), QString("800"));  // later files change nothing

        typeInto(tool->txtWidth, "800");
        QCOMPARE(tool->txtHeight->text(), QString("600"));  // the exact pair, not a rounded ratio
        typeInto(tool->txtWidth, "1000");
        QCOMPARE(tool->txtHeight->text(), QString("750"));
        typeInto(tool->txtHeight, "150");
        QCOMPARE(tool->txtWidth->text(), QString("200"));
        QCOMPARE(tool->option().value("width").toInt(), 200);
        QCOMPARE(tool->option().value("height").toInt(), 150);

        tool->cboxRatio->click();  // off: the edits are independent
        QVERIFY(tool->sizeRatio.isEmpty());
        typeInto(tool->txtWidth, "50");
        QCOMPARE(tool->txtHeight->text(), QString("150"));
        tool->cboxRatio->click();  // on again: the values held now
        QCOMPARE(tool->sizeRatio, QSize(50, 150));

        // Clear empties the edits and the values; the next image fills them again.
        tool->clearUI();
        QVERIFY(tool->txtWidth->text().isEmpty() && tool->txtHeight->text().isEmpty());
        QCOMPARE(tool->option().value("width").toInt(), 0);
        QVERIFY(tool->cboxRatio->isChecked());
        addThroughDialog(*tool, {writePicture(in("line.png"), QSize(1, 300))});
        QCOMPARE(tool->sizeRatio, QSize(1, 300));  // still linked
        typeInto(tool->txtWidth, "2");
        QCOMPARE(tool->txtHeight->text(), QString("600"));

        // A side that does not come out whole drops its fraction.
        tool->clearUI();
        addThroughDialog(*tool, {writePicture(in("box.png"), QSize(900, 800))});
        typeInto(tool->txtWidth, "100");
        QCOMPARE(tool->txtHeight->text(), QString("88"));
        typeInto(tool->txtHeight, "7");
        QCOMPARE(tool->txtWidth->text(), QString("7"));
    }

    // A side missing or below 1 pixel: nothing runs, and the page and the log say which.
    void resizeRefusesMissingSides_data() {
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("height");
        QTest::addColumn<QString>("reason");
        const QString width = "The width must be a whole number of at least 1 pixel.";
        const QString height = "The height must be a whole number of at least 1 pixel.";
        QTest::newRow("empty width") << "" << "600" << width;
        QTest::newRow("empty height") << "800" << "" << height;
        QTest::newRow("zero width") << "0" << "600" << width;
        QTest::newRow("zero height") << "800" << "0" << height;
        QTest::newRow("a lone plus") << "+" << "600" << width;
        // No image can be written that large: refused here rather than failing on every row.
        QTest::newRow("beyond the pixel limit") << "99999" << "99999"
                                                << "The width times the height must be at most 200000000 pixels.";
        QTest::newRow("one pixel beyond") << "20001" << "10000"
                                          << "The width times the height must be at most 200000000 pixels.";
    }
    void resizeRefusesMissingSides() {
        QFETCH(QString, width);
        QFETCH(QString, height);
        QFETCH(QString, reason);
        auto tool = openTool<ImageResize>();
        addThroughDialog(*tool, {writePicture(in("a.png"), QSize(800, 600))});
        tool->cboxRatio->click();
        typeInto(tool->txtWidth, width);
        typeInto(tool->txtHeight, height);
        takeLogCapture();
        QVERIFY(!pressStart(*tool));
        QVERIFY(!tool->running);
        QCOMPARE(marks(*tool), QStringList{"normal"});
        QVERIFY(filesIn(outDir()).isEmpty());
        QLabel* refusal = tool->pageTool->labRefusal;
        QVERIFY(refusal->isVisible());
        QCOMPARE(refusal->text(), reason);
        QCOMPARE(refusal->accessibleName(), reason);
        QCOMPARE(takeLogCapture(), QStringList{"WARNING - Resize image: the start is refused: " + reason});
        // Mended, the start goes through and the message goes.
        typeInto(tool->txtWidth, "80");
        typeInto(tool->txtHeight, "60");
        QVERIFY(pressStart(*tool));
        QVERIFY(!refusal->isVisible());
        QCOMPARE(marks(*tool), QStringList{"success"});
    }

    // A side that follows the other never passes what its edit takes (99999), either way.
    void resizeLinkedSideStaysWithinItsEdit() {
        auto tool = openTool<ImageResize>();
        addThroughDialog(*tool, {writePicture(in("wide.png"), QSize(800, 600))});
        typeInto(tool->txtHeight, "99999");
        QCOMPARE(tool->txtWidth->text(), QString("99999"));
        QVERIFY(tool->txtWidth->hasAcceptableInput());
        typeInto(tool->txtWidth, "99999");
        QCOMPARE(tool->txtHeight->text(), QString("74999"));
        QCOMPARE(tool->option().value("width").toInt(), 99999);
        QCOMPARE(tool->option().value("height").toInt(), 74999);
        // Within the limit the pair still follows the image exactly.
        typeInto(tool->txtHeight, "9000");
        QCOMPARE(tool->txtWidth->text(), QString("12000"));
    }

    // Every image at exactly the chosen size, under its own name; one log line per image.
    void resizeRun() {
        auto tool = openTool<ImageResize>();
        addThroughDialog(*tool, {writePicture(in("a.png"), QSize(800, 600)), writePicture(in("b.jpg"), QSize(600, 800)),
                                 writePicture(in("c.tiff"), QSize(90, 90))});
        typeInto(tool->txtWidth, "200");
        QCOMPARE(tool->txtHeight->text(), QString("150"));
        takeLogCapture();
        QVERIFY(pressStart(*tool));
        QCOMPARE(marks(*tool), QStringList(3, "success"));
        QCOMPARE(pngOf(out("a.png")), QString("PNG 200x150"));
        QCOMPARE(pngOf(out("b.jpg")), QString("JPEG 200x150"));  // stretched
        QCOMPARE(pngOf(out("c.tiff")), QString("TIFF 200x150"));
        QCOMPARE(linesStartingWith(takeLogCapture(), "INFO - Start task with option: {'width': 200, 'height': 150}")
                     .size(),
                 3);
    }

    // ---- Image to icon ----------------------------------------------------------------------------

    void iconSizesPerChoice_data() {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QList<int>>("sides");
        const QList<int> all{16, 32, 48, 64, 128, 256, 512, 1024};
        for (int i = 0; i < all.size(); ++i)
            QTest::newRow(qPrintable(ImageToIcon::iconSizes.keys().at(i))) << ImageToIcon::iconSizes.keys().at(i)
                                                                          << all.mid(0, i + 1);
    }
    void iconSizesPerChoice() {
        QFETCH(QString, choice);
        QFETCH(QList<int>, sides);
        auto tool = openTool<ImageToIcon>();
        QCOMPARE(tool->cboxSize->currentText(), QString("128x128"));
        tool->cboxSize->setCurrentText(choice);
        QVERIFY(tool->condition());
        QVariantList expected;
        for (int side : sides) expected << QSize(side, side);
        QCOMPARE(tool->option().value("sizes").toList(), expected);
    }

    // ICO with the entries up to the choice; ICNS; an empty or zero DPI is 72.
    void iconRun() {
        auto tool = openTool<ImageToIcon>();
        addThroughDialog(*tool, {writePicture(in("logo.png"), QSize(100, 80)), writePicture(in("a.b.jpg"), QSize(64, 64))});
        tool->cboxSize->setCurrentText("48x48");
        typeInto(tool->txtDPI, "");
        takeLogCapture();
        QVERIFY(pressStart(*tool));
        QCOMPARE(marks(*tool), QStringList(2, "success"));
        QCOMPARE(filesIn(outDir()), (QStringList{"a.b.ico", "logo.ico"}));
        QStringList entries = identify(out("logo.ico"), "%wx%h ").split(' ', Qt::SkipEmptyParts);
        entries.sort();
        QCOMPARE(entries, (QStringList{"16x16", "32x32", "48x48"}));
        QCOMPARE(linesStartingWith(takeLogCapture(),
                                   "INFO - Start task with option: {'sizes': [(16, 16), (32, 32), (48, 48)], 'dpi': "
                                   "'72', 'outExt': 'ico'}")
                     .size(),
                 2);

        typeInto(tool->txtDPI, "0");
        tool->cboxFormat->setCurrentText("icns");
        tool->cboxSize->setCurrentText("32x32");
        QVERIFY(pressStart(*tool));
        QCOMPARE(marks(*tool), QStringList(2, "success"));
        QCOMPARE(tool->option().value("dpi").toString(), QString("72"));
        QImageReader icns(out("logo.icns"));
        QList<int> sides;
        for (int i = 0; i < icns.imageCount(); ++i) {
            if (i > 0) QVERIFY(icns.jumpToImage(i));
            sides << icns.read().width();
        }
        std::sort(sides.begin(), sides.end());
        // ICNS holds its eight standard entries whatever the sizes.
        QCOMPARE(sides, (QList<int>{32, 64, 128, 256, 256, 512, 512, 1024}));
    }

    // ---- Failures -----------------------------------------------------------------------------------

    // An unreadable file among good ones fails alone.
    void unreadableFileFailsItsRowOnly() {
        auto tool = openTool<ImageConv>();
        addThroughDialog(*tool, {writePicture(in("a.png"), QSize(20, 20)), junk("broken.jpg"),
                                 writePicture(in("c.png"), QSize(20, 20))});
        QVERIFY(pressStart(*tool));
        QCOMPARE(marks(*tool), (QStringList{"success", "failure", "success"}));
        QCOMPARE(filesIn(outDir()), (QStringList{"a.jpg", "c.jpg"}));
        QCOMPARE(tool->items.at(1)->outPath(), out("broken.jpg"));  // named, nothing there
        // Its row tells a screen reader why, in the words of its own log line.
        const QString reason = tool->items.at(1)->reason();
        QVERIFY2(reason.startsWith("Convert image: ") && reason.contains("broken.jpg"), qPrintable(reason));
        QCOMPARE(tool->items.at(0)->reason(), QString());
    }

    // A file standing where the output folder should be: every row fails, nothing is written.
    void outputFolderThatCannotBeWritten_data() {
        QTest::addColumn<QString>("tool");
        QTest::newRow("convert") << "ImageConv";
        QTest::newRow("compress") << "ImageCompression";
        QTest::newRow("resize") << "ImageResize";
        QTest::newRow("icon") << "ImageToIcon";
    }
    void outputFolderThatCannotBeWritten() {
        QFETCH(QString, tool);
        const QString blocked = toolSupport::writeBytes(env->path("blocked"), "a file, not a folder");
        PROFILE->set("outputPath", blocked);
        std::unique_ptr<BaseView> view;
        if (tool == "ImageConv") view = openTool<ImageConv>();
        if (tool == "ImageCompression") view = openTool<ImageCompression>();
        if (tool == "ImageResize") view = openTool<ImageResize>();
        if (tool == "ImageToIcon") view = openTool<ImageToIcon>();
        addThroughDialog(*view, {writePicture(in("a.png"), QSize(20, 20)), writePicture(in("b.jpg"), QSize(20, 20))});
        QVERIFY(pressStart(*view));
        QCOMPARE(marks(*view), QStringList(2, "failure"));
        QCOMPARE(imageFixtures::readBytes(blocked), QByteArray("a file, not a folder"));
        QVERIFY(filesIn(env->path()).contains("blocked"));
    }

    // Clear and a row's removal while the run goes on: the run ends normally on the records it
    // started with; the list shows what is left.
    void clearAndRemovalDuringARun() {
        auto tool = openTool<ImageConv>();
        QStringList files;
        for (int i = 0; i < 8; ++i) files << writePicture(in(QString("p%1.png").arg(i)), QSize(600, 400));
        addThroughDialog(*tool, files);
        const FileItems started = tool->items;
        QSignalSpy finished(tool.get(), &BaseTool::signalFinish);
        QVERIFY(startRunning(*tool));
        tool->slotBarBtns(DelegateList::RectItem::remove, 2);
        QCOMPARE(tool->items.size(), 7);
        QVERIFY(!tool->items.contains(started.at(2)));
        tool->wStatusArea->btnClear->click();
        QVERIFY(tool->items.isEmpty());
        QCOMPARE(tool->pageTool->stackTool->currentWidget(), tool->pageStart);
        QVERIFY(finished.wait(60000));
        QVERIFY(!tool->running);
        QVERIFY(!tool->pageTool->btnStart->isEnabled());  // nothing listed
        for (const FileItemPtr& record : started) {
            QCOMPARE(record->status(), ToolViewStatus::success);
            QVERIFY(QFileInfo(record->outPath()).size() > 0);
        }
        // The names are released with the run: the next run's first name is free again.
        addThroughDialog(*tool, {files.first()});
        QVERIFY(pressStart(*tool));
        QCOMPARE(tool->items.first()->outPath(), out("p0 - 1.jpg"));
    }

    // x265 codes a picture in one call that nothing stops. A task inside such calls, here ones that
    // never return, does not hold the end: the end's bounded wait comes back with no thread left,
    // having let the calls go, each file in hand fails with its line naming it (the one wording of
    // a stop in every format), the run reports its end once, and nothing is left in the output
    // folder.
    void callsThatNeverReturnDoNotHoldTheEnd() {
        QVERIFY(HeldHeifEncodes::arm());
        const int heldBefore = HeldHeifEncodes::held();
        // Its threads that the end lets go never end, and a tool waits for its threads as it goes:
        // it stays, as the program's tools do at its end.
        ImageConv* tool = openTool<ImageConv>().release();
        const auto hidden = qScopeGuard([tool] { tool->pageTool->hide(); });  // no window of it is left open
        tool->cboxFormat->setCurrentText("heic");
        QStringList files;
        for (int i = 0; i < 4; ++i) files << writePicture(in(QString("p%1.jpg").arg(i)), QSize(40 + i, 30));
        addThroughDialog(*tool, files);
        QSignalSpy finished(tool, &BaseTool::signalFinish);
        QVERIFY(startRunning(*tool));
        QTRY_COMPARE_WITH_TIMEOUT(HeldHeifEncodes::held() - heldBefore, 3, 60000);
        takeLogCapture();
        QVERIFY2(backgroundThreads::endWork(), "the end waited for calls that never return");
        QVERIFY(finished.wait(60000) || !finished.isEmpty());
        QCOMPARE(marks(*tool), QStringList(4, "failure"));
        QStringList expected;
        for (int row = 0; row < 3; ++row) {
            const QString line = "Convert image: \"" + files[row] + "\": " + ProgramEnding().what();
            QCOMPARE(tool->items[row]->reason(), line);
            expected << "ERROR - " + line;
        }
        const QStringList lines = takeLogCapture();
        QStringList stopped = lines.filter(ProgramEnding().what());
        stopped.sort();
        QCOMPARE(stopped, expected);
        QCOMPARE(linesStartingWith(lines, "INFO - All tasks have been finished").size(), 1);
        QCOMPARE(testSupport::filesIn(outDir()), QStringList());
    }

    // Closing the window while a run goes on: the files in hand are finished, no further one is
    // taken, every thread ends, and the tool goes without touching anything gone.
    void closingTheWindowDuringARun() {
        auto tool = openTool<ImageResize>();
        QStringList files;
        for (int i = 0; i < 12; ++i) files << writePicture(in(QString("p%1.png").arg(i)), QSize(900, 600));
        addThroughDialog(*tool, files);
        QMainWindow window;
        window.setCentralWidget(tool->pageTool);
        window.show();
        QVERIFY(startRunning(*tool));
        QTimer::singleShot(0, &window, [&] { window.close(); });
        qApp->exec();
        QVERIFY(backgroundThreads::endAll(EXIT_WAIT));
        QCOMPARE(backgroundThreads::running(), 0);
        for (const FileItemPtr& record : tool->items) {
            const ToolViewStatus status = record->status();
            QVERIFY(status == ToolViewStatus::success || status == ToolViewStatus::failure);
            if (status == ToolViewStatus::success) QCOMPARE(identify(record->outPath(), "%wx%h"), QString("900x600"));
        }
        window.takeCentralWidget();
        tool.reset();
    }
};

QTEST_MAIN(TestImageTools)
#include "test_imageTools.moc"
