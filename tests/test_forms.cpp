// The forms of the main window and of the settings dialog: object names, order, texts, pages and
// what their layouts give on screen.
#include "widgets/toolSet.h"
#include "widgets/ui.h"
#include "widgets/wSettings.h"

#include <QDialog>
#include <QLayout>
#include <QMenuBar>
#include <QStatusBar>
#include <QtTest>

namespace {
// The object names of a box layout's items, in order; a spacer shows as its size.
QStringList itemsOf(const QLayout* layout) {
    // Names come out in layout order, so one comparison checks both which items are there and
    // their sequence.
    QStringList names;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        // An item is a widget, a nested layout or a spacer. Spacers have no object name, so a size
        // hint such as 40x20 stands in for them.
        if (item->widget()) names << item->widget()->objectName();
        else if (item->layout()) names << item->layout()->objectName();
        else if (QSpacerItem* spacer = item->spacerItem())
            names << QString("%1x%2").arg(spacer->sizeHint().width()).arg(spacer->sizeHint().height());
    }
    return names;
}

// Together with vertical, this tells apart spacers that look alike in itemsOf because their size
// hints are equal.
QSizePolicy::Policy horizontal(QSpacerItem* spacer) { return spacer->sizePolicy().horizontalPolicy(); }
QSizePolicy::Policy vertical(QSpacerItem* spacer) { return spacer->sizePolicy().verticalPolicy(); }

// Lays the widget out at the given size, offscreen.
void layOut(QWidget& widget, const QSize& size) {
    widget.resize(size);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    // Activating the layout and then handling the pending events puts the geometry in its final
    // state before a caller reads it.
    widget.layout()->activate();
    QCoreApplication::processEvents();
}
}  // namespace

// The tree tests read the forms as built, without showing them: names, order, texts and policies.
// The layout tests show them through layOut first, since geometry means little until the layouts
// have run.
class TestForms : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void mainWindowTree() {
        WMainWindow window;
        QCOMPARE(window.objectName(), QString("wMainWindow"));
        QCOMPARE(window.size(), QSize(1025, 647));
        QCOMPARE(window.windowTitle(), QString("MainWindow"));
        QCOMPARE(window.centralWidget(), window.centralwidget);
        // Looked up with findChild because QMainWindow::menuBar() and statusBar() create the bar
        // when there is none, which would spoil the check.
        QVERIFY(!window.findChild<QMenuBar*>());
        QVERIFY(!window.findChild<QStatusBar*>());

        QCOMPARE(itemsOf(window.verticalLayout), QStringList({"wTop", "stackMain"}));
        QCOMPARE(window.verticalLayout->spacing(), 10);
        QCOMPARE(window.verticalLayout->contentsMargins(), QMargins(15, 15, 15, 15));
        QCOMPARE(itemsOf(window.horizontalLayout),
                 QStringList({"btnHome", "btnFavorites", "btnImage", "btnAudio", "btnVideo", "btnBook", "btnPDF",
                              "btnTool", "40x20", "txtSearch", "40x20", "btnUpdate", "btnSettings"}));
        QCOMPARE(window.horizontalLayout->spacing(), 8);
        QCOMPARE(window.horizontalLayout->contentsMargins(), QMargins(15, 10, 15, 10));
        // Both spacers of the bar read 40x20 above. The policy is what differs: the first one
        // grows, the second keeps its width.
        QCOMPARE(horizontal(window.horizontalSpacer), QSizePolicy::Expanding);
        QCOMPARE(horizontal(window.horizontalSpacer_2), QSizePolicy::Fixed);
        QCOMPARE(vertical(window.horizontalSpacer_2), QSizePolicy::Minimum);
        QCOMPARE(window.wTop->minimumSize(), QSize(0, 120));
        // Equal minimum and maximum heights fix the bar at 120, while 16777215 is Qt's largest
        // widget size and so leaves the width free.
        QCOMPARE(window.wTop->maximumSize(), QSize(16777215, 120));
        QVERIFY(qobject_cast<TxtSearch*>(window.txtSearch));
        QCOMPARE(window.txtSearch->parentWidget(), window.wTop);

