#include "widgets/toolSet.h"

#include "widgets/converters/audioTools.h"
#include "widgets/converters/bookTools.h"
#include "widgets/converters/videoTools.h"
#include "widgets/imageTools/imageTools.h"
#include "widgets/miscTools/miscTools.h"
#include "widgets/pdfTools/pdfTools.h"

#include "modules/functions.h"
#include "products.h"
#include "profile.h"
#include "widgets/accessible.h"
#include "widgets/style.h"
#include "widgets/tools/tools.h"
#include "widgets/ui.h"
#include "widgets/views/views.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QJsonArray>
#include <QKeyEvent>
#include <QRadioButton>
#include <QScrollBar>

#include <algorithm>

namespace {

std::optional<ToolClasses>& definitionsForTests() {
    static std::optional<ToolClasses> definitions;
    return definitions;
}

bool offers(const ToolClass& tool, const Edition* product) {
    return std::find(tool.category.begin(), tool.category.end(), product) != tool.category.end();
}

}  // namespace

// ---- WMainWindow -----------------------------------------------------------------------------

WMainWindow::WMainWindow(QWidget* parent) : QMainWindow(parent) { setupUi(this); }

void WMainWindow::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Reached when the focused widget ignored the key. Check boxes and radio buttons are left
    // out: Space chooses there, Enter does not.
    auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
    const bool choice = qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button);
    if (enter && button && !choice && button->isEnabled() && isAncestorOf(button)) {
        button->click();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

bool WMainWindow::focusNextPrevChild(bool next) {
    if (beforeTab) beforeTab();
    if (tabFromFocus && tabFromFocus(next)) return true;
    return QMainWindow::focusNextPrevChild(next);
}

// ---- ToolSet ---------------------------------------------------------------------------------

ToolSet::ToolSet(WMainWindow* window, QObject* parent) : QObject(parent), wMainWindow(window) {
    pageEmpty = new PageEmpty();
    wMainWindow->stackMain->addWidget(pageEmpty);
    favoritesButtonClicked = false;
    curProduct = &APP->type();
    logInfo(QStringLiteral("The current product has %1 tools.").arg(allTools().size()));
    items = orderedTools();
    markFavorites();

    QToolButton* btnIconFavorites = wMainWindow->btnIconFavorites;
    btnIconFavorites->setIconSize(QSize(32, 32));
    btnIconFavorites->resize(36, 36);
    btnIconFavorites->setToolButtonStyle(Qt::ToolButtonIconOnly);
    btnIconFavorites->setToolTip(trText("Favorites"));
    btnIconFavorites->setAccessibleName(btnIconFavorites->toolTip());
    // The notice's picture, not a control: no Tab stop, nothing to press.
    btnIconFavorites->setFocusPolicy(Qt::NoFocus);
    accessible::tellAsPicture(btnIconFavorites);
    wMainWindow->labNoFavorites->setText("It looks like there isn't any favorites yet.");

    QListView* view = wMainWindow->viewToolSet;
    view->setMouseTracking(true);
    view->setWrapping(true);
    view->setFlow(QListView::LeftToRight);
    view->setResizeMode(QListView::Adjust);
    view->setAccessibleName(trText("Tools"));
    modelToolSet = new ModelToolSet(items, this);
    view->setModel(modelToolSet);
    delegateToolSet = new DelegateToolSet(items, this);
    connect(delegateToolSet, &DelegateToolSet::signalFavorites, this, &ToolSet::slotItemFavorites);
    connect(delegateToolSet, &DelegateToolSet::signalItemClick, this, &ToolSet::slotItemClick);
    view->setItemDelegate(delegateToolSet);
    view->installEventFilter(this);
    // A card is current before the catalogue first takes the keyboard: Qt would make the first one
    // current as the keyboard comes, and tell it before the list, two focus events for one move.
    if (!items.isEmpty()) accessible::setCurrentRow(view, modelToolSet->index(0));
    setUI();
}

void ToolSet::setUI() {
    wMainWindow->btnIconFavorites->setIcon(QIcon(Icons::favorites()));
    StyleSheet::apply(wMainWindow->btnIconFavorites, StyleSheet::toolbuttonIcon());
    StyleSheet::apply(wMainWindow->labNoFavorites, StyleSheet::labelLarge());
    StyleSheet::apply(wMainWindow->viewToolSet, StyleSheet::viewSetIcon());
    StyleSheet::apply(wMainWindow->viewToolSet->verticalScrollBar(), StyleSheet::scrollbar());
    pageEmpty->setUI();
}

void ToolSet::slotItemClick(const QModelIndex& index, Qt::FocusReason reason) {
    const ToolClass* tool = items.value(index.row());
    if (!tool) return;
    logInfo("Click the view item to open the tool: " + tool->name);
    Q_EMIT signalOpenTool(tool, reason);
    // The card opened is the one the keyboard comes back to, also when a screen reader pressed it
    // with the keyboard on another; made current once the page has the keyboard, it is not told.
    if (wMainWindow->viewToolSet->currentIndex() != index) accessible::setCurrentRow(wMainWindow->viewToolSet, index);
}

bool ToolSet::eventFilter(QObject* watched, QEvent* event) {
    QListView* view = wMainWindow->viewToolSet;
    if (watched != view || event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto* keyEvent = static_cast<QKeyEvent*>(event);
    const int key = keyEvent->key();
    const bool open = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
    const bool mark = keyEvent->keyCombination() == DelegateToolSet::FavoriteKey;
    if (!open && !mark) return false;
    const QModelIndex current = view->currentIndex();
    if (!current.isValid() || view->isRowHidden(current.row())) return true;
    if (open) slotItemClick(current);
    else slotItemFavorites(current.row());
    return true;
}

void ToolSet::slotItemFavorites(int row) {
    logInfo("Click the toolset view item favorite icon button.");
    const ToolClass* tool = items.value(row);
    if (!tool) return;
    tool->favorited = !tool->favorited;
    QStringList favorites = storedFavorites();
    const QString name = tool->classNameText();
    if (favorites.contains(name)) favorites.removeAll(name);
    else favorites.append(name);
    storeFavorites(favorites);
    wMainWindow->viewToolSet->setRowHidden(row, favoritesButtonClicked);
    keepCurrentOnAShownCard();
    modelToolSet->refreshTools();  // the star shows the new mark
    // The card's description names what its key does now.
    accessible::rowDescriptionChanged(wMainWindow->viewToolSet, modelToolSet->index(row));
    setCurrentPage();
}

void ToolSet::updateToolSetView(const Edition* product, bool favorites) {
    logInfo("Click the toolbar button.");
    favoritesButtonClicked = favorites;
    curProduct = product;
    // The search box keeps its text across a change of edition, so its text keeps filtering.
    filterRows(wMainWindow->txtSearch->text());
    setCurrentPage();
}

void ToolSet::search(const QString& txt) {
    filterRows(txt);
    setCurrentPage();
}

void ToolSet::setCurrentPage() {
    // A keyboard on the tool page that leaves goes straight to what the page coming offers, not
    // first to the stop after it as that page hides: the notice of no favourites offers nothing,
    // so the tab that showed it takes the keyboard.
    QStackedWidget* stack = wMainWindow->stackMain;
    if (favoritesButtonClicked && storedFavorites().isEmpty()) {
        showPage(stack, wMainWindow->pageNoFavorites, wMainWindow->btnFavorites);
        return;
    }
    for (int row = 0; row < items.size(); ++row) {
        if (!wMainWindow->viewToolSet->isRowHidden(row)) {
            showPage(stack, wMainWindow->pageToolSet);
            return;
        }
    }
    showPage(stack, pageEmpty);
}

bool ToolSet::passesFilter(const ToolClass& tool) const {
    return favoritesButtonClicked ? tool.favorited : offers(tool, curProduct);
}

bool ToolSet::matches(const ToolClass& tool, const QString& txt) {
    return tool.name.trimmed().toLower().contains(txt.trimmed().toLower());
}

void ToolSet::filterRows(const QString& txt) {
    for (int row = 0; row < items.size(); ++row) {
        const ToolClass& tool = *items[row];
        wMainWindow->viewToolSet->setRowHidden(row, !(passesFilter(tool) && matches(tool, txt)));
    }
    keepCurrentOnAShownCard();
}

void ToolSet::keepCurrentOnAShownCard() {
    // The keyboard stays on a card that shows: the first one, when its own was hidden.
    QListView* view = wMainWindow->viewToolSet;
    const QModelIndex current = view->currentIndex();
    if (!current.isValid() || !view->isRowHidden(current.row())) return;
    for (int row = 0; row < items.size(); ++row) {
        if (view->isRowHidden(row)) continue;
        accessible::setCurrentRow(view, modelToolSet->index(row));
        return;
    }
}

QStringList ToolSet::storedFavorites() const {
    QStringList favorites;
    for (const QJsonValue& entry : PROFILE->get("favorites").toArray()) favorites.append(entry.toString());
    return favorites;
}

void ToolSet::storeFavorites(const QStringList& favorites) {
    PROFILE->set("favorites", QJsonArray::fromStringList(favorites));
}

// Marks the classes named in the stored list and drops every name this edition does not offer
// (repeats of offered names stay); the list is stored back even when nothing went.
void ToolSet::markFavorites() {
    QStringList names;
    for (const ToolClass* tool : items) names.append(tool->classNameText());
    QStringList favorites = storedFavorites();
    for (const ToolClass* tool : items) tool->favorited = favorites.contains(tool->classNameText());
    favorites.erase(std::remove_if(favorites.begin(), favorites.end(),
                                   [&](const QString& name) { return !names.contains(name); }),
                    favorites.end());
    storeFavorites(favorites);
}

// ---- Registration ----------------------------------------------------------------------------

ToolClasses toolDefinitions() {
    // The tool units' descriptors, unit after unit, each in its own definition order.
    return imageToolClasses() + audioToolClasses() + videoToolClasses() + pdfToolClasses() + bookToolClasses() +
           miscToolClasses();
}

void registerAllTools() { registerTools(definitionsForTests().value_or(toolDefinitions())); }

void setToolDefinitionsForTests(std::optional<ToolClasses> definitions) {
    definitionsForTests() = std::move(definitions);
}
