#include "widgets/style.h"

#include <QMutex>
#include <QWidget>
#include <QStringList>

#include <utility>

namespace {

// The effective theme lives behind a function so that reads during static start-up of other
// units find it already built.
struct ThemeState {
    QMutex lock;
    QString theme = QStringLiteral("light");
};

ThemeState& themeState() {
    static ThemeState state;
    return state;
}

// One colour of the table: its value in the light theme and in every other theme.
struct Pair {
    const char* light;
    const char* dark;
};

constexpr Pair cBackground{"#F3F9FE", "#20252B"};
constexpr Pair cBlockBackground{"#E6F3FD", "#161C25"};
constexpr Pair cBlockForeground{"#FFFFFF", "#2C3035"};
constexpr Pair cBlockForegroundHover{"#F5F5F5", "#282B2F"};
constexpr Pair cButton{"#005FB8", "#7DCAFA"};
constexpr Pair cButtonHover{"#196FBF", "#76BBE5"};
constexpr Pair cButtonDisable{"#3592E9", "#86B0CA"};
constexpr Pair cButtonText{"#FFFFFF", "#000000"};
constexpr Pair cButtonTextDisable{"#CEE7FF", "#3F5767"};
constexpr Pair cProgress{"#D5D5D6", "#3F4246"};
constexpr Pair cProgressItem{"#040405", "#1C5476"};
constexpr Pair cIcon{"#222425", "#FFFFFF"};
constexpr Pair cTextLight{"#606367", "#B2B4B8"};
constexpr Pair cTextDisable{"#B0B0B7", "#54575B"};
constexpr Pair cTextButtonHover{"#BDE0FF", "#2C3035"};
constexpr Pair cMenu{"#FFFFFF", "#282B2F"};
constexpr Pair cMenuHover{"#F5F5F5", "#2C3035"};
constexpr Pair cWarning{"#E76F51", "#E76F51"};
// Warning text, at least 4.5:1 against the page and the cards of its theme (cWarning reaches 2.9:1
// on the light page).
constexpr Pair cWarningText{"#B93A1E", "#F08A70"};

// Exact, case-sensitive comparison: any text but "light" gives the dark value.
QString pick(const QString& theme, const Pair& pair) {
    return QString::fromLatin1(theme == Theme::light ? pair.light : pair.dark);
}

QString colour(const Pair& pair) { return pick(Theme::theme(), pair); }

// The theme text goes into the path verbatim; an unknown theme names a folder the tree lacks.
QString themedIcon(const QString& theme, const char* file) {
    return QStringLiteral(":/") + theme + QLatin1Char('/') + QLatin1String(file);
}

QString icon(const char* file) { return themedIcon(Theme::theme(), file); }

// A style sheet rule: "    selector {", one line of eight blanks, the declaration and ";" each,
// then "    }".
struct Rule {
    QString selector;
    QStringList declarations;
};

// A line break, the rules with an empty line between two, and four trailing blanks.
QString sheet(std::initializer_list<Rule> rules) {
    QString text = QStringLiteral("\n");
    bool first = true;
    for (const Rule& rule : rules) {
        if (!first) text += QLatin1Char('\n');
        first = false;
        text += QStringLiteral("    ") + rule.selector + QStringLiteral(" {\n");
        for (const QString& declaration : rule.declarations)
            text += QStringLiteral("        ") + declaration + QStringLiteral(";\n");
        text += QStringLiteral("    }\n");
    }
    return text + QStringLiteral("    ");
}

// Every sheet is built from one reading of the theme, so a switch from another thread while it
// is built cannot mix the two themes' values in one text.
class Sheets {
public:
    explicit Sheets(QString theme) : t(std::move(theme)) {}

    QString c(const Pair& pair) const { return pick(t, pair); }
    QString url(const char* file) const { return QStringLiteral("url(") + themedIcon(t, file) + QLatin1Char(')'); }
    static QString decl(const char* property, const QString& value) {
        return QLatin1String(property) + QStringLiteral(": ") + value;
    }
    // The focus mark: a ring inside the control's edge, in the accent colour unless it is the
    // control's own fill.
    Rule focused(const QString& selector, const Pair& colour = cButton) const {
        return {selector + ":focus", {decl("border", "2px solid " + c(colour))}};
    }

