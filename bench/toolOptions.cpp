/*
 * Turns KEY=VALUE texts into actions on a tool page's widgets. A table maps each tool class name
 * to its keys in order, and each key carries a setter that types into a field, picks a box entry
 * or clicks a radio button. setToolOptions looks up the setter for each option and stops at the
 * first refusal; what was set before it stays set. unknownToolOption checks names against the same
 * table and needs no tool. An empty result means success throughout, and a string is the reason
 * for the refusal.
 */
#include "toolOptions.h"

#include "widgets/imageTools/imageTools.h"
#include "widgets/pdfTools/pdfTools.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMap>
#include <QRadioButton>
#include <QValidator>

#include <functional>

namespace {
// Sets one option on the page; the reason when the widget does not take the value.
using Setter = std::function<std::optional<QString>(BaseTool& tool, const QString& value)>;

struct Key {
    QString name;
    Setter set;
};

// A setter of one tool class, handed the tool as that class.
template <typename T>
Key key(const QString& name, std::function<std::optional<QString>(T&, const QString&)> set) {
    // The cast to a reference throws std::bad_cast for a tool of another class, so the T of a key
    // must match the class name of its table row.
    return {name, [set](BaseTool& tool, const QString& value) { return set(dynamic_cast<T&>(tool), value); }};
}

// The text as typed into the field: what its validator would not let a user type is refused.
std::optional<QString> typeInto(QLineEdit* field, const QString& text) {
    // validate() may rewrite the text and the position it is handed, so it works on a copy and the
    // caller's text goes into the field.
    QString typed = text;
    int position = 0;
    // Only Invalid is refused. Intermediate passes, such as an empty text under a QIntValidator,
    // and a field without a validator takes any text.
    if (const QValidator* validator = field->validator(); validator && validator->validate(typed, position) == QValidator::Invalid)
        return QString("the field \"%1\" does not take it").arg(field->accessibleName());
    // setText() does not consult the validator, hence the check before it.
    field->setText(text);
    return std::nullopt;
}

// The box's entry of that text, letter case aside.
std::optional<QString> choose(QComboBox* box, const QString& text) {
    // The whole entry must match: "png" finds "PNG" but not "PNG 24".
    const int index = box->findText(text, Qt::MatchFixedString);
    if (index < 0) {
        QStringList entries;
        for (int i = 0; i < box->count(); ++i) entries << box->itemText(i);
        return "the page offers " + entries.join(", ");
    }
    box->setCurrentIndex(index);
    return std::nullopt;
}

// An output format, with or without its leading dot.
std::optional<QString> chooseFormat(QComboBox* box, const QString& ext) {
    // Drops one leading dot, so ".png" is looked up as "png".
    return choose(box, ext.startsWith('.') ? ext.mid(1) : ext);
}

std::optional<QString> click(QRadioButton* button) {
    // click() also emits clicked(), which setChecked() would not, so slots tied to a user's click
    // run too.
    button->click();
    return std::nullopt;
}

const QMap<QString, QList<Key>>& keysByClass() {
    // Built on the first call and kept until the program ends, so pointers to its keys stay valid.
    static const QMap<QString, QList<Key>> table = {
        {"ImageConv",
         {key<ImageConv>("outExt", [](ImageConv& tool, const QString& v) { return chooseFormat(tool.cboxFormat, v); })}},
        {"ImageCompression",
         {key<ImageCompression>("quality", [](ImageCompression& tool, const QString& v) -> std::optional<QString> {
             // The option's values, or the choices' names.
             if (v == "75" || v.compare(tool.radioGeneral->text(), Qt::CaseInsensitive) == 0)
                 return click(tool.radioGeneral);
             if (v == "50" || v.compare(tool.radioLow->text(), Qt::CaseInsensitive) == 0) return click(tool.radioLow);
             // Both labels go into one arg() call, so a "%2" inside the first label would not be
             // replaced.
             return QString("the page offers 75 (%1) and 50 (%2)").arg(tool.radioGeneral->text(), tool.radioLow->text());
         })}},
        {"ImageResize",
         {key<ImageResize>("width", [](ImageResize& tool, const QString& v) { return typeInto(tool.txtWidth, v); }),
          key<ImageResize>("height", [](ImageResize& tool, const QString& v) { return typeInto(tool.txtHeight, v); })}},
        {"ImageToIcon",
         {key<ImageToIcon>("size",
                           [](ImageToIcon& tool, const QString& v) {
                               // "128" for the box's "128x128".
                               return choose(tool.cboxSize, v.contains('x') ? v : v + "x" + v);
                           }),
          key<ImageToIcon>("dpi", [](ImageToIcon& tool, const QString& v) { return typeInto(tool.txtDPI, v); }),
          key<ImageToIcon>("outExt", [](ImageToIcon& tool, const QString& v) { return chooseFormat(tool.cboxFormat, v); })}},
        {"ImageToAnimation",
         {key<ImageToAnimation>("width", [](ImageToAnimation& tool, const QString& v) { return typeInto(tool.txtWidth, v); }),
          key<ImageToAnimation>("height",
                                [](ImageToAnimation& tool, const QString& v) { return typeInto(tool.txtHeight, v); }),
          key<ImageToAnimation>("delay", [](ImageToAnimation& tool, const QString& v) { return typeInto(tool.txtDelay, v); }),
          key<ImageToAnimation>("loop",
                                [](ImageToAnimation& tool, const QString& v) {
                                    // 0 plays without end, as the option holds it.
                                    if (v == "0" || v.compare(tool.radioInfinite->text(), Qt::CaseInsensitive) == 0)
                                        return click(tool.radioInfinite);
                                    // "3" selects radioTimes and types 3; a refused count leaves
                                    // radioTimes selected.
                                    click(tool.radioTimes);
                                    return typeInto(tool.txtTimes, v);
                                }),
          key<ImageToAnimation>("outExt",
                                [](ImageToAnimation& tool, const QString& v) { return chooseFormat(tool.cboxFormat, v); })}},
        {"PDFToImage",
         {key<PDFToImage>("first",
                          [](PDFToImage& tool, const QString& v) {
                              // Either bound switches the page to radioPage, since one may be
                              // given without the other; the other field keeps its text.
                              click(tool.radioPage);
                              return typeInto(tool.txtFrom, v);
                          }),
          key<PDFToImage>("last",
                          [](PDFToImage& tool, const QString& v) {
                              click(tool.radioPage);
                              return typeInto(tool.txtTo, v);
                          }),
          key<PDFToImage>("resolution", [](PDFToImage& tool, const QString& v) { return typeInto(tool.txtResolution, v); }),
          key<PDFToImage>("outExt", [](PDFToImage& tool, const QString& v) { return chooseFormat(tool.cboxFormat, v); })}},
    };
    return table;
}

const Key* findKey(const QString& className, const QString& name) {
    const auto keys = keysByClass().constFind(className);
    // An unknown class and an unknown key both end in null.
    if (keys == keysByClass().constEnd()) return nullptr;
    for (const Key& candidate : *keys)
        if (candidate.name == name) return &candidate;
    return nullptr;
}
}  // namespace

