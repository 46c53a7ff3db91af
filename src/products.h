#pragma once
// The editions: one class per product, and APP, the running one.
//
// An edition class is identified by its descriptor, the static member `edition` of the class
// (`Pictexa::edition`). Descriptors are compared by address only:
//     const std::vector<const Edition*> category = {&Omnexa::edition, &Pictexa::edition};
//     bool offered = std::find(category.begin(), category.end(), &APP->type()) != category.end();
// or, for one class, APP->is(Pictexa::edition).
#include "modules/functions.h"

#include <QString>
#include <QStringList>
#include <vector>

struct Edition;

class Base {
public:
    enum class ProductList { Omnia = 1, Image, Audio, Video, Book, Pdf, Tool };

    // Class-level values shared by every edition.
    static inline const QString brand = QStringLiteral("Corvane");
    static inline const QString website = QStringLiteral("https://corvane.example/");
    static inline const QString contact = QStringLiteral("support@corvane.example");
    static inline const QStringList inExts = {".png", ".jpg", ".jpeg", ".ico"};
    static inline const QString selectExts =
        QStringLiteral("All files(*.png *.jpg *.jpeg *.ico);;PNG files(*.png);;JPG files(*.jpg);;JPEG files(*.jpeg);;ICO files(*.ico)");
    static constexpr int plat = WIN ? 1 : (MAC ? 2 : 3);

    virtual ~Base() = default;
    Base(const Base&) = delete;
    Base& operator=(const Base&) = delete;

    // The class of this edition object.
    const Edition& type() const { return *edition_; }
    bool is(const Edition& edition) const { return edition_ == &edition; }

    QString className() const;
    QString ver() const;
    QString title() const;
    QString icon() const;
    ProductList id() const;
    int pid() const;
    QString productName() const;
    QString productLink() const;

    // Folders, worked out again on every read.
    QString profilePath() const;    // the edition's data folder under the profile root
    QString outputPath() const;     // the default output folder in the Documents folder, else in the data folder
    QString profile() const;        // the settings file
    QString thumbnailPath() const;  // the thumbnail and cover cache
    QString logPath() const;        // the monthly log files

protected:
    // Creates the edition's folders that are missing.
    explicit Base(const Edition& edition);

private:
    const Edition* edition_;
};

// The class-level values of one edition class. Constant-initialised, so other units may take
// its address at any time.
struct Edition {
    const char* name;  // the class name
    const char* ver;
    const char* title;
    const QString* icon;
    Base::ProductList id;
    int pidWindows;
    int pidMac;
    const char* page;  // the product page's segment after `Base::website`

    QString className() const { return QString::fromLatin1(name); }
    int pid() const { return WIN ? pidWindows : (MAC ? pidMac : 0); }
    QString productLink() const { return Base::website + QString::fromLatin1(page); }
};

class Omnexa final : public Base {
public:
    static const Edition edition;
    Omnexa() : Base(edition) {}
};
class Pictexa final : public Base {
public:
    static const Edition edition;
    Pictexa() : Base(edition) {}
};
class Sonexa final : public Base {
public:
    static const Edition edition;
    Sonexa() : Base(edition) {}
};
class Cinexa final : public Base {
public:
    static const Edition edition;
    Cinexa() : Base(edition) {}
};
class Libexa final : public Base {
public:
    static const Edition edition;
    Libexa() : Base(edition) {}
};
class Pagexa final : public Base {
public:
    static const Edition edition;
    Pagexa() : Base(edition) {}
};
class Utilexa final : public Base {
public:
    static const Edition edition;
    Utilexa() : Base(edition) {}
};

// Every edition class, in definition order.
const std::vector<const Edition*>& editions();

// The running edition: set once by start-up, never replaced.
extern Base* APP;

// The edition class of that name ("Pictexa"), created; nullptr for any other name.
Base* createEdition(const QString& name);

// ---- The output folder -----------------------------------------------------------------------
// The settings key that holds it; its first value is the edition's outputPath().
inline const QString OUTPUT_FOLDER_KEY = QStringLiteral("outputPath");
// The output folder as the settings hold it at this moment (any thread): every output is named
// in it when it is named, so a folder chosen meanwhile takes the outputs named after the choice.
QString outputFolder();
void setOutputFolder(const QString& folder);
