// The settings dialog on a fake desktop: what it shows, the appearance choice (saved, effective and
// system theme), the side bar, the About text, and the output folder through the real folder
// picker and the real way of opening a folder.
#include "modules/ground/platform.h"
#include "profile.h"
#include "support/accessibleEvents.h"
#include "support/catalogueSupport.h"
#include "support/coreSupport.h"
#include "support/testSupport.h"
#include "support/uiSupport.h"
#include "support/viewTestSupport.h"
#include "widgets/desktop.h"
#include "widgets/style.h"
#include "widgets/ui.h"
#include "widgets/wSettings.h"

#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QDesktopServices>
#include <QFileDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <functional>

using namespace catalogueSupport;

namespace {
// Answers the next folder picker once it is up: the callback chooses in it, accepts or cancels.
void answerFolderPicker(std::function<void(QFileDialog*)> answer) {
    auto* poll = new QTimer();
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
        auto* picker = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!picker || !picker->isVisible()) return;
        poll->deleteLater();
        answer(picker);
    });
    poll->start(10);
}

void choose(QFileDialog* picker, const QString& folder) {
    picker->setDirectory(folder);
    QMetaObject::invokeMethod(picker, "accept");
}

QString styleOf(const QWidget* widget) { return widget->styleSheet(); }

// The side bar's buttons a screen reader hears as the page shown: the selected page tabs.
QStringList currentPageButtons(const WSettings& dialog) {
    QStringList names;
    for (QAbstractButton* button : {static_cast<QAbstractButton*>(dialog.btnGeneral), static_cast<QAbstractButton*>(dialog.btnAbout)}) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
        if (accessible->role() == QAccessible::PageTab && accessible->state().selected)
            names << accessible->text(QAccessible::Name);
    }
    return names;
}

QString nameOf(QObject* object) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

// The names of the controls Tab goes through from start until it comes back to start, and for
// a label with links each link Tab reaches in it.
QString tabCycle(QWidget* start) {
    start->setFocus(Qt::TabFocusReason);
    if (QApplication::focusWidget() != start) return "(no focus)";
    QStringList names{nameOf(start)};
    for (int step = 0; step < 20; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        if (!focused || focused == start) return names.join(" > ");
        auto* label = qobject_cast<QLabel*>(focused);
        names << (label ? "link " + label->selectedText() : nameOf(focused));
    }
    return (names << "(no way back)").join(" > ");
}
}  // namespace

class TestWSettings : public QObject {
    Q_OBJECT
    QList<QUrl> opened;

public Q_SLOTS:
    void openUrl(const QUrl& url) { opened << url; }

private Q_SLOTS:
    void cleanup() {
        QDesktopServices::unsetUrlHandler("file");
        // The folder picker keeps its last folder; one case ends in /proc, where the next
        // run's picker would read files that never end.
        QSettings(QSettings::UserScope, "QtProject").remove("FileDialog");
    }

