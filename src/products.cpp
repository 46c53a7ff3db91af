#include "products.h"

#include "main.h"
#include "modules/backgroundThreads.h"
#include "modules/images.h"
#include "modules/platform.h"
#include "res_images/res_images.h"
#include "widgets/style.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStringDecoder>

#include <openssl/evp.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>

// ---- Editions --------------------------------------------------------------------------------

constinit const Edition Omnexa::edition{"Omnexa", "1.109", "Corvane omnexa", &Icons::omnexa,
                                        Base::ProductList::Omnia, 1011, 1012, "omn-exa/"};
constinit const Edition Pictexa::edition{"Pictexa", "1.11", "Corvane pictexa", &Icons::pictexa,
                                         Base::ProductList::Image, 1013, 1014, "pict-exa/"};
constinit const Edition Sonexa::edition{"Sonexa", "1.109", "Corvane sonexa", &Icons::sonexa,
                                        Base::ProductList::Audio, 1015, 1016, "son-exa/"};
constinit const Edition Cinexa::edition{"Cinexa", "1.109", "Corvane cinexa", &Icons::cinexa,
                                        Base::ProductList::Video, 1017, 1018, "cin-exa/"};
constinit const Edition Libexa::edition{"Libexa", "1.109", "Corvane libexa", &Icons::libexa,
                                        Base::ProductList::Book, 1019, 1020, "lib-exa/"};
constinit const Edition Pagexa::edition{"Pagexa", "1.109", "Corvane pagexa", &Icons::pagexa,
                                        Base::ProductList::Pdf, 1021, 1022, "pag-exa/"};
// The macOS id of this edition has five digits; the profile key there depends on it.
constinit const Edition Utilexa::edition{"Utilexa", "1.109", "Corvane utilexa", &Icons::utilexa,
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
}  // namespace

Base::Base(const Edition& edition) : edition_(&edition) {
    try {
        for (const QString& folder : {profilePath(), outputPath(), thumbnailPath(), logPath()}) {
            // Anything already there, a file included, counts as present.
            if (QFileInfo::exists(folder) || QFileInfo(folder).isSymLink()) continue;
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
QString Base::outputPath() const { return joinPath(doc_path(), className()); }
QString Base::profile() const { return joinPath(profilePath(), "profile"); }
QString Base::thumbnailPath() const { return joinPath(profilePath(), "thumbnails"); }
QString Base::logPath() const { return joinPath(profilePath(), "log"); }

// ---- Settings store --------------------------------------------------------------------------

namespace {
void appendString(QByteArray& out, const QString& text) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    // Every UTF-16 unit outside printable ASCII becomes \uXXXX, which writes a character above
    // U+FFFF as its surrogate pair.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (u >= 0x20 && u < 0x7f) {
                out += char(u);
            } else {
                out += "\\u";
                out += hex[(u >> 12) & 0xf];
                out += hex[(u >> 8) & 0xf];
                out += hex[(u >> 4) & 0xf];
                out += hex[u & 0xf];
            }
        }
    }
    out += '"';
}

void appendValue(QByteArray& out, const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Null: out += "null"; return;
    case QJsonValue::Bool: out += value.toBool() ? "true" : "false"; return;
    case QJsonValue::String: appendString(out, value.toString()); return;
    case QJsonValue::Double: {
        const QVariant number = value.toVariant();
        if (number.typeId() == QMetaType::LongLong) {
            out += QByteArray::number(number.toLongLong());
            return;
        }
        const double d = value.toDouble();
        if (!std::isfinite(d)) throw std::invalid_argument("a number that JSON cannot hold");
        QByteArray text = QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
        // A floating-point number keeps its point, so it reads back as one.
        if (!text.contains('.') && !text.contains('e')) text += ".0";
        out += text;
        return;
    }
    case QJsonValue::Array: {
        out += '[';
        const QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            if (i) out += ", ";
            appendValue(out, array.at(i));
        }
        out += ']';
        return;
    }
    case QJsonValue::Object: {
        out += '{';
        const QJsonObject object = value.toObject();
        bool first = true;
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!first) out += ", ";
            first = false;
            appendString(out, it.key());
            out += ": ";
            appendValue(out, it.value());
        }
        out += '}';
        return;
    }
    case QJsonValue::Undefined: break;
    }
    throw std::invalid_argument("a value that JSON cannot hold");
}

