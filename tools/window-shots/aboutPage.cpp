/*
 * Saves a shot of the settings dialog's About page from a timer step, which is set up before the
 * click that opens the dialog.
 */
#include "aboutPage.h"

#include "main.h"
#include "shotSteps.h"
#include "widgets/toolSet.h"
#include "widgets/wSettings.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

void aboutLinkShot(Main& controller, const QString& theme, const SaveShot& save) {
    // Set before the click, so the step can run while the dialog is open; reject() then closes it.
    QTimer::singleShot(300, &controller, [&controller, &theme, &save] {
        WSettings* dialog = controller.wSettings;
        if (!dialog) return;
        if (shotSteps::focus(dialog->btnAbout)) {
            QTest::keyClick(dialog->btnAbout, Qt::Key_Space);
            QTest::keyClick(dialog->btnAbout, Qt::Key_Tab);
            QTest::qWait(200);
            save(dialog, "keys-about-link-" + theme);
        }
        dialog->reject();
    });
    QTest::mouseClick(controller.wMainWindow->btnSettings, Qt::LeftButton);
}
