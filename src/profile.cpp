/*
 * Holds the running edition's settings in memory and mirrors them to one encrypted file.
 * Construction reads and decrypts that file, checks the text and lays the stored values over the
 * defaults. Saving goes the other way: the map becomes JSON text, the text is encrypted, and the
 * result replaces the file. Both directions use the same cipher routine and take the key and IV
 * from the edition's pid and the platform number. One mutex covers the map and the file, so the
 * file is written in the order in which the map changed. File and cipher failures are logged and
 * do not reach the caller.
 */
#include "profile.h"

#include "modules/functions.h"
#include "products.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStringDecoder>

#include <openssl/evp.h>

#include <cmath>
#include <memory>
#include <stdexcept>

Profile* PROFILE = nullptr;

namespace {
// The output is pure ASCII, which lets settingText read it back as Latin-1 without loss.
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
        // Whole numbers held as 64-bit integers are written digit for digit; going through a
        // double would round those beyond 2^53.
        if (number.typeId() == QMetaType::LongLong) {
            out += QByteArray::number(number.toLongLong());
            return;
        }
        const double d = value.toDouble();
        // Must come before the formatting, which would turn an infinity into the word "inf" and so
        // into invalid JSON.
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
        // QJsonObject iterates in key order, so a nested object comes out sorted, unlike the
        // top-level map, which keeps its own order.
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
    // Only an undefined value gets here, since the other cases return.
    throw std::invalid_argument("a value that JSON cannot hold");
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

QString settingText(const QJsonValue& value) {
    if (value.isString()) return value.toString();
    QByteArray text;
    appendValue(text, value);
    return QString::fromLatin1(text);
}

QByteArray profileCipher(const QByteArray& data, const QByteArray& key, const QByteArray& iv, bool encrypt) {
    // OpenSSL gets bare pointers and reads 32 and 16 bytes through them whatever the arrays hold,
    // so the lengths are checked first.
    if (key.size() != 32 || iv.size() != 16) throw cryptoError("wrong key or IV length");
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx) throw cryptoError("no context");
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* v = reinterpret_cast<const unsigned char*>(iv.constData());
    // CFB8 works byte by byte without padding, so the output is as long as the input. A wrong key
    // raises no error here; it yields other bytes, which the loading code can notice only by its
    // UTF-8 and JSON checks.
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
        // An empty object stands for "nothing stored": it passes the object check below and leaves
        // the defaults unchanged.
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
            // The added "[" shifts positions by one, so an error at offset 5 of the wrapped text
            // is reported as 4.
            if (error.error != QJsonParseError::NoError)
                throw std::runtime_error(error.errorString().toStdString() + " at " + std::to_string(error.offset - 1));
            // The wrapping also lets "1, 2" parse, as two entries, and an empty file, as none;
            // both are refused here.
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
            // A key that set() added but the defaults lack is therefore dropped at the next start.
            // Values are taken whatever their type, so readers check what they get, as launch does
            // with the theme.
            for (auto& [key, value] : conf_data_) {
                const auto it = stored.constFind(key);
                if (it != stored.constEnd()) value = *it;
            }
        }
    }
    // Runs in every case: a missing file is created from the defaults, and one that could not be
    // loaded is replaced by them. Calling save() here would deadlock, because lock_ is already
    // held and is not recursive.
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
    // Still under the lock, so a later change cannot reach the file before this one.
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

// The caller must hold lock_. A value JSON cannot hold makes the conversion throw before the file
// is opened, so the previous file stays as it was.
void Profile::saveLocked() {
    try {
        const auto [key, iv] = key_iv(product_.pid(), product_.plat);
        const QByteArray cipher = profileCipher(settingsToJson(conf_data_), key, iv, true);
        // Only now is the file touched; it is replaced whole or not at all.
        QSaveFile file(profile_);
        if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error(file.errorString().toStdString());
        if (file.write(cipher) != cipher.size()) throw std::runtime_error(file.errorString().toStdString());
        // Until this succeeds the data sits in a temporary file, which QSaveFile discards if an
        // earlier step throws.
        if (!file.commit()) throw std::runtime_error(file.errorString().toStdString());
    } catch (const std::exception& e) {
        logError("ERR - save profile: " + QString::fromUtf8(e.what()));
    }
}
