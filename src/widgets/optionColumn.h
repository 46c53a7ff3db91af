#pragma once
// The widgets of a tool's option column, built alike by every tool that has options: labels,
// edits, radio buttons and combo boxes named for screen readers by the text users see (an edit by
// its label's text), spacers, and the output-format block that ends a column.
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

class QComboBox;
class QLabel;
class QLayout;
class QLineEdit;
class QRadioButton;
class QWidget;

namespace optionColumn {

QLabel* label(const QString& text);
QLineEdit* edit(const QString& text, const QSize& fixedSize, const QString& accessibleName);
QRadioButton* radio(const QString& text, bool checked);
// A box for choices that belong together (radio buttons and the fields they enable), laid out by
// layout, which it takes with no margins: a group for screen readers, named by label (the box
// becomes its buddy, so the label names it on the accessibility layer too), or by name where no
// label shows. The box draws nothing of its own.
QWidget* choiceGroup(QLabel* label, QLayout* layout);
QWidget* choiceGroup(const QString& name, QLayout* layout);
// A combo box of the given entries with a plain list as its popup (the combobox style styles it).
QComboBox* comboBox(const QStringList& entries, const QString& accessibleName);
void addSpacer(QLayout* layout, int width, int height, bool expanding = false);
// The output-format block that ends an option column: the label, the box of the extensions
// without their dots and a 10 x 10 spacer. A fixed 150 x 30 box, or 150 x 30 at least.
QComboBox* addFormatBlock(QLayout* column, QLabel*& labFormat, const QStringList& outExts, bool fixedSize);
// The extensions without their leading dots.
QStringList withoutDots(const QStringList& exts);

// A whole number as users type it into an option's edit: decimal digits with an optional leading
// "+"; none otherwise.
std::optional<int> wholeNumber(const QString& text);

}  // namespace optionColumn
