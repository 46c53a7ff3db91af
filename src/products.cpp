#include "products.h"

#include "profile.h"

#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace {
// Files at the root of the embedded icon tree; the look's Icons names the same files.
const QString omnexaIcon = QStringLiteral(":omnexa.svg");
const QString pictexaIcon = QStringLiteral(":pictexa.svg");
const QString sonexaIcon = QStringLiteral(":sonexa.svg");
const QString cinexaIcon = QStringLiteral(":cinexa.svg");
const QString libexaIcon = QStringLiteral(":libexa.svg");
const QString pagexaIcon = QStringLiteral(":pagexa.svg");
const QString utilexaIcon = QStringLiteral(":utilexa.svg");
}  // namespace

constinit const Edition Omnexa::edition{"Omnexa", "1.109", "Corvane omnexa", &omnexaIcon,
                                        Base::ProductList::Omnia, 1011, 1012, "omn-exa/"};
constinit const Edition Pictexa::edition{"Pictexa", "1.11", "Corvane pictexa", &pictexaIcon,
                                         Base::ProductList::Image, 1013, 1014, "pict-exa/"};
constinit const Edition Sonexa::edition{"Sonexa", "1.109", "Corvane sonexa", &sonexaIcon,
                                        Base::ProductList::Audio, 1015, 1016, "son-exa/"};
constinit const Edition Cinexa::edition{"Cinexa", "1.109", "Corvane cinexa", &cinexaIcon,
                                        Base::ProductList::Video, 1017, 1018, "cin-exa/"};
constinit const Edition Libexa::edition{"Libexa", "1.109", "Corvane libexa", &libexaIcon,
                                        Base::ProductList::Book, 1019, 1020, "lib-exa/"};
constinit const Edition Pagexa::edition{"Pagexa", "1.109", "Corvane pagexa", &pagexaIcon,
                                        Base::ProductList::Pdf, 1021, 1022, "pag-exa/"};
// The macOS id of this edition has five digits; the profile key there depends on it.
constinit const Edition Utilexa::edition{"Utilexa", "1.109", "Corvane utilexa", &utilexaIcon,
                                         Base::ProductList::Tool, 1023, 10024, "util-exa/"};

const std::vector<const Edition*>& editions() {
    static const std::vector<const Edition*> all = {&Omnexa::edition, &Pictexa::edition, &Sonexa::edition,
                                                    &Cinexa::edition, &Libexa::edition, &Pagexa::edition,
                                                    &Utilexa::edition};
    return all;
}

namespace {
QString joinPath(const QString& folder, const QString& name) {
    if (folder.isEmpty()) return name;
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}
}  // namespace

Base* APP = nullptr;

// Creates only the matching class; nothing else is ever instantiated.
Base* createEdition(const QString& name) {
    if (name == Omnexa::edition.className()) return new Omnexa();
    if (name == Pictexa::edition.className()) return new Pictexa();
    if (name == Sonexa::edition.className()) return new Sonexa();
    if (name == Cinexa::edition.className()) return new Cinexa();
    if (name == Libexa::edition.className()) return new Libexa();
    if (name == Pagexa::edition.className()) return new Pagexa();
    if (name == Utilexa::edition.className()) return new Utilexa();
    return nullptr;
}

Base::Base(const Edition& edition) : edition_(&edition) {
    try {
        for (const QString& folder : {profilePath(), outputPath(), thumbnailPath(), logPath()}) {
            // A folder, or a link to one, is there; a file of that name is not (the step fails on it,
            // and says so, rather than every later use of the folder failing without a word).
            if (QFileInfo(folder).isDir()) continue;
            std::error_code error;
            std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(folder).toStdString()), error);
            if (error)
                throw std::runtime_error(error.message() + ": '" + folder.toStdString() + "'");
        }
    } catch (const std::exception& e) {
        logError("Create defaut directories failed - " + QString::fromUtf8(e.what()));
    }
}

QString Base::className() const { return edition_->className(); }
QString Base::ver() const { return QString::fromLatin1(edition_->ver); }
QString Base::title() const { return QString::fromLatin1(edition_->title); }
QString Base::icon() const { return *edition_->icon; }
Base::ProductList Base::id() const { return edition_->id; }
int Base::pid() const { return edition_->pid(); }
QString Base::productName() const { return title(); }
QString Base::productLink() const { return edition_->productLink(); }

QString Base::profilePath() const { return joinPath(PROFILEPATH(), className()); }
QString Base::outputPath() const {
    const QString documents = doc_path();
    // Without a Documents folder the output goes with the edition's own data, never to a folder
    // relative to wherever the program was started.
    return documents.isEmpty() ? joinPath(profilePath(), "output") : joinPath(documents, className());
}
QString Base::profile() const { return joinPath(profilePath(), "profile"); }
QString Base::thumbnailPath() const { return joinPath(profilePath(), "thumbnails"); }
QString Base::logPath() const { return joinPath(profilePath(), "log"); }

QString outputFolder() { return PROFILE->get(OUTPUT_FOLDER_KEY).toString(); }

void setOutputFolder(const QString& folder) { PROFILE->set(OUTPUT_FOLDER_KEY, folder); }
