#pragma once
// The hover reset that the delegates of the file rows and of the catalogue's cards share.
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractItemView;

// Tells a delegate that the pointer is no longer over any row of its view: it left the viewport or
// moved over a place without a row. A delegate sees only events over rows, so without this its
// hover state would outlive the pointer.
class HoverWatch : public QObject {
public:
    using Reset = std::function<void(QAbstractItemView* view)>;

    explicit HoverWatch(Reset reset, QObject* parent = nullptr);
    // Watches the viewport of the view a delegate paints for (the option's widget); once per view.
    void watch(const QWidget* view);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Reset reset_;
    QPointer<QWidget> viewport_;
};
