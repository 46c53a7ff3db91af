#pragma once
// A platform for tests: fixed folders and theme, and a record of what the program asked for.
#include "modules/ground/platform.h"

#include <QMutex>

class FakePlatform : public Platform {
public:
    // No documents value: a system that names no Documents folder (no home folder).
    FakePlatform(std::optional<QString> documents, QString profileRoot);

    std::optional<QString> documentsFolder() override;
    QString profileRoot() override;
    std::optional<QString> systemTheme() override;
    // Keeps the callback for the test to call and returns at once.
    void listenThemeChanges(const std::function<void(const QString&)>& callback) override;
    void revealFiles(const QStringList& files) override;
    void openFolder(const QString& folder) override;
    void setApplicationId(const QString& id) override;

    void setSystemTheme(std::optional<QString> theme);
    void setDocumentsFolder(std::optional<QString> folder);
    int themeQueries() const;
    std::function<void(const QString&)> listener() const;
    QList<QStringList> revealed() const;
    QStringList openedFolders() const;
    QString applicationId() const;

private:
    mutable QMutex lock_;
    std::optional<QString> documents_;
    QString profileRoot_;
    std::optional<QString> theme_;
    int themeQueries_ = 0;
    std::function<void(const QString&)> listener_;
    QList<QStringList> revealed_;
    QStringList opened_;
    QString applicationId_;
};