    void opensOnTheGeneralPage() {
        Environment env;
        PROFILE->set("outputPath", env.path("out put #1"));
        WSettings dialog;
        QCOMPARE(dialog.objectName(), QString("wSettings"));
        QCOMPARE(dialog.windowTitle(), QString("Settings"));
        QCOMPARE(dialog.size(), QSize(600, 400));
        QCOMPARE(dialog.minimumSize(), QSize(550, 300));
        QCOMPARE(dialog.stackSettings->currentWidget(), dialog.pageGeneral);
        QCOMPARE(dialog.curBtn, static_cast<QAbstractButton*>(dialog.btnGeneral));
        QCOMPARE(dialog.preSelPath, USERPATH());
        QCOMPARE(dialog.btnGeneral->height(), 30);
        QCOMPARE(dialog.btnAbout->maximumHeight(), 30);
        QCOMPARE(dialog.labOutput->text(), QString("Output directory"));
        QCOMPARE(dialog.btnOutput->text(), env.path("out put #1"));
        QCOMPARE(dialog.btnOutput->toolTip(), env.path("out put #1"));
        QCOMPARE(dialog.btnOutput->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(dialog.btnOutput->maximumWidth(), 300);
        QCOMPARE(dialog.btnChangeOut->text(), QString("Change"));
        const QSize text = FONTMCS(dialog.btnChangeOut);
        QCOMPARE(dialog.btnChangeOut->minimumSize(), QSize(text.width() + 50, text.height() + 15));
        QCOMPARE(dialog.btnChangeOut->maximumSize(), dialog.btnChangeOut->minimumSize());
        QCOMPARE(dialog.labTheme->text(), QString("Appearance"));
        QCOMPARE(dialog.layTheme->spacing(), 50);
        QCOMPARE(dialog.layGeneral->spacing(), 10);
        QCOMPARE(dialog.scrollAreaGeneral->layout(), dialog.layGeneral);
        QCOMPARE(dialog.scrollAreaAbout->layout(), dialog.layAbout);
        QCOMPARE(dialog.labTitle->text(), QString("Corvane pictexa v1.11"));
        QCOMPARE(dialog.labIcon->pixmap().deviceIndependentSize().toSize(), QSize(40, 40));
        QCOMPARE(dialog.labTitle->parentWidget(), dialog.scrollAreaAbout);
        QCOMPARE(dialog.aboutLinks.size(), 2);
        for (const WSettings::AboutLink& entry : dialog.aboutLinks) {
            QVERIFY(entry.link->openExternalLinks());
            QCOMPARE(entry.link->text(), WSettings::htmlLink(entry.href, entry.text));
        }

        // Taller or shorter, the side-bar buttons keep to the top, 10 apart.
        for (const QSize& size : {QSize(600, 400), QSize(900, 900), QSize(550, 300)}) {
            dialog.resize(size);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            QCoreApplication::processEvents();
            QCOMPARE(dialog.btnGeneral->y(), dialog.verticalLayout->contentsMargins().top());
            QCOMPARE(dialog.btnAbout->y(), dialog.btnGeneral->y() + 30 + 10);
        }
    }

    void checksTheSavedTheme_data() {
        QTest::addColumn<QJsonValue>("saved");
        QTest::addColumn<QString>("checked");  // "" for none
        QTest::newRow("light") << QJsonValue("light") << "Light";
        QTest::newRow("dark") << QJsonValue("dark") << "Dark";
        QTest::newRow("auto") << QJsonValue("auto") << "Auto";
        QTest::newRow("capitals") << QJsonValue("Dark") << "";
        QTest::newRow("a number") << QJsonValue(3) << "";
    }
    void checksTheSavedTheme() {
        QFETCH(QJsonValue, saved);
        QFETCH(QString, checked);
        Environment env;
        PROFILE->set("theme", saved);
        WSettings dialog;
        QAbstractButton* radio = dialog.grpTheme->checkedButton();
        QCOMPARE(radio ? radio->text() : QString(), checked);
        QCOMPARE(PROFILE->get("theme"), saved);  // checking stores nothing
    }

    // Light and Dark apply at once, whatever the system says; Auto asks the system.
    void themeChoice_data() {
        QTest::addColumn<QJsonValue>("saved");
        QTest::addColumn<QString>("effective");
        QTest::addColumn<QString>("system");  // "" for no answer
        QTest::addColumn<QString>("click");
        QTest::addColumn<QJsonValue>("stored");  // null: nothing stored
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("emitted");
        QTest::addColumn<int>("queries");
        QTest::newRow("the checked one") << QJsonValue("light") << "light" << "Dark" << "Light" << QJsonValue() << "light" << 0 << 0;
        QTest::newRow("auto, system light, to light") << QJsonValue("auto") << "light" << "Light" << "Light"
                                                      << QJsonValue("light") << "light" << 0 << 0;
        QTest::newRow("light to auto, system dark") << QJsonValue("light") << "light" << "Dark" << "Auto" << QJsonValue("auto")
                                                    << "dark" << 1 << 1;
        QTest::newRow("dark to auto, system dark") << QJsonValue("dark") << "dark" << "Dark" << "Auto" << QJsonValue("auto")
                                                   << "dark" << 0 << 1;
        QTest::newRow("light to dark") << QJsonValue("light") << "light" << "Light" << "Dark" << QJsonValue("dark") << "dark"
                                       << 1 << 0;
        QTest::newRow("no answer, dark to light") << QJsonValue("dark") << "dark" << "" << "Light" << QJsonValue("light")
                                                  << "light" << 1 << 0;
        QTest::newRow("no answer, light to auto") << QJsonValue("light") << "light" << "" << "Auto" << QJsonValue("auto")
                                                  << "light" << 0 << 1;
        QTest::newRow("odd answer, dark to auto") << QJsonValue("dark") << "dark" << "Sepia" << "Auto" << QJsonValue("auto")
                                                  << "dark" << 0 << 1;
        QTest::newRow("answer in capitals") << QJsonValue("light") << "light" << "DARK" << "Auto" << QJsonValue("auto")
                                            << "dark" << 1 << 1;
        QTest::newRow("auto, already dark, to dark") << QJsonValue("auto") << "dark" << "Light" << "Dark" << QJsonValue("dark")
                                                     << "dark" << 0 << 0;
        QTest::newRow("unknown saved value") << QJsonValue("Light") << "light" << "Dark" << "Light" << QJsonValue("light")
                                             << "light" << 0 << 0;
    }
    void themeChoice() {
        QFETCH(QJsonValue, saved);
        QFETCH(QString, effective);
        QFETCH(QString, system);
        QFETCH(QString, click);
        QFETCH(QJsonValue, stored);
        QFETCH(QString, after);
        QFETCH(int, emitted);
        QFETCH(int, queries);
        Environment env;
        PROFILE->set("theme", saved);
        Theme::setTheme(effective);
        env.platform->setSystemTheme(system.isEmpty() ? std::nullopt : std::optional<QString>(system));
        const int queriesBefore = env.platform->themeQueries();
        WSettings dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QSignalSpy signTheme(&dialog, &WSettings::signTheme);
        QFile::remove(env.profileFile());  // a store writes it again
        QRadioButton* radio = click == "Light" ? dialog.radioLight : click == "Dark" ? dialog.radioDark : dialog.radioAuto;
        QTest::mouseClick(radio, Qt::LeftButton);
        QVERIFY(radio->isChecked());
        if (stored.isNull()) {
            QVERIFY(!QFile::exists(env.profileFile()));
            QCOMPARE(PROFILE->get("theme"), saved);
        } else {
            QCOMPARE(PROFILE->get("theme"), stored);
            QVERIFY(env.storedJson().contains(QString(R"("theme": "%1")").arg(stored.toString()).toUtf8()));
        }
        QCOMPARE(Theme::theme(), after);
        QCOMPARE(signTheme.size(), emitted);
        QCOMPARE(env.platform->themeQueries() - queriesBefore, queries);
    }

    void sideBarSwitchesPages() {
        Environment env;
        auto dialog = std::make_unique<WSettings>();
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        QCOMPARE(styleOf(dialog->btnGeneral), StyleSheet::buttonGrpSelect());
        QCOMPARE(styleOf(dialog->btnAbout), StyleSheet::buttonGrpNormal());
        QCOMPARE(currentPageButtons(*dialog), QStringList{"General"});
        for (int click = 0; click < 2; ++click) {  // the second click changes nothing
            QTest::mouseClick(dialog->btnAbout, Qt::LeftButton);
            QCOMPARE(dialog->stackSettings->currentWidget(), dialog->pageAbout);
            QCOMPARE(dialog->curBtn, static_cast<QAbstractButton*>(dialog->btnAbout));
            QCOMPARE(styleOf(dialog->btnAbout), StyleSheet::buttonGrpSelect());
            QCOMPARE(styleOf(dialog->btnGeneral), StyleSheet::buttonGrpNormal());
            QCOMPARE(currentPageButtons(*dialog), QStringList{"About"});
        }
        QTest::mouseClick(dialog->btnGeneral, Qt::LeftButton);
        QCOMPARE(dialog->stackSettings->currentWidget(), dialog->pageGeneral);
        QCOMPARE(currentPageButtons(*dialog), QStringList{"General"});
        // As page tabs on the accessibility layer, whose Press goes where a click goes; each
        // change is announced.
        for (QAbstractButton* button : dialog->grpSettings->buttons()) {
            QVERIFY(!button->isCheckable());
            QAccessibleInterface* tab = QAccessible::queryAccessibleInterface(button);
            QCOMPARE(tab->role(), QAccessible::PageTab);
            QCOMPARE(tab->actionInterface()->actionNames().first(), QAccessibleActionInterface::pressAction());
        }
        {
            accessibleEvents::Recorder events;
            QAccessible::queryAccessibleInterface(dialog->btnAbout)->actionInterface()->doAction(
                QAccessibleActionInterface::pressAction());
            QCOMPARE(dialog->stackSettings->currentWidget(), dialog->pageAbout);
            QCOMPARE(currentPageButtons(*dialog), QStringList{"About"});
            QCOMPARE(styleOf(dialog->btnAbout), StyleSheet::buttonGrpSelect());
            QCOMPARE(events.takeSelectionChanges(), (QStringList{"General", "About"}));
            QTest::mouseClick(dialog->btnGeneral, Qt::LeftButton);
            QCOMPARE(events.takeSelectionChanges(), (QStringList{"General", "About"}));
        }
        // From the keyboard as well: Tab goes from one to the other, Space chooses.
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
        dialog->btnGeneral->setFocus(Qt::TabFocusReason);
        QTest::keyClick(dialog->btnGeneral, Qt::Key_Tab);
        QVERIFY(dialog->btnAbout->hasFocus());
        QTest::keyClick(dialog->btnAbout, Qt::Key_Space);
        QCOMPARE(dialog->stackSettings->currentWidget(), dialog->pageAbout);
        QCOMPARE(currentPageButtons(*dialog), QStringList{"About"});
        // A new dialog starts on the General page, whatever the last one showed.
        QTest::mouseClick(dialog->btnAbout, Qt::LeftButton);
        dialog = std::make_unique<WSettings>();
        QCOMPARE(dialog->stackSettings->currentWidget(), dialog->pageGeneral);
    }

    // Tab goes through each page's controls and nothing else: the side bar, then the output
    // folder, Change and the appearance (one stop for the group, as radio buttons have); on the
    // About page the title and each link in turn. The pages' scroll areas are no stops.
    void tabGoesThroughEachPage() {
        Environment env;
        WSettings dialog;
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QCOMPARE(tabCycle(dialog.btnGeneral), QString("General > About > Output directory > Change > Light"));
        QTest::mouseClick(dialog.btnAbout, Qt::LeftButton);
        QCOMPARE(tabCycle(dialog.btnGeneral), "General > About > link " + Base::contact + " > link " + APP->title());
        QCOMPARE(nameOf(dialog.areaGeneral), QString("General"));
        QCOMPARE(nameOf(dialog.areaAbout), QString("About"));
    }

    void restylesForTheTheme() {
        Environment env;
        WSettings dialog;
        for (const QString& theme : {Theme::dark, Theme::light}) {
            Theme::setTheme(theme);
            dialog.setUI();
            QCOMPARE(styleOf(&dialog), StyleSheet::fill(StyleSheet::widget(), {"#wSettings"}));
            QCOMPARE(styleOf(dialog.wBar), StyleSheet::fill(StyleSheet::widgetBlock(), {"#wBar"}));
            QCOMPARE(styleOf(dialog.areaGeneral), StyleSheet::scrollArea());
            QCOMPARE(styleOf(dialog.areaAbout), StyleSheet::scrollArea());
            QCOMPARE(styleOf(dialog.scrollAreaGeneral), StyleSheet::fill(StyleSheet::widget(), {"#scrollAreaGeneral"}));
            QCOMPARE(styleOf(dialog.scrollAreaAbout), StyleSheet::fill(StyleSheet::widget(), {"#scrollAreaAbout"}));
            QCOMPARE(styleOf(dialog.labOutput), StyleSheet::label());
            QCOMPARE(styleOf(dialog.btnOutput), StyleSheet::buttonText());
            QCOMPARE(styleOf(dialog.btnChangeOut), StyleSheet::button());
            QCOMPARE(styleOf(dialog.labTheme), StyleSheet::label());
            for (QAbstractButton* radio : dialog.grpTheme->buttons()) QCOMPARE(styleOf(radio), StyleSheet::radiobox());
            QCOMPARE(styleOf(dialog.labTitle), StyleSheet::labelBlockBold());
            // The links take the theme's link colour.
            for (const WSettings::AboutLink& entry : dialog.aboutLinks) {
                QCOMPARE(styleOf(entry.link), StyleSheet::labelStop());
                QVERIFY(entry.link->text().contains("color:" + Colors::textLink() + ";"));
            }
        }
    }

    void aboutText() {
        Environment env;
        Theme::setTheme(Theme::dark);
        WSettings dialog;
        QStringList rows;
        for (const WSettings::AboutLink& entry : dialog.aboutLinks)
            rows << entry.label->text() + " " + entry.link->text();
        QCOMPARE(rows, (QStringList{"Contact: <a href=\"mailto:support@corvane.example\"><span style=\"color:#7DCAFA;\">"
                                    "support@corvane.example</span></a>",
                                    "Help: <a href=\"https://corvane.example/pict-exa/\"><span style=\"color:#7DCAFA;\">"
                                    "Corvane pictexa</span></a>"}));
        Theme::setTheme(Theme::light);
        QCOMPARE(WSettings::htmlLink("mailto:a&b", "a<b"),
                 QString("<a href=\"mailto:a&amp;b\"><span style=\"color:#005FB8;\">a&lt;b</span></a>"));
    }

    // The About page to a screen reader: the title is text, no control, and each link a link of
    // its own, named by its text; Tab reaches each and tells it, once; Press opens it. No name
    // carries padding or line breaks.
    void aboutLinksToScreenReaders() {
        Environment env;
        WSettings dialog;
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QTest::mouseClick(dialog.btnAbout, Qt::LeftButton);
        QStringList links, names, pictures;
        std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
            if (!node || node->state().invisible) return;
            const QString name = node->text(QAccessible::Name);
            if (!name.isEmpty()) names << name;
            if (node->role() == QAccessible::Link) links << name;
            if (node->role() == QAccessible::Graphic) pictures << name;
            for (int n = 0; n < node->childCount(); ++n) walk(node->child(n));
        };
        walk(QAccessible::queryAccessibleInterface(dialog.areaAbout));
        QCOMPARE(links, (QStringList{Base::contact, APP->title()}));
        // The program's icon beside the title, named as the program is.
        QCOMPARE(pictures, QStringList{APP->title()});
        QVERIFY2(names.contains("Corvane pictexa v1.11"), qPrintable(names.join(" | ")));
        for (const QString& name : names) QVERIFY2(name == name.simplified(), qPrintable("padded: \"" + name + "\""));
        QCOMPARE(tabStopsIn(dialog.areaAbout).size(), 2);

        accessibleEvents::Recorder recorder;
        dialog.btnAbout->setFocus(Qt::TabFocusReason);
        recorder.take();
        QStringList heard;
        for (int step = 0; step < 2; ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            for (const accessibleEvents::Event& event : recorder.take(QAccessible::Focus))
                heard << (event.role == QAccessible::Link ? "link " : "") + event.name;
        }
        QCOMPARE(heard, (QStringList{"link " + Base::contact, "link " + APP->title()}));

        QDesktopServices::setUrlHandler("mailto", this, "openUrl");
        opened.clear();
        QAccessibleInterface* contact = QAccessible::queryAccessibleInterface(dialog.aboutLinks.first().link);
        contact->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QDesktopServices::unsetUrlHandler("mailto");
        QCOMPARE(opened, QList<QUrl>{QUrl("mailto:" + Base::contact)});
    }

