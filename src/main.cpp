#include "main.h"

#include "modules/functions.h"
#include "products.h"
#include "profile.h"
#include "widgets/accessible.h"
#include "widgets/style.h"
#include "widgets/tools/tools.h"
#include "widgets/toolSet.h"
#include "widgets/ui.h"
#include "widgets/wSettings.h"

#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QIcon>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <exception>

namespace {
// A tool page's stops as drawn: the files' side on the left (its start page, or its files, then
// the status bar's), then the options column on the right, ending with Start below it.
QList<QWidget*> pageTabStops(const BaseTool& tool) {
    QList<QWidget*> stops;
    for (QWidget* part : QList<QWidget*>{tool.pageStart, tool.pageEmpty, tool.wTaskArea, tool.wStatusArea,
                                         tool.pageTool->areaOption})
        stops += tabStopsIn(part);
    stops << tool.pageTool->btnStart;
    return stops;
}

// The icon of each product button for the current theme.
QString themedIcon(const WMainWindow& window, const QToolButton* button) {
    if (button == window.btnHome) return Icons::home();
    if (button == window.btnFavorites) return Icons::favorites();
    if (button == window.btnImage) return Icons::image();
    if (button == window.btnAudio) return Icons::audio();
    if (button == window.btnVideo) return Icons::video();
    if (button == window.btnBook) return Icons::book();
    if (button == window.btnPDF) return Icons::pdf();
    return Icons::tool();
}

// An icon-only button is named by its tool tip.
void nameByToolTip(QToolButton* button, const QString& tip) {
    button->setToolTip(tip);
    button->setAccessibleName(tip);
}
}  // namespace

