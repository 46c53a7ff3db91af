#include "widgets/wSettings.h"

#include "modules/functions.h"
#include "modules/ground/platform.h"
#include "products.h"
#include "profile.h"
#include "widgets/accessible.h"
#include "widgets/desktop.h"
#include "widgets/optionColumn.h"
#include "widgets/style.h"

#include <QButtonGroup>
#include <QDir>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QTemporaryFile>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// An About link: Tab or Shift+Tab puts the focus on the link at once (the label's own focus
// shows nothing), Enter opens it.
class LinkLabel : public QLabel {
protected:
    void focusInEvent(QFocusEvent* event) override {
        QLabel::focusInEvent(event);
        if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
            focusNextPrevChild(event->reason() == Qt::TabFocusReason);
    }
};

// Tools write there; a folder that takes no new file would fail them row by row with no hint.
// Asked by creating a file, which answers for read-only mounts and root alike; it goes at once.
bool writableFolder(const QString& folder) {
    QTemporaryFile probe(QDir(folder).filePath(".pictexa-XXXXXX"));
    return probe.open();
}
}  // namespace

WSettings::WSettings(QWidget* parent) : QDialog(parent) {
    setupUi(this);
    resize(600, 400);
    setMinimumSize(550, 300);
    setWindowTitle(trText("Settings"));
    preSelPath = USERPATH();

    grpSettings = new QButtonGroup(this);
    grpSettings->addButton(btnGeneral);
    grpSettings->addButton(btnAbout);
    for (QAbstractButton* button : grpSettings->buttons()) {
        button->setFixedHeight(30);
        accessible::tellAsPageTab(button);  // setUI tells the page shown
    }
    // The pages' scroll areas hold no Tab stop of their own: the fields in them are the stops.
    for (QScrollArea* area : {areaGeneral, areaAbout}) area->setFocusPolicy(Qt::NoFocus);
    areaGeneral->setAccessibleName(btnGeneral->text());
    areaAbout->setAccessibleName(btnAbout->text());
    // The bar's spacer does not grow with the dialog, so the buttons keep to the top this way.
    verticalLayout->setAlignment(Qt::AlignTop);
    connect(grpSettings, &QButtonGroup::buttonClicked, this, &WSettings::barButtonsClick);

    buildGeneralPage();
    buildAboutPage();

    curBtn = btnGeneral;
    pages = {{btnGeneral, pageGeneral}, {btnAbout, pageAbout}};
    stackSettings->setCurrentWidget(pageGeneral);
    setUI();
}

void WSettings::buildGeneralPage() {
    labOutput = new QLabel(trText("Output directory"));
    btnOutput = new QPushButton();
    // It shows the folder: named by what it is, the path its value.
    accessible::tellAsValueButton(btnOutput);
    btnOutput->setAccessibleName(labOutput->text());
    showOutput();
    btnOutput->setCursor(Qt::PointingHandCursor);
    btnOutput->setMaximumWidth(300);
    btnChangeOut = new QPushButton(trText("Change"));
    const QSize text = FONTMCS(btnChangeOut);
    btnChangeOut->setFixedSize(text.width() + 50, text.height() + 15);
    layOutput = new QHBoxLayout();
    layOutput->addWidget(btnOutput);
    layOutput->addWidget(btnChangeOut);
    layOutput->addSpacerItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Ignored));
    connect(btnOutput, &QPushButton::clicked, this, &WSettings::openOutput);
    connect(btnChangeOut, &QPushButton::clicked, this, &WSettings::changeOutput);

    labTheme = new QLabel(trText("Appearance"));
    radioLight = new QRadioButton(trText("Light"));
    radioDark = new QRadioButton(trText("Dark"));
    radioAuto = new QRadioButton(trText("Auto"));
    grpTheme = new QButtonGroup(this);
    for (QRadioButton* radio : {radioLight, radioDark, radioAuto}) grpTheme->addButton(radio);
    connect(grpTheme, &QButtonGroup::buttonClicked, this, &WSettings::themeChanged);
    layTheme = new QHBoxLayout();
    QWidget* theme = optionColumn::choiceGroup(labTheme, layTheme);
    for (QRadioButton* radio : {radioLight, radioDark, radioAuto}) layTheme->addWidget(radio);
    layTheme->setSpacing(50);
    layTheme->addSpacerItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // Checking here runs no themeChanged: the group reports clicks only.
    const QJsonValue saved = PROFILE->get("theme");
    for (QAbstractButton* radio : grpTheme->buttons()) {
        if (saved == QJsonValue(themeValue(radio))) {
            radio->setChecked(true);
            break;
        }
    }

    layGeneral = new QVBoxLayout();
    layGeneral->setContentsMargins(0, 0, 0, 0);
    layGeneral->setSpacing(10);
    layGeneral->setAlignment(Qt::AlignTop);
    scrollAreaGeneral->setLayout(layGeneral);
    layGeneral->addWidget(labOutput);
    layGeneral->addLayout(layOutput);
    layGeneral->addWidget(labTheme);
    layGeneral->addWidget(theme);
}

