// The icon grid: a few tiles with one hovered, a selection and a drop marker; a rubber band; the
// drag picture.
#include "shots.h"

#include "modules/functions.h"
#include "widgets/style.h"
#include "widgets/views/viewIcon.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QHoverEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

namespace {

struct Sample {
    const char* caption;
    QSize size;
    QColor from, to;
};

// A small real thumbnail file, named like the cache names them.
QString writeThumbnail(const QTemporaryDir& dir, int n, const Sample& sample) {
    QImage image(sample.size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, sample.size.width(), sample.size.height());
    gradient.setColorAt(0, sample.from);
    gradient.setColorAt(1, sample.to);
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::white);
    painter.drawEllipse(image.rect().adjusted(10, 10, -10, -10));
    painter.end();
    const QString path = dir.filePath(QStringLiteral("%1.png").arg(0x1a2b3c00 + n, 8, 16, QLatin1Char('0')));
    image.save(path);
    return path;
}

// What the tool framework does: the records, then model, delegate and view over one list.
struct Grid {
    explicit Grid(const QTemporaryDir& dir) {
        const QList<Sample> samples = {
            {"harbour.jpg", {640, 480}, QColor("#2a6f97"), QColor("#a9d6e5")},
            {"portrait of a very long name.png", {300, 450}, QColor("#6a994e"), QColor("#f2e8cf")},
            {"sunset.webp", {800, 300}, QColor("#e76f51"), QColor("#f4a261")},
            {"scan.heic", {500, 500}, QColor("#5e548e"), QColor("#e0b1cb")},
            {"tiny.png", {40, 30}, QColor("#264653"), QColor("#2a9d8f")},
        };
        const QSize slot = ViewIcon::CoverSize - QSize(10, DelegateIcon::IconSize + 6);
        for (int n = 0; n < samples.size(); ++n) {
            FileItemPtr record = FileItem::make(FileItem::baseTemplate());
            record->set("display", QString::fromUtf8(samples[n].caption));
            record->set("thumbnail", writeThumbnail(dir, n, samples[n]));
            record->set("coverSize", adjustSize(samples[n].size, slot));
            model.appendItem(record);
        }
        view.setModel(&model);
        view.setItemDelegate(&delegate);
        view.setStyleSheet(StyleSheet::viewIcon());
        view.resize(640, 420);
        view.show();
        QApplication::processEvents();
    }

    QRect tile(int row) const { return view.visualRect(model.index(row)); }

    // The pointer resting on pos: the hovered tile, and what its delegate saw last.
    void pointAt(const QPoint& pos) {
        QWidget* viewport = view.viewport();
        QHoverEvent hover(QEvent::HoverMove, pos, viewport->mapToGlobal(QPointF(pos)), QPointF(-1, -1));
        QApplication::sendEvent(viewport, &hover);
        QMouseEvent move(QEvent::MouseMove, pos, viewport->mapToGlobal(QPointF(pos)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    }

    void mouse(QEvent::Type type, const QPoint& pos, Qt::MouseButtons buttons) {
        QWidget* viewport = view.viewport();
        QMouseEvent event(type, pos, viewport->mapToGlobal(QPointF(pos)), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    }

    FileItems items;
    ModelIcon model{items};
    DelegateIcon delegate{items};
    ViewIcon view{nullptr, items};
};

}  // namespace

void shotsIcon() {
    QTemporaryDir dir;
    {
        // Tiles 2 and 3 selected and being dragged onto the left half of tile 1, whose menu
        // button the pointer rested on before.
        Grid grid(dir);
        grid.view.setSelectItems({2, 3});
        grid.pointAt(grid.tile(1).topLeft() + QPoint(110, 140));
        saveShot(grid.view, "icon-grid");
        std::unique_ptr<QMimeData> data(grid.view.createDragData());
        const QPoint marker = grid.tile(4).topLeft() + QPoint(30, 60);
        QDragEnterEvent enter(marker, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grid.view.viewport(), &enter);
        QDragMoveEvent move(marker, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grid.view.viewport(), &move);
        saveShot(grid.view, "icon-grid-drop");
        QDragLeaveEvent leave;
        QApplication::sendEvent(grid.view.viewport(), &leave);

        QLabel picture;
        picture.setStyleSheet(StyleSheet::fill(StyleSheet::widget(), {"QLabel"}));
        picture.setPixmap(grid.view.dragPixmap({grid.model.index(2), grid.model.index(3)}));
        picture.resize(90, 120);
        picture.setAlignment(Qt::AlignCenter);
        saveShot(picture, "icon-drag-picture");
    }
    {
        // A rubber band from the empty space at the top-left over the first two tiles.
        Grid grid(dir);
        grid.mouse(QEvent::MouseButtonPress, {8, 8}, Qt::LeftButton);
        grid.mouse(QEvent::MouseMove, grid.tile(1).topLeft() + QPoint(40, 60), Qt::LeftButton);
        saveShot(grid.view, "icon-grid-band");
        grid.mouse(QEvent::MouseButtonRelease, grid.tile(1).topLeft() + QPoint(40, 60), Qt::NoButton);
    }
}
