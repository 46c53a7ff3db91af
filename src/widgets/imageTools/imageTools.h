#pragma once
// The image tools of the catalogue: convert, compress, resize, icons, images to a PDF or an
// animation, and image metadata. Each is a tool of one framework kind (tools.h) with its
// descriptor, its option widgets, and a job that names its output and runs one back-end
// operation.
//
// Threads: the option widgets live on the GUI thread and write the tool's options there, through
// the guarded option map; a job reads the options it was handed (Job::option), names and writes
// its output through Job::writeOutput, and touches nothing else of the tool.
#include "modules/functions.h"
#include "widgets/tools/tools.h"
#include "widgets/ui.h"

#include <QMutex>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>
#include <type_traits>

class QCheckBox;
class QComboBox;
class QIntValidator;
class QLabel;
class QLineEdit;
class QRadioButton;
class WMeta;

// The image tools' descriptors in definition order: ImageMeta, ImageToPDF, ImageToAnimation,
// ImageConv, ImageCompression, ImageResize, ImageToIcon.
const ToolClasses& imageToolClasses();

// ---- Shared by the tools -------------------------------------------------------------------------

// A descriptor of this unit, with what every image tool shares filled in: the editions (the
// all-in-one and the image edition, unless the descriptor names its own), the build support and
// the record template (the framework's, with a thumbnail and the image's size, (0, 0)).
ToolClass imageToolClass(ToolClass tool);
// An image's size is known when both sides are at least 1 pixel.
bool knownSize(const QSize& size);

// The hooks the image tools share.
namespace imageHooks {
// Points the record's cover at the input itself and gives its size as "resolution"; a file no
// reader can size gets (0, 0), the unknown size.
FileItem::Map getMeta(FileItem& item);
// The list row: stem, upper-case extension, size text, "width * height" (or "Unknown size").
QStringList rowTexts(const FileItem& item);
// The tile caption: the file name.
QString caption(const FileItem& item);
// What a tile's description tells after its place: "640 × 427 pixels" (or "Unknown size") and
// the file's size.
QString tileFacts(const FileItem& item);
// What a search looks in: the stem.
QStringList searchTexts(const FileItem& item);
}  // namespace imageHooks

// The many-file image tools: the shared hooks.
template <typename Kind>
class ImageViewTool : public Kind {
public:
    FileItem::Map getMeta(FileItem& item) override { return imageHooks::getMeta(item); }
    QVariant getDisplay(const FileItem& item) override {
        if constexpr (std::is_base_of_v<BaseViewList, Kind>)
            return imageHooks::rowTexts(item);
        else
            return imageHooks::caption(item);
    }
    QStringList searchList(const FileItem& item) const override { return imageHooks::searchTexts(item); }

protected:
    ImageViewTool(const ToolClass& toolClass, QObject* parent) : Kind(toolClass, parent) {}
};

// ---- The tools -----------------------------------------------------------------------------------

class ImageMeta : public BaseMultiplePage {
    Q_OBJECT
public:
    static const ToolClass descriptor;
    explicit ImageMeta(QObject* parent = nullptr);

    void setUI() override;
    void clearUI() override;
    // True when edits are pending; takes them, with the record shown, for the task.
    bool condition() override;
    void setItem() override;
    FileItem::Map getMeta(FileItem& item) override;
    // Writes the edits taken at Start into the file, then reads the file's tags again for the panel.
    Outcome doTask(Job& job) override;

    WMeta* wMeta = nullptr;

private:
    // On the GUI thread: shows the file's tags as read after a write, while that record is shown
    // and no edit came since the write started.
    void reload(const WMeta::WriteSet& written, const FileItem::Map& tags);

    mutable QMutex writesLock_;
    std::optional<WMeta::WriteSet> pendingWrites_;  // taken at Start, used by the task
};

class ImageToPDF : public ImageViewTool<BaseViewIcon> {
    Q_OBJECT
public:
    static const ToolClass descriptor;
    explicit ImageToPDF(QObject* parent = nullptr);
    Outcome doTask(Job& job) override;
    QString tileFacts(const FileItem& item) const override { return imageHooks::tileFacts(item); }
};