// The text form of a setting: a text as it stands, anything else as its JSON.
QString textOf(const QJsonValue& value) {
    if (value.isString()) return value.toString();
    QByteArray text;
    appendValue(text, value);
    return QString::fromLatin1(text);
}

std::runtime_error cryptoError(const char* what) { return std::runtime_error(std::string("cipher: ") + what); }
}  // namespace

QByteArray settingsToJson(const Settings& settings) {
    QByteArray out = "{";
    bool first = true;
    for (const auto& [key, value] : settings) {
        if (!first) out += ", ";
        first = false;
        appendString(out, key);
        out += ": ";
        appendValue(out, value);
    }
    out += '}';
    return out;
}

QByteArray profileCipher(const QByteArray& data, const QByteArray& key, const QByteArray& iv, bool encrypt) {
    if (key.size() != 32 || iv.size() != 16) throw cryptoError("wrong key or IV length");
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx) throw cryptoError("no context");
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* v = reinterpret_cast<const unsigned char*>(iv.constData());
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cfb8(), nullptr, k, v, encrypt ? 1 : 0) != 1)
        throw cryptoError("init failed");
    QByteArray out(data.size() + 16, Qt::Uninitialized);
    int written = 0, tail = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_CipherUpdate(ctx.get(), o, &written, reinterpret_cast<const unsigned char*>(data.constData()),
                         int(data.size())) != 1)
        throw cryptoError("update failed");
    if (EVP_CipherFinal_ex(ctx.get(), o + written, &tail) != 1) throw cryptoError("final failed");
    out.truncate(written + tail);
    return out;
}

Profile::Profile(const Base& product, Settings conf_data)
    : conf_data_(std::move(conf_data)), product_(product), profile_(product.profile()) {
    QMutexLocker lock(&lock_);
    if (QFileInfo::exists(profile_)) {
        QJsonValue loaded = QJsonObject();
        try {
            const auto [key, iv] = key_iv(product_.pid(), product_.plat);
            QFile file(profile_);
            if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
            const QByteArray cipher = file.readAll();
            if (file.error() != QFileDevice::NoError) throw std::runtime_error(file.errorString().toStdString());
            const QByteArray plain = profileCipher(cipher, key, iv, false);
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString text = decoder(plain);
            if (decoder.hasError()) throw std::runtime_error("the content is not UTF-8");
            // Wrapped in a list, any JSON value parses, not only objects and lists.
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson("[" + text.toUtf8() + "]", &error);
            if (error.error != QJsonParseError::NoError)
                throw std::runtime_error(error.errorString().toStdString() + " at " + std::to_string(error.offset - 1));
            if (doc.array().size() != 1) throw std::runtime_error("not one JSON value");
            loaded = doc.array().first();
        } catch (const std::exception& e) {
            logError("ERR - load profile: " + QString::fromUtf8(e.what()));
            loaded = QJsonObject();
        }
        if (!loaded.isObject()) {
            logError("ERR - load profile2: the profile holds no JSON object");
        } else {
            // Only known keys are taken over, so the merged order is the defaults' order.
            const QJsonObject stored = loaded.toObject();
            for (auto& [key, value] : conf_data_) {
                const auto it = stored.constFind(key);
                if (it != stored.constEnd()) value = *it;
            }
        }
    }
    saveLocked();
}

QJsonValue Profile::get(const QString& key) const {
    QMutexLocker lock(&lock_);
    for (const auto& [k, value] : conf_data_)
        if (k == key) return value;
    throw std::out_of_range("no setting named " + key.toStdString());
}

