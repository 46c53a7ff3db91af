#include "widgets/tools/wStatusArea.h"

#include "modules/functions.h"
#include "modules/outputs/outcome.h"
#include "widgets/accessible.h"
#include "widgets/style.h"
#include "widgets/ui.h"

#include <QAccessible>
#include <QIcon>
#include <QKeyEvent>
#include <QMovie>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

namespace {
constexpr int barHeight = 50;  // without a reason under the result
constexpr int ringOutset = 6;  // of the focus ring, beyond the state shown on either side
constexpr int ringRadius = 5;
constexpr int failuresTold = 5;  // failed files a run's outcome names; their rows say the rest

// Qt tells a description set again unchanged as a change, which a screen reader, reading the
// widget after the event, hears with whatever it says by then: told only when it changes.
void describe(QWidget* widget, const QString& description) {
    if (widget->accessibleDescription() != description) widget->setAccessibleDescription(description);
}
}  // namespace

WStatusArea::WStatusArea(QWidget* parent) : QWidget(parent) {
    accessible::install();
    setupUi(this);
    setMaximumHeight(barHeight);

    btnAdd->setText(trText("Add"));
    btnAdd->setToolTip(trText("Add file(s)"));
    btnAdd->setAccessibleName(btnAdd->text());
    btnAdd->setIconSize(QSize(24, 24));
    btnAdd->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    btnClear->setText(trText("Clear"));
    btnClear->setToolTip(trText("Clear all"));
    btnClear->setAccessibleName(btnClear->text());
    btnClear->setIconSize(QSize(24, 24));
    btnClear->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // At the bar's foot, where placeButtons keeps them.
    horizontalLayout->setAlignment(btnAdd, Qt::AlignBottom);
    horizontalLayout->setAlignment(btnClear, Qt::AlignBottom);

    movie_ = new QMovie(Icons::process, QByteArray(), this);
    movie_->setSpeed(100);
    movie_->setScaledSize(QSize(24, 24));
    movie_->start();
    labGif->setMovie(movie_);

    labTask->setText("Task is running...");
    labGif->setAccessibleName(labTask->text());
    labTask->setAccessibleName(labTask->text());

    btnResult->setIconSize(QSize(24, 24));
    btnResult->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The state shown, the result too, is the keyboard's stop; Enter there presses the result.
    btnResult->setFocusPolicy(Qt::NoFocus);
    connect(btnResult, &QToolButton::clicked, this, &WStatusArea::slotBtnResult);
    stackStatus->installEventFilter(this);

    labReason->hide();
    labReason->setTextFormat(Qt::PlainText);  // reasons quote files and programs: never markup
    labOutcome->setTextFormat(Qt::PlainText);

    barTask->setValue(0);
    barTask->setTextVisible(false);
    barTask->setAccessibleName(trText("Task progress"));

    setButtonVisible();
    setTaskPage();
    setUI();
}

void WStatusArea::setUI() {
    btnAdd->setIcon(QIcon(Icons::add()));
    StyleSheet::apply(btnAdd, StyleSheet::toolbutton());
    btnClear->setIcon(QIcon(Icons::clean));
    StyleSheet::apply(btnClear, StyleSheet::toolbutton());
    StyleSheet::apply(labTask, StyleSheet::label());
    StyleSheet::apply(labReason, StyleSheet::labelWarning());
    StyleSheet::apply(labOutcome, outcomeFailed_ ? StyleSheet::labelWarning() : StyleSheet::label());
    if (curTpStatus_ == StatusPage::Success) {
        StyleSheet::apply(btnResult, StyleSheet::toolbuttonIconLink());
        btnResult->setIcon(QIcon(Icons::taskSuccess()));
    } else if (curTpStatus_ == StatusPage::Fail) {
        StyleSheet::apply(btnResult, StyleSheet::toolbuttonIconWarning());
        btnResult->setIcon(QIcon(Icons::fail));
    }
    StyleSheet::apply(barTask, StyleSheet::progressbar());
    placeButtons();
}

void WStatusArea::placeButtons() {
    // In the middle of the bar's lowest barHeight pixels, whether or not a reason shows: the bar
    // sits at the page's foot, so a reason makes it taller upwards, and Add and Clear stay put.
    const int button = std::max(btnAdd->sizeHint().height(), btnClear->sizeHint().height());
    const int above = std::max(0, (barHeight - button) / 2);
    horizontalLayout->setContentsMargins(0, above, 0, std::max(0, barHeight - button - above));
}

void WStatusArea::setButtonVisible(ButtonVisible tp) {
    const bool visible = tp == ButtonVisible::Show;
    btnAdd->setVisible(visible);
    btnClear->setVisible(visible);
}

