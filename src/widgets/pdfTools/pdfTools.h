#pragma once
// The PDF tools: "PDF to image", one PDF's pages as pictures in a folder of their own, and
// "Merge PDF", every listed PDF joined into one file.
#include "widgets/tools/tools.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class WMeta;

class PDFToImage : public BaseMultiplePage {
    Q_OBJECT
public:
    static const ToolClass descriptor;
    // The resolution taken when the field holds no whole number above 0.
    static inline const QString defaultResolution = QStringLiteral("150");

    explicit PDFToImage(QObject* parent = nullptr);

    void setUI() override;
    void clearUI() override;
    // pdfinfo's facts as read-only panel rows; the first page becomes the cover.
    FileItem::Map getMeta(FileItem& item) override;
    // Takes the options from the widgets, afresh at every start; always true.
    bool condition() override;
    void setItem() override;
    // Exports the pages into a new folder named after the PDF in the output folder.
    Outcome doTask(Job& job) override;

    QRadioButton* radioAll = nullptr;
    QRadioButton* radioPage = nullptr;
    QLabel* labFrom = nullptr;
    QLineEdit* txtFrom = nullptr;
    QLabel* labTo = nullptr;
    QLineEdit* txtTo = nullptr;
    QLabel* labResolution = nullptr;
    QLineEdit* txtResolution = nullptr;
    QLabel* labFormat = nullptr;
    QComboBox* cboxFormat = nullptr;
    WMeta* wMeta = nullptr;
};

class PDFMerge : public BaseViewList {
    Q_OBJECT
public:
    static const ToolClass descriptor;
    explicit PDFMerge(QObject* parent = nullptr);

    // pdfinfo's facts; no cover.
    FileItem::Map getMeta(FileItem& item) override;
    // title, author, "N pages" and the size.
    QVariant getDisplay(const FileItem& item) override;
    // Joins the files listed at Start, each whole as it is now, into "Merge-<date>.pdf"; the last
    // record's outPath and the job's outPaths name it.
    Outcome doTask(Job& job) override;
};

// The unit's tool classes in definition order.
const ToolClasses& pdfToolClasses();
