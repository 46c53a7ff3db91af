// "Images to Animation image": all images of the grid, in the grid's order, become the frames of
// one GIF, WebP or APNG file made by ImageMagick.
#include "modules/functions.h"
#include "modules/images.h"
#include "products.h"
#include "widgets/imageTools/imageTools.h"
#include "widgets/optionColumn.h"
#include "widgets/style.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include <numeric>

using namespace optionColumn;

namespace {
// A tenth of a second a frame, what GIF players commonly show.
constexpr int DEFAULT_DELAY_MS = 100;

// The delay users give in milliseconds as ImageMagick's "ticks x ticks-per-second", reduced
// ("250" gives "1x4"), so every format gets the same duration (GIF in its hundredths).
QString delayInTicks(int milliseconds) {
    // gcd(0, 1000) is 1000, so a delay of 0 gives "0x1" and the divisor is never 0. The default
    // 100 gives "1x10", and 64, with divisor 8, gives "8x125".
    const int divisor = std::gcd(milliseconds, 1000);
    return QString("%1x%2").arg(milliseconds / divisor).arg(1000 / divisor);
}

// The number's plain decimal text ("+064" gives "64"), or none when it is not a whole number of at
// least lowest.
std::optional<QString> numberText(const QString& text, int lowest) {
    // Trimmed first because wholeNumber() takes nothing but digits after an optional "+". Digits
    // too large for an int give none as well.
    const std::optional<int> value = wholeNumber(text.trimmed());
    if (!value || *value < lowest) return std::nullopt;
    return QString::number(*value);
}
}  // namespace

const ToolClass ImageToAnimation::descriptor = imageToolClass({
    .className = "ImageToAnimation",
    .name = trText("Images to Animation image"),
    .description = trText("Convert images to one animation image, such as gif, webp, apng."),
    .inExts = {".svg", ".jpg", ".jpeg", ".png", ".webp", ".heic"},
    .outExts = {".gif", ".webp", ".apng"},
    .create = &createTool<ImageToAnimation>,
});

// Builds the column from top to bottom: size, delay, loop, format. setUI() comes last because it
// styles each of these widgets, so they must all exist by then.
ImageToAnimation::ImageToAnimation(QObject* parent) : ImageViewTool(descriptor, parent) {
    viewIcon->setAccessibleName(trText("Frames"));  // the tiles' order is the animation's
    setOptions({});
    labSize = label(trText("Size(px)"));
    layArea->addWidget(labSize);
    // Shared by both size edits and owned by the tool. It only restrains typing: an edit can still
    // be left empty, so condition() checks the sides again.
    auto* sizes = new QIntValidator(1, 99999, this);
    auto* laySize = new QHBoxLayout();
    laySize->setContentsMargins(0, 0, 0, 0);
    laySize->setSpacing(10);
    labWidth = label(trText("Width"));
    txtWidth = edit("64", QSize(75, 25), labWidth->text());
    txtWidth->setValidator(sizes);
    labHeight = label(trText("Height"));
    txtHeight = edit("64", QSize(75, 25), labHeight->text());
    txtHeight->setValidator(sizes);
    laySize->addWidget(labWidth);
    laySize->addWidget(txtWidth);
    addSpacer(laySize, 5, 10);
    laySize->addWidget(labHeight);
    laySize->addWidget(txtHeight);
    addSpacer(laySize, 10, 10, true);
    layArea->addLayout(laySize);

    labDelay = label(trText("Delay(ms)"));
    layArea->addWidget(labDelay);
    // This edit and the one for the loop count have no validator, so condition() alone decides
    // what they may hold.
    txtDelay = edit(QString::number(DEFAULT_DELAY_MS), QSize(75, 25), labDelay->text());
    layArea->addWidget(txtDelay);
    addSpacer(layArea, 20, 10);

    labLoop = label(trText("Loop"));
    layArea->addWidget(labLoop);
    auto* layLoop = new QHBoxLayout();
    layLoop->setSpacing(10);
    radioInfinite = radio(trText("Infinite"), true);
    radioTimes = radio(trText("Times"), false);
    txtTimes = edit("1", QSize(75, 25), radioTimes->text());
    layLoop->addWidget(radioInfinite);
    addSpacer(layLoop, 20, 10);
    layLoop->addWidget(radioTimes);
    layLoop->addWidget(txtTimes);
    addSpacer(layLoop, 10, 10, true);
    // The box becomes the parent of both radio buttons, and Qt keeps radio buttons with one parent
    // exclusive: checking one unchecks the other.
    layArea->addWidget(choiceGroup(labLoop, layLoop));
    addSpacer(layArea, 20, 10);

    // Sets labFormat through its reference parameter, so it must run before setUI() uses that
    // label. The box lists the extensions without dots, as outExt later needs them.
    cboxFormat = addFormatBlock(layArea, labFormat, descriptor.outExts, true);
    connect(radioInfinite, &QRadioButton::clicked, this, [this] { setUI(); });
    connect(radioTimes, &QRadioButton::clicked, this, [this] { setUI(); });
    setUI();
}

