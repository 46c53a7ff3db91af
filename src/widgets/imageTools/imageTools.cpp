// The image tools' shared parts and registry, and the three tools with the shortest option
// columns: convert, compress and images to PDF. Resize, icons, animation and metadata have units
// of their own (imageToolsResize.cpp, imageToolsIcon.cpp, imageToolsAnimation.cpp,
// imageToolsMeta.cpp).
#include "widgets/imageTools/imageTools.h"

#include "modules/functions.h"
#include "modules/images.h"
#include "products.h"
#include "widgets/optionColumn.h"
#include "widgets/style.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpacerItem>

// ---- Registry -------------------------------------------------------------------------------------

const ToolClasses& imageToolClasses() {
    // Only addresses are stored, so the list does not depend on the descriptors, some of them
    // defined in other units, being initialised first.
    static const ToolClasses classes = {&ImageMeta::descriptor,        &ImageToPDF::descriptor,
                                        &ImageToAnimation::descriptor, &ImageConv::descriptor,
                                        &ImageCompression::descriptor, &ImageResize::descriptor,
                                        &ImageToIcon::descriptor};
    return classes;
}

// ---- Shared by the tools ----------------------------------------------------------------------------

ToolClass imageToolClass(ToolClass tool) {
    // Only an empty category is filled in: ImageToPDF keeps its three editions, while ImageConv,
    // which names none, gets these two. The support and record template below replace whatever the
    // descriptor brought.
    if (tool.category.empty()) tool.category = {&Omnexa::edition, &Pictexa::edition};
    tool.support = WIN || MAC || LINUX;
    tool.initItem =
        FileItem::overTemplate(FileItem::baseTemplate(), {{"hasThumbnail", true}, {"resolution", QSize(0, 0)}});
    return tool;
}

// Both the template's (0, 0) and a default QSize, which is (-1, -1), count as unknown.
bool knownSize(const QSize& size) { return size.width() >= 1 && size.height() >= 1; }

namespace imageHooks {

// Sets the cover on the record itself but returns the resolution as a fact. The cover is set
// first, so a file whose size can't be read still has one.
FileItem::Map getMeta(FileItem& item) {
    const QString path = item.inPath();
    item.set("cover", path);
    const QVariantMap meta = getImgMeta(path);
    if (!meta.contains("resolution")) return {};
    const QSize size = meta.value("resolution").toSize();
    // A value that holds no size converts to (-1, -1); like any size with a side below 1 it is
    // stored as (0, 0), so that records know a single unknown size.
    return {{"resolution", knownSize(size) ? size : QSize(0, 0)}};
}

QStringList rowTexts(const FileItem& item) {
    const QString path = item.inPath();
    const QSize size = item.value("resolution").toSize();
    const QString sizeText = knownSize(size) ? QString("%1 * %2").arg(size.width()).arg(size.height())
                                             : trText("Unknown size");
    // mid(1) drops the extension's dot, so ".jpeg" shows as "JPEG". The four texts stand in column
    // order.
    return {fileStem(path), fileExtension(QFileInfo(path).fileName()).mid(1).toUpper(), formatBytes(item.size()),
            sizeText};
}

QString caption(const FileItem& item) { return QFileInfo(item.inPath()).fileName(); }

// Words the size for a description, with "×" and "pixels", where rowTexts has the shorter "640 *
// 427"; both fall back to the same text for an unknown size.
QString tileFacts(const FileItem& item) {
    const QSize size = item.value("resolution").toSize();
    const QString pixels = knownSize(size) ? trText("%1 × %2 pixels").arg(size.width()).arg(size.height())
                                           : trText("Unknown size");
    return pixels + ", " + formatBytes(item.size());
}

QStringList searchTexts(const FileItem& item) { return {fileStem(item.inPath())}; }

}  // namespace imageHooks

using namespace optionColumn;

// ---- ImageToPDF -----------------------------------------------------------------------------------

const ToolClass ImageToPDF::descriptor = imageToolClass({
    .className = "ImageToPDF",
    .category = {&Omnexa::edition, &Pictexa::edition, &Pagexa::edition},
    .name = trText("Image to PDF"),
    .description = trText("Convert images to one PDF file."),
    .inExts = {".jpg", ".jpeg", ".png", ".webp", ".heic"},
    .create = &createTool<ImageToPDF>,
});

ImageToPDF::ImageToPDF(QObject* parent) : ImageViewTool(descriptor, parent) {
    viewIcon->setAccessibleName(trText("Pages"));  // the tiles' order is the PDF's
    // Each tool calls setUI at the end of its own constructor: a virtual call made while a base
    // class is being constructed would not reach the tool's override.
    setUI();
}

// One job covers all the records, unlike the per-file tools, which read job.item. The paths are
// collected in the order of job.items, and imageToPDF receives them in that order.
Outcome ImageToPDF::doTask(Job& job) {
    QStringList inPaths;
    for (const FileItemPtr& record : job.items) inPaths << record->inPath();
    // The null record says that the output belongs to no single input, which is also why its name
    // is fixed rather than taken from a stem.
    return job.writeOutput(nullptr, "Images-to-pdf.pdf", [&](const QString& outPath, QString* written) {
        return imageToPDF(inPaths, outPath, written);
    });
}

