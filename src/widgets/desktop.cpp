#include "widgets/desktop.h"

#include "modules/functions.h"

#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QWidget>

QSize FONTMCS(const QWidget* widget) {
    QFontMetrics metrics(widget->font());
    QString text = widget->property("text").toString();
    return {metrics.horizontalAdvance(text), metrics.height()};
}

QString selDir(const QString& path, QWidget* parent) {
    const auto options = QFileDialog::DontResolveSymlinks | QFileDialog::ShowDirsOnly;
    const QString chosen = QFileDialog::getExistingDirectory(parent, trText("Select directory"), path, options);
    return chosen.isEmpty() ? QString() : QDir::toNativeSeparators(QDir::cleanPath(chosen));
}