QStringList toolOptionKeys(const QString& className) {
    QStringList names;
    // A class without a row yields an empty list, not an error.
    for (const Key& candidate : keysByClass().value(className)) names << candidate.name;
    return names;
}

std::optional<QString> unknownToolOption(const QString& className, const BaseTool::Option& options) {
    const QStringList known = toolOptionKeys(className);
    for (const QString& name : options.keys()) {
        if (known.contains(name)) continue;
        const QString takes = known.isEmpty() ? QString("it takes none") : "it takes " + known.join(", ");
        // For ImageResize and "depth" this reads: tool:ImageResize takes no option "depth": it
        // takes width, height.
        return QString("tool:%1 takes no option \"%2\": %3").arg(className, name, takes);
    }
    return std::nullopt;
}

std::optional<QString> setToolOptions(BaseTool& tool, const BaseTool::Option& options) {
    const QString className = tool.toolClass().classNameText();
    for (const auto& [name, value] : options) {
        const Key* found = findKey(className, name);
        // Every earlier name was found, so the first unknown name reported is this one.
        if (!found) return unknownToolOption(className, options);
        const QString text = value.toString();
        if (const std::optional<QString> reason = found->set(tool, text))
            return QString("tool:%1: %2=%3 is not taken: %4").arg(className, name, text, *reason);
    }
    return std::nullopt;
}