// ---- ImageConv ------------------------------------------------------------------------------------

const ToolClass ImageConv::descriptor = imageToolClass({
    .className = "ImageConv",
    .name = trText("Convert image"),
    .description = trText("Convert various image formats."),
    .inExts = {".jpg", ".jpeg", ".png", ".webp", ".svg", ".ico", ".icns", ".heic"},
    .outExts = {".jpg", ".jpeg", ".png", ".webp", ".heic"},
    .create = &createTool<ImageConv>,
});

// The order matters. The option exists, empty, before the box does; the text the box already shows
// when the slot is connected raises no signal, so setOutExt is called once by hand, or jobs would
// run with an empty extension until the user changed the format. setUI comes last because it
// styles the label and the box.
ImageConv::ImageConv(QObject* parent) : ImageViewTool(descriptor, parent) {
    setOptions({{"outExt", QString()}});
    cboxFormat = addFormatBlock(layArea, labFormat, descriptor.outExts, false);
    connect(cboxFormat, &QComboBox::currentTextChanged, this, &ImageConv::slotCboxFormatTextChanged);
    setOutExt(cboxFormat->currentText());
    setUI();
}

void ImageConv::setUI() {
    ImageViewTool::setUI();
    StyleSheet::apply(labFormat, StyleSheet::labelBlock());
    StyleSheet::apply(cboxFormat, StyleSheet::combobox());
}

void ImageConv::slotCboxFormatTextChanged(const QString& txt) { setOutExt(txt); }

// ext comes without its dot, as the box shows it: "png" is stored as ".png", ready for doTask to
// append to a stem.
void ImageConv::setOutExt(const QString& ext) { BaseTool::setOption("outExt", "." + ext); }

Outcome ImageConv::doTask(Job& job) {
    logOption(job.option);
    const QString inPath = job.item->inPath();
    // The extension comes from the options handed to the job, not from the box, which belongs to
    // the GUI thread. With ".png", "photo.heic" becomes "photo.png".
    const QString outName = fileStem(inPath) + job.option.value("outExt").toString();
    return job.writeOutput(job.item, outName, [&](const QString& outPath, QString* written) {
        return convImage(inPath, outPath, written);
    });
}

// ---- ImageCompression -----------------------------------------------------------------------------

const ToolClass ImageCompression::descriptor = imageToolClass({
    .className = "ImageCompression",
    .name = trText("Compress image"),
    .description = trText("Compress and optimize image to reduce image file size."),
    .inExts = {".jpg", ".jpeg", ".png", ".webp", ".ico", ".icns", ".heic"},
    .create = &createTool<ImageCompression>,
});

ImageCompression::ImageCompression(QObject* parent) : ImageViewTool(descriptor, parent) {
    // Matches the General button, which starts checked: no click has happened yet, so the handler
    // below has not written a quality.
    BaseTool::setOption("quality", 75);
    labQuality = label(trText("Image quality"));
    layArea->addWidget(labQuality);
    radioGeneral = radio(trText("General"), true);
    radioLow = radio(trText("Low"), false);
    auto* layQuality = new QHBoxLayout();
    layQuality->setSpacing(20);
    layQuality->addWidget(radioGeneral);
    layQuality->addWidget(radioLow);
    // The expanding spacer takes the width left over, which keeps the two buttons together at the
    // start of the row.
    layQuality->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    layArea->addWidget(choiceGroup(labQuality, layQuality));
    // Both buttons share this handler, which reads the state instead of asking which one was
    // clicked: Low gives 50, General 75. Clicking the button that is already checked writes the
    // same value again.
    auto chosen = [this] { BaseTool::setOption("quality", radioLow->isChecked() ? 50 : 75); };
    connect(radioGeneral, &QRadioButton::clicked, this, chosen);
    connect(radioLow, &QRadioButton::clicked, this, chosen);
    setUI();
}

// Needs the label and both buttons to exist, so the constructor calls it only after creating them.
void ImageCompression::setUI() {
    ImageViewTool::setUI();
    StyleSheet::apply(labQuality, StyleSheet::labelBlock());
    StyleSheet::apply(radioGeneral, StyleSheet::radiobox());
    StyleSheet::apply(radioLow, StyleSheet::radiobox());
}

Outcome ImageCompression::doTask(Job& job) {
    const QString inPath = job.item->inPath();
    // The output keeps the input's whole file name, extension included, since compressing does not
    // change the format: "photo.webp" stays "photo.webp". compressImage gets the job's whole
    // option map, which carries "quality".
    return job.writeOutput(job.item, QFileInfo(inPath).fileName(), [&](const QString& outPath, QString* written) {
        return compressImage(inPath, outPath, job.option, written);
    });
}
