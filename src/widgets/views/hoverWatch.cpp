/*
 * Filters the events of one item view's viewport and calls the stored callback with that view when
 * the pointer leaves or moves over a spot with no valid index.
 */
#include "widgets/views/hoverWatch.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QMouseEvent>

HoverWatch::HoverWatch(Reset reset, QObject* parent) : QObject(parent), reset_(std::move(reset)) {}

void HoverWatch::watch(const QWidget* view) {
    const auto* itemView = qobject_cast<const QAbstractItemView*>(view);
    if (!itemView || itemView->viewport() == viewport_) return;
    viewport_ = itemView->viewport();
    viewport_->installEventFilter(this);
}

bool HoverWatch::eventFilter(QObject* watched, QEvent* event) {
    // A filter installed on an earlier viewport stays there, but its events end here.
    if (watched != viewport_) return false;
    // Found anew for each event: while the view is destroyed its viewport still gets events.
    auto* view = qobject_cast<QAbstractItemView*>(viewport_->parentWidget());
    if (!view) return false;
    const bool left = event->type() == QEvent::Leave;
    const bool overNothing = event->type() == QEvent::MouseMove &&
                             !view->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()).isValid();
    if (left || overNothing) reset_(view);
    // The event is never consumed, so the view still handles it.
    return false;
}