Main::Main(QObject* parent) : QObject(parent), wMainWindow(new WMainWindow()) {
    WMainWindow& w = *wMainWindow;
    w.resize(OpeningSize);
    w.setWindowIcon(QIcon(APP->icon()));
    w.setWindowTitle(APP->productName());
    const QList<QToolButton*> products = {w.btnHome, w.btnFavorites, w.btnImage, w.btnAudio,
                                          w.btnVideo, w.btnBook, w.btnPDF, w.btnTool};
    for (QToolButton* button : products) button->hide();

    btnProducts.insert(w.btnFavorites, {Icons::favorites(), nullptr});
    if (APP->is(Omnexa::edition)) {
        btnProducts.insert(w.btnHome, {Icons::home(), &Omnexa::edition});
        btnProducts.insert(w.btnImage, {Icons::image(), &Pictexa::edition});
        btnProducts.insert(w.btnAudio, {Icons::audio(), &Sonexa::edition});
        btnProducts.insert(w.btnVideo, {Icons::video(), &Cinexa::edition});
        btnProducts.insert(w.btnBook, {Icons::book(), &Libexa::edition});
        btnProducts.insert(w.btnPDF, {Icons::pdf(), &Pagexa::edition});
        btnProducts.insert(w.btnTool, {Icons::tool(), &Utilexa::edition});
    } else {
        btnProducts.insert(w.btnHome, {Icons::home(), &APP->type()});
    }
    currentProductBtn = w.btnHome;
    grpProduct = new QButtonGroup();
    for (QToolButton* button : btnProducts.keys()) {
        accessible::tellAsPageTab(button);
        grpProduct->addButton(button);
    }
    connect(grpProduct, &QButtonGroup::buttonClicked, this, &Main::slotGrpProduct);

    // The height first: the box leaves room for its icon buttons by the height it has now.
    w.txtSearch->setMinimumHeight(30);
    w.txtSearch->initUI(trText("Search"));
    w.txtSearch->setToolTip(trText("Search something"));
    w.txtSearch->clearFocus();
    connect(w.txtSearch, &QLineEdit::textChanged, this, &Main::search);

    toolSet = new ToolSet(wMainWindow, this);
    connect(toolSet, &ToolSet::signalOpenTool, this, &Main::slotOpenTool);
    connect(w.stackMain, &QStackedWidget::currentChanged, this, &Main::pageChanged);

    nameByToolTip(w.btnSettings, trText("Settings"));
    connect(w.btnSettings, &QToolButton::clicked, this, &Main::slotBtnSettings);
    nameByToolTip(w.btnUpdate, trText("Update"));
    w.btnUpdate->hide();
    connect(w.btnUpdate, &QToolButton::clicked, this, &Main::slotBtnUpdate);

    w.beforeTab = [this] { orderShownPageTabs(); };
    // From a tool page's title, where the keyboard lands as the page opens and no Tab stop, Tab
    // goes to the page's first stop and Shift+Tab to its last.
    w.tabFromFocus = [this](bool next) {
        for (BaseTool* tool : openedTools) {
            if (QApplication::focusWidget() != tool->pageTool->labToolTitle) continue;
            QList<QWidget*> stops = pageTabStops(*tool);
            stops.erase(std::remove_if(stops.begin(), stops.end(),
                                       [](QWidget* stop) { return !stop->isVisible() || !stop->isEnabled(); }),
                        stops.end());
            if (stops.isEmpty()) return false;
            (next ? stops.first() : stops.last())->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
        return false;
    };

    // Emitted on the listener's thread; the controller lives on the GUI thread, so setUI runs there.
    connect(this, &Main::signSetUI, this, &Main::setUI);
    setUI();
}

Main::~Main() {
    delete wSettings.data();
    // The tools first: they wait for their threads, whose last reports go to their pages.
    qDeleteAll(openedTools);
    delete grpProduct;
    delete wMainWindow;
}

void Main::run() {
    fitToScreen();
    wMainWindow->show();
    // A window manager frames the window as it maps it: the first exposure fits it again.
    if (QWindow* window = wMainWindow->windowHandle()) window->installEventFilter(this);
}

bool Main::eventFilter(QObject* watched, QEvent* event) {
    QWindow* window = wMainWindow->windowHandle();
    if (watched == window && event->type() == QEvent::Expose && window->isExposed()) {
        window->removeEventFilter(this);
        if (window->frameMargins() != fittedFrame) fitToScreen();
    }
    return QObject::eventFilter(watched, event);
}

QRect Main::openingGeometry(QSize wanted, QSize minimum, const QRect& available, const QMargins& frame) {
    const QSize size = wanted.boundedTo(available.size().shrunkBy(frame)).expandedTo(minimum);
    QRect outer(QPoint(), size.grownBy(frame));
    outer.moveCenter(available.center());
    // Larger than the area: the title bar and the left edge stay on it.
    outer.moveTopLeft(QPoint(std::max(outer.left(), available.left()), std::max(outer.top(), available.top())));
    return outer.marginsRemoved(frame);
}

void Main::fitToScreen() {
    WMainWindow& w = *wMainWindow;
    const QScreen* screen = w.screen();
    if (!screen) return;
    // Known once the window manager has framed the window: after its first exposure, or from an
    // earlier showing.
    fittedFrame = w.windowHandle() ? w.windowHandle()->frameMargins() : QMargins();
    const QSize minimum = w.minimumSizeHint().expandedTo(w.minimumSize());
    w.setGeometry(openingGeometry(OpeningSize, minimum, screen->availableGeometry(), fittedFrame));
}

void Main::thChangeTheme(const QString& theme) {
    logInfo("Detect OS change the theme to: " + theme);
    if (PROFILE->get("theme") != QJsonValue("auto")) return;
    Theme::setTheme(theme.toLower());
    Q_EMIT signSetUI();
}

void Main::setUI() {
    logInfo("Update software theme to: " + Theme::theme());
    WMainWindow& w = *wMainWindow;
    StyleSheet::apply(&w, StyleSheet::fill(StyleSheet::widget(), {"#wMainWindow"}));
    StyleSheet::apply(w.wTop, StyleSheet::fill(StyleSheet::widgetBlock(), {"#wTop"}));

    btnTools = {{w.btnSettings, Icons::settings()}, {w.btnUpdate, Icons::update}};
    for (const auto& [button, icon] : btnTools) {
        button->setIcon(QIcon(icon));
        button->setIconSize(QSize(32, 32));
        button->resize(36, 36);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        StyleSheet::apply(button, StyleSheet::toolbuttonBlock());
    }
    for (const auto& [button, record] : btnProducts) {
        button->show();
        button->setIcon(QIcon(record.icon));
        button->setIconSize(QSize(32, 32));
        button->resize(60, 60);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        StyleSheet::apply(button, StyleSheet::toolbuttonProduct());
    }
    styleProductButtons();
    // The map holds the icons of the theme it was built in; every button takes the current one.
    for (QToolButton* button : {w.btnHome, w.btnFavorites, w.btnImage, w.btnAudio, w.btnVideo, w.btnBook, w.btnPDF,
                                w.btnTool})
        button->setIcon(QIcon(themedIcon(w, button)));

    for (BaseTool* tool : openedTools) tool->setUI();
    w.txtSearch->setUI();
    toolSet->setUI();
    if (wSettings) {
        try {
            wSettings->setUI();
        } catch (const std::exception& e) {
            logError("eval dialog: " + QString::fromUtf8(e.what()));
        }
    }
}

void Main::styleProductButtons() {
    for (QToolButton* button : btnProducts.keys())
        StyleSheet::apply(button, button == currentProductBtn ? StyleSheet::toolbuttonProductSelect()
                                                              : StyleSheet::toolbuttonProduct());
    tellCurrentPage();
}

bool Main::showsCatalogue() const {
    const QWidget* page = wMainWindow->stackMain->currentWidget();
    return page == wMainWindow->pageToolSet || page == wMainWindow->pageNoFavorites || page == toolSet->pageEmpty;
}

void Main::tellCurrentPage() {
    // The chosen button keeps its look on a tool page; the page it stands for shows no longer.
    const bool catalogue = showsCatalogue();
    for (QToolButton* button : btnProducts.keys())
        accessible::setPageShown(button, catalogue && button == currentProductBtn);
}

void Main::pageChanged() {
    tellCurrentPage();
    // The stack hands the focus it had to the page that comes, to the page itself when it has no
    // stop (the notice of no favourites), where nothing shows it: the chosen button takes it.
    QWidget* page = wMainWindow->stackMain->currentWidget();
    if (page && QApplication::focusWidget() == page) currentProductBtn->setFocus(Qt::OtherFocusReason);
}

void Main::search(const QString& txt) {
    QWidget* page = wMainWindow->stackMain->currentWidget();
    if (showsCatalogue()) {
        logInfo("Search in tool set page.");
        toolSet->search(txt);
        return;
    }
    for (BaseTool* tool : openedTools) {
        if (tool->pageTool != page) continue;
        logInfo("Search in " + tool->toolClass().name + " page.");
        tool->search(txt);
        return;
    }
}

void Main::slotOpenTool(const ToolClass* toolItem, Qt::FocusReason reason) {
    logInfo("Open tool page.");
    BaseTool* opened = nullptr;
    for (BaseTool* tool : openedTools) {
        if (&tool->toolClass() == toolItem) {
            logInfo("The tool is opened.");
            opened = tool;
            break;
        }
    }
    if (!opened) {
        opened = toolItem->create(this);
        openedTools.append(opened);
        wMainWindow->stackMain->addWidget(opened->pageTool);
    }
    QStackedWidget* stack = wMainWindow->stackMain;
    if (stack->currentWidget() == opened->pageTool) return;
    // The keyboard on the page that goes lands on the page's title, so that the page is heard by
    // its tool's name.
    QWidget* title = opened->pageTool->labToolTitle;
    showPage(stack, opened->pageTool, title, reason);
    // So does a keyboard elsewhere in the window: a screen reader's Press on a card leaves it on
    // the page tab it was on.
    if (!title->hasFocus()) title->setFocus(reason);
}

void Main::orderShownPageTabs() {
    // Checked at every Tab: fields a page makes while it shows (a metadata panel's) join the focus
    // chain at its end.
    for (BaseTool* tool : openedTools)
        if (tool->pageTool == wMainWindow->stackMain->currentWidget()) orderTabs(*tool);
}

void Main::orderTabs(const BaseTool& tool) {
    // A page's parts join the focus chain as they are made: the status area before the file
    // list, the tool's options after Start. The order is the page's as drawn: the files' side
    // on the left, then the options column on the right, ending with Start below it.
    const QList<QWidget*> order = pageTabStops(tool);
    for (qsizetype i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

void Main::slotGrpProduct(QAbstractButton* button) {
    currentProductBtn = static_cast<QToolButton*>(button);
    styleProductButtons();
    const buttonMapProduct record = btnProducts.value(currentProductBtn);
    toolSet->updateToolSetView(record.product, button == wMainWindow->btnFavorites);
}

void Main::slotBtnSettings() {
    if (wSettings) {  // the open one comes forward
        wSettings->raise();
        wSettings->activateWindow();
        return;
    }
    wSettings = new WSettings(wMainWindow);
    connect(wSettings, &WSettings::signTheme, this, &Main::setUI);
    const QPointer<WSettings> dialog = wSettings;
    dialog->exec();
    // Closed: gone, so a later theme change restyles nothing for it.
    delete dialog.data();
}

void Main::slotBtnUpdate() {}
