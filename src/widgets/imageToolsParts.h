#pragma once
// What the image tools' units share to build their option columns and call the back ends. Used
// by imageTools*.cpp and by pdfTools.cpp, whose PDF to image page builds its column alike.
#include "modules/functions.h"
#include "modules/options.h"
#include "widgets/tools/tools.h"

#include <QSize>
#include <QString>
#include <QStringList>

class QComboBox;
class QLabel;
class QLayout;
class QLineEdit;
class QRadioButton;
class QWidget;

namespace imageParts {

// The editions and the build support every image tool shares.
inline constexpr bool SUPPORT = WIN || MAC || LINUX;
// The record template: the framework's, with a thumbnail and the image's size (0, 0).
FileItem::Map initItem();

// Option widgets, named for screen readers by the text users see (an edit by its label's text).
QLabel* label(const QString& text);
QLineEdit* edit(const QString& text, const QSize& fixedSize, const QString& accessibleName);
QRadioButton* radio(const QString& text, bool checked);
// A combo box of the given entries with a plain list as its popup (the combobox style styles it).
QComboBox* comboBox(const QStringList& entries, const QString& accessibleName);
void addSpacer(QLayout* layout, int width, int height, bool expanding = false);
// The output-format block that ends an option column: the label, the box of the extensions
// without their dots and a 10 x 10 spacer. A fixed 150 x 30 box, or 150 x 30 at least.
QComboBox* addFormatBlock(QLayout* column, QLabel*& labFormat, const QStringList& outExts, bool fixedSize);
// The extensions without their leading dots.
QStringList withoutDots(const QStringList& exts);

}  // namespace imageParts