    QString widget() const { return sheet({{"%s", {decl("background", c(cBackground))}}}); }
    QString widgetBlock() const {
        return sheet({{"%s", {decl("background", c(cBlockBackground)), "border-radius: 5px"}}});
    }
    QString widgetBlockInside() const { return sheet({{"%s", {decl("background", c(cBlockBackground))}}}); }

    QString indicator(const QString& kind, const char* unchecked, const char* checked) const {
        return sheet({
            // Room for the focus ring kept at all times, so that it covers no text when it shows.
            {kind, {decl("color", c(cIcon)), "border: 2px solid transparent", "border-radius: 5px", "padding: 1px 4px 1px 2px"}},
            {kind + "::indicator", {"width: 20px", "height: 20px"}},
            {kind + "::indicator::unchecked", {decl("image", url(unchecked))}},
            {kind + "::indicator::checked", {decl("image", url(checked))}},
            focused(kind),
        });
    }
    QString radiobox() const { return indicator("QRadioButton", "radiobox.svg", "radioboxOn.svg"); }
    QString checkbox() const { return indicator("QCheckBox", "checkbox.svg", "checkboxOn.svg"); }

    QString button() const {
        return sheet({
            {"QPushButton",
             {"border: 0", "border-radius: 5px", decl("color", c(cButtonText)),
              decl("background-color", c(cButton))}},
            {"QPushButton::hover", {decl("background-color", c(cButtonHover))}},
            {"QPushButton::pressed", {decl("background-color", c(cButton))}},
            focused("QPushButton", cIcon),
        });
    }
    QString buttonDisable() const {
        return sheet({{"QPushButton",
                       {"border: 0", "border-radius: 5px", decl("color", c(cButtonTextDisable)),
                        decl("background-color", c(cButtonDisable))}}});
    }
    QString buttonGrpSelect() const {
        return sheet({
            {"QPushButton",
             {"border: 0", "border-radius: 5px", decl("color", c(cIcon)), decl("background-color", c(cTextButtonHover))}},
            focused("QPushButton"),
        });
    }
    QString buttonGrpNormal() const {
        return sheet({
            {"QPushButton", {"border: 0", "border-radius: 5px", decl("color", c(cIcon))}},
            {"QPushButton::hover", {decl("background-color", c(cTextButtonHover))}},
            {"QPushButton::pressed", {decl("background-color", c(cTextButtonHover))}},
            focused("QPushButton"),
        });
    }
    QString buttonIcon() const {
        return sheet({{"QPushButton", {"border: 0", "font: bold", decl("color", c(cIcon))}}, focused("QPushButton")});
    }
    QString buttonText() const {
        return sheet({
            {"QPushButton", {"border: 0", decl("color", c(cTextLight))}},
            {"QPushButton::hover", {decl("color", c(cIcon))}},
            focused("QPushButton"),
        });
    }

    QString toolbutton() const {
        return sheet({
            {"QToolButton", {"border: 0", "border-radius: 5px", decl("color", c(cIcon))}},
            {"QToolButton::hover", {decl("background", c(cProgress))}},
            {"QToolButton::pressed", {"padding: 0"}},
            focused("QToolButton"),
        });
    }
    QString toolbuttonProduct() const {
        return sheet({
            {"QToolButton",
             {"border: 0", decl("color", c(cIcon)), decl("border-bottom", "2px solid " + c(cBlockBackground))}},
            {"QToolButton::hover", {decl("border-bottom", "2px solid " + c(cIcon))}},
            {"QToolButton::pressed", {"padding: 0"}},
            focused("QToolButton"),
        });
    }
    QString toolbuttonProductSelect() const {
        return sheet({
            {"QToolButton", {"border: 0", decl("color", c(cIcon)), decl("border-bottom", "2px solid " + c(cIcon))}},
            {"QToolButton::pressed", {"padding: 0"}},
            // The ring, with the underline that marks the selected button kept below.
            {"QToolButton:focus",
             {decl("border", "2px solid " + c(cButton)), decl("border-bottom", "2px solid " + c(cIcon))}},
        });
    }
    QString toolbuttonColoured(const Pair& pair, const Pair& ring) const {
        return sheet({
            {"QToolButton", {"border: 0", decl("color", c(pair))}},
            {"QToolButton::pressed", {"padding: 0"}},
            focused("QToolButton", ring),
        });
    }