class ImageToAnimation : public ImageViewTool<BaseViewIcon> {
    Q_OBJECT
public:
    static const ToolClass descriptor;
    explicit ImageToAnimation(QObject* parent = nullptr);

    void setUI() override;
    // Takes the options; false (nothing starts) when the size, delay or loop count is not a whole
    // number (sides at least 1).
    bool condition() override;
    Outcome doTask(Job& job) override;
    QString tileFacts(const FileItem& item) const override { return imageHooks::tileFacts(item); }

    QLabel* labSize = nullptr;
    QLabel* labWidth = nullptr;
    QLineEdit* txtWidth = nullptr;
    QLabel* labHeight = nullptr;
    QLineEdit* txtHeight = nullptr;
    QLabel* labDelay = nullptr;
    QLineEdit* txtDelay = nullptr;
    QLabel* labLoop = nullptr;
    QRadioButton* radioInfinite = nullptr;
    QRadioButton* radioTimes = nullptr;
    QLineEdit* txtTimes = nullptr;
    QLabel* labFormat = nullptr;
    QComboBox* cboxFormat = nullptr;
};

class ImageConv : public ImageViewTool<BaseViewList> {
    Q_OBJECT
public:
    static const ToolClass descriptor;
    explicit ImageConv(QObject* parent = nullptr);

    void setUI() override;
    Outcome doTask(Job& job) override;

    QLabel* labFormat = nullptr;
    QComboBox* cboxFormat = nullptr;

public Q_SLOTS:
    void slotCboxFormatTextChanged(const QString& txt);
    void setOutExt(const QString& ext);
};

class ImageCompression : public ImageViewTool<BaseViewList> {
    Q_OBJECT
public:
    static const ToolClass descriptor;
    explicit ImageCompression(QObject* parent = nullptr);

    void setUI() override;
    // Compresses; the input's own bytes without their metadata where they are smaller (compressImage).
    Outcome doTask(Job& job) override;

    QLabel* labQuality = nullptr;
    QRadioButton* radioGeneral = nullptr;
    QRadioButton* radioLow = nullptr;
};

class ImageResize : public ImageViewTool<BaseViewList> {
    Q_OBJECT
public:
    static const ToolClass descriptor;
    explicit ImageResize(QObject* parent = nullptr);

    // Takes or drops the link between the edits: the pair of the option values while the box is
    // checked and both are set.
    void changeRatio();
    // Also fills the edits from the first row while no size is set.
    void setUI() override;
    void clearUI() override;
    // False when an edit is empty or holds a side below 1, or when the two make more pixels than
    // any image may have (IMAGE_PIXEL_LIMIT); otherwise the edits are the options.
    bool condition() override;
    Outcome doTask(Job& job) override;

    QLabel* labWidth = nullptr;
    QLineEdit* txtWidth = nullptr;
    QLabel* labHeight = nullptr;
    QLineEdit* txtHeight = nullptr;
    QCheckBox* cboxRatio = nullptr;
    // The linked sides (width, height), exactly as taken; empty while the edits are not linked.
    QSize sizeRatio;

public Q_SLOTS:
    void widthChanged(const QString& txt);
    void heightChanged(const QString& txt);
    void setOption();

private:
    QIntValidator* validator_ = nullptr;
};

class ImageToIcon : public ImageViewTool<BaseViewList> {
    Q_OBJECT
public:
    static const ToolClass descriptor;
    // Size text to side, in box order.
    static const OrderedMap<QString, int> iconSizes;
    explicit ImageToIcon(QObject* parent = nullptr);

    void setUI() override;
    // Takes the options; an empty or zero DPI is the default 72.
    bool condition() override;
    Outcome doTask(Job& job) override;

    QLabel* labSize = nullptr;
    QComboBox* cboxSize = nullptr;
    QLabel* labDPI = nullptr;
    QLineEdit* txtDPI = nullptr;
    QLabel* labFormat = nullptr;
    QComboBox* cboxFormat = nullptr;
};
