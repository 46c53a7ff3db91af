// "Image to icon": each image of the list becomes one ICO or ICNS file holding the image at every
// square size of the table up to the chosen one.
#include "modules/functions.h"
#include "modules/images.h"
#include "products.h"
#include "widgets/imageTools/imageTools.h"
#include "widgets/optionColumn.h"
#include "widgets/style.h"

#include <QComboBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QVariantList>

using namespace optionColumn;

namespace {
// The resolution written when the DPI edit is empty or 0.
const QString DEFAULT_DPI = QStringLiteral("72");
// The side of a size text not in the table.
constexpr int UNKNOWN_SIDE = 72;
}  // namespace

const OrderedMap<QString, int> ImageToIcon::iconSizes = {
    {"16x16", 16},   {"32x32", 32},   {"48x48", 48},   {"64x64", 64},
    {"128x128", 128}, {"256x256", 256}, {"512x512", 512}, {"1024x1024", 1024}};

const ToolClass ImageToIcon::descriptor = imageToolClass({
    .className = "ImageToIcon",
    .name = trText("Image to icon"),
    .description = trText("Convert image to icon format, such as ico, icns."),
    .inExts = {".jpg", ".jpeg", ".png", ".webp", ".bmp", ".gif", ".tiff", ".heic"},
    .outExts = {".ico", ".icns"},
    .create = &createTool<ImageToIcon>,
});

ImageToIcon::ImageToIcon(QObject* parent) : ImageViewTool(descriptor, parent) {
    setOptions({});
    labSize = label(trText("Icon size"));
    layArea->addWidget(labSize);
    cboxSize = comboBox(iconSizes.keys(), labSize->text());
    cboxSize->setCurrentIndex(4);
    cboxSize->setFixedSize(150, 30);
    layArea->addWidget(cboxSize);
    addSpacer(layArea, 20, 10);

    labDPI = label(trText("DPI"));
    layArea->addWidget(labDPI);
    txtDPI = edit("96", QSize(75, 25), labDPI->text());
    txtDPI->setValidator(new QIntValidator(1, 99999, txtDPI));
    layArea->addWidget(txtDPI);
    addSpacer(layArea, 20, 10);

    cboxFormat = addFormatBlock(layArea, labFormat, descriptor.outExts, true);
    setUI();
}

void ImageToIcon::setUI() {
    ImageViewTool::setUI();
    StyleSheet::apply(cboxSize, StyleSheet::combobox());
    StyleSheet::apply(cboxFormat, StyleSheet::combobox());
    for (QLabel* label : {labSize, labDPI, labFormat}) StyleSheet::apply(label, StyleSheet::labelBlock());
    StyleSheet::apply(txtDPI, StyleSheet::edit());
}

bool ImageToIcon::condition() {
    const int chosen = iconSizes.value(cboxSize->currentText().trimmed(), UNKNOWN_SIDE);
    QVariantList sizes;
    for (const auto& [text, side] : iconSizes)
        if (side <= chosen) sizes << QSize(side, side);
    // Left empty or at 0 while typing: the usual resolution, not a failure of every file.
    QString dpi = txtDPI->text().trimmed();
    if (dpi.isEmpty() || wholeNumber(dpi) == 0) dpi = DEFAULT_DPI;
    setOptions({{"sizes", sizes}, {"dpi", dpi}, {"outExt", cboxFormat->currentText().trimmed()}});
    return true;
}

Outcome ImageToIcon::doTask(Job& job) {
    logOption(job.option);
    const QString inPath = job.item->inPath();
    return job.writeOutput(job.item, fileStem(inPath) + "." + job.option.value("outExt").toString(),
                           [&](const QString& outPath, QString* written) {
                               return image2icon(inPath, outPath, job.option, written);
                           });
}
