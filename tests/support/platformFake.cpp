/*
 * Answers the platform's questions from stored values and records the requests made to it, without
 * touching the desktop. A test sets the answers through the setters and reads the record through
 * the getters, which return copies. One mutex guards all the state, so the calls of the program
 * and of the test may come from different threads.
 */
#include "support/platformFake.h"

FakePlatform::FakePlatform(std::optional<QString> documents, QString profileRoot)
    : documents_(std::move(documents)), profileRoot_(std::move(profileRoot)) {}

std::optional<QString> FakePlatform::documentsFolder() {
    QMutexLocker lock(&lock_);
    return documents_;
}

QString FakePlatform::profileRoot() {
    QMutexLocker lock(&lock_);
    return profileRoot_;
}

std::optional<QString> FakePlatform::systemTheme() {
    QMutexLocker lock(&lock_);
    ++themeQueries_;
    return theme_;
}

void FakePlatform::listenThemeChanges(const std::function<void(const QString&)>& callback) {
    QMutexLocker lock(&lock_);
    // Only the latest callback is kept; an earlier one is replaced.
    listener_ = callback;
}

void FakePlatform::revealFiles(const QStringList& files) {
    QMutexLocker lock(&lock_);
    // One entry per call, so files revealed together stay together.
    revealed_ << files;
}

void FakePlatform::openFolder(const QString& folder) {
    QMutexLocker lock(&lock_);
    opened_ << folder;
}

void FakePlatform::setApplicationId(const QString& id) {
    QMutexLocker lock(&lock_);
    applicationId_ = id;
}

// Changes only the answer to later queries. To announce the change, a test calls listener()
// itself.
void FakePlatform::setSystemTheme(std::optional<QString> theme) {
    QMutexLocker lock(&lock_);
    theme_ = std::move(theme);
}

void FakePlatform::setDocumentsFolder(std::optional<QString> folder) {
    QMutexLocker lock(&lock_);
    documents_ = std::move(folder);
}

int FakePlatform::themeQueries() const {
    QMutexLocker lock(&lock_);
    return themeQueries_;
}

// The copy is called after the lock is released; a callback that asks for systemTheme() would
// otherwise block on this same mutex.
std::function<void(const QString&)> FakePlatform::listener() const {
    QMutexLocker lock(&lock_);
    return listener_;
}

QList<QStringList> FakePlatform::revealed() const {
    QMutexLocker lock(&lock_);
    return revealed_;
}

QStringList FakePlatform::openedFolders() const {
    QMutexLocker lock(&lock_);
    return opened_;
}

QString FakePlatform::applicationId() const {
    QMutexLocker lock(&lock_);
    return applicationId_;
}
