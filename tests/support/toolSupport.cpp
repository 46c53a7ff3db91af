/*
 * Sets up the program's global state in a temporary folder and supplies fake tools whose jobs run
 * a script given by the test. Environment installs the platform, the edition, the profile and the
 * tool registry, each before the steps that use it. A Gate holds jobs inside pass() until the test
 * opens it, so the test can act while they are known to wait. The remaining helpers write input
 * files and drive a tool until it has loaded or finished.
 */
#include "support/toolSupport.h"

#include "modules/threads/backgroundThreads.h"
#include "modules/functions.h"
#include "modules/images.h"
#include "profile.h"
#include "res_images/res_images.h"
#include "support/coreSupport.h"
#include "widgets/style.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

namespace toolSupport {

namespace {
const QString testIcon = QStringLiteral(":pictexa.svg");

FileItem::Map imageTemplate() {
    return FileItem::overTemplate(FileItem::baseTemplate(), {{"hasThumbnail", true}, {"resolution", QSize(0, 0)}});
}

// The cover is set on the item directly, while the resolution is returned to the caller.
// QImageReader takes the size without decoding the whole picture where the format allows it; for
// an unreadable file the size is invalid.
FileItem::Map pictureFacts(FileItem& item) {
    item.set("cover", item.inPath());
    return {{"resolution", QImageReader(item.inPath()).size()}};
}
}  // namespace

// constinit guarantees that this object is ready before any dynamic initialisation, so the
// descriptors below can point at it. Only the address of testIcon is stored, which needs no
// QString to be built yet.
constinit const Edition TestEdition::edition{"TestEdition", "0.1", "Corvane test", &testIcon,
                                             Base::ProductList::Tool, 0, 0, "test/"};

const ToolClass FakeList::descriptor{"FakeList", {&TestEdition::edition}, true, "Fake list",
                                     "Treats each file by itself.", "", {".png", ".jpg"}, {".png"},
                                     imageTemplate(), &createTool<FakeList>};
// Has a name of its own because the class inherits descriptor from FakeList; its constructor
// passes this one to the base. Unlike FakeList it has no thumbnails and uses singleProgress.
const ToolClass FakeListSingle::descriptorSingle{
    "FakeListSingle", {&TestEdition::edition}, true, "Fake joined list", "One job for all files.", "",
    {".png", ".jpg"}, {}, FileItem::overTemplate(FileItem::baseTemplate(), {{"hasThumbnail", false}}),
    &createTool<FakeListSingle>, false, ToolTaskType::singleProgress};
const ToolClass FakeIcon::descriptor{"FakeIcon", {&Pictexa::edition, &TestEdition::edition}, true, "Fake grid",
                                     "Joins the files in grid order.", "", {".png", ".jpg"}, {}, imageTemplate(),
                                     &createTool<FakeIcon>};
const ToolClass FakeOneFile::descriptor{"FakeOneFile", {&TestEdition::edition}, true, "Fake one file",
                                        "Works on one file.", "", {".png", ".jpg"}, {}, imageTemplate(),
                                        &createTool<FakeOneFile>, false, ToolTaskType::singleProgress};
const ToolClass FakeSingle::descriptor{"FakeSingle", {&TestEdition::edition}, true, "Fake single page",
                                       "Takes no files.", "", {}, {}, {}, &createTool<FakeSingle>};
// Belongs to TestEdition like the fakes above, but its flag after the edition list is false where
// theirs is true.
const ToolClass unsupportedTool{"Unsupported", {&TestEdition::edition}, false, "Unsupported", "", "", {}, {},
                                imageTemplate(), &createTool<FakeList>};
// Leaves out TestEdition, so under that edition the registry also holds a tool of other editions.
const ToolClass otherEditionTool{"OtherEdition", {&Omnexa::edition, &Pictexa::edition}, true, "Other", "", "", {},
                                 {}, imageTemplate(), &createTool<FakeList>};

// Not the order in which the descriptors are defined above. The unsupported tool and the one of
// other editions stand between the rest, so code that filters them out must still keep the others
// in sequence.
ToolClasses definitionOrder() {
    return {&FakeIcon::descriptor,    &unsupportedTool,      &FakeList::descriptor,
            &otherEditionTool,        &FakeOneFile::descriptor, &FakeSingle::descriptor,
            &FakeListSingle::descriptorSingle};
}

Environment::Environment(const QString& editionName) {
    // As start-up does, before any thread: libvips sets the process's environment as it starts,
    // which the loaders' readers (libjpeg under Qt's) read meanwhile.
    initImageLibrary();
    // A static initialiser runs once per process, so later environments do not register the
    // resources again.
    static const bool resources = [] {
        qInitResources();
        return true;
    }();
    Q_UNUSED(resources);
    platform = coreSupport::installFake(dir_.path());
    Theme::setTheme(Theme::light);
    backgroundThreads::resetForTests();
    // Lives on: the program's edition is never destroyed either.
    APP = editionName.isEmpty() ? new TestEdition() : createEdition(editionName);
    // An unknown name ends the program here, before APP is dereferenced for the profile.
    if (!APP) qFatal("no edition named %s", qPrintable(editionName));
    QDir().mkpath(outputFolder());
    PROFILE = new Profile(*APP, {{"outputPath", outputFolder()}, {"theme", "auto"}, {"favorites", QJsonArray()}});
    // The registry outlives a single environment, so it is emptied before the same tools are
    // registered again.
    resetToolRegistryForTests();
    registerTools(definitionOrder());
    setOpenFilesDialog({});
    startLogCapture();
}

Environment::~Environment() {
    // A dialog function set by a test may refer to that test's local objects, so it must not
    // outlast the environment.
    setOpenFilesDialog({});
    resetToolRegistryForTests();
}

QString Environment::path(const QString& relative) const { return dir_.filePath(relative); }
QString Environment::outputFolder() const { return dir_.filePath("out"); }
QString Environment::thumbnails() const { return APP->thumbnailPath(); }

Gate::~Gate() {
    // A test that failed while jobs wait lets them go rather than hang.
    open();
    // Threads still inside pass() use the mutex and the condition, so both must stay alive until
    // the last one has left.
    std::unique_lock locker(lock_);
    changed_.wait(locker, [this] { return waiting_ == 0; });
}

void Gate::open() {
    std::lock_guard locker(lock_);
    open_ = true;
    changed_.notify_all();
}

// waiting_ counts the threads inside, so it goes up even when the gate is already open and the
// caller goes straight through. The second notification is for the destructor, which waits for the
// count to reach 0. These methods never close the gate again.
void Gate::pass() {
    std::unique_lock locker(lock_);
    ++waiting_;
    changed_.wait(locker, [this] { return open_; });
    --waiting_;
    changed_.notify_all();
}

int Gate::waiting() const {
    std::lock_guard locker(lock_);
    return waiting_;
}

// Without a script the job does nothing and returns a default Outcome.
Outcome FakeList::doTask(Job& job) { return script ? script(job) : Outcome(); }
FileItem::Map FakeList::getMeta(FileItem& item) {
    // Runs before the file is looked at, so a script can delay the loading or change the file
    // first.
    if (metaScript) metaScript(item);
    return pictureFacts(item);
}
QVariant FakeList::getDisplay(const FileItem& item) {
    return QStringList{QFileInfo(item.inPath()).fileName(), QString::number(item.size())};
}

FakeListSingle::FakeListSingle(QObject* parent) : FakeList(parent, descriptorSingle) {}

Outcome FakeIcon::doTask(Job& job) { return script ? script(job) : Outcome(); }
FileItem::Map FakeIcon::getMeta(FileItem& item) { return pictureFacts(item); }
QVariant FakeIcon::getDisplay(const FileItem& item) { return QFileInfo(item.inPath()).fileName(); }
QStringList FakeIcon::searchList(const FileItem& item) const { return {item.displayText()}; }

Outcome FakeOneFile::doTask(Job& job) { return script ? script(job) : Outcome(); }
FileItem::Map FakeOneFile::getMeta(FileItem& item) {
    if (metaScript) metaScript(item);
    return pictureFacts(item);
}
void FakeOneFile::setItem() { ++shown; }

Outcome FakeSingle::doTask(Job& job) { return script ? script(job) : Outcome(); }

QString writeImage(const QString& path, const QSize& size, const QColor& color) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(size, QImage::Format_RGB32);
    // Only the top row gets the gradient below, so the other rows keep color for a test to check.
    // The red value starts again at 0 when x reaches 256.
    image.fill(color);
    // A gradient, so the content (and hash) differs with the size.
    for (int x = 0; x < size.width(); ++x) image.setPixelColor(x, 0, QColor(x % 256, 0, 0));
    if (!image.save(path)) qWarning("cannot write %s", qPrintable(path));
    return path;
}

