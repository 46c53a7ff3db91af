#pragma once
// The desktop services that differ between operating systems. The program reaches them only
// through Platform::instance(); tests install a FakePlatform in its place.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class Platform {
public:
    virtual ~Platform() = default;

    // The user's Documents folder; the home folder when the system names none; no value when
    // there is no home folder either. Never "" and never the root folder.
    virtual std::optional<QString> documentsFolder() = 0;
    // The root under which each edition keeps its data folder; never "" and never the root folder.
    virtual QString profileRoot() = 0;
    // "Light" or "Dark", or no value when the system keeps no such setting.
    virtual std::optional<QString> systemTheme() = 0;
    // Blocks on the calling thread and calls back with "Light" or "Dark" on every change;
    // returns at once when the system offers no such setting (a portal without a value yet
    // is followed).
    virtual void listenThemeChanges(const std::function<void(const QString&)>& callback) = 0;
    // Shows the files, absolute paths of one folder, selected in the file manager; opens the
    // folder alone when no file manager is there or it answers with an error. Returns at once:
    // the answer is awaited on the calling thread's event loop.
    virtual void revealFiles(const QStringList& files) = 0;
    // Opens one folder in the file manager.
    virtual void openFolder(const QString& folder) = 0;
    // Sets the id under which the desktop groups the program's windows.
    virtual void setApplicationId(const QString& id) = 0;

    static Platform& instance();
    // Replaces the platform (tests); the previous one is kept alive, since threads may still use it.
    static void install(std::shared_ptr<Platform> platform);
};

// The Linux desktop: XDG folders, the desktop portal and the FileManager1 service over D-Bus.
// Without a session bus the theme query gives no value, the listener returns at once and
// revealing opens the folder.
class LinuxPlatform : public Platform {
public:
    // The XDG documents folder. The home folder is the one HOME names (absolute, not the root
    // folder); without one no Documents folder is guessed.
    std::optional<QString> documentsFolder() override;
    // XDG_DATA_HOME when absolute, else ~/.local/share; with no home folder in HOME, the account's
    // home from the password database (its .local/share); with none there either, the user's
    // private runtime folder.
    QString profileRoot() override;
    std::optional<QString> systemTheme() override;
    void listenThemeChanges(const std::function<void(const QString&)>& callback) override;
    void revealFiles(const QStringList& files) override;
    void openFolder(const QString& folder) override;
    void setApplicationId(const QString& id) override;
};
