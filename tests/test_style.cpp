// The effective theme and what follows it: colours, icon paths and style sheets in both themes,
// and reads that stay whole while another thread switches the theme.
#include "support/viewTestSupport.h"
#include "widgets/style.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QToolButton>
#include <QtTest>

#include <thread>

#include <atomic>

namespace {

using Entry = QString (*)();

// One row of a test table. The name is more than a label: themedIconPaths builds the expected file
// name from it, and everySheet chooses the number of placeholders by it, so renaming a row changes
// what is tested.
struct Named {
    const char* name;
    Entry read;
};

// Every colour with its light and dark value, aliases included.
struct ColourRow {
    // Becomes the data row's label in the test output, so it has to stay distinct within the
    // table.
    const char* name;
    Entry read;
    // Compared as exact text, so case matters. The two values also feed palette(), which
    // everySheet uses as the list of colours a sheet may contain.
    const char* light;
    const char* dark;
};

// The last six rows are aliases, written without & because the alias already stands for a
// function's address. A new colour used in a sheet needs a row here, or everySheet rejects it as
// not in the palette.
const ColourRow colourTable[] = {
    {"background", &Colors::background, "#F3F9FE", "#20252B"},
    {"blockBackground", &Colors::blockBackground, "#E6F3FD", "#161C25"},
    {"blockForeground", &Colors::blockForeground, "#FFFFFF", "#2C3035"},
    {"blockForegroundHover", &Colors::blockForegroundHover, "#F5F5F5", "#282B2F"},
    {"button", &Colors::button, "#005FB8", "#7DCAFA"},
    {"buttonHover", &Colors::buttonHover, "#196FBF", "#76BBE5"},
    {"buttonDisable", &Colors::buttonDisable, "#3592E9", "#86B0CA"},
    {"buttonText", &Colors::buttonText, "#FFFFFF", "#000000"},
    {"buttonTextDisable", &Colors::buttonTextDisable, "#CEE7FF", "#3F5767"},
    {"progress", &Colors::progress, "#D5D5D6", "#3F4246"},
    {"progressItem", &Colors::progressItem, "#040405", "#1C5476"},
    {"icon", &Colors::icon, "#222425", "#FFFFFF"},
    {"textLight", &Colors::textLight, "#606367", "#B2B4B8"},
    {"textDisable", &Colors::textDisable, "#B0B0B7", "#54575B"},
    {"textButtonHover", &Colors::textButtonHover, "#BDE0FF", "#2C3035"},
    {"menu", &Colors::menu, "#FFFFFF", "#282B2F"},
    {"menuHover", &Colors::menuHover, "#F5F5F5", "#2C3035"},
    {"warning", &Colors::warning, "#E76F51", "#E76F51"},
    {"warningText", &Colors::warningText, "#B93A1E", "#F08A70"},
    {"progressBlock", Colors::progressBlock, "#196FBF", "#76BBE5"},
    {"iconHover", Colors::iconHover, "#D5D5D6", "#3F4246"},
    {"scrollbar", Colors::scrollbar, "#D5D5D6", "#3F4246"},
    {"text", Colors::text, "#222425", "#FFFFFF"},
    {"textLink", Colors::textLink, "#005FB8", "#7DCAFA"},
    {"focus", Colors::focus, "#005FB8", "#7DCAFA"},
};

// Each name must equal the stem of the icon's file: "home" is expected to read as
// ":/light/home.svg" in the light theme.
const Named themedIcons[] = {
    {"taskSuccess", &Icons::taskSuccess}, {"home", &Icons::home},         {"favorites", &Icons::favorites},
    {"image", &Icons::image},             {"audio", &Icons::audio},       {"video", &Icons::video},
    {"book", &Icons::book},               {"pdf", &Icons::pdf},           {"tool", &Icons::tool},
    {"settings", &Icons::settings},       {"search", &Icons::search},     {"clear", &Icons::clear},
    {"cover", &Icons::cover},             {"config", &Icons::config},     {"output", &Icons::output},
    {"success", &Icons::success},         {"menu", &Icons::menu},         {"add", &Icons::add},
    {"arrowUp", &Icons::arrowUp},         {"arrowDown", &Icons::arrowDown}, {"checkbox", &Icons::checkbox},
    {"checkboxOn", &Icons::checkboxOn},   {"radiobox", &Icons::radiobox}, {"radioboxOn", &Icons::radioboxOn},
};

// The rows everySheet and readsStayWholeDuringSwitches run through. Three kinds of name get
// special treatment in everySheet: those starting with "widget", "editSearch" and "scrollArea". A
// new sheet with placeholders needs its count added there.
const Named sheets[] = {
    {"widget", &StyleSheet::widget},
    {"widgetBlock", &StyleSheet::widgetBlock},
    {"widgetBlockInside", &StyleSheet::widgetBlockInside},
    {"radiobox", &StyleSheet::radiobox},
    {"checkbox", &StyleSheet::checkbox},
    {"button", &StyleSheet::button},
    {"buttonDisable", &StyleSheet::buttonDisable},
    {"buttonGrpSelect", &StyleSheet::buttonGrpSelect},
    {"buttonGrpNormal", &StyleSheet::buttonGrpNormal},
    {"buttonIcon", &StyleSheet::buttonIcon},
    {"buttonText", &StyleSheet::buttonText},
    {"toolbutton", &StyleSheet::toolbutton},
    {"toolbuttonBlock", &StyleSheet::toolbuttonBlock},
    {"toolbuttonProduct", &StyleSheet::toolbuttonProduct},
    {"toolbuttonProductSelect", &StyleSheet::toolbuttonProductSelect},
    {"toolbuttonIcon", &StyleSheet::toolbuttonIcon},
    {"toolbuttonIconLink", &StyleSheet::toolbuttonIconLink},
    {"toolbuttonIconWarning", &StyleSheet::toolbuttonIconWarning},
    {"label", &StyleSheet::label},
    {"labelBlock", &StyleSheet::labelBlock},
    {"labelBlockBold", &StyleSheet::labelBlockBold},
    {"labelStop", &StyleSheet::labelStop},
    {"labelLarge", &StyleSheet::labelLarge},
    {"labelWarning", &StyleSheet::labelWarning},
    {"edit", &StyleSheet::edit},
    {"editDisable", &StyleSheet::editDisable},
    {"editSearch", &StyleSheet::editSearch},
    {"viewSetIcon", &StyleSheet::viewSetIcon},
    {"viewIcon", &StyleSheet::viewIcon},
    {"viewList", &StyleSheet::viewList},
    {"progressbar", &StyleSheet::progressbar},
    {"scrollbar", &StyleSheet::scrollbar},
    {"scrollArea", &StyleSheet::scrollArea},
    {"menu", &StyleSheet::menu},
    {"combobox", &StyleSheet::combobox},
};

// The controls a user reaches with Tab, each under a sheet that styles its kind, and the colour of
// its focus mark.
struct Focusable {
    const char* name;
    // Creates the control as a child of the given parent, which then owns and deletes it.
    QWidget* (*make)(QWidget* parent);
    // Must return a sheet ready for use, because focusMarks sets it on the control without calling
    // fill. A template with open placeholders needs a wrapper such as searchSheet.
    Entry sheet;
    // The colour whose pixels have to appear when the control gets the focus, read after the theme
    // is set.
    Entry mark;
};

// This and the makers below share one signature, so the table can hold them as plain function
// pointers. None keeps its widget: the host window in focusMarks destroys it as its child.
QWidget* pushButton(QWidget* parent) { return new QPushButton("Start", parent); }
QWidget* toolButton(QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText("Add");
    return button;
}
QWidget* lineEdit(QWidget* parent) { return new QLineEdit("800", parent); }
QWidget* comboBox(QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->addItems({"jpg", "png"});
    return box;
}
QWidget* radioButton(QWidget* parent) { return new QRadioButton("Light", parent); }
QWidget* checkBox(QWidget* parent) { return new QCheckBox("Keep aspect ratio", parent); }
// A label holding one link that the keyboard reaches, as the About page's.
QWidget* linkLabel(QWidget* parent) {
    auto* label = new QLabel(R"(<a href="mailto:support@corvane.example">support@corvane.example</a>)", parent);
    // The keyboard flag is what gives the label a focus policy, so that Tab can stop on its link.
    // A plain label takes no focus.
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    return label;
}
// Fills the left and right padding with 10 each, since the raw template still holds two "%s" and
// is no valid sheet. It has the shape of an Entry, so the table can treat it like the other
// sheets.
QString searchSheet() { return StyleSheet::fill(StyleSheet::editSearch(), {"10", "10"}); }

// The Start button is marked in the icon colour because its face already has the focus colour: in
// the light theme both are #005FB8, so a border in it would not show, while #222425 does. The
// warning button likewise has its own mark, the warning text colour.
const Focusable focusable[] = {
    {"Start button", &pushButton, &StyleSheet::button, &Colors::icon},
    {"page button, selected", &pushButton, &StyleSheet::buttonGrpSelect, Colors::focus},
    {"page button", &pushButton, &StyleSheet::buttonGrpNormal, Colors::focus},
    {"icon button", &pushButton, &StyleSheet::buttonIcon, Colors::focus},
    {"text button", &pushButton, &StyleSheet::buttonText, Colors::focus},
    {"tool button", &toolButton, &StyleSheet::toolbutton, Colors::focus},
    {"product button", &toolButton, &StyleSheet::toolbuttonProduct, Colors::focus},
    {"product button, selected", &toolButton, &StyleSheet::toolbuttonProductSelect, Colors::focus},
    {"icon tool button", &toolButton, &StyleSheet::toolbuttonIcon, Colors::focus},
    {"link tool button", &toolButton, &StyleSheet::toolbuttonIconLink, Colors::focus},
    {"warning tool button", &toolButton, &StyleSheet::toolbuttonIconWarning, &Colors::warningText},
    {"field", &lineEdit, &StyleSheet::edit, Colors::focus},
    {"read-only field", &lineEdit, &StyleSheet::editDisable, Colors::focus},
    {"search box", &lineEdit, &searchSheet, Colors::focus},
    {"combo box", &comboBox, &StyleSheet::combobox, Colors::focus},
    {"radio button", &radioButton, &StyleSheet::radiobox, Colors::focus},
    {"check box", &checkBox, &StyleSheet::checkbox, Colors::focus},
    {"link", &linkLabel, &StyleSheet::labelStop, Colors::focus},
};

// Collects one theme's column of the colour table. Values shared by several entries fall together
// in the set, as #005FB8 does for button, textLink and focus in the light theme.
QSet<QString> palette(bool light) {
    QSet<QString> values;
    for (const ColourRow& row : colourTable) values << QString::fromLatin1(light ? row.light : row.dark);
    return values;
}

// Every sheet but the scroll area: a line break, rules of "    selector {", declarations of eight
// blanks and ";", "    }", an empty line between rules, four trailing blanks.
const QRegularExpression sheetLayout(QStringLiteral(R"(^\n(    [^{}\n]+ \{\n(        [^;{}\n]+;\n)+    \}\n)(\n    [^{}\n]+ \{\n(        [^;{}\n]+;\n)+    \}\n)*    $)"));

}  // namespace