    QString label() const { return label(cIcon); }
    QString label(const Pair& colour) const { return sheet({{"QLabel", {decl("color", c(colour))}}}); }
    // A title; a page's title takes the keyboard as the page opens, so it has the focus ring, with
    // room kept for it; not when a click brought the keyboard (the page opened by the mouse).
    QString labelBlockBold() const {
        return sheet({{"QLabel", {decl("color", c(cIcon)), "font: 14px bold", "border: 2px solid transparent",
                                  "border-radius: 5px"}},
                      focused("QLabel"),
                      {QStringLiteral("QLabel[%1=\"true\"]:focus").arg(QLatin1String(StyleSheet::mouseFocusProperty)),
                       {"border: 2px solid transparent"}}});
    }
    // A label the keyboard stops at (one link, a line to read): the focus ring of the other
    // controls (Qt marks a focused link with a faint dotted frame only), with room kept for it.
    QString labelStop() const {
        return sheet({{"QLabel", {decl("color", c(cIcon)), "border: 2px solid transparent", "border-radius: 5px",
                                  "padding: 1px 4px"}},
                      focused("QLabel")});
    }
    QString labelLarge() const { return sheet({{"QLabel", {decl("color", c(cIcon)), "font: 14px"}}}); }

    QString edit(const Pair& text) const {
        return sheet({
            {"QLineEdit",
             {"border-radius: 5px", "padding-left: 5px", "padding-right: 5px", decl("background", c(cBlockForeground)),
              decl("color", c(text))}},
            focused("QLineEdit"),
        });
    }
    QString editSearch() const {
        return sheet({
            {"QLineEdit",
             {"padding-left: %spx", "padding-right: %spx", "border-radius:5px", decl("background", c(cBlockForeground)),
              decl("color", c(cIcon))}},
            focused("QLineEdit"),
        });
    }

    QString viewSetIcon() const {
        return sheet({
            {"QListView", {"border: 0", "outline: 0", decl("background", c(cBackground))}},
            {"QListView::item", {"border-radius: 10px", "margin: 10px", decl("background", c(cBlockForeground))}},
            {"QListView::item:hover", {decl("background", c(cBlockForegroundHover))}},
            focused("QListView::item"),
        });
    }
    QString viewIcon() const {
        return sheet({
            {"QListView", {decl("background", c(cBackground)), decl("color", c(cIcon)), "outline: 0"}},
            {"QListView::item", {decl("background", c(cBackground)), "outline: 0"}},
            {"QListView::item:selected", {decl("background", c(cBlockForegroundHover)), "outline: 0"}},
            {"QListView::item:hover", {decl("background", c(cBlockForegroundHover))}},
            focused("QListView::item"),
        });
    }
    QString viewList() const {
        return sheet({
            {"QListView", {"border: 0", "outline: 0", decl("background", c(cBackground))}},
            {"QListView::item",
             {"border-radius: 10px", "margin-bottom: 50px", decl("background", c(cBlockBackground))}},
            focused("QListView::item"),
        });
    }

    QString viewFacts() const {
        return sheet({
            {"QListView",
             {"border: 0", "border-radius: 5px", "outline: 0", decl("background", c(cBlockForeground)),
              decl("color", c(cIcon))}},
            {"QListView::item", {"border: 2px solid transparent", "border-radius: 5px"}},
            {"QListView::item:selected", {decl("background", c(cBlockForegroundHover)), decl("color", c(cIcon))}},
            focused("QListView::item"),
        }) + scrollbar();
    }

    QString progressbar() const {
        return sheet({
            {"QProgressBar", {"border: 0", "border-radius: 5px", decl("background-color", c(cProgress))}},
            {"QProgressBar::chunk", {"border-radius: 5px", decl("background-color", c(cButtonHover))}},
        });
    }
    QString scrollbar() const {
        return sheet({
            {"QScrollBar", {"background:transparent", "width: 15px", "padding-left: 5px"}},
            {"QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical", {"background: transparent"}},
            {"QScrollBar::handle",
             {decl("background", c(cProgress)), "border:2px solid transparent", "border-radius:5px",
              "min-height: 60px"}},
            {"QScrollBar::handle:hover", {decl("background", c(cProgress))}},
            {"QScrollBar::sub-line", {"background:transparent"}},
            {"QScrollBar::add-line", {"background:transparent"}},
        });
    }
    QString scrollArea() const {
        return QStringLiteral("\n    QFrame {\n        border: 0;\n    }\n\n    ") + scrollbar() + QStringLiteral("\n    ");
    }