// Runs again at each click on a loop choice, so it must stay repeatable: it derives the state of
// txtTimes from the radio buttons each time.
void ImageToAnimation::setUI() {
    ImageViewTool::setUI();
    for (QLabel* label : {labSize, labWidth, labHeight, labDelay, labLoop, labFormat})
        StyleSheet::apply(label, StyleSheet::labelBlock());
    for (QLineEdit* edit : {txtWidth, txtHeight, txtDelay}) StyleSheet::apply(edit, StyleSheet::edit());
    StyleSheet::apply(radioInfinite, StyleSheet::radiobox());
    StyleSheet::apply(radioTimes, StyleSheet::radiobox());
    const bool endless = radioInfinite->isChecked();
    // Read-only rather than cleared: a count typed earlier is still there when the user goes back
    // to "Times".
    txtTimes->setReadOnly(endless);
    StyleSheet::apply(txtTimes, endless ? StyleSheet::editDisable() : StyleSheet::edit());
    StyleSheet::apply(cboxFormat, StyleSheet::combobox());
}

// Checks the edits in the order they are shown and stops at the first refusal, before
// setOptions(), so the options change only when all values pass.
bool ImageToAnimation::condition() {
    const std::optional<QString> width = numberText(txtWidth->text(), 1);
    const std::optional<QString> height = numberText(txtHeight->text(), 1);
    const std::optional<QString> delay = numberText(txtDelay->text(), 0);
    // Infinite is stored as "0", and a typed 0 gives the same option. The text of txtTimes is not
    // read while Infinite is checked, so it cannot cause a refusal.
    const std::optional<QString> loop = radioInfinite->isChecked() ? QString("0") : numberText(txtTimes->text(), 0);
    if (!width) return refuse(trText("The width must be a whole number of at least 1 pixel."));
    if (!height) return refuse(trText("The height must be a whole number of at least 1 pixel."));
    if (!delay) return refuse(trText("The delay must be a whole number of milliseconds."));
    // One limit for every format: a start that only some would take is refused.
    if (delay->toInt() > ANIMATION_DELAY_LIMIT_MS)
        return refuse(trText("The delay must be at most %1 milliseconds, the longest a GIF frame holds.")
                          .arg(ANIMATION_DELAY_LIMIT_MS));
    if (!loop) return refuse(trText("The number of times must be a whole number."));
    // Stores the normalised texts, not the raw edits. The delay stays in milliseconds here;
    // doTask() turns it into ticks.
    setOptions({{"width", *width},
                {"height", *height},
                {"delay", *delay},
                {"loop", *loop},
                {"outExt", cboxFormat->currentText().trimmed()}});
    return true;
}

// Makes one file from all of the job's items, and reads its values from job.option, not from the
// widgets.
Outcome ImageToAnimation::doTask(Job& job) {
    const std::optional<int> delay = wholeNumber(job.option.value("delay").toString());
    // Only a start that took the options runs.
    if (!delay) return Outcome::failure("the delay \"" + job.option.value("delay").toString() + "\" is not a whole number");
    QStringList inPaths;
    for (const FileItemPtr& record : job.items) inPaths << record->inPath();
    // A copy, so that job.option keeps its milliseconds while the back end gets, for "250", the
    // delay "1x4".
    BaseTool::Option animation = job.option;
    animation.insert("delay", delayInTicks(*delay));
    // No single item is passed, since the output belongs to all images together. The name is fixed
    // but for its extension, such as "animation.gif".
    return job.writeOutput(nullptr, "animation." + job.option.value("outExt").toString(),
                           [&](const QString& outPath, QString* written) {
                               return images2animation(inPaths, outPath, animation, written);
                           });
}