void WStatusArea::setTaskPage(StatusPage tp) {
    outPaths_.clear();
    // Nothing to reveal any more, so the result button stops looking clickable.
    btnResult->unsetCursor();
    barTask->setValue(0);
    slotSetReason(QString());
    // The outcome told is of the run that ended; whatever comes next is another.
    showOutcome(QString(), false);
    switch (tp) {
    case StatusPage::Common:
        showPage(stackStatus, pageCommon);
        stackStatus->setAccessibleName(QString());
        break;
    case StatusPage::Animate:
        showPage(stackStatus, pageAnimation);
        stackStatus->setAccessibleName(labTask->text());
        break;
    case StatusPage::Progress:
        showPage(stackStatus, pageProgress);
        stackStatus->setAccessibleName(barTask->accessibleName());
        break;
    case StatusPage::Success:
    case StatusPage::Fail:
        showPage(stackStatus, pageIconText);
        curTpStatus_ = tp;
        setUI();
        btnResult->setText(tp == StatusPage::Success ? trText("Task accomplished") : trText("Task fail"));
        btnResult->setAccessibleName(btnResult->text());
        announce(btnResult->text());
        break;
    }
    takesKeysWhileShowing();
}

void WStatusArea::takesKeysWhileShowing() {
    const bool showing = stackStatus->currentWidget() != pageCommon || labOutcome->isVisibleTo(this);
    stackStatus->setFocusPolicy(showing ? Qt::TabFocus : Qt::NoFocus);
    update();
    // Between Add and Clear, where it shows, also when the stops were ordered without it.
    if (showing) QWidget::setTabOrder(btnAdd, stackStatus);
    if (showing || !stackStatus->hasFocus()) return;
    if (btnClear->isVisible()) btnClear->setFocus(Qt::OtherFocusReason);
    else focusNextChild();
}

void WStatusArea::announce(const QString& name) {
    // Of what this Qt can send, a name change is what reaches Orca: the AT-SPI bridge drops Alert
    // events, and sends a name change as accessible-name's property change, which Orca speaks
    // for the focused object and reads with the status bar; the bar keeps the name, so the result
    // stays there to be read. A second run with the same result is told again.
    if (stackStatus->accessibleName() != name) {
        stackStatus->setAccessibleName(name);  // tells the change itself
        return;
    }
    QAccessibleEvent event(stackStatus, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void WStatusArea::slotSetPage(WStatusArea::StatusPage page) { setTaskPage(page); }

void WStatusArea::slotSetProgress(double progress) {
    if (progress >= barTask->minimum() && progress <= barTask->maximum()) barTask->setValue(int(progress));
}

void WStatusArea::slotSetOutPaths(const QStringList& outPaths) {
    outPaths_ = outPaths;
    if (outPaths_.isEmpty())
        btnResult->unsetCursor();
    else
        btnResult->setCursor(Qt::PointingHandCursor);
}

void WStatusArea::slotSetReason(const QString& reason) {
    const QString shown = shownReason(reason);
    labReason->setText(unbrokenNames(shown));
    // Read as written: the marks that keep a name on one line are for the eye only.
    labReason->setAccessibleName(shown);
    labReason->setVisible(!reason.isEmpty());
    fitReason();
    describe(btnResult, shown);
    describe(stackStatus, shown);
}

void WStatusArea::fitReason() {
    // The bar is as high as the reason wrapped under the result needs, its lines all shown.
    const int lines = labReason->isHidden() ? 0 : labReason->heightForWidth(stackStatus->width());
    setMinimumHeight(lines > 0 ? barHeight + lines : 0);
    setMaximumHeight(barHeight + std::max(lines, 0));
}

void WStatusArea::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (event->size().width() != event->oldSize().width()) fitReason();
}

void WStatusArea::slotSetOutcome(int done, int failed, const QList<FailedFile>& failures) {
    const QString outcome = trText("Task finished: %1 done, %2 failed").arg(done).arg(failed);
    // On the screen too, where the failed rows may be out of sight.
    showPage(stackStatus, pageCommon);
    showOutcome(outcome, failed > 0);
    setUI();
    takesKeysWhileShowing();
    announce(outcome);
    // After the name: a reader on the bar hears how the run ended, then what failed.
    QStringList told;
    for (const FailedFile& file : failures.mid(0, failuresTold)) {
        const QString reason = shownReason(file.reason);
        told << (reason.isEmpty() ? trText("%1 failed").arg(file.name) : trText("%1 failed: %2").arg(file.name, reason));
    }
    if (failures.size() > failuresTold) told << trText("%1 more failed").arg(failures.size() - failuresTold);
    describe(stackStatus, told.join(QStringLiteral("; ")));
}

void WStatusArea::showOutcome(const QString& outcome, bool failed) {
    labOutcome->setText(outcome);
    // An empty label would still be a text a screen reader meets when it reviews the bar.
    labOutcome->setVisible(!outcome.isEmpty());
    outcomeFailed_ = failed;
}

void WStatusArea::slotBtnResult() {
    if (!outPaths_.isEmpty()) openPaths(outPaths_);
}

void WStatusArea::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!stackStatus->hasFocus()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(Colors::focus()), 2));
    painter.setBrush(Qt::NoBrush);
    const QRect state = stackStatus->geometry().adjusted(-ringOutset, 0, ringOutset, 0);
    painter.drawRoundedRect(QRectF(state).adjusted(1, 1, -1, -1), ringRadius, ringRadius);
}

bool WStatusArea::eventFilter(QObject* watched, QEvent* event) {
    if (watched != stackStatus) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        update();  // its ring
        break;
    case QEvent::KeyPress:
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            slotBtnResult();
            return true;
        default:
            break;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
