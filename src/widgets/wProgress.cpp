#include "widgets/wProgress.h"

#include "modules/functions.h"
#include "widgets/style.h"

#include <QEventLoop>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>

#include <algorithm>

WProgress::WProgress(QWidget* parent) : QDialog(parent) {
    setupUi(this);
    resize(600, 90);
    setWindowTitle(trText("Add file(s)"));
    // Named for what it is: the title names the file read last, also when the dialog opens again.
    setAccessibleName(trText("Add file(s)"));
    progressBar->setAccessibleName(trText("Add file(s)"));
    setUI();
}

void WProgress::setUI() {
    StyleSheet::apply(this, StyleSheet::fill(StyleSheet::widget(), {"#wProgress"}));
    StyleSheet::apply(progressBar, StyleSheet::progressbar());
}

void WProgress::hold() {
    QWidget* window = parentWidget() ? parentWidget()->window() : nullptr;
    if (heldWindow_ || !window || !window->isEnabled()) return;
    heldWindow_ = window;
    // Disabling takes the focus away: it goes back where it was, as after a modal dialog.
    heldFocus_ = window->focusWidget();
    window->setEnabled(false);
}

void WProgress::release() {
    const QPointer<QWidget> window = heldWindow_;
    const QPointer<QWidget> focus = heldFocus_;
    heldWindow_ = nullptr;
    heldFocus_ = nullptr;
    if (!window) return;
    window->setEnabled(true);
    // Not to a control that went out of sight meanwhile (the Add button of a page the files
    // replaced): its owner gives the keyboard to what came instead.
    if (focus && focus->window() == window && focus->isVisible()) focus->setFocus(Qt::OtherFocusReason);
}

int WProgress::exec() {
    hold();
    setEnabled(true);  // a window of its own: enabled even while its parent is not
    setResult(0);
    // A new batch: no file of it read yet (the tool titles it with the first file it reads).
    setAccessibleDescription(QString());
    placeOverWindow();
    QEventLoop loop;
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    show();
    loop.exec(QEventLoop::DialogExec);
    // Left because the program ends: the dialog goes as well.
    if (isVisible()) hide();
    // A hidden window stays among the application's windows, and so in the accessibility tree:
    // its window goes, and the next run makes a new one.
    destroy();
    release();
    return result();
}

void WProgress::placeOverWindow() {
    QWidget* window = parentWidget() ? parentWidget()->window() : nullptr;
    if (!window) return;
    // Each run opens a new native window (exec destroys the last one), which Qt would centre by
    // a guess at the window manager's frame, unknown at the first run and known at the next:
    // placed by its inside, the dialog opens in one place at every add, in the middle of the
    // window, within the screen's free area.
    QRect place(QPoint(), size());
    place.moveCenter(window->geometry().center());
    if (const QScreen* screen = window->screen()) {
        const QRect free = screen->availableGeometry();
        place.moveLeft(std::clamp(place.left(), free.left(), std::max(free.left(), free.right() + 1 - place.width())));
        place.moveTop(std::clamp(place.top(), free.top(), std::max(free.top(), free.bottom() + 1 - place.height())));
    }
    setGeometry(place);
}

void WProgress::updateValue(const QString& data, double progress) {
    // The bar takes whole numbers: the fraction is cut off (33.3 shows as 33). Values outside
    // its range leave it as it was.
    if (progress >= progressBar->minimum() && progress <= progressBar->maximum())
        progressBar->setValue(static_cast<int>(progress));
    setWindowTitle(data);
    setAccessibleDescription(data);
    if (progress >= 100) finish();
}

void WProgress::finish() {
    progressBar->setValue(0);
    close();
}

void WProgress::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) return;
    QDialog::keyPressEvent(event);
}