QString writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed or short write only gives a warning; the path is returned either way.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) qWarning("cannot write %s", qPrintable(path));
    return path;
}

QList<ToolViewStatus> statuses(const FileItems& items) {
    QList<ToolViewStatus> result;
    for (const FileItemPtr& record : items) result << record->status();
    return result;
}

void addAndWait(BaseTool& tool, const QStringList& files) {
    tool.addFiles(files);  // returns when the dialog has closed
    // On a timeout the macro records the failure and returns from this helper only; the calling
    // test goes on.
    QTRY_VERIFY(!tool.loading());
}

bool startAndWait(BaseTool& tool) {
    // The spy exists before the task starts, so a finish signal sent during startTask() is counted
    // too. wait() reacts only to a new signal, which is why the count is checked as well.
    QSignalSpy finished(&tool, &BaseTool::signalFinish);
    if (!tool.startTask()) return false;
    return finished.wait(30000) || finished.count() > 0;
}

// Changes the output folder in the middle of a run. The tool's script has to let free jobs finish,
// counting them in done, and send the others through gate.pass(); otherwise the waits below time
// out.
void runChoosingAnotherFolder(BaseView& tool, Gate& gate, const std::atomic<int>& done, int free,
                              const QString& elsewhere) {
    QSignalSpy finished(&tool, &BaseTool::signalFinish);
    QVERIFY(tool.startTask());
    QTRY_COMPARE_WITH_TIMEOUT(done.load(), free, 60000);
    // At most three jobs are expected at the gate: 5 items with free 1 give min(4, 3) = 3, and 3
    // items give 2. Only once they wait is the folder changed, so these jobs have begun under the
    // old one and end under the new.
    QTRY_COMPARE(gate.waiting(), std::min<int>(int(tool.items.size()) - free, 3));
    setOutputFolder(elsewhere);
    gate.open();
    QVERIFY(finished.wait(60000));
}

}  // namespace toolSupport
