/*
 * Drives two tool pages from the keyboard and records what they then present, as a saved window
 * shot or as text read from the accessibility tree. Two of the three entry points share one setup
 * with three pictures and open the grid's menu, whose step runs from a timer while the menu is up.
 * The text ones collect lines by walking the tree and return them joined, or an empty string when
 * the setup fails.
 */
#include "iconGrid.h"

#include "main.h"
#include "products.h"
#include "shotSteps.h"
#include "widgets/imageTools/imageTools.h"
#include "widgets/tools/wStatusArea.h"
#include "widgets/toolSet.h"
#include "widgets/tools/tools.h"

#include <QAccessible>
#include <QAbstractItemView>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QComboBox>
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
    // Pictures left by an earlier call would stand in the grid beside the three added next, and
    // the second tile might then be another picture.
    if (!tool->items.isEmpty()) tool->wStatusArea->btnClear->click();
    add(*tool, {picture(inDir + "/Harbour at dawn.jpg", QSize(640, 427), QColor(40, 110, 190)),
                picture(inDir + "/Garden.png", QSize(480, 480), QColor(60, 160, 80)),
                picture(inDir + "/Sunset.webp", QSize(800, 450), QColor(220, 110, 40))});
    if (!focus(tool->viewIcon)) return nullptr;
    // Home gives a fixed start whatever tile was current before, so one Right ends on the second.
    QTest::keyClick(tool->viewIcon, Qt::Key_Home);
    QTest::keyClick(tool->viewIcon, Qt::Key_Right);
    return tool;
}

// The menu key on the grid; step runs while the menu is open, which then closes unchosen.
void withTileMenu(ViewIcon* grid, const std::function<void(QMenu&)>& step) {
    // The timer is started before the key press, because a menu that runs its own event loop keeps
    // that press from returning until it closes. The step is copied into the lambda, but what it
    // captured by reference must still exist when the timer fires.
    QTimer::singleShot(300, grid, [step] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // With no menu open after 300 ms the step is skipped, and with it the shot or text it
        // would have made.
        if (!menu) return;
        step(*menu);
        menu->close();
    });
    QTest::keyClick(grid, Qt::Key_Menu);
}

QString roleName(QAccessible::Role role) {
    const char* key = QMetaEnum::fromType<QAccessible::Role>().valueToKey(role);
    // valueToKey gives null for a value the enum does not name; the number is written then.
    return key ? QString::fromLatin1(key) : QString::number(role);
}

// The result carries its own leading space, so callers append it directly: focused and selected
// give " [focused, selected]", and none of these flags gives an empty string.
QString statesOf(const QAccessible::State& state) {
    QStringList states;
    if (state.focused) states << "focused";
    if (state.selected) states << "selected";
    if (state.checked) states << "checked";
    if (state.disabled) states << "disabled";
    if (state.offscreen) states << "offscreen";
    if (state.invisible) states << "invisible";
    return states.isEmpty() ? QString() : " [" + states.join(", ") + "]";
}

// Each row of a list, shown or not, with its states: a row that is neither invisible nor
// offscreen is what a screen reader reviewing the screen reads.
void describeRows(QAbstractItemView* view, QStringList& lines) {
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
    lines << roleName(list->role()) + " \"" + list->text(QAccessible::Name) + "\"" + statesOf(list->state());
    // Only the direct children are listed, and invisible ones are kept with their state, where
    // describe would drop them.
    for (int n = 0; n < list->childCount(); ++n) {
        QAccessibleInterface* row = list->child(n);
        lines << "  " + roleName(row->role()) + " \"" + row->text(QAccessible::Name) + "\"" + statesOf(row->state());
    }
}

