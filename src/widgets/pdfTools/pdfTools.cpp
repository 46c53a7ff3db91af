#include "widgets/pdfTools/pdfTools.h"

#include "modules/functions.h"
#include "modules/ground/metaValue.h"
#include "modules/pdfs.h"
#include "modules/checks/wholeFiles.h"
#include "products.h"
#include "widgets/optionColumn.h"
#include "widgets/style.h"
#include "widgets/ui.h"

#include <QComboBox>
#include <QDate>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace {
// A positive whole number as typed (blanks around allowed).
bool isPositiveNumber(const QString& text) { return optionColumn::wholeNumber(text.trimmed()).value_or(0) > 0; }

// The page count of a loaded record, "" when pdfinfo gave none.
QString pagesOf(const FileItem& item) {
    const QVariant pages = item.value("pages");
    return WMeta::isValid(pages) ? pages.value<MetaValue>().value : QString();
}

// The page count as a number; none when it is not known.
std::optional<int> pageCountOf(const FileItem& item) { return optionColumn::wholeNumber(pagesOf(item).trimmed()); }

}  // namespace

// ---- PDFToImage ---------------------------------------------------------------------------------

const ToolClass PDFToImage::descriptor{
    .className = "PDFToImage",
    .category = {&Omnexa::edition, &Pagexa::edition, &Pictexa::edition},
    .support = WIN || MAC || LINUX,
    .name = trText("PDF to image"),
    .description = trText("Extract and convert PDF to images."),
    .inExts = {".pdf"},
    .outExts = {".jpeg", ".png"},
    // A thumbnail of the first page, and the image tools' size slot.
    .initItem = FileItem::overTemplate(FileItem::baseTemplate(), {{"hasThumbnail", true}, {"resolution", QSize(0, 0)}}),
    .create = &createTool<PDFToImage>,
    .taskType = ToolTaskType::singleProgress,
};

PDFToImage::PDFToImage(QObject* parent) : BaseMultiplePage(descriptor, parent) {
    using namespace optionColumn;
    setOptions({});
    radioAll = radio(trText("All pages"), true);
    radioPage = radio(trText("Page range"), false);
    labFrom = label(trText("From"));
    labTo = label(trText("To"));
    labResolution = label(trText("Resolution"));
    // The labels name the fields for screen readers as they do on screen.
    const QSize fieldSize(70, 25);
    txtFrom = edit(QString(), fieldSize, labFrom->text());
    txtTo = edit(QString(), fieldSize, labTo->text());
    txtResolution = edit(defaultResolution, fieldSize, labResolution->text());
    labFrom->setBuddy(txtFrom);
    labTo->setBuddy(txtTo);
    labResolution->setBuddy(txtResolution);
    auto* pageNumbers = new QIntValidator(0, 99999, this);
    txtFrom->setValidator(pageNumbers);
    txtTo->setValidator(pageNumbers);

    // The choice and the range it enables are one group, spaced as the column is.
    auto* layPages = new QVBoxLayout();
    layPages->setSpacing(layArea->spacing());
    layPages->addWidget(radioAll);
    addSpacer(layPages, 10, 10);
    layPages->addWidget(radioPage);
    auto* layRange = new QHBoxLayout();
    layRange->setContentsMargins(0, 0, 0, 0);
    layRange->setSpacing(10);
    layRange->addWidget(labFrom);
    layRange->addWidget(txtFrom);
    addSpacer(layRange, 20, 10);
    layRange->addWidget(labTo);
    layRange->addWidget(txtTo);
    addSpacer(layRange, 10, 10, true);
    layPages->addLayout(layRange);
    layArea->addWidget(choiceGroup(trText("Pages"), layPages));
    addSpacer(layArea, 20, 10);
    layArea->addWidget(labResolution);
    layArea->addWidget(txtResolution);
    addSpacer(layArea, 20, 10);
    cboxFormat = addFormatBlock(layArea, labFormat, descriptor.outExts, true);
    labFormat->setBuddy(cboxFormat);

    connect(radioAll, &QRadioButton::clicked, this, [this] { setUI(); });
    connect(radioPage, &QRadioButton::clicked, this, [this] { setUI(); });

    wMeta = new WMeta(wTaskArea);
    hlayTaskArea->addWidget(wMeta);
    setUI();
}

void PDFToImage::setUI() {
    BaseMultiplePage::setUI();
    wMeta->setUI();
    StyleSheet::apply(cboxFormat, StyleSheet::combobox());
    for (QLabel* label : {labFrom, labTo, labResolution, labFormat}) StyleSheet::apply(label, StyleSheet::labelBlock());
    StyleSheet::apply(txtResolution, StyleSheet::edit());
    StyleSheet::apply(radioAll, StyleSheet::radiobox());
    StyleSheet::apply(radioPage, StyleSheet::radiobox());
    const bool range = !radioAll->isChecked() && radioPage->isChecked();
    for (QLineEdit* field : {txtFrom, txtTo}) {
        field->setReadOnly(!range);
        StyleSheet::apply(field, range ? StyleSheet::edit() : StyleSheet::editDisable());
    }
}

void PDFToImage::clearUI() {
    BaseMultiplePage::clearUI();
    setOptions({});
    wMeta->clearUI();
    for (QLineEdit* field : {txtFrom, txtTo}) {
        field->clear();
        field->clearFocus();
    }
}