        const QList<QToolButton*> buttons = {window.btnHome, window.btnFavorites, window.btnImage, window.btnAudio,
                                             window.btnVideo, window.btnBook, window.btnPDF, window.btnTool,
                                             window.btnUpdate, window.btnSettings};
        const QStringList texts = {"Home", "Favorites", "pictexa", "sonexa", "cinexa", "libexa", "pagexa",
                                   "utilexa", "Update", "Settings"};
        // Buttons and texts are paired by index, so both lists must keep the same order and
        // length.
        for (int i = 0; i < buttons.size(); ++i) {
            QCOMPARE(buttons[i]->text(), texts[i]);
            QCOMPARE(buttons[i]->toolButtonStyle(), Qt::ToolButtonIconOnly);
            QCOMPARE(buttons[i]->arrowType(), Qt::NoArrow);
            QVERIFY(!buttons[i]->isCheckable());
            QCOMPARE(buttons[i]->parentWidget(), window.wTop);
        }

        // The stack's two pages; the first is current.
        QCOMPARE(window.stackMain->count(), 2);
        QCOMPARE(window.stackMain->widget(0), window.pageToolSet);
        QCOMPARE(window.stackMain->widget(1), window.pageNoFavorites);
        QCOMPARE(window.stackMain->currentWidget(), window.pageToolSet);
        QCOMPARE(itemsOf(window.horizontalLayout_3), QStringList{"viewToolSet"});
        QCOMPARE(window.horizontalLayout_3->spacing(), 0);
        QCOMPARE(window.horizontalLayout_3->contentsMargins(), QMargins(0, 0, 0, 0));
        QCOMPARE(window.viewToolSet->frameShape(), QFrame::NoFrame);
        QCOMPARE(window.viewToolSet->lineWidth(), 0);
        QCOMPARE(itemsOf(window.verticalLayout_2), QStringList({"20x50", "horizontalLayout_2", "20x343"}));
        // The fixed 50 holds the notice row at its distance from the top, and the expanding spacer
        // below takes up the remaining height.
        QCOMPARE(vertical(window.verticalSpacer), QSizePolicy::Fixed);
        QCOMPARE(vertical(window.verticalSpacer_2), QSizePolicy::Expanding);
        QCOMPARE(itemsOf(window.horizontalLayout_2), QStringList({"40x20", "btnIconFavorites", "labNoFavorites", "40x20"}));
        QCOMPARE(window.btnIconFavorites->text(), QString("..."));
        QCOMPARE(window.labNoFavorites->text(), QString("TextLabel"));