// The objects that say they are focused, in the whole tree, hidden pages' lists' rows too.
void collectFocused(QAccessibleInterface* node, QStringList& focused) {
    if (!node) return;
    if (node->state().focused) {
        const QString line = roleName(node->role()) + " \"" + node->text(QAccessible::Name) + "\"";
        // The walks started by the caller may reach the same object twice, so a line is kept once.
        // Two different objects with equal role and name also share one line.
        if (!focused.contains(line)) focused << line;
    }
    for (int n = 0; n < node->childCount(); ++n) collectFocused(node->child(n), focused);
}

// Writes a node before its children, two spaces deeper per level: at depth 2 the node's line has
// four spaces and its description eight. An invisible node ends its whole branch, while an
// offscreen one stays and is marked.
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
            // Empty bindings are dropped so that an action without a key is written as its bare
            // name, not with empty parentheses.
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
        // Saved inside the step, since withTileMenu closes the menu as soon as the step returns.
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
    // Starts at the page and not at the window, so controls outside the page are not listed.
    describe(QAccessible::queryAccessibleInterface(tool->pageTool), 0, lines);
    lines << "" << "The grid again, with the second tile's menu opened by the menu key and Down pressed:" << "";
    withTileMenu(tool->viewIcon, [&](QMenu& menu) {
        QTest::keyClick(&menu, Qt::Key_Down);
        // Appends to the same lines through the reference, so the step has to run before the join
        // below.
        describe(QAccessible::queryAccessibleInterface(tool->viewIcon), 0, lines);
    });
    return lines.join('\n') + '\n';
}

QString metadataAfterConvertTree(Main& controller, const QString& inDir) {
    QDir().mkpath(inDir);
    QDir().mkpath(outputFolder());
    auto* convert = dynamic_cast<ImageConv*>(open(controller, ImageConv::descriptor));
    if (!convert) return {};
    if (!convert->items.isEmpty()) convert->wStatusArea->btnClear->click();
    add(*convert, {picture(inDir + "/Harbour at dawn.jpg", QSize(640, 427), QColor(40, 110, 190)),
                   picture(inDir + "/Garden.png", QSize(480, 480), QColor(60, 160, 80))});
    // Must come before the other page opens, as the text is about where the focus goes from here;
    // without it there is nothing to describe.
    if (!focus(convert->viewList)) return {};
    // The keyboard on Convert's list as Image metadata opens.
    BaseTool* meta = open(controller, ImageMeta::descriptor);
    if (!meta) return {};
    QStringList lines{"Image metadata shown after two pictures were added in Convert image, the keyboard on",
                      "Convert's list as the page opened, as the accessibility layer gives it to screen readers",
                      "(written by `window-shots --tree-pages`). Each line: role, \"name\", [states]; then description,",
                      "value and actions (keys). The window's controls not shown are left out here.",
                      ""};
    // This walk stops at invisible nodes, so the lists of hidden pages are added separately below.
    describe(QAccessible::queryAccessibleInterface(controller.wMainWindow), 0, lines);
    lines << "" << "The lists of the pages not shown, every row with its states (invisible: not on the screen):" << "";
    describeRows(convert->viewList, lines);
    // The entries of the lists its option boxes open, closed on a page not shown.
    for (QComboBox* box : convert->pageTool->findChildren<QComboBox*>()) describeRows(box->view(), lines);
    describeRows(controller.wMainWindow->viewToolSet, lines);
    QStringList focused;
    // Unlike describe, this walk enters invisible branches, so a hidden object that still claims
    // the focus is found. The two lists are also walked from their own interfaces, in case the
    // walk from the window does not reach their rows.
    collectFocused(QAccessible::queryAccessibleInterface(controller.wMainWindow), focused);
    collectFocused(QAccessible::queryAccessibleInterface(convert->viewList), focused);
    collectFocused(QAccessible::queryAccessibleInterface(controller.wMainWindow->viewToolSet), focused);
    lines << "" << "The objects that say they are focused, in the whole tree:" << "";
    for (const QString& line : focused) lines << "  " + line;
    return lines.join('\n') + '\n';
}
