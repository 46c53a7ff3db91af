#pragma once
// The settings store: the edition's encrypted profile file, loaded once and rewritten on each change.
#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QMutex>
#include <QString>
#include <utility>

class Base;

// A settings map that keeps its keys in insertion order.
using Settings = QList<std::pair<QString, QJsonValue>>;

class Profile {
public:
    // Loads the edition's profile file, merges it into the defaults and writes it back.
    Profile(const Base& product, Settings conf_data);

    // A copy of the key's value; throws std::out_of_range for a key the map lacks.
    QJsonValue get(const QString& key) const;
    // Stores the value (a new key goes to the end) and rewrites the file; a failed write is
    // logged and the value stays in memory.
    void set(const QString& key, const QJsonValue& value);
    void save();

    // The map as the JSON text that the file holds, before encryption.
    QByteArray toJson() const;

private:
    void saveLocked();

    mutable QMutex lock_;  // guards the map and the file
    Settings conf_data_;
    const Base& product_;
    const QString profile_;
};

// The JSON text of a settings map: map order, ", " and ": " separators, ASCII only.
// Throws std::invalid_argument for a value JSON cannot hold.
QByteArray settingsToJson(const Settings& settings);
// AES-256-CFB8 of the whole text; the same call decrypts when `encrypt` is false.
QByteArray profileCipher(const QByteArray& data, const QByteArray& key, const QByteArray& iv, bool encrypt);
// The text form of a setting for the log: a text as it stands, anything else as its JSON.
QString settingText(const QJsonValue& value);

// The settings store of the running edition: set once by start-up, never replaced.
extern Profile* PROFILE;