    // Tab on the About page rings the link it reaches as the other controls are ringed: the focus
    // colour all round the link, at least 3:1 against the page, in both themes; the other link
    // wears no ring meanwhile.
    void aboutLinksShowTheirFocus_data() {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << Theme::light;
        QTest::newRow("dark") << Theme::dark;
    }
    void aboutLinksShowTheirFocus() {
        QFETCH(QString, theme);
        Environment env;
        Theme::setTheme(theme);
        WSettings dialog;
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QTest::mouseClick(dialog.btnAbout, Qt::LeftButton);
        dialog.btnAbout->setFocus(Qt::TabFocusReason);
        const QColor mark(Colors::focus());
        // Each link's own area, as the page shows it.
        auto area = [&dialog](int n) {
            const QLabel* link = dialog.aboutLinks.at(n).link;
            return QRect(link->mapTo(&dialog, QPoint(0, 0)), link->size());
        };
        auto markPixels = [&](int n) { return viewTestSupport::countNear(dialog.grab().toImage(), area(n), mark, 16); };
        const QList<int> unfocused = {markPixels(0), markPixels(1)};
        for (int n = 0; n < dialog.aboutLinks.size(); ++n) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog.aboutLinks.at(n).link));
            const QRect ringed = area(n);
            const int added = markPixels(n) - unfocused.at(n);
            QVERIFY2(added >= 2 * (ringed.width() + ringed.height()),
                     qPrintable(QString("%1 pixels of the mark added round %2x%3").arg(added).arg(ringed.width()).arg(ringed.height())));
            QCOMPARE(markPixels(1 - n), unfocused.at(1 - n));
            const QImage shot = dialog.grab().toImage();
            const QColor ground = shot.pixelColor(ringed.topLeft() - QPoint(2, 2));
            const QColor ring = shot.pixelColor(ringed.left(), ringed.center().y());
            QVERIFY2(uiSupport::colourNear(ring, mark, 16), qPrintable(ring.name() + " at the link's left edge"));
            QVERIFY2(uiSupport::contrastRatio(ring, ground) >= 3, qPrintable(ring.name() + " on " + ground.name()));
        }
    }

    // The folder opens as itself, whatever its name holds.
    void opensTheOutputFolder_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("hash") << "a#b";
        QTest::newRow("question mark") << "q?x";
        QTest::newRow("blank and percent") << "my 100% output";
    }
    void opensTheOutputFolder() {
        QFETCH(QString, name);
        Environment env;
        const QString folder = env.path(name);
        QVERIFY(QDir().mkpath(folder));
        PROFILE->set("outputPath", folder);
        WSettings dialog;
        // The desktop's own way of opening a folder, with the system's handler caught here.
        Platform::install(std::make_shared<LinuxPlatform>());
        opened.clear();
        QDesktopServices::setUrlHandler("file", this, "openUrl");
        QTest::mouseClick(dialog.btnOutput, Qt::LeftButton);
        Platform::install(env.platform);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().scheme(), QString("file"));
        QCOMPARE(opened.first().toLocalFile(), folder);
        QVERIFY(!opened.first().hasQuery());
        QVERIFY(!opened.first().hasFragment());
        // Read when clicked: a folder stored meanwhile is the one that opens.
        PROFILE->set("outputPath", env.path("later"));
        QTest::mouseClick(dialog.btnOutput, Qt::LeftButton);
        QCOMPARE(env.platform->openedFolders(), QStringList{env.path("later")});
    }

    void changesTheOutputFolder() {
        Environment env;
        const QString first = env.path("first");
        const QString second = env.path("second");
        QVERIFY(QDir().mkpath(first));
        QVERIFY(QDir().mkpath(second));
        const QString before = PROFILE->get("outputPath").toString();
        WSettings dialog;

        // Cancelling changes nothing.
        QString startedAt;
        answerFolderPicker([&](QFileDialog* picker) {
            startedAt = picker->directory().absolutePath();
            QMetaObject::invokeMethod(picker, "reject");
        });
        QTest::mouseClick(dialog.btnChangeOut, Qt::LeftButton);
        QCOMPARE(startedAt, QDir(USERPATH()).absolutePath());
        QCOMPARE(PROFILE->get("outputPath").toString(), before);
        QCOMPARE(dialog.btnOutput->text(), before);
        QCOMPARE(dialog.preSelPath, USERPATH());

        // A chosen folder is stored (the file too), shown, and where the next picker starts.
        answerFolderPicker([&](QFileDialog* picker) { choose(picker, first); });
        QTest::mouseClick(dialog.btnChangeOut, Qt::LeftButton);
        QCOMPARE(PROFILE->get("outputPath").toString(), first);
        QVERIFY(env.storedJson().contains(QString(R"("outputPath": "%1")").arg(first).toUtf8()));
        QCOMPARE(dialog.btnOutput->text(), first);
        QCOMPARE(dialog.btnOutput->toolTip(), first);
        QCOMPARE(dialog.preSelPath, first);
        answerFolderPicker([&](QFileDialog* picker) {
            startedAt = picker->directory().absolutePath();
            choose(picker, second);
        });
        QTest::mouseClick(dialog.btnChangeOut, Qt::LeftButton);
        QCOMPARE(startedAt, first);
        QCOMPARE(PROFILE->get("outputPath").toString(), second);
        QCOMPARE(testSupport::linesStartingWith(takeLogCapture(), "ERROR"), QStringList());
        // Writable folders get no probe left behind.
        QCOMPARE(QDir(second).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());

        // A new dialog shows the new folder and starts its picker at home again.
        WSettings next;
        QCOMPARE(next.btnOutput->text(), second);
        QCOMPARE(next.preSelPath, USERPATH());
    }

    // A folder no file can be made in is still taken, with one line in the log.
    void unwritableOutputFolderIsNamedInTheLog() {
        Environment env;
        WSettings dialog;
        takeLogCapture();
        answerFolderPicker([](QFileDialog* picker) { choose(picker, "/proc"); });
        QTest::mouseClick(dialog.btnChangeOut, Qt::LeftButton);
        QCOMPARE(PROFILE->get("outputPath").toString(), QString("/proc"));
        QCOMPARE(dialog.btnOutput->text(), QString("/proc"));
        QCOMPARE(takeLogCapture(), QStringList{"ERROR - ERR - the output directory cannot be written: /proc"});
    }

    void accessibleNames() {
        Environment env;
        WSettings dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const auto name = [](QObject* object) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object);
            return accessible ? accessible->text(QAccessible::Name) : QString();
        };
        QCOMPARE(name(&dialog), QString("Settings"));
        QCOMPARE(name(dialog.radioLight), QString("Light"));
        QCOMPARE(name(dialog.radioDark), QString("Dark"));
        QCOMPARE(name(dialog.radioAuto), QString("Auto"));
        QCOMPARE(name(dialog.btnGeneral), QString("General"));
        QCOMPARE(name(dialog.btnAbout), QString("About"));
        QCOMPARE(name(dialog.btnChangeOut), QString("Change"));
        // The folder button is named by what it is, the folder its value and not its description
        // (its tool tip shows the folder to the pointer); Press opens it.
        QAccessibleInterface* output = QAccessible::queryAccessibleInterface(dialog.btnOutput);
        QCOMPARE(output->role(), QAccessible::Button);
        QCOMPARE(output->text(QAccessible::Name), QString("Output directory"));
        QCOMPARE(output->text(QAccessible::Value), outputFolder());
        QCOMPARE(output->text(QAccessible::Description), QString());
        // Also as its text, which reaches a screen reader over AT-SPI where a value does not.
        QAccessibleTextInterface* shown = output->textInterface();
        QVERIFY(shown);
        QCOMPARE(shown->text(0, shown->characterCount()), outputFolder());
        QCOMPARE(dialog.btnOutput->toolTip(), outputFolder());
        output->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(env.platform->openedFolders(), QStringList{outputFolder()});
        // The appearance's choices are heard as its group.
        for (QAbstractButton* radio : dialog.grpTheme->buttons()) QCOMPARE(uiSupport::groupOf(radio), QString("Appearance"));
        QCOMPARE(uiSupport::groupOf(dialog.btnChangeOut), QString("(none)"));
    }
};

QTEST_MAIN(TestWSettings)
#include "test_wSettings.moc"
