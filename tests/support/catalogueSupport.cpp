#include "support/catalogueSupport.h"

#include "modules/functions.h"
#include "profile.h"
#include "res_images/res_images.h"
#include "support/coreSupport.h"
#include "widgets/style.h"

#include <QJsonArray>

#include <array>
#include <utility>

namespace catalogueSupport {

namespace {
const std::vector<const Edition*> image = {&Omnexa::edition, &Pictexa::edition};
// Declared ahead because the two need each other: StandIn reads its descriptor from tools(), and
// tools() stores the factories that make StandIn.
const ToolClasses& tools();

// The tool of the stand-in at index I: each class makes tools of its own descriptor.
template <std::size_t I>
class StandIn : public StandInTool {
public:
    explicit StandIn(QObject* parent) : StandInTool(*tools()[I], parent) {}
};
constexpr std::size_t standInCount = 13;
// Expands to one createTool pointer per index from 0 to 12, so that factories[i] makes StandIn<i>.
constexpr auto factories = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<BaseTool* (*)(QObject*), sizeof...(I)>{&createTool<StandIn<I>>...};
}(std::make_index_sequence<standInCount>{});

// The index must be the entry's place in the array in tools(). For 10, factories[10] makes a
// StandIn<10>, which reads tools()[10], the "Merge PDF" descriptor again; with another number the
// tool would carry a different class's descriptor.
ToolClass standIn(std::size_t index, const char* className, const char* name, std::vector<const Edition*> category,
                  bool support = true) {
    return ToolClass{className, std::move(category), support, QString::fromLatin1(name),
                     QStringLiteral("Stands in for the tool."), QString(), {}, {}, {}, factories[index]};
}

const ToolClasses& tools() {
    // Static, because the list below keeps the addresses of these entries and hands them out for
    // the rest of the run.
    static const ToolClass all[standInCount] = {
        standIn(0, "ImageMeta", "Image metadata", image),
        standIn(1, "ImageToPDF", "Image to PDF", {&Omnexa::edition, &Pictexa::edition, &Pagexa::edition}),
        standIn(2, "ImageToAnimation", "Images to Animation image", image),
        standIn(3, "ImageConv", "Convert image", image),
        standIn(4, "ImageCompression", "Compress image", image),
        standIn(5, "ImageResize", "Resize image", image),
        standIn(6, "ImageToIcon", "Image to icon", image),
        standIn(7, "AudioConv", "Audio Converter", {&Omnexa::edition, &Sonexa::edition}),
        standIn(8, "VideoConv", "Video Converter", {&Omnexa::edition, &Cinexa::edition}),
        standIn(9, "PDFToImage", "PDF to image", {&Omnexa::edition, &Pagexa::edition, &Pictexa::edition}),
        standIn(10, "PDFMerge", "Merge PDF", {&Omnexa::edition, &Pagexa::edition}),
        standIn(11, "BookConv", "Book Converter", {&Omnexa::edition, &Libexa::edition}),
        standIn(12, "Win11Menu", "Switch Windows 10/11 menu", {&Omnexa::edition, &Utilexa::edition}, WIN),
    };
    static const ToolClasses list = [] {
        ToolClasses classes;
        for (const ToolClass& tool : all) classes.append(&tool);
        return classes;
    }();
    return list;
}
}  // namespace

void StandInTool::search(const QString& txt) {
    searches << txt;
    BaseSinglePage::search(txt);
}

void StandInTool::setUI() {
    BaseSinglePage::setUI();
    // Noted after the base class has finished, so an entry means that the styling ran through on
    // that thread.
    styledOn << QThread::currentThread();
}

ToolClasses standInTools() { return tools(); }

const ToolClass* standIn(const char* className) {
    for (const ToolClass* tool : tools())
        if (qstrcmp(tool->className, className) == 0) return tool;
    return nullptr;
}

QStringList namesOf(const ToolClasses& classes) {
    QStringList names;
    for (const ToolClass* tool : classes) names.append(tool->name);
    return names;
}

// The order matters: the profile's path comes from APP, so the edition is made before
// writeProfile(), and the stored JSON must be on disk before Profile is constructed.
Environment::Environment(const QString& edition, const QByteArray& storedProfile) {
    qInitResources();  // a tree registered again is left as it is
    platform = coreSupport::installFake(dir_.path());
    Theme::setTheme(Theme::light);
    APP = createEdition(edition);  // lives on, as the program's edition does
    if (!storedProfile.isEmpty()) writeProfile(storedProfile);
    startLogCapture();
    PROFILE = new Profile(*APP, {{"outputPath", APP->outputPath()}, {"theme", "auto"}, {"favorites", QJsonArray()}});
    for (const ToolClass* tool : tools()) tool->favorited = false;
    resetToolRegistryForTests();
    registerTools(tools());
}

Environment::~Environment() {
    resetToolRegistryForTests();
    APP = nullptr;
    PROFILE = nullptr;
}

QString Environment::path(const QString& relative) const { return dir_.filePath(relative); }
QString Environment::profileFile() const { return APP->profile(); }

QByteArray Environment::storedJson() const {
    // The numbers 0 and 3 select the key and IV, so they must be the same here and in
    // writeProfile().
    return coreSupport::cfb8(coreSupport::readFile(profileFile()), 0, 3, false);
}

void Environment::writeProfile(const QByteArray& json) const {
    coreSupport::writeFile(profileFile(), coreSupport::cfb8(json, 0, 3, true));
}

}  // namespace catalogueSupport
