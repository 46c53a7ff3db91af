#include "widgets/optionColumn.h"

#include "modules/functions.h"
#include "widgets/accessible.h"

#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpacerItem>

namespace optionColumn {

QLabel* label(const QString& text) {
    auto* widget = new QLabel(text);
    widget->setAccessibleName(text);
    return widget;
}

QLineEdit* edit(const QString& text, const QSize& fixedSize, const QString& accessibleName) {
    auto* widget = new QLineEdit(text);
    widget->setFixedSize(fixedSize);
    widget->setAccessibleName(accessibleName);
    return widget;
}

QRadioButton* radio(const QString& text, bool checked) {
    auto* widget = new QRadioButton(text);
    widget->setChecked(checked);
    widget->setAccessibleName(text);
    return widget;
}

QWidget* choiceGroup(QLabel* label, QLayout* layout) {
    QWidget* box = choiceGroup(label->text(), layout);
    label->setBuddy(box);
    return box;
}

QWidget* choiceGroup(const QString& name, QLayout* layout) {
    auto* box = new QWidget();
    accessible::tellAsGroup(box);
    box->setAccessibleName(name);
    layout->setContentsMargins(0, 0, 0, 0);
    box->setLayout(layout);
    return box;
}

QComboBox* comboBox(const QStringList& entries, const QString& accessibleName) {
    accessible::install();  // the box is named by accessibleName, its entry is its description
    auto* box = new QComboBox();
    box->setView(new QListView());
    // Its entries show only while it is open, as a file list's rows only on its page; the one
    // the keyboard is on is focused, told as the list opens.
    accessible::tellAsRowList(box->view());
    box->addItems(entries);
    // The list's current entry follows the box's while it is closed, without a word: Qt makes the
    // box's entry the list's current one as it opens, and its list view tells a new current entry
    // as focused before the list has the keyboard, a second word for the one entry.
    const auto keepCurrent = [box] {
        accessible::setCurrentRow(box->view(), box->model()->index(box->currentIndex(), box->modelColumn(), box->rootModelIndex()));
    };
    QObject::connect(box, &QComboBox::currentIndexChanged, box, keepCurrent);
    keepCurrent();
    box->setAccessibleName(accessibleName);
    // Named by its box, not an unnamed list, when Qt tells of it as it opens.
    box->view()->setAccessibleName(accessibleName);
    return box;
}

void addSpacer(QLayout* layout, int width, int height, bool expanding) {
    layout->addItem(new QSpacerItem(width, height, expanding ? QSizePolicy::Expanding : QSizePolicy::Fixed,
                                    expanding ? QSizePolicy::Ignored : QSizePolicy::Fixed));
}

QComboBox* addFormatBlock(QLayout* column, QLabel*& labFormat, const QStringList& outExts, bool fixedSize) {
    labFormat = label(trText("Output format"));
    column->addWidget(labFormat);
    QComboBox* box = comboBox(withoutDots(outExts), labFormat->text());
    if (fixedSize)
        box->setFixedSize(150, 30);
    else
        box->setMinimumSize(150, 30);
    column->addWidget(box);
    addSpacer(column, 10, 10);
    return box;
}

QStringList withoutDots(const QStringList& exts) {
    QStringList names;
    for (const QString& ext : exts) names << ext.mid(1);
    return names;
}

std::optional<int> wholeNumber(const QString& text) {
    static const QRegularExpression digits("^\\+?[0-9]+$");
    if (!digits.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

}  // namespace optionColumn
