#pragma once
// The main controller: owns the main window and follows theme changes.
#include <QObject>
#include <QString>

class QMainWindow;

class Main : public QObject {
    Q_OBJECT
public:
    // Builds the main window and applies the look once; does not show it.
    explicit Main(QObject* parent = nullptr);
    ~Main() override;

    // Shows the main window and returns at once.
    void run();
    // The system mode changed ("Light" or "Dark"); runs on the theme listener's thread.
    void thChangeTheme(const QString& theme);

    QMainWindow* window() const { return window_; }

Q_SIGNALS:
    void signSetUI();

public Q_SLOTS:
    void setUI();

private:
    QMainWindow* window_;
};