// Qt Test runs the private slots in the order they are declared, and calls a slot once per row
// when a slot of the same name with "_data" exists. The tests share one piece of state, the
// process-wide theme, which they switch freely and cleanup() puts back.
class TestStyle : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Has to stay the first test. It checks the theme nobody has set yet, and after the first
    // cleanup() the theme is light in any case, so further down it would prove nothing about the
    // start value.
    void startsLight() { QCOMPARE(Theme::theme(), QStringLiteral("light")); }

    // Runs after each test function and each data row, also when a failed check has left the
    // function early. That is why tests may end in the dark theme and why the next one can expect
    // light values without setting them.
    void cleanup() { Theme::setTheme(Theme::light); }

    // Rows carry an index into the table and not the values themselves, so the function pointers
    // need not be made known to Qt's meta type system.
    void colours_data() {
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(std::size(colourTable)); ++i) QTest::newRow(colourTable[i].name) << i;
    }
    void colours() {
        QFETCH(int, row);
        const ColourRow& c = colourTable[row];
        // Relies on the light theme being in force on entry, from the start or from cleanup().
        QCOMPARE(c.read(), QString::fromLatin1(c.light));
        Theme::setTheme(Theme::dark);
        QCOMPARE(c.read(), QString::fromLatin1(c.dark));
        // Only the exact text "light" is the light theme.
        for (const char* other : {"Light", "light ", "", "blue"}) {
            Theme::setTheme(QString::fromLatin1(other));
            QCOMPARE(c.read(), QString::fromLatin1(c.dark));
        }
        // Going back to light shows that the unknown names before it left nothing behind.
        Theme::setTheme(Theme::light);
        QCOMPARE(c.read(), QString::fromLatin1(c.light));
    }

    void aliasesAreTheirEntries() {
        // Compares addresses at compile time, which is stricter than comparing values: a separate
        // function that happened to return the same colour would not pass. An alias given a colour
        // of its own needs its line here changed.
        static_assert(Colors::progressBlock == &Colors::buttonHover);
        static_assert(Colors::iconHover == &Colors::progress);
        static_assert(Colors::scrollbar == &Colors::progress);
        static_assert(Colors::text == &Colors::icon);
        static_assert(Colors::textLink == &Colors::button);
        static_assert(Colors::focus == &Colors::button);
        for (const QString& theme : {Theme::light, Theme::dark}) {
            Theme::setTheme(theme);
            QCOMPARE(Colors::text(), Colors::icon());
            QCOMPARE(Colors::textLink(), Colors::button());
        }
    }

    void themedIconPaths_data() {
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(std::size(themedIcons)); ++i) QTest::newRow(themedIcons[i].name) << i;
    }
    void themedIconPaths() {
        QFETCH(int, row);
        const Named& icon = themedIcons[row];
        const QString file = QString::fromLatin1(icon.name) + ".svg";
        // The rest is built from the row's name: for "pdf" the light path is ":/light/pdf.svg" and
        // the dark one ":/dark/pdf.svg".
        QCOMPARE(icon.read(), ":/light/" + file);
        Theme::setTheme(Theme::dark);
        QCOMPARE(icon.read(), ":/dark/" + file);
        // The theme text goes in verbatim.
        Theme::setTheme("Light");
        // Paths and colours treat an unknown theme name differently: after "Light" a colour reads
        // as its dark value, while the path names a folder ":/Light/". The check is on the text
        // alone and opens no file.
        QCOMPARE(icon.read(), ":/Light/" + file);
    }

    void fixedIconPaths() {
        // These entries are plain strings and not functions, so they have no theme folder and do
        // not change with a switch.
        const QList<std::pair<QString, QString>> fixed = {
            {Icons::omnexa, ":omnexa.svg"},   {Icons::pictexa, ":pictexa.svg"}, {Icons::sonexa, ":sonexa.svg"},
            {Icons::cinexa, ":cinexa.svg"},   {Icons::libexa, ":libexa.svg"},   {Icons::pagexa, ":pagexa.svg"},
            {Icons::utilexa, ":utilexa.svg"}, {Icons::process, ":process.gif"}, {Icons::update, ":update.svg"},
            {Icons::star, ":star.svg"},       {Icons::starFavorites, ":starFavorites.svg"},
            {Icons::remove, ":remove.svg"},   {Icons::fail, ":fail.svg"},       {Icons::clean, ":clean.svg"},
        };
        // Pins the length of the list above, so adding or dropping a pair means changing this
        // number as well.
        QCOMPARE(fixed.size(), 14);
        for (const auto& [path, expected] : fixed) QCOMPARE(path, expected);
    }

    void theVeryNextReadFollowsASwitch() {
        // Reads a colour and a path before the switch on purpose: a value kept from the first read
        // would then show up as a wrong second one.
        QCOMPARE(Colors::background(), QStringLiteral("#F3F9FE"));
        QCOMPARE(Icons::home(), QStringLiteral(":/light/home.svg"));
        Theme::setTheme(Theme::dark);
        QCOMPARE(Colors::background(), QStringLiteral("#20252B"));
        QCOMPARE(Icons::home(), QStringLiteral(":/dark/home.svg"));
        QCOMPARE(Icons::star, QStringLiteral(":star.svg"));
    }

    void templateTexts() {
        // The whole text is compared, blanks and line breaks included, so a change of layout in a
        // template has to be repeated here.
        QCOMPARE(StyleSheet::fill(StyleSheet::widget(), {"#wMainWindow"}),
                 QStringLiteral("\n    #wMainWindow {\n        background: #F3F9FE;\n    }\n    "));
        QCOMPARE(StyleSheet::fill(StyleSheet::widgetBlock(), {"#wTop"}),
                 QStringLiteral("\n    #wTop {\n        background: #E6F3FD;\n        border-radius: 5px;\n    }\n    "));
        // Two different numbers show the order of the values: the first, 12, goes to the left
        // padding and the second, 34, to the right.
        QCOMPARE(StyleSheet::fill(StyleSheet::editSearch(), {"12", "34"}),
                 QStringLiteral("\n    QLineEdit {\n"
                                "        padding-left: 12px;\n"
                                "        padding-right: 34px;\n"
                                "        border-radius:5px;\n"
                                "        background: #FFFFFF;\n"
                                "        color: #222425;\n"
                                "    }\n"
                                "\n    QLineEdit:focus {\n        border: 2px solid #005FB8;\n    }\n    "));
        Theme::setTheme(Theme::dark);
        QCOMPARE(StyleSheet::fill(StyleSheet::widget(), {"#wMainWindow"}),
                 QStringLiteral("\n    #wMainWindow {\n        background: #20252B;\n    }\n    "));
        QCOMPARE(StyleSheet::fill(StyleSheet::widgetBlockInside(), {"#scrollAreaWidgetContents"}),
                 QStringLiteral("\n    #scrollAreaWidgetContents {\n        background: #161C25;\n    }\n    "));
    }

    // The values are put in during one pass from left to right, which goes on behind the text just
    // inserted. With "%s-%s" and the values "%s" and "x", replacing the first placeholder found
    // each time would give "x-%s", but the result has to be "%s-x".
    void fillTakesValuesInOrderAndUnchanged() {
        QCOMPARE(StyleSheet::fill("a%sb%sc", {"1", "2"}), QStringLiteral("a1b2c"));
        // A placeholder inside a value is not filled again.
        QCOMPARE(StyleSheet::fill("%s-%s", {"%s", "x"}), QStringLiteral("%s-x"));
        // Too few values are no error: the placeholders left over stay in the text. Spare values
        // are ignored, as the next check shows.
        QCOMPARE(StyleSheet::fill("%s-%s", {"x"}), QStringLiteral("x-%s"));
        QCOMPARE(StyleSheet::fill("none", {"x"}), QStringLiteral("none"));
    }

    // Writes out one text in full and derives the other two from it, so the radio button and check
    // box sheets have to keep the same rules in the same order.
    void indicatorTexts() {
        const QString light = QStringLiteral(
            "\n    QRadioButton {\n        color: #222425;\n        border: 2px solid transparent;\n"
            "        border-radius: 5px;\n        padding: 1px 4px 1px 2px;\n    }\n"
            "\n    QRadioButton::indicator {\n        width: 20px;\n        height: 20px;\n    }\n"
            "\n    QRadioButton::indicator::unchecked {\n        image: url(:/light/radiobox.svg);\n    }\n"
            "\n    QRadioButton::indicator::checked {\n        image: url(:/light/radioboxOn.svg);\n    }\n"
            "\n    QRadioButton:focus {\n        border: 2px solid #005FB8;\n    }\n    ");
        QCOMPARE(StyleSheet::radiobox(), light);
        Theme::setTheme(Theme::dark);
        QString dark = light;
        // The order of the replacements does not matter, because no new value contains a text that
        // a later step searches for.
        dark.replace("#222425", "#FFFFFF").replace("#005FB8", "#7DCAFA").replace(":/light/", ":/dark/");
        QCOMPARE(StyleSheet::radiobox(), dark);
        QString box = dark;
        // The second replacement covers both pictures: radiobox.svg becomes checkbox.svg and
        // radioboxOn.svg becomes checkboxOn.svg. It leaves the class name alone, as the search is
        // case-sensitive.
        box.replace("QRadioButton", "QCheckBox").replace("radiobox", "checkbox");
        QCOMPARE(StyleSheet::checkbox(), box);
    }

    void buttonAndComboboxTexts() {
        Theme::setTheme(Theme::dark);
        QCOMPARE(StyleSheet::button(),
                 QStringLiteral("\n    QPushButton {\n        border: 0;\n        border-radius: 5px;\n"
                                "        color: #000000;\n        background-color: #7DCAFA;\n    }\n"
                                "\n    QPushButton::hover {\n        background-color: #76BBE5;\n    }\n"
                                "\n    QPushButton::pressed {\n        background-color: #7DCAFA;\n    }\n"
                                "\n    QPushButton:focus {\n        border: 2px solid #FFFFFF;\n    }\n    "));
        const QString combo = StyleSheet::combobox();
        QVERIFY(combo.contains("    QComboBox::down-arrow {\n        image: url(:/dark/arrowDown.svg);\n"
                               "        width: 16px;\n        height: 16px;\n    }\n"));
        QVERIFY(combo.contains("    QComboBox::down-arrow:on {\n        image: url(:/dark/arrowUp.svg);\n    }\n"));
        QVERIFY(combo.contains("    QComboBox:focus {\n        border: 2px solid #7DCAFA;\n    }\n"));
        // Counts rules by their opening braces. The checks around it look at single rules, so this
        // is what notices one added or removed.
        QCOMPARE(combo.count(" {\n"), 9);
        // This rule has to come before the one for the selected entry. Both selectors weigh the
        // same, and in a style sheet the later of two equal rules wins, so an entry both hovered
        // and selected gets the accent colour.
        QVERIFY(combo.contains("    QComboBox QListView::item:hover {\n        background-color: #2C3035;\n"
                               "        color: #FFFFFF;\n    }\n"));
        // The current entry of the open list in the accent colour, over a hovered one too.
        QVERIFY(combo.endsWith("    QComboBox QListView::item:selected {\n        background-color: #7DCAFA;\n"
                               "        color: #000000;\n    }\n    "));
        Theme::setTheme(Theme::light);
        QVERIFY(StyleSheet::combobox().contains("url(:/light/arrowDown.svg)"));
        QVERIFY(StyleSheet::combobox().contains("url(:/light/arrowUp.svg)"));
    }

    void scrollbarAndScrollArea() {
        const QString lightBar = QStringLiteral(
            "\n    QScrollBar {\n        background:transparent;\n        width: 15px;\n        padding-left: 5px;\n    }\n"
            "\n    QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical {\n        background: transparent;\n    }\n"
            "\n    QScrollBar::handle {\n        background: #D5D5D6;\n        border:2px solid transparent;\n"
            "        border-radius:5px;\n        min-height: 60px;\n    }\n"
            "\n    QScrollBar::handle:hover {\n        background: #D5D5D6;\n    }\n"
            "\n    QScrollBar::sub-line {\n        background:transparent;\n    }\n"
            "\n    QScrollBar::add-line {\n        background:transparent;\n    }\n    ");
        QCOMPARE(StyleSheet::scrollbar(), lightBar);
        // The scroll area sheet is a frame rule followed by the complete scroll bar sheet, with
        // that sheet's own leading break and trailing blanks kept. This doubled spacing is why
        // everySheet leaves it out of the layout check.
        QCOMPARE(StyleSheet::scrollArea(), "\n    QFrame {\n        border: 0;\n    }\n\n    " + lightBar + "\n    ");
        Theme::setTheme(Theme::dark);
        // Works on a copy, since replace() changes the string in place and lightBar must stay as
        // it is. The handle has the same colour with and without hover, so both places change
        // together.
        const QString darkBar = QString(lightBar).replace("#D5D5D6", "#3F4246");
        QCOMPARE(StyleSheet::scrollbar(), darkBar);
        QCOMPARE(StyleSheet::scrollArea(), "\n    QFrame {\n        border: 0;\n    }\n\n    " + darkBar + "\n    ");
    }

    void sameTextsWhereTheyMustBe() {
        for (const QString& theme : {Theme::light, Theme::dark}) {
            Theme::setTheme(theme);
            QCOMPARE(StyleSheet::labelBlock(), StyleSheet::label());
            QCOMPARE(StyleSheet::toolbuttonBlock(), StyleSheet::toolbutton());
            // Warning texts take the theme's warning text colour, readable on its page.
            QVERIFY(StyleSheet::toolbuttonIconWarning().contains("color: " + Colors::warningText() + ";"));
            QVERIFY(StyleSheet::labelWarning().contains("color: " + Colors::warningText() + ";"));
            // A copy of its own, because the replace() below edits it. The read-only field has to
            // equal the normal one but for the lighter text: in the light theme "color: #222425"
            // turns into "color: #606367".
            QString edit = StyleSheet::edit();
            QCOMPARE(edit.replace("color: " + Colors::text(), "color: " + Colors::textLight()),
                     StyleSheet::editDisable());
        }
    }

    // Layout, placeholders and values of every sheet, in both themes: each text is built from one
    // theme only, and light and dark texts differ only in those values.
    void everySheet_data() {
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(std::size(sheets)); ++i) QTest::newRow(sheets[i].name) << i;
    }
    void everySheet() {
        QFETCH(int, row);
        const Named& entry = sheets[row];
        const QString name = QString::fromLatin1(entry.name);
        // widget, widgetBlock and widgetBlockInside take one selector, editSearch takes two
        // paddings, and the other sheets take nothing.
        const int placeholders = name.startsWith("widget") ? 1 : name == "editSearch" ? 2 : 0;
        // The word boundary keeps the six digits from being matched as the beginning of a longer
        // run.
        const QRegularExpression colour("#[0-9A-Fa-f]{6}\\b");
        const QRegularExpression url("url\\(([^)]*)\\)");
        QStringList texts;
        for (const QString& theme : {Theme::light, Theme::dark}) {
            Theme::setTheme(theme);
            const QString text = entry.read();
            // A second read without a switch in between has to give the same text.
            QCOMPARE(entry.read(), text);
            QCOMPARE(text.count("%s"), placeholders);
            // Together with the line above, this means that a percent sign occurs only as part of
            // a "%s".
            QCOMPARE(text.count('%'), placeholders);
            if (name != "scrollArea") QVERIFY2(sheetLayout.match(text).hasMatch(), qPrintable(text));
            // Holds this theme's values only, so a dark colour in a light sheet fails unless the
            // light theme has it too.
            const QSet<QString> allowed = palette(theme == Theme::light);
            for (const QRegularExpressionMatch& m : colour.globalMatch(text)) {
                QVERIFY2(m.captured() == m.captured().toUpper(), qPrintable(m.captured()));
                QVERIFY2(allowed.contains(m.captured()), qPrintable(m.captured()));
            }
            // Pictures must come from the folder of the theme just set. This has to be checked
            // here, before the folder names are made equal below.
            for (const QRegularExpressionMatch& m : url.globalMatch(text))
                QVERIFY(m.captured(1).startsWith(":/" + theme + "/"));
            texts << text;
        }
        // With the theme's values masked, both themes give the same text.
        for (QString& text : texts) text.replace(colour, "#colour").replace(":/dark/", ":/light/");
        // Index 0 is the light text and 1 the dark one, in the order of the loop above.
        QCOMPARE(texts[0], texts[1]);
    }

    // A focused control wears a mark that it lacks unfocused, in a colour that stands out in
    // both themes: buttons, fields, boxes and choices, each under its own style sheet.
    void focusMarks_data() {
        QTest::addColumn<int>("control");
        QTest::addColumn<QString>("theme");
        // Crosses controls with themes, so 18 controls give 36 rows with labels such as "field,
        // dark".
        for (int i = 0; i < int(std::size(focusable)); ++i)
            for (const QString& theme : {Theme::light, Theme::dark})
                QTest::addRow("%s, %s", focusable[i].name, qPrintable(theme)) << i << theme;
    }
    void focusMarks() {
        QFETCH(int, control);
        QFETCH(QString, theme);
        Theme::setTheme(theme);
        const Focusable& entry = focusable[control];
        QWidget host;
        // The name lets the background rule match "#host" alone, so the control and the helper
        // button do not pick it up.
        host.setObjectName("host");
        host.setStyleSheet(StyleSheet::fill(StyleSheet::widget(), {"#host"}));
        host.resize(260, 80);
        QWidget* widget = entry.make(&host);
        widget->setStyleSheet(entry.sheet());
        widget->setGeometry(20, 20, 180, 40);
        auto* other = new QPushButton(&host);  // where the focus is before
        // Starts at x = 220, while the tested control ends at 199. The helper's own focus mark
        // therefore stays outside the counted area.
        other->setGeometry(220, 20, 20, 20);
        host.show();
        host.activateWindow();
        // A widget has the keyboard focus only in the active window, so without this wait the
        // hasFocus() check could fail for reasons unrelated to the sheets.
        QVERIFY(QTest::qWaitForWindowActive(&host));
        // Puts the focus elsewhere first, so that the picture taken next shows the control without
        // its mark.
        other->setFocus(Qt::TabFocusReason);
        const QColor mark(entry.mark());
        const QRect area = widget->geometry();
        const int before = viewTestSupport::countNear(host.grab().toImage(), area, mark, 16);
        widget->setFocus(Qt::TabFocusReason);
        QVERIFY(widget->hasFocus());
        const int after = viewTestSupport::countNear(host.grab().toImage(), area, mark, 16);
        // Taking the difference discounts pixels that have the mark's colour anyway, such as text.
        // The area is 180 by 40, so at least 220 new pixels are needed: a one pixel outline has
        // 436 and a two pixel border 864, while a small dot or a short underline falls short.
        QVERIFY2(after - before >= area.width() + area.height(),
                 qPrintable(QString("%1 pixels of the mark before, %2 with focus").arg(before).arg(after)));
    }

    // One thread switches the theme back and forth while this one reads: every text read is
    // wholly one theme's.
    void readsStayWholeDuringSwitches() {
        // One set per sheet, at the same index as in the table, with its light and its dark text.
        // It is filled before the threads start and only read afterwards, so it needs no lock.
        QList<QSet<QString>> expected(std::size(sheets));
        QSet<QString> covers;
        for (const QString& theme : {Theme::light, Theme::dark}) {
            Theme::setTheme(theme);
            for (int i = 0; i < int(std::size(sheets)); ++i) expected[i] << sheets[i].read();
            covers << Icons::cover();
        }
        // Atomic because this thread sets it while the writer polls it.
        std::atomic<bool> stop{false};
        std::atomic<int> switches{0};
        // std::thread: a join is a hand-over the thread sanitizer sees, QThread::wait is not.
        std::thread writer([&] {
            while (!stop.load()) {
                // fetch_add returns the old count, so the themes alternate: 0 sets light, 1 sets
                // dark, 2 sets light again.
                Theme::setTheme(switches.fetch_add(1) % 2 ? Theme::dark : Theme::light);
            }
        });
        // Failures are collected and checked after the joins. QVERIFY leaves the function when it
        // fails, and destroying a std::thread that is still joinable ends the whole program.
        QStringList bad;
        QStringList badCovers;  // written by the reader thread only
        std::thread reader([&] {
            for (int round = 0; round < 3000; ++round) {
                // Reads an icon path at the same time as the main thread reads sheets and colours,
                // so two readers run against one writer.
                const QString cover = Icons::cover();
                if (!covers.contains(cover)) badCovers << cover;
            }
        });
        // 300 rounds over 35 sheets make 10500 reads. The writer has no count of its own and
        // switches until it is told to stop.
        for (int round = 0; round < 300; ++round) {
            for (int i = 0; i < int(std::size(sheets)); ++i) {
                const QString text = sheets[i].read();
                // A text mixing both themes is in neither form in the set, so it is caught here,
                // and the sheet's name is noted for the message.
                if (!expected[i].contains(text)) bad << sheets[i].name;
            }
            const QString background = Colors::background();
            if (background != "#F3F9FE" && background != "#20252B") bad << background;
        }
        // The order counts: the reader finishes by itself while the writer is still switching,
        // then the flag is set, then the writer is joined. Joining the writer before setting the
        // flag would wait forever. After its join, badCovers can be read here without a race.
        reader.join();
        stop = true;
        writer.join();
        QVERIFY2(bad.isEmpty(), qPrintable(bad.join(", ")));
        QVERIFY2(badCovers.isEmpty(), qPrintable(badCovers.join(", ")));
        // Makes sure the writer got to run at all, since otherwise the reads above would have met
        // no switch.
        QVERIFY(switches.load() > 0);
    }
};

// Supplies main() with the application object that the widgets in focusMarks need. The moc file is
// included below it because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestStyle)
#include "test_style.moc"
