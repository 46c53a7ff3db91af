// The image tools' shared parts and registry, and the three tools with the shortest option
// columns: convert, compress and images to PDF. Resize, icons, animation and metadata have units
// of their own (imageToolsResize.cpp, imageToolsIcon.cpp, imageToolsAnimation.cpp,
// imageToolsMeta.cpp).
#include "widgets/imageTools/imageTools.h"

#include "modules/functions.h"
#include "modules/images.h"
#include "modules/outputFile.h"
#include "modules/programs.h"
#include "products.h"
#include "widgets/imageToolsParts.h"
#include "widgets/style.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpacerItem>

// ---- Registry -------------------------------------------------------------------------------------

const ToolClasses& imageToolClasses() {
    static const ToolClasses classes = {&ImageMeta::descriptor,        &ImageToPDF::descriptor,
                                        &ImageToAnimation::descriptor, &ImageConv::descriptor,
                                        &ImageCompression::descriptor, &ImageResize::descriptor,
                                        &ImageToIcon::descriptor};
    return classes;
}

// ---- Shared helpers -------------------------------------------------------------------------------

std::optional<int> wholeNumber(const QString& text) {
    static const QRegularExpression digits("^\\+?[0-9]+$");
    if (!digits.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

bool knownSize(const QSize& size) { return size.width() >= 1 && size.height() >= 1; }

namespace imageHooks {

FileItem::Map getMeta(FileItem& item) {
    const QString path = item.inPath();
    item.set("cover", path);
    const QVariantMap meta = getImgMeta(path);
    if (!meta.contains("resolution")) return {};
    const QSize size = meta.value("resolution").toSize();
    return {{"resolution", knownSize(size) ? size : QSize(0, 0)}};
}

QStringList rowTexts(const FileItem& item) {
    const QString path = item.inPath();
    const QSize size = item.value("resolution").toSize();
    const QString sizeText = knownSize(size) ? QString("%1 * %2").arg(size.width()).arg(size.height())
                                             : trText("Unknown size");
    return {fileStem(path), fileExtension(QFileInfo(path).fileName()).mid(1).toUpper(), formatBytes(item.size()),
            sizeText};
}

QString caption(const FileItem& item) { return QFileInfo(item.inPath()).fileName(); }

QStringList searchTexts(const FileItem& item) { return {fileStem(item.inPath())}; }

}  // namespace imageHooks

namespace imageParts {

FileItem::Map initItem() {
    return FileItem::overTemplate(FileItem::baseTemplate(), {{"hasThumbnail", true}, {"resolution", QSize(0, 0)}});
}

QLabel* label(const QString& text) {
    auto* widget = new QLabel(text);
    widget->setAccessibleName(text);
    return widget;
}

QLineEdit* edit(const QString& text, const QSize& fixedSize, const QString& accessibleName) {
    auto* widget = new QLineEdit(text);
    widget->setFixedSize(fixedSize);
    widget->setAccessibleName(accessibleName);
    return widget;
}

QRadioButton* radio(const QString& text, bool checked) {
    auto* widget = new QRadioButton(text);
    widget->setChecked(checked);
    widget->setAccessibleName(text);
    return widget;
}

QComboBox* comboBox(const QStringList& entries, const QString& accessibleName) {
    auto* box = new QComboBox();
    box->setView(new QListView());
    box->addItems(entries);
    box->setAccessibleName(accessibleName);
    return box;
}

void addSpacer(QLayout* layout, int width, int height, bool expanding) {
    layout->addItem(new QSpacerItem(width, height, expanding ? QSizePolicy::Expanding : QSizePolicy::Fixed,
                                    expanding ? QSizePolicy::Ignored : QSizePolicy::Fixed));
}

QComboBox* addFormatBlock(QLayout* column, QLabel*& labFormat, const QStringList& outExts, bool fixedSize) {
    labFormat = label(trText("Output format"));
    column->addWidget(labFormat);
    QComboBox* box = comboBox(withoutDots(outExts), labFormat->text());
    if (fixedSize)
        box->setFixedSize(150, 30);
    else
        box->setMinimumSize(150, 30);
    column->addWidget(box);
    addSpacer(column, 10, 10);
    return box;
}

QStringList withoutDots(const QStringList& exts) {
    QStringList names;
    for (const QString& ext : exts) names << ext.mid(1);
    return names;
}

}  // namespace imageParts

using namespace imageParts;

// ---- ImageToPDF -----------------------------------------------------------------------------------

const ToolClass ImageToPDF::descriptor{"ImageToPDF",
                                       {&Omnexa::edition, &Pictexa::edition, &Pagexa::edition},
                                       SUPPORT,
                                       trText("Image to PDF"),
                                       trText("Convert images to one PDF file."),
                                       "",
                                       {".jpg", ".jpeg", ".png", ".webp", ".heic"},
                                       {},
                                       initItem(),
                                       &createTool<ImageToPDF>};

ImageToPDF::ImageToPDF(QObject* parent) : ImageViewTool(descriptor, parent) { setUI(); }

bool ImageToPDF::doTask(Job& job) {
    QStringList inPaths;
    for (const FileItemPtr& record : job.items) inPaths << record->inPath();
    return job.writeOutput(nullptr, "Images-to-pdf.pdf", [&](const QString& outPath, QString* written) {
        return imageToPDF(inPaths, outPath, written);
    });
}

// ---- ImageConv ------------------------------------------------------------------------------------

const ToolClass ImageConv::descriptor{"ImageConv",
                                      {&Omnexa::edition, &Pictexa::edition},
                                      SUPPORT,
                                      trText("Convert image"),
                                      trText("Convert various image formats."),
                                      "",
                                      {".jpg", ".jpeg", ".png", ".webp", ".svg", ".ico", ".icns", ".heic"},
                                      {".jpg", ".jpeg", ".png", ".webp", ".heic"},
                                      initItem(),
                                      &createTool<ImageConv>};

ImageConv::ImageConv(QObject* parent) : ImageViewTool(descriptor, parent) {
    setOptions({{"outExt", QString()}});
    cboxFormat = addFormatBlock(layArea, labFormat, descriptor.outExts, false);
    connect(cboxFormat, &QComboBox::currentTextChanged, this, &ImageConv::slotCboxFormatTextChanged);
    setOutExt(cboxFormat->currentText());
    setUI();
}

void ImageConv::setUI() {
    ImageViewTool::setUI();
    labFormat->setStyleSheet(StyleSheet::labelBlock());
    cboxFormat->setStyleSheet(StyleSheet::combobox());
}

void ImageConv::slotCboxFormatTextChanged(const QString& txt) { setOutExt(txt); }

void ImageConv::setOutExt(const QString& ext) { BaseTool::setOption("outExt", "." + ext); }

bool ImageConv::doTask(Job& job) {
    logOption(job.option);
    const QString inPath = job.item->inPath();
    return job.writeOutput(job.item, fileStem(inPath) + job.option.value("outExt").toString(),
                           [&](const QString& outPath, QString* written) { return convImage(inPath, outPath, written); });
}

// ---- ImageCompression -----------------------------------------------------------------------------

const ToolClass ImageCompression::descriptor{"ImageCompression",
                                             {&Omnexa::edition, &Pictexa::edition},
                                             SUPPORT,
                                             trText("Compress image"),
                                             trText("Compress and optimize image to reduce image file size."),
                                             "",
                                             {".jpg", ".jpeg", ".png", ".webp", ".ico", ".icns", ".heic"},
                                             {},
                                             initItem(),
                                             &createTool<ImageCompression>};

ImageCompression::ImageCompression(QObject* parent) : ImageViewTool(descriptor, parent) {
    BaseTool::setOption("quality", 75);
    labQuality = label(trText("Image quality"));
    layArea->addWidget(labQuality);
    radioGeneral = radio(trText("General"), true);
    radioLow = radio(trText("Low"), false);
    auto* layQuality = new QHBoxLayout();
    layQuality->setContentsMargins(0, 0, 0, 0);
    layQuality->setSpacing(20);
    layQuality->addWidget(radioGeneral);
    layQuality->addWidget(radioLow);
    layQuality->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    layArea->addLayout(layQuality);
    auto chosen = [this] { BaseTool::setOption("quality", radioLow->isChecked() ? 50 : 75); };
    connect(radioGeneral, &QRadioButton::clicked, this, chosen);
    connect(radioLow, &QRadioButton::clicked, this, chosen);
    setUI();
}

void ImageCompression::setUI() {
    ImageViewTool::setUI();
    labQuality->setStyleSheet(StyleSheet::labelBlock());
    radioGeneral->setStyleSheet(StyleSheet::radiobox());
    radioLow->setStyleSheet(StyleSheet::radiobox());
}

bool ImageCompression::doTask(Job& job) {
    const QString inPath = job.item->inPath();
    return job.writeOutput(job.item, QFileInfo(inPath).fileName(), [&](const QString& outPath, QString* written) {
        return compressImage(inPath, outPath, job.option, written);
    });
}
