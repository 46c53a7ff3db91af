#include "iconGrid.h"

#include "main.h"
#include "products.h"
#include "shotSteps.h"
#include "widgets/imageTools/imageTools.h"
#include "widgets/tools/wStatusArea.h"
#include "widgets/toolSet.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QMenu>
#include <QMetaEnum>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace shotSteps;

namespace {
// Image to PDF opened with three pictures, its grid focused, the second tile current.
ImageToPDF* pdfWithThreePictures(Main& controller, const QString& inDir) {
    QDir().mkpath(inDir);
    QDir().mkpath(outputFolder());
    auto* tool = dynamic_cast<ImageToPDF*>(open(controller, ImageToPDF::descriptor));
    if (!tool) return nullptr;
    if (!tool->items.isEmpty()) tool->wStatusArea->btnClear->click();
    add(*tool, {picture(inDir + "/Harbour at dawn.jpg", QSize(640, 427), QColor(40, 110, 190)),
                picture(inDir + "/Garden.png", QSize(480, 480), QColor(60, 160, 80)),
                picture(inDir + "/Sunset.webp", QSize(800, 450), QColor(220, 110, 40))});
    if (!focus(tool->viewIcon)) return nullptr;
    QTest::keyClick(tool->viewIcon, Qt::Key_Home);
    QTest::keyClick(tool->viewIcon, Qt::Key_Right);
    return tool;
}

// The menu key on the grid; step runs while the menu is open, which then closes unchosen.
void withTileMenu(ViewIcon* grid, const std::function<void(QMenu&)>& step) {
    QTimer::singleShot(300, grid, [step] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        step(*menu);
        menu->close();
    });
    QTest::keyClick(grid, Qt::Key_Menu);
}

QString roleName(QAccessible::Role role) {
    const char* key = QMetaEnum::fromType<QAccessible::Role>().valueToKey(role);
    return key ? QString::fromLatin1(key) : QString::number(role);
}

QString statesOf(const QAccessible::State& state) {
    QStringList states;
    if (state.focused) states << "focused";
    if (state.selected) states << "selected";
    if (state.checked) states << "checked";
    if (state.disabled) states << "disabled";
    if (state.offscreen) states << "offscreen";
    return states.isEmpty() ? QString() : " [" + states.join(", ") + "]";
}

void describe(QAccessibleInterface* node, int depth, QStringList& lines) {
    if (!node || node->state().invisible) return;
    const QString indent(depth * 2, QLatin1Char(' '));
    const QString name = node->text(QAccessible::Name);
    const QString quoted = name.isEmpty() ? QString() : " \"" + name + "\"";
    lines << indent + roleName(node->role()) + quoted + statesOf(node->state());
    const QString description = node->text(QAccessible::Description);
    if (!description.isEmpty()) lines << indent + "    description: " + description;
    const QString value = node->text(QAccessible::Value);
    if (!value.isEmpty()) lines << indent + "    value: " + value;
    if (QAccessibleActionInterface* actions = node->actionInterface()) {
        QStringList offered;
        for (const QString& action : actions->actionNames()) {
            QStringList keys = actions->keyBindingsForAction(action);
            keys.removeAll(QString());
            offered << action + (keys.isEmpty() ? QString() : " (" + keys.join(", ") + ")");
        }
        if (!offered.isEmpty()) lines << indent + "    actions: " + offered.join(", ");
    }
    for (int n = 0; n < node->childCount(); ++n) describe(node->child(n), depth + 1, lines);
}
}  // namespace

void gridMenuShot(Main& controller, const QString& theme, const QString& inDir, const SaveShot& save) {
    ImageToPDF* tool = pdfWithThreePictures(controller, inDir);
    if (!tool) return;
    QTest::qWait(300);
    // The pointer far from the tile: the menu opens where the keyboard is.
    QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight() - QPoint(5, 5));
    withTileMenu(tool->viewIcon, [&](QMenu& menu) {
        QTest::keyClick(&menu, Qt::Key_Down);
        QTest::qWait(200);
        save(controller.wMainWindow, "keys-grid-menu-" + theme);
    });
    QTest::mouseClick(controller.wMainWindow->btnHome, Qt::LeftButton);
}

QString imageToPdfTree(Main& controller, const QString& inDir) {
    ImageToPDF* tool = pdfWithThreePictures(controller, inDir);
    if (!tool) return {};
    QStringList lines{"The Image to PDF page with three pictures, the second tile focused, as the accessibility",
                      "layer gives it to screen readers (written by `window-shots --tree`; controls not shown are",
                      "left out). Each line: role, \"name\", [states]; then description, value and actions (keys).",
                      ""};
    describe(QAccessible::queryAccessibleInterface(tool->pageTool), 0, lines);
    lines << "" << "The grid again, with the second tile's menu opened by the menu key and Down pressed:" << "";
    withTileMenu(tool->viewIcon, [&](QMenu& menu) {
        QTest::keyClick(&menu, Qt::Key_Down);
        describe(QAccessible::queryAccessibleInterface(tool->viewIcon), 0, lines);
    });
    return lines.join('\n') + '\n';
}