FileItem::Map PDFToImage::getMeta(FileItem& item) {
    QString unread;
    OrderedMap<QString, QString> facts = pdfMeta(item.inPath(), &unread);
    getPDFCover(item.inPath(), item.cover());
    // pdfinfo fails on a PDF of no pages; qpdf counts them, so that Start can say so.
    if (!optionColumn::wholeNumber(facts.value("pages").trimmed())) {
        try {
            const int pages = pdfPageCount(item.inPath(), true);
            facts.insert("pages", QString::number(pages));
            // pdfinfo's words for that are about a page range never asked for.
            if (pages == 0) unread = QStringLiteral("it has no pages");
        } catch (const std::exception&) {
            // No count: pdftoppm is given no last page, and says what is wrong with the file.
        }
    }
    FileItem::Map rows;
    for (const auto& [key, text] : facts) rows.insert(key, QVariant::fromValue(MetaValue{text, false, true}));
    // The panel says why it shows no facts, as the log does.
    if (!unread.isEmpty()) rows.insert(WMeta::LISTING_UNREAD_KEY, "the facts of the PDF: " + unread);
    return rows;
}

bool PDFToImage::condition() {
    const FileItemPtr record = item();
    const QString name = QFileInfo(record->inPath()).fileName();
    const std::optional<int> pages = pageCountOf(*record);
    if (pages == 0) return refuse(trText("\"%1\" has no pages to export.").arg(name));
    // Every key is written at every start: nothing of an earlier start or another file is left.
    Option option;
    option.insert("prefix", QStringLiteral("out"));
    if (radioAll->isChecked()) {
        option.insert("first", QStringLiteral("1"));
        // Without a page count pdftoppm is given no last page and exports them all.
        if (pages) option.insert("last", QString::number(*pages));
    } else {
        const QString from = txtFrom->text().trimmed(), to = txtTo->text().trimmed();
        const std::optional<int> first = optionColumn::wholeNumber(from), last = optionColumn::wholeNumber(to);
        if (first.value_or(0) < 1) return refuse(trText("The first page must be a whole number of at least 1."));
        if (last.value_or(0) < 1) return refuse(trText("The last page must be a whole number of at least 1."));
        if (*first > *last)
            return refuse(trText("\"%1\": the first page (%2) comes after the last page (%3).").arg(name).arg(*first).arg(*last));
        // A page count read at adding; without one pdftoppm says where the file ends.
        if (pages && *last > *pages)
            return refuse(trText("\"%1\" ends at page %2: the last page must be at most %2.").arg(name).arg(*pages));
        option.insert("first", from);
        option.insert("last", to);
    }
    const QString resolution = txtResolution->text().trimmed();
    option.insert("resolution", isPositiveNumber(resolution) ? resolution : defaultResolution);
    option.insert("outExt", cboxFormat->currentText().toLower().trimmed());
    setOptions(option);
    return true;
}

void PDFToImage::setItem() {
    wMeta->setItem(item());
    txtFrom->setText(QStringLiteral("1"));
    const FileItemPtr record = item();
    txtTo->setText(record->contains("pages") ? pagesOf(*record) : QStringLiteral("1"));
}

Outcome PDFToImage::doTask(Job& job) {
    const QString inPath = job.item->inPath();
    // A page beyond the range asked for (a file changed since) never shows as more than 100.
    const auto report = [this](int percent) { setProgress(std::clamp(percent, 0, 100)); };
    return job.writeOutputFolder(job.item, fileStem(inPath), [&](const QString& folder) {
        try {
            return pdf2Image(inPath, folder, job.option, report);
        } catch (const std::exception& error) {
            return logFailure("Convert PDF to image: \"" + inPath + "\": " + QString::fromUtf8(error.what()));
        }
    });
}

// ---- PDFMerge -----------------------------------------------------------------------------------

const ToolClass PDFMerge::descriptor{
    .className = "PDFMerge",
    .category = {&Omnexa::edition, &Pagexa::edition},
    .support = WIN || MAC || LINUX,
    .name = trText("Merge PDF"),
    .description = trText("Merge multiple PDF files into one PDF file."),
    .icon = ":pdf_merge.svg",
    .inExts = {".pdf"},
    .initItem = FileItem::overTemplate(FileItem::baseTemplate(), {{"hasThumbnail", false}}),
    .create = &createTool<PDFMerge>,
    .taskType = ToolTaskType::singleProgress,
};

PDFMerge::PDFMerge(QObject* parent) : BaseViewList(descriptor, parent) {}

FileItem::Map PDFMerge::getMeta(FileItem& item) { return FileItem::fromTexts(pdfMeta(item.inPath())); }

QVariant PDFMerge::getDisplay(const FileItem& item) {
    const QString pages = item.value("pages").toString();
    return QStringList{item.value("title").toString(), item.value("author").toString(),
                       pages.isEmpty() ? QString() : pages + trText(" pages"), formatBytes(item.size())};
}

Outcome PDFMerge::doTask(Job& job) {
    if (job.items.isEmpty()) return Outcome::failure("Merge PDF: no files to merge");
    PdfMergeList sources;
    // No page list: qpdf takes every page the file has when it runs, not a count read at adding.
    for (const FileItemPtr& record : job.items) sources.append({record->inPath(), {}});
    const QString outName = "Merge-" + QDate::currentDate().toString("yyyyMMdd") + ".pdf";
    return job.writeOutput(job.items.last(), outName, [&](const QString& outPath, QString* written) {
        return mergePdf(sources, outPath, written);
    });
}

const ToolClasses& pdfToolClasses() {
    static const ToolClasses classes = {&PDFToImage::descriptor, &PDFMerge::descriptor};
    return classes;
}
