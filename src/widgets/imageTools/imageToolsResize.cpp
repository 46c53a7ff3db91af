// "Resize image": one width and one height for every image of the list. The edits fill
// themselves from the first image, and while "Keep aspect ratio" is on, typing one side sets the
// other from the pair of sides taken when the edits were filled or the box was clicked.
#include "modules/functions.h"
#include "modules/images.h"
#include "products.h"
#include "widgets/imageTools/imageTools.h"
#include "widgets/optionColumn.h"
#include "widgets/style.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

using namespace optionColumn;

namespace {
// The longest side an edit takes.
constexpr int MAX_SIDE = 99999;

// side * to / from, the fraction dropped (as the other edit shows whole pixels only), and never
// more than an edit takes.
qint64 scaledSide(qint64 side, int to, int from) { return std::min<qint64>(side * to / from, MAX_SIDE); }
}  // namespace

const ToolClass ImageResize::descriptor = imageToolClass({
    .className = "ImageResize",
    .name = trText("Resize image"),
    .description = trText("Resize image in BMP, GIF, JPEG, PNG, TIFF, etc."),
    .inExts = {".jpg", ".jpeg", ".png", ".webp", ".bmp", ".gif", ".tiff"},
    .create = &createTool<ImageResize>,
});

ImageResize::ImageResize(QObject* parent) : ImageViewTool(descriptor, parent) {
    setOptions({{"width", 0}, {"height", 0}});
    validator_ = new QIntValidator(0, MAX_SIDE, this);
    labWidth = label(trText("Width(px)"));
    txtWidth = edit(QString(), QSize(150, 25), labWidth->text());
    labHeight = label(trText("Height(px)"));
    txtHeight = edit(QString(), QSize(150, 25), labHeight->text());
    cboxRatio = new QCheckBox(trText("Keep aspect ratio"));
    cboxRatio->setChecked(true);
    cboxRatio->setAccessibleName(cboxRatio->text());
    txtWidth->setValidator(validator_);
    txtHeight->setValidator(validator_);

    layArea->addWidget(labWidth);
    layArea->addWidget(txtWidth);
    addSpacer(layArea, 10, 10);
    layArea->addWidget(labHeight);
    layArea->addWidget(txtHeight);
    addSpacer(layArea, 10, 10);
    layArea->addWidget(cboxRatio);

    connect(txtWidth, &QLineEdit::textChanged, this, &ImageResize::widthChanged);
    connect(txtHeight, &QLineEdit::textChanged, this, &ImageResize::heightChanged);
    connect(cboxRatio, &QCheckBox::clicked, this, [this] { changeRatio(); });
    setUI();
}

void ImageResize::changeRatio() {
    const Option values = option();
    const int width = values.value("width").toInt(), height = values.value("height").toInt();
    sizeRatio = cboxRatio->isChecked() && width > 0 && height > 0 ? QSize(width, height) : QSize();
}

void ImageResize::setUI() {
    ImageViewTool::setUI();
    StyleSheet::apply(labWidth, StyleSheet::label());
    StyleSheet::apply(labHeight, StyleSheet::label());
    StyleSheet::apply(txtWidth, StyleSheet::edit());
    StyleSheet::apply(txtHeight, StyleSheet::edit());
    StyleSheet::apply(cboxRatio, StyleSheet::checkbox());

    // No size set yet: the first image's.
    const Option values = option();
    if (values.value("width").toInt() != 0 || values.value("height").toInt() != 0 || items.isEmpty()) return;
    const QSize first = items.first()->value("resolution").toSize();
    setOptions({{"width", first.width()}, {"height", first.height()}});
    txtWidth->setText(QString::number(first.width()));
    txtHeight->setText(QString::number(first.height()));
    changeRatio();
}

void ImageResize::clearUI() {
    ImageViewTool::clearUI();
    setOptions({{"width", 0}, {"height", 0}});
    sizeRatio = QSize();
    for (QLineEdit* edit : {txtWidth, txtHeight}) {
        edit->clear();
        edit->clearFocus();
    }
}

void ImageResize::widthChanged(const QString& txt) {
    const std::optional<int> width = wholeNumber(txt);
    if (!width) return;
    // Only the edit being typed in drives the other, so the two never feed each other back.
    if (txtWidth->hasFocus() && cboxRatio->isChecked() && !sizeRatio.isEmpty())
        txtHeight->setText(QString::number(scaledSide(*width, sizeRatio.height(), sizeRatio.width())));
    setOption();
}

void ImageResize::heightChanged(const QString& txt) {
    const std::optional<int> height = wholeNumber(txt);
    if (!height) return;
    if (txtHeight->hasFocus() && cboxRatio->isChecked() && !sizeRatio.isEmpty())
        txtWidth->setText(QString::number(scaledSide(*height, sizeRatio.width(), sizeRatio.height())));
    setOption();
}

void ImageResize::setOption() {
    // Both sides in one write: a job never pairs a new width with an old height.
    Option values = option();
    if (const std::optional<int> width = wholeNumber(txtWidth->text())) values.insert("width", *width);
    if (const std::optional<int> height = wholeNumber(txtHeight->text())) values.insert("height", *height);
    setOptions(values);
}

bool ImageResize::condition() {
    const std::optional<int> width = wholeNumber(txtWidth->text());
    const std::optional<int> height = wholeNumber(txtHeight->text());
    if (!width || *width < 1) return refuse(trText("The width must be a whole number of at least 1 pixel."));
    if (!height || *height < 1) return refuse(trText("The height must be a whole number of at least 1 pixel."));
    // No image can be written larger: every row would fail.
    if (!withinPixelLimit(*width, *height))
        return refuse(trText("The width times the height must be at most %1 pixels.").arg(IMAGE_PIXEL_LIMIT));
    setOptions({{"width", *width}, {"height", *height}});
    return true;
}

Outcome ImageResize::doTask(Job& job) {
    const int width = job.option.value("width").toInt();
    const int height = job.option.value("height").toInt();
    logOption(job.option);
    const QString inPath = job.item->inPath();
    return job.writeOutput(job.item, QFileInfo(inPath).fileName(), [&](const QString& outPath, QString* written) {
        return resizeImage(inPath, outPath, width, height, written);
    });
}
