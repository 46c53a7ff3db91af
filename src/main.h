#pragma once
// The main controller: owns the main window, shows the product buttons the running edition
// offers, routes the search box to the catalogue or to the tool page shown, opens each tool's page
// once, opens the settings dialog and keeps the look in step with the effective theme.
#include "modules/ground/orderedMap.h"

#include <QList>
#include <QMap>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

class BaseTool;
class QAbstractButton;
class QButtonGroup;
class QToolButton;
class ToolSet;
class WMainWindow;
class WSettings;
struct Edition;
struct ToolClass;

class Main : public QObject {
    Q_OBJECT
public:
    // What a product button shows and selects: its icon as read when the map was built, and its
    // edition, none for the favourites button.
    struct buttonMapProduct {
        QString icon;
        const Edition* product = nullptr;
    };

    // Builds the window, its buttons, the search box and the catalogue and applies the look once;
    // does not show the window.
    explicit Main(QObject* parent = nullptr);
    ~Main() override;

    // The main window's own size, where its screen has room for it.
    static constexpr QSize OpeningSize{1234, 789};
    // Where a window with the given frame opens in a screen's free area: at wanted when it fits,
    // else at the largest size that fits and never below minimum; centred, the frame's top-left
    // corner kept on the area. The window's geometry, without its frame.
    static QRect openingGeometry(QSize wanted, QSize minimum, const QRect& available, const QMargins& frame);

    // Fits the main window to its screen, shows it and returns at once.
    void run();
    // The system mode changed ("Light" or "Dark"); runs on the theme listener's thread and
    // touches no widget.
    void thChangeTheme(const QString& theme);

    WMainWindow* const wMainWindow;
    OrderedMap<QToolButton*, buttonMapProduct> btnProducts;
    QToolButton* currentProductBtn = nullptr;
    QButtonGroup* grpProduct = nullptr;
    QList<BaseTool*> openedTools;  // one per tool class, in opening order; only grows
    ToolSet* toolSet = nullptr;
    // The open settings dialog; null once it has closed (it is deleted then).
    QPointer<WSettings> wSettings;
    OrderedMap<QToolButton*, QString> btnTools;

Q_SIGNALS:
    void signSetUI();

public Q_SLOTS:
    // Restyles the window, its buttons, every opened tool, the search box, the catalogue and the
    // open settings dialog for the current theme. GUI thread only.
    void setUI();
    void search(const QString& txt);
    // Shows the tool's page, made on first use; the page's title takes the keyboard for the reason
    // given (a click's leaves it unmarked).
    void slotOpenTool(const ToolClass* toolItem, Qt::FocusReason reason = Qt::OtherFocusReason);
    void slotGrpProduct(QAbstractButton* button);
    // Runs the settings dialog modally; one at a time.
    void slotBtnSettings();
    void slotBtnUpdate();

protected:
    // The main window's first exposure after run.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void styleProductButtons();
    // The catalogue's pages, as opposed to a tool's.
    bool showsCatalogue() const;
    // Tells the accessibility layer which product button's page shows: the chosen one's while
    // the catalogue shows, none on a tool page.
    void tellCurrentPage();
    // The main stack shows another page.
    void pageChanged();
    // Sizes and centres the main window, frame included, within its screen's free area.
    void fitToScreen();
    QMargins fittedFrame;  // the frame the window was last fitted with
    // Tab goes through a tool page in reading order: files, status area, options, Start.
    static void orderTabs(const BaseTool& tool);
    // The same for the tool page shown, if any; run before each Tab.
    void orderShownPageTabs();
};