    QString menu() const {
        return sheet({
            // An edge that sets the menu off the page under it, and the current entry in the
            // accent colour, plain to see from the keyboard.
            {"QMenu", {decl("background-color", c(cMenu)), decl("color", c(cIcon)), "border: 1px solid " + c(cTextLight)}},
            {"QMenu::item", {"padding: 3px 10px", "height: 25px"}},
            {"QMenu::item:selected", {decl("background", c(cButton)), decl("color", c(cButtonText))}},
            {"QMenu::item:disabled", {decl("color", c(cTextDisable))}},
        });
    }
    QString combobox() const {
        return sheet({
            {"QComboBox",
             {"border: 0", "margin: 0", "padding-left: 10px", "padding-right: 10px", decl("background", c(cMenu)),
              decl("color", c(cIcon)), "border-radius: 3px"}},
            focused("QComboBox"),
            {"QComboBox::drop-down", {"subcontrol-position: top right", "width: 30px", "background: transparent"}},
            {"QComboBox::down-arrow", {decl("image", url("arrowDown.svg")), "width: 16px", "height: 16px"}},
            {"QComboBox::down-arrow:on", {decl("image", url("arrowUp.svg"))}},
            // The open list as the menus: an edge that sets it off the page under it, and the
            // current entry in the accent colour, plain to see from the keyboard.
            {"QComboBox QListView",
             {"outline: 0", "border: 1px solid " + c(cTextLight), "margin: 0", decl("background-color", c(cMenu)),
              decl("color", c(cIcon))}},
            {"QComboBox QListView::item",
             {"border: 0", "padding-left: 10px", "padding-right: 10px", "height: 30px"}},
            {"QComboBox QListView::item:hover", {decl("background-color", c(cMenuHover)), decl("color", c(cIcon))}},
            {"QComboBox QListView::item:selected",
             {decl("background-color", c(cButton)), decl("color", c(cButtonText))}},
        });
    }

private:
    QString t;
};

Sheets current() { return Sheets(Theme::theme()); }

}  // namespace

QString Theme::theme() {
    ThemeState& state = themeState();
    QMutexLocker lock(&state.lock);
    return state.theme;
}

void Theme::setTheme(const QString& theme) {
    ThemeState& state = themeState();
    QMutexLocker lock(&state.lock);
    state.theme = theme;
}

QString Colors::background() { return colour(cBackground); }
QString Colors::blockBackground() { return colour(cBlockBackground); }
QString Colors::blockForeground() { return colour(cBlockForeground); }
QString Colors::blockForegroundHover() { return colour(cBlockForegroundHover); }
QString Colors::button() { return colour(cButton); }
QString Colors::buttonHover() { return colour(cButtonHover); }
QString Colors::buttonDisable() { return colour(cButtonDisable); }
QString Colors::buttonText() { return colour(cButtonText); }
QString Colors::buttonTextDisable() { return colour(cButtonTextDisable); }
QString Colors::progress() { return colour(cProgress); }
QString Colors::progressItem() { return colour(cProgressItem); }
QString Colors::icon() { return colour(cIcon); }
QString Colors::textLight() { return colour(cTextLight); }
QString Colors::textDisable() { return colour(cTextDisable); }
QString Colors::textButtonHover() { return colour(cTextButtonHover); }
QString Colors::menu() { return colour(cMenu); }
QString Colors::menuHover() { return colour(cMenuHover); }
QString Colors::warning() { return colour(cWarning); }
QString Colors::warningText() { return colour(cWarningText); }

QString Icons::taskSuccess() { return icon("taskSuccess.svg"); }
QString Icons::home() { return icon("home.svg"); }
QString Icons::favorites() { return icon("favorites.svg"); }
QString Icons::image() { return icon("image.svg"); }
QString Icons::audio() { return icon("audio.svg"); }
QString Icons::video() { return icon("video.svg"); }
QString Icons::book() { return icon("book.svg"); }
QString Icons::pdf() { return icon("pdf.svg"); }
QString Icons::tool() { return icon("tool.svg"); }
QString Icons::settings() { return icon("settings.svg"); }
QString Icons::search() { return icon("search.svg"); }
QString Icons::clear() { return icon("clear.svg"); }
QString Icons::cover() { return icon("cover.svg"); }
bool Icons::isCover(const QString& path) {
    return path == themedIcon(Theme::light, "cover.svg") || path == themedIcon(Theme::dark, "cover.svg");
}
QString Icons::config() { return icon("config.svg"); }
QString Icons::output() { return icon("output.svg"); }
QString Icons::success() { return icon("success.svg"); }
QString Icons::menu() { return icon("menu.svg"); }
QString Icons::add() { return icon("add.svg"); }
QString Icons::arrowUp() { return icon("arrowUp.svg"); }
QString Icons::arrowDown() { return icon("arrowDown.svg"); }
QString Icons::checkbox() { return icon("checkbox.svg"); }
QString Icons::checkboxOn() { return icon("checkboxOn.svg"); }
QString Icons::radiobox() { return icon("radiobox.svg"); }
QString Icons::radioboxOn() { return icon("radioboxOn.svg"); }

