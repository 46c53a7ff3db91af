#pragma once
// The settings dialog: the output folder and the appearance on its General page, the edition's
// title, version and links on its About page. Every change is stored at once; there is no OK or
// Cancel step.
#include "ui_w_wSettings.h"

#include <QDialog>
#include <QList>
#include <QMap>
#include <QString>

class QAbstractButton;
class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

class WSettings : public QDialog, public Ui_wSettings {
    Q_OBJECT
public:
    explicit WSettings(QWidget* parent = nullptr);

    // Applies the style sheets of the current theme and fills the About links again.
    void setUI();
    // The rich text of an About link, in the current link colour.
    static QString htmlLink(const QString& href, const QString& text);

    QButtonGroup* grpSettings = nullptr;
    QAbstractButton* curBtn = nullptr;
    QMap<QAbstractButton*, QWidget*> pages;
    QString preSelPath;  // where the next folder picker starts
    QLabel* labOutput = nullptr;
    QPushButton* btnOutput = nullptr;
    QPushButton* btnChangeOut = nullptr;
    QHBoxLayout* layOutput = nullptr;
    QLabel* labTheme = nullptr;
    QRadioButton* radioLight = nullptr;
    QRadioButton* radioDark = nullptr;
    QRadioButton* radioAuto = nullptr;
    QButtonGroup* grpTheme = nullptr;
    QHBoxLayout* layTheme = nullptr;
    QVBoxLayout* layGeneral = nullptr;
    // The About page: the edition's icon and title, then one row per link, its label and the link.
    QLabel* labIcon = nullptr;
    QLabel* labTitle = nullptr;
    struct AboutLink {
        QLabel* label;
        QLabel* link;
        QString href;
        QString text;
    };
    QList<AboutLink> aboutLinks;
    QVBoxLayout* layAbout = nullptr;

public Q_SLOTS:
    void barButtonsClick(QAbstractButton* button);
    // Stores the clicked choice; Light and Dark apply at once, Auto follows the system's answer.
    void themeChanged(QAbstractButton* button);
    // Opens the output folder in the file manager.
    void openOutput();
    // Picks another output folder and stores it.
    void changeOutput();

Q_SIGNALS:
    // The effective theme changed; the receiver restyles the window and then this dialog.
    void signTheme();

private:
    void buildGeneralPage();
    void buildAboutPage();
    void showOutput();
    QString themeValue(const QAbstractButton* button) const;
};