void WSettings::buildAboutPage() {
    layAbout = new QVBoxLayout();
    layAbout->setContentsMargins(0, 0, 0, 0);
    layAbout->setSpacing(0);
    layAbout->setAlignment(Qt::AlignTop);
    scrollAreaAbout->setLayout(layAbout);

    // The title is no control: the icon beside it only adorns, the text is read as it is.
    labIcon = new QLabel(scrollAreaAbout);
    labIcon->setPixmap(QIcon(APP->icon()).pixmap(QSize(40, 40)));
    // The program's icon, named as the program is.
    labIcon->setAccessibleName(APP->title());
    accessible::tellAsPicture(labIcon);
    labTitle = new QLabel(APP->title() + " v" + APP->ver(), scrollAreaAbout);
    auto* title = new QHBoxLayout();
    title->setSpacing(16);
    title->addStretch();
    title->addWidget(labIcon);
    title->addWidget(labTitle);
    title->addStretch();
    layAbout->addLayout(title);

    // One label per link, so that each is a link of its own to screen readers, named by its text.
    auto* links = new QGridLayout();
    links->setHorizontalSpacing(10);
    links->setColumnStretch(0, 1);
    links->setColumnStretch(1, 1);
    aboutLinks = {{new QLabel(trText("Contact") + ":"), new LinkLabel(), "mailto:" + Base::contact, Base::contact},
                  {new QLabel(trText("Help") + ":"), new LinkLabel(), APP->productLink(), APP->title()}};
    for (int row = 0; row < aboutLinks.size(); ++row) {
        const AboutLink& entry = aboutLinks[row];
        entry.link->setOpenExternalLinks(true);
        // Tab goes to the link, Enter opens it.
        entry.link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        entry.link->setAccessibleName(entry.text);
        accessible::tellAsLink(entry.link, QUrl(entry.href));
        links->addWidget(entry.label, row, 0, Qt::AlignRight);
        links->addWidget(entry.link, row, 1, Qt::AlignLeft);
    }
    links->setContentsMargins(0, 15, 0, 0);
    links->setVerticalSpacing(10);
    layAbout->addLayout(links);
    layAbout->addSpacerItem(new QSpacerItem(20, 20, QSizePolicy::Ignored, QSizePolicy::Fixed));
}

void WSettings::setUI() {
    StyleSheet::apply(this, StyleSheet::fill(StyleSheet::widget(), {"#wSettings"}));
    StyleSheet::apply(wBar, StyleSheet::fill(StyleSheet::widgetBlock(), {"#wBar"}));
    for (QAbstractButton* button : grpSettings->buttons()) {
        accessible::setPageShown(button, button == curBtn);
        StyleSheet::apply(button, button == curBtn ? StyleSheet::buttonGrpSelect() : StyleSheet::buttonGrpNormal());
    }
    StyleSheet::apply(areaGeneral, StyleSheet::scrollArea());
    StyleSheet::apply(areaAbout, StyleSheet::scrollArea());
    QWidget* general = areaGeneral->widget();
    StyleSheet::apply(general, StyleSheet::fill(StyleSheet::widget(), {"#" + general->objectName()}));
    StyleSheet::apply(labOutput, StyleSheet::label());
    StyleSheet::apply(btnOutput, StyleSheet::buttonText());
    StyleSheet::apply(btnChangeOut, StyleSheet::button());
    StyleSheet::apply(labTheme, StyleSheet::label());
    for (QAbstractButton* radio : grpTheme->buttons()) StyleSheet::apply(radio, StyleSheet::radiobox());
    QWidget* about = areaAbout->widget();
    StyleSheet::apply(about, StyleSheet::fill(StyleSheet::widget(), {"#" + about->objectName()}));
    StyleSheet::apply(labTitle, StyleSheet::labelBlockBold());
    for (const AboutLink& entry : std::as_const(aboutLinks)) {
        StyleSheet::apply(entry.label, StyleSheet::label());
        StyleSheet::apply(entry.link, StyleSheet::labelStop());
        entry.link->setText(htmlLink(entry.href, entry.text));
    }
}

QString WSettings::htmlLink(const QString& href, const QString& text) {
    return QStringLiteral(R"(<a href="%1"><span style="color:%2;">%3</span></a>)")
        .arg(href.toHtmlEscaped(), Colors::textLink(), text.toHtmlEscaped());
}

void WSettings::barButtonsClick(QAbstractButton* button) {
    curBtn = button;
    stackSettings->setCurrentWidget(pages.value(button));
    setUI();
}

void WSettings::themeChanged(QAbstractButton* button) {
    const QString choice = themeValue(button);
    if (PROFILE->get("theme") == QJsonValue(choice)) return;
    PROFILE->set("theme", choice);
    QString effective = choice;
    if (choice == "auto") {
        const std::optional<QString> answer = Platform::instance().systemTheme();
        effective = answer ? answer->toLower() : QString();
        if (effective != Theme::light && effective != Theme::dark) return;  // no answer: the theme stays
    }
    if (effective == Theme::theme()) return;
    Theme::setTheme(effective);
    Q_EMIT signTheme();
}

void WSettings::openOutput() { Platform::instance().openFolder(outputFolder()); }

void WSettings::changeOutput() {
    const QString folder = selDir(preSelPath, this);
    if (folder.isEmpty()) return;
    setOutputFolder(folder);
    preSelPath = folder;
    if (!writableFolder(folder)) logError("ERR - the output directory cannot be written: " + folder);
    showOutput();
}

void WSettings::showOutput() {
    const QString folder = outputFolder();
    btnOutput->setText(folder);
    btnOutput->setToolTip(folder);
}

QString WSettings::themeValue(const QAbstractButton* button) const {
    if (button == radioLight) return Theme::light;
    if (button == radioDark) return Theme::dark;
    return QStringLiteral("auto");
}
