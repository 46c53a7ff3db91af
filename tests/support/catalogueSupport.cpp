#include "support/catalogueSupport.h"

#include "modules/functions.h"
#include "profile.h"
#include "res_images/res_images.h"
#include "support/coreSupport.h"
#include "widgets/style.h"

#include <QJsonArray>

namespace catalogueSupport {

namespace {
const std::vector<const Edition*> image = {&Omnexa::edition, &Pictexa::edition};

ToolClass standIn(const char* className, const char* name, std::vector<const Edition*> category, bool support = true) {
    return ToolClass{className, std::move(category), support, QString::fromLatin1(name),
                     QStringLiteral("Stands in for the tool."), QString(), {}, {}, {}, nullptr};
}

const ToolClasses& tools() {
    static const ToolClass all[] = {
        standIn("ImageMeta", "Image metadata", image),
        standIn("ImageToPDF", "Image to PDF", {&Omnexa::edition, &Pictexa::edition, &Pagexa::edition}),
        standIn("ImageToAnimation", "Images to Animation image", image),
        standIn("ImageConv", "Convert image", image),
        standIn("ImageCompression", "Compress image", image),
        standIn("ImageResize", "Resize image", image),
        standIn("ImageToIcon", "Image to icon", image),
        standIn("AudioConv", "Audio Converter", {&Omnexa::edition, &Sonexa::edition}),
        standIn("VideoConv", "Video Converter", {&Omnexa::edition, &Cinexa::edition}),
        standIn("PDFToImage", "PDF to image", {&Omnexa::edition, &Pagexa::edition, &Pictexa::edition}),
        standIn("PDFMerge", "Merge PDF", {&Omnexa::edition, &Pagexa::edition}),
        standIn("BookConv", "Book Converter", {&Omnexa::edition, &Libexa::edition}),
        standIn("Win11Menu", "Switch Windows 10/11 menu", {&Omnexa::edition, &Utilexa::edition}, WIN),
    };
    static const ToolClasses list = [] {
        ToolClasses classes;
        for (const ToolClass& tool : all) classes.append(&tool);
        return classes;
    }();
    return list;
}
}  // namespace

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

Environment::Environment(const QString& edition, const QByteArray& storedProfile) {
    static const bool resources = [] {
        qInitResources();
        return true;
    }();
    Q_UNUSED(resources);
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
    return coreSupport::cfb8(coreSupport::readFile(profileFile()), 0, 3, false);
}

void Environment::writeProfile(const QByteArray& json) const {
    coreSupport::writeFile(profileFile(), coreSupport::cfb8(json, 0, 3, true));
}

}  // namespace catalogueSupport