QString StyleSheet::widget() { return current().widget(); }
QString StyleSheet::widgetBlock() { return current().widgetBlock(); }
QString StyleSheet::widgetBlockInside() { return current().widgetBlockInside(); }
QString StyleSheet::radiobox() { return current().radiobox(); }
QString StyleSheet::checkbox() { return current().checkbox(); }
QString StyleSheet::button() { return current().button(); }
QString StyleSheet::buttonDisable() { return current().buttonDisable(); }
QString StyleSheet::buttonGrpSelect() { return current().buttonGrpSelect(); }
QString StyleSheet::buttonGrpNormal() { return current().buttonGrpNormal(); }
QString StyleSheet::buttonIcon() { return current().buttonIcon(); }
QString StyleSheet::buttonText() { return current().buttonText(); }
QString StyleSheet::toolbutton() { return current().toolbutton(); }
QString StyleSheet::toolbuttonBlock() { return current().toolbutton(); }
QString StyleSheet::toolbuttonProduct() { return current().toolbuttonProduct(); }
QString StyleSheet::toolbuttonProductSelect() { return current().toolbuttonProductSelect(); }
QString StyleSheet::toolbuttonIcon() { return current().toolbuttonColoured(cIcon, cButton); }
QString StyleSheet::toolbuttonIconLink() { return current().toolbuttonColoured(cButton, cButton); }
// Its ring in its own colour too.
QString StyleSheet::toolbuttonIconWarning() { return current().toolbuttonColoured(cWarningText, cWarningText); }
QString StyleSheet::label() { return current().label(); }
QString StyleSheet::labelBlock() { return current().label(); }
QString StyleSheet::labelBlockBold() { return current().labelBlockBold(); }
QString StyleSheet::labelStop() { return current().labelStop(); }
QString StyleSheet::labelLarge() { return current().labelLarge(); }
QString StyleSheet::labelWarning() { return current().label(cWarningText); }
QString StyleSheet::edit() { return current().edit(cIcon); }
// A field that cannot be changed still shows a value to read (a page count, a fact): its text
// lighter than an editable field's, yet at 4.5:1 at least on the field in both themes.
QString StyleSheet::editDisable() { return current().edit(cTextLight); }
QString StyleSheet::editSearch() { return current().editSearch(); }
QString StyleSheet::viewSetIcon() { return current().viewSetIcon(); }
QString StyleSheet::viewIcon() { return current().viewIcon(); }
QString StyleSheet::viewList() { return current().viewList(); }
QString StyleSheet::viewFacts() { return current().viewFacts(); }
QString StyleSheet::progressbar() { return current().progressbar(); }
QString StyleSheet::scrollbar() { return current().scrollbar(); }
QString StyleSheet::scrollArea() { return current().scrollArea(); }
QString StyleSheet::menu() { return current().menu(); }
QString StyleSheet::combobox() { return current().combobox(); }

QString StyleSheet::fill(const QString& templateText, std::initializer_list<QString> values) {
    // Only the template is scanned, so a "%s" inside a value stays as it is; a placeholder with
    // no value left stays in the text.
    static const QString placeholder = QStringLiteral("%s");
    QString result;
    qsizetype from = 0;
    auto value = values.begin();
    while (value != values.end()) {
        const qsizetype at = templateText.indexOf(placeholder, from);
        if (at < 0) break;
        result += QStringView(templateText).mid(from, at - from);
        result += *value++;
        from = at + placeholder.size();
    }
    result += QStringView(templateText).mid(from);
    return result;
}

void StyleSheet::apply(QWidget* widget, const QString& sheet) {
    if (widget->styleSheet() != sheet) widget->setStyleSheet(sheet);
}
