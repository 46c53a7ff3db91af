#pragma once
// The effective theme and everything that follows it: colours, icon paths and style sheets.
// Every themed value is worked out again on each read, for the theme current at that moment.
#include <QString>
#include <initializer_list>

class QWidget;

class Theme {
public:
    static inline const QString light = QStringLiteral("light");
    static inline const QString dark = QStringLiteral("dark");
    // The effective theme, replaced and read whole under a lock (other threads read it).
    static QString theme();
    static void setTheme(const QString& theme);
};

class Colors {
public:
    static QString background();
    static QString blockBackground();
    static QString blockForeground();
    static QString blockForegroundHover();
    static QString button();
    static QString buttonHover();
    static QString buttonDisable();
    static QString buttonText();
    static QString buttonTextDisable();
    static QString progress();
    static QString progressItem();
    static QString icon();
    static QString textLight();
    static QString textDisable();
    static QString textButtonHover();
    static QString menu();
    static QString menuHover();
    static QString warning();
    // Warning text: reasons, refusals, "Task fail".
    static QString warningText();
    // Aliases: the very same function as the entry they repeat.
    static constexpr QString (*progressBlock)() = &buttonHover;
    static constexpr QString (*iconHover)() = &progress;
    static constexpr QString (*scrollbar)() = &progress;
    static constexpr QString (*text)() = &icon;
    static constexpr QString (*textLink)() = &button;
    // The focus mark of controls, cards and rows.
    static constexpr QString (*focus)() = &button;
};

class Icons {
public:
    // Fixed entries: files at the root of the resource tree, the same in both themes.
    static inline const QString omnexa = QStringLiteral(":omnexa.svg");
    static inline const QString pictexa = QStringLiteral(":pictexa.svg");
    static inline const QString sonexa = QStringLiteral(":sonexa.svg");
    static inline const QString cinexa = QStringLiteral(":cinexa.svg");
    static inline const QString libexa = QStringLiteral(":libexa.svg");
    static inline const QString pagexa = QStringLiteral(":pagexa.svg");
    static inline const QString utilexa = QStringLiteral(":utilexa.svg");
    static inline const QString process = QStringLiteral(":process.gif");
    static inline const QString update = QStringLiteral(":update.svg");
    static inline const QString star = QStringLiteral(":star.svg");
    static inline const QString starFavorites = QStringLiteral(":starFavorites.svg");
    static inline const QString remove = QStringLiteral(":remove.svg");
    static inline const QString fail = QStringLiteral(":fail.svg");
    static inline const QString clean = QStringLiteral(":clean.svg");
    // Themed entries: ":/" + Theme::theme() + "/" + file name.
    static QString taskSuccess();
    static QString home();
    static QString favorites();
    static QString image();
    static QString audio();
    static QString video();
    static QString book();
    static QString pdf();
    static QString tool();
    static QString settings();
    static QString search();
    static QString clear();
    static QString cover();
    // Whether the path is the placeholder of either theme.
    static bool isCover(const QString& path);
    static QString config();
    static QString output();
    static QString success();
    static QString menu();
    static QString add();
    static QString arrowUp();
    static QString arrowDown();
    static QString checkbox();
    static QString checkboxOn();
    static QString radiobox();
    static QString radioboxOn();
};

class StyleSheet {
public:
    // Templates: one "%s" for an id selector ("#" and an object name).
    static QString widget();
    static QString widgetBlock();
    static QString widgetBlockInside();
    static QString radiobox();
    static QString checkbox();
    static QString button();
    static QString buttonDisable();
    static QString buttonGrpSelect();
    static QString buttonGrpNormal();
    static QString buttonIcon();
    static QString buttonText();
    static QString toolbutton();
    static QString toolbuttonBlock();
    static QString toolbuttonProduct();
    static QString toolbuttonProductSelect();
    static QString toolbuttonIcon();
    static QString toolbuttonIconLink();
    static QString toolbuttonIconWarning();
    static QString label();
    static QString labelBlock();
    // A title; its focus ring shows unless the widget's mouseFocusProperty is true.
    static QString labelBlockBold();
    // The dynamic property, true while a widget holds the keyboard by a click, that hides the
    // ring of labelBlockBold.
    static constexpr const char* mouseFocusProperty = "mouseFocus";
    // A label the keyboard stops at: one link, a line to read.
    static QString labelStop();
    static QString labelLarge();
    // A short message that needs the user's attention (why Start did nothing).
    static QString labelWarning();
    static QString edit();
    static QString editDisable();
    // Template: two "%s", the left and the right padding in pixels.
    static QString editSearch();
    static QString viewSetIcon();
    static QString viewIcon();
    static QString viewList();
    // The metadata panel's list of read-only facts: a field's ground, the current fact ringed.
    static QString viewFacts();
    static QString progressbar();
    static QString scrollbar();
    static QString scrollArea();
    static QString menu();
    static QString combobox();

    // Fills the "%s" placeholders of a template, in order, with the given texts, unchanged.
    // The one way every caller completes a template.
    static QString fill(const QString& templateText, std::initializer_list<QString> values);
    // The one way a widget gets its style sheet: unless it has that sheet already. Qt repolishes a
    // widget on every assignment, even of the same text, and a tool restyles its page after each
    // added file.
    static void apply(QWidget* widget, const QString& sheet);
};
