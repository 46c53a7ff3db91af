#pragma once
// The main window and the tool catalogue: the window built on its form, the catalogue of the
// running edition's tools on the window's card view, and the one call that registers the tools.
#include "ui_w_wMainWindow.h"
#include "widgets/records/toolClass.h"

#include <QMainWindow>
#include <QObject>

#include <functional>
#include <optional>

class DelegateToolSet;
class ModelToolSet;
class PageEmpty;
struct Edition;

// The program's main window: a top bar with the product buttons, the search box and the settings
// button above the page stack, which holds the catalogue's pages and every opened tool's page.
class WMainWindow : public QMainWindow, public Ui_wMainWindow {
    Q_OBJECT
public:
    explicit WMainWindow(QWidget* parent = nullptr);

    // Run before Tab moves the focus: the controller puts the page shown in reading order there.
    std::function<void()> beforeTab;
    // Then, given the direction: true when it has moved the focus itself.
    std::function<bool(bool next)> tabFromFocus;

protected:
    // Enter on a focused push or tool button presses it, as Space does: outside a dialog neither
    // takes Enter itself.
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
};

// Manage all tools display in cover mode.
//
// The catalogue shows every registered tool as a card, filters the cards by edition, by favourites
// and by the search box's text, keeps the favourite marks in the setting "favorites" and chooses
// which of its three pages the main stack shows. GUI thread only.
class ToolSet : public QObject {
    Q_OBJECT
public:
    // wMainWindow holds the built form; parent is the controller.
    ToolSet(WMainWindow* wMainWindow, QObject* parent);

    void setUI();
    // Shows only the tools that product offers, or only the favourites; the text in the search box
    // still applies.
    void updateToolSetView(const Edition* product = nullptr, bool favoritesButtonClicked = false);
    // Shows the cards whose name holds txt and that pass the current filter.
    void search(const QString& txt);
    // The page that fits the current state: the no-favourites notice, the cards or "Found nothing".
    void setCurrentPage();

    WMainWindow* const wMainWindow;
    PageEmpty* pageEmpty = nullptr;
    bool favoritesButtonClicked = false;
    const Edition* curProduct = nullptr;  // none while favourites mode is on
    ToolClasses items;                    // the catalogue order; row r shows items[r]
    ModelToolSet* modelToolSet = nullptr;
    DelegateToolSet* delegateToolSet = nullptr;

public Q_SLOTS:
    // Opens the card's tool; reason is how its page takes the keyboard.
    void slotItemClick(const QModelIndex& index, Qt::FocusReason reason = Qt::OtherFocusReason);
    void slotItemFavorites(int row);

Q_SIGNALS:
    void signalOpenTool(const ToolClass* tool, Qt::FocusReason reason);

protected:
    // Enter and Space on the catalogue open its current card, as a click does.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool passesFilter(const ToolClass& tool) const;
    static bool matches(const ToolClass& tool, const QString& txt);
    // Shows the rows that pass the filter and match txt.
    void filterRows(const QString& txt);
    void keepCurrentOnAShownCard();
    QStringList storedFavorites() const;
    void storeFavorites(const QStringList& favorites);
    void markFavorites();
};

// ---- Registration ----------------------------------------------------------------------------
// The descriptors of the tool units, in definition order: imageTools, audioTools, videoTools,
// pdfTools, bookTools, miscTools.
ToolClasses toolDefinitions();
// Registers the tools of the running edition, in definition order. Called once by start-up, after
// APP exists and before the main controller.
void registerAllTools();
// Tests only: the descriptors registerAllTools walks in place of the tool units' ones; no value
// restores those.
void setToolDefinitionsForTests(std::optional<ToolClasses> definitions);