        // Texts set again are the same texts.
        window.btnHome->setText("changed");
        // Every text the form sets can be put back this way without building the widgets again.
        window.retranslateUi(&window);
        QCOMPARE(window.btnHome->text(), QString("Home"));
        QCOMPARE(window.windowTitle(), QString("MainWindow"));
    }

    // setupUi gives its own object name only to a widget that has none. A name set beforehand
    // survives, which matters to code or style sheets that look the widget up by it.
    void formsKeepAGivenName() {
        QMainWindow named;
        named.setObjectName("kept");
        Ui_wMainWindow form;
        form.setupUi(&named);
        QCOMPARE(named.objectName(), QString("kept"));
        QDialog dialog;
        dialog.setObjectName("keptToo");
        Ui_wSettings settings;
        settings.setupUi(&dialog);
        QCOMPARE(dialog.objectName(), QString("keptToo"));
        QDialog plain;
        settings.setupUi(&plain);
        QCOMPARE(plain.objectName(), QString("wSettings"));
    }

    // The sizes include one far wider and lower than the form's own, so a layout that fits only
    // near the design size fails.
    void mainWindowLayout_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("program size") << QSize(1234, 789);
        QTest::newRow("form size") << QSize(1025, 647);
        QTest::newRow("wide and short") << QSize(1600, 420);
    }
    void mainWindowLayout() {
        QFETCH(QSize, size);
        WMainWindow window;
        layOut(window, size);
        // The top bar keeps its height inside the margins; the stack takes the rest, 10 below it.
        QCOMPARE(window.wTop->geometry(), QRect(15, 15, size.width() - 30, 120));
        // The top is 15 margin + 120 bar + 10 spacing = 145, and the bottom margin of 15 makes up
        // the 160. A window 789 high gives a stack 629 high.
        QCOMPARE(window.stackMain->geometry(), QRect(15, 145, size.width() - 30, size.height() - 160));
        // The spacer before the update button stays 40 wide; the one before the search box takes the slack.
        QCOMPARE(window.horizontalSpacer_2->geometry().width(), 40);
        // QRect::right() is the last pixel inside the rectangle, so the extra 1 turns the
        // difference into the true gap: one spacing of 8 and the spacer's 40.
        QCOMPARE(window.btnUpdate->x() - window.txtSearch->geometry().right() - 1, 8 + 40);  // no spacing before a spacer
        // 40 is only this spacer's size hint; being wider proves that it took the slack.
        QVERIFY(window.horizontalSpacer->geometry().width() > 40);
        // The right margin is 15 and the last pixel counts as inside. At a window width of 1234
        // the bar is 1204 wide and the button ends at 1188.
        QCOMPARE(window.btnSettings->geometry().right(), window.wTop->width() - 15 - 1);

        // The notice row: centred, 50 below the top of the page's contents at any height.
        window.stackMain->setCurrentWidget(window.pageNoFavorites);
        // The page has just become current, so its layout must run before positions are read.
        QCoreApplication::processEvents();
        // The page's own top margin is read from its layout, not written as a number, because a
        // style may change the default.
        const int top = window.verticalLayout_2->contentsMargins().top() + 50;
        QCOMPARE(window.btnIconFavorites->y(), top);
        const int left = window.btnIconFavorites->x();
        const int right = window.labNoFavorites->geometry().right();
        // The middle of icon and label together is compared with the middle of the page. Two
        // pixels of play allow for integer halves and odd widths shared between the outer spacers.
        QVERIFY(qAbs((left + right) / 2 - window.pageNoFavorites->width() / 2) <= 2);
    }

    void settingsTree() {
        QDialog dialog;
        Ui_wSettings form;
        form.setupUi(&dialog);
        QCOMPARE(dialog.objectName(), QString("wSettings"));
        QCOMPARE(dialog.size(), QSize(492, 439));
        QCOMPARE(dialog.windowTitle(), QString("Dialog"));
        QCOMPARE(dialog.layout(), form.horizontalLayout);
        QCOMPARE(itemsOf(form.horizontalLayout), QStringList({"wBar", "stackSettings"}));
        // Stretch factors 1 and 3 are what settingsLayout later measures as widths.
        QCOMPARE(form.horizontalLayout->stretch(0), 1);
        QCOMPARE(form.horizontalLayout->stretch(1), 3);
        QCOMPARE(itemsOf(form.verticalLayout), QStringList({"btnGeneral", "btnAbout", "20x323"}));
        QCOMPARE(form.verticalLayout->spacing(), 10);
        QCOMPARE(horizontal(form.verticalSpacer), QSizePolicy::Expanding);
        // Minimum makes 323 the least height of this spacer, yet still lets it grow and keep the
        // buttons at the top.
        QCOMPARE(vertical(form.verticalSpacer), QSizePolicy::Minimum);
        QCOMPARE(form.btnGeneral->text(), QString("General"));
        QCOMPARE(form.btnAbout->text(), QString("About"));
        QCOMPARE(form.stackSettings->count(), 2);
        QCOMPARE(form.stackSettings->widget(0), form.pageGeneral);
        QCOMPARE(form.stackSettings->widget(1), form.pageAbout);
        QCOMPARE(form.stackSettings->currentIndex(), 0);
        QCOMPARE(itemsOf(form.verticalLayout_3), QStringList{"areaGeneral"});
        QCOMPARE(itemsOf(form.verticalLayout_2), QStringList{"areaAbout"});
        QCOMPARE(form.areaGeneral->widget(), form.scrollAreaGeneral);
        QCOMPARE(form.areaAbout->widget(), form.scrollAreaAbout);
        // A resizable scroll area fits its content widget to the view; without this the content
        // would keep its own size when the dialog grows.
        QVERIFY(form.areaGeneral->widgetResizable());
        QVERIFY(form.areaAbout->widgetResizable());
        form.btnAbout->setText("changed");
        form.retranslateUi(&dialog);
        QCOMPARE(form.btnAbout->text(), QString("About"));
    }

    void settingsLayout() {
        QDialog dialog;
        Ui_wSettings form;
        form.setupUi(&dialog);
        // The side bar and the stack share the width 1 : 3, at any width.
        for (const QSize& size : {QSize(600, 400), QSize(1000, 800)}) {
            // The same dialog is laid out twice, so the second pass also checks that a window
            // already on screen shares its new width.
            layOut(dialog, size);
            // The cast keeps the fraction, which integer division would drop.
            const double ratio = double(form.stackSettings->width()) / form.wBar->width();
            // The bounds leave room for rounding: beside a bar 150 wide the stack may be between
            // 405 and 495. A failure prints the ratio found.
            QVERIFY2(ratio > 2.7 && ratio < 3.3, qPrintable(QString::number(ratio)));
        }
    }
};

// Widgets need a QApplication, which this macro creates before the tests run.
QTEST_MAIN(TestForms)
#include "test_forms.moc"