void Profile::set(const QString& key, const QJsonValue& value) {
    QMutexLocker lock(&lock_);
    bool found = false;
    for (auto& [k, v] : conf_data_)
        if (k == key) {
            v = value;
            found = true;
            break;
        }
    if (!found) conf_data_.append({key, value});
    saveLocked();
}

void Profile::save() {
    QMutexLocker lock(&lock_);
    saveLocked();
}

QByteArray Profile::toJson() const {
    QMutexLocker lock(&lock_);
    return settingsToJson(conf_data_);
}

void Profile::saveLocked() {
    try {
        const auto [key, iv] = key_iv(product_.pid(), product_.plat);
        const QByteArray cipher = profileCipher(settingsToJson(conf_data_), key, iv, true);
        // Only now is the file touched; it is replaced whole or not at all.
        QSaveFile file(profile_);
        if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error(file.errorString().toStdString());
        if (file.write(cipher) != cipher.size()) throw std::runtime_error(file.errorString().toStdString());
        if (!file.commit()) throw std::runtime_error(file.errorString().toStdString());
    } catch (const std::exception& e) {
        logError("ERR - save profile: " + QString::fromUtf8(e.what()));
    }
}

// ---- Start-up --------------------------------------------------------------------------------

Base* APP = nullptr;
Profile* PROFILE = nullptr;

Main* launch(QApplication& app, const QString& name) {
    Q_UNUSED(app);
    Base* edition = createEdition(name);
    if (!edition) return nullptr;
    APP = edition;

    initLog(APP->logPath());
    Settings defaults = {{"outputPath", APP->outputPath()}, {"theme", "auto"}, {"favorites", QJsonArray()}};
    logInfo("The software is running...");
    PROFILE = new Profile(*APP, std::move(defaults));

    const QJsonValue saved = PROFILE->get("theme");
    logInfo("The saved theme in profile is: " + textOf(saved));
    if (saved == QJsonValue(Theme::light) || saved == QJsonValue(Theme::dark)) {
        Theme::setTheme(saved.toString());
    } else if (saved == QJsonValue("auto")) {
        const std::optional<QString> answer = Platform::instance().systemTheme();
        const QString os = answer ? answer->toLower() : QString("none");
        logInfo("The OS theme is: " + os);
        if (os == Theme::light || os == Theme::dark) Theme::setTheme(os);
    }
    logInfo("The software theme is: " + Theme::theme());

    qInitResources();
    // The image library is set up here, before any worker thread can use it. Tool classes
    // register with the tool framework here too, once APP and PROFILE exist.
    initImageLibrary();

    auto* controller = new Main();  // lives until the process ends
    controller->run();

    // Abandoned at exit, never joined: it blocks in the system's listener for the whole run.
    std::thread([controller] {
        try {
            Platform::instance().listenThemeChanges([controller](const QString& theme) {
                try {
                    controller->thChangeTheme(theme);
                } catch (const std::exception& e) {
                    logError("ERR - follow the OS theme: " + QString::fromUtf8(e.what()));
                }
            });
        } catch (...) {
            logError("ERR - follow the OS theme: the listener failed");
        }
    }).detach();
    return controller;
}

void start(const QString& name) {
    // Only the program's name: no command-line option reaches Qt.
    static char program[] = "pictexa";
    static char* argv[] = {program, nullptr};
    static int argc = 1;
    // Never destroyed: abandoned threads may still use Qt when the process ends.
    auto* app = new QApplication(argc, argv);
    if (!launch(*app, name)) return;
    app->exec();
    // The window is closed: loaders and workers end after the file in hand, within a bounded wait.
    backgroundThreads::endAll();
}

void resetForTests() {
    APP = nullptr;
    PROFILE = nullptr;
    Theme::setTheme(Theme::light);
}
