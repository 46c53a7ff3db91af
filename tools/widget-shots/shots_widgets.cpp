// The shared widgets and pages: the tool stack with its start page, the empty page, the add-files
// dialog, the search box (empty with its hint, and holding text) and the metadata panel (with a
// cover picture, and with the fallback cover icon).
#include "shots.h"

#include "modules/functions.h"
#include "modules/ground/metaValue.h"
#include "widgets/records/fileItem.h"
#include "widgets/style.h"
#include "widgets/ui.h"
#include "widgets/wProgress.h"

#include <QApplication>
#include <QDir>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace {

// A page sits on its owner's ground; the host gives it the theme's background.
class Host : public QWidget {
public:
    explicit Host(QSize size) {
        setObjectName("host");
        setStyleSheet(StyleSheet::fill(StyleSheet::widget(), {"#host"}));
        setAttribute(Qt::WA_StyledBackground);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        resize(size);
    }
    void put(QWidget* child) { layout()->addWidget(child); }
};

void showAndShoot(QWidget& widget, const QString& name) {
    widget.show();
    QApplication::processEvents();
    saveShot(widget, name);
    widget.hide();
}

// A small landscape picture to stand for a photo.
QString samplePicture(const QString& dir) {
    QImage image(640, 420, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 420);
    sky.setColorAt(0, QColor("#6FB1E8"));
    sky.setColorAt(1, QColor("#E8F2FA"));
    painter.fillRect(image.rect(), sky);
    painter.setBrush(QColor("#F2C14E"));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPoint(480, 110), 50, 50);
    painter.setBrush(QColor("#4E7D3A"));
    painter.drawPolygon(QPolygon({{0, 420}, {0, 300}, {200, 220}, {380, 310}, {640, 240}, {640, 420}}));
    painter.end();
    const QString path = QDir(dir).filePath("photo.png");
    image.save(path);
    return path;
}

FileItemPtr sampleRecord(const QString& cover) {
    const auto entry = [](const QString& value, bool writable, bool visible = true) {
        return QVariant::fromValue(MetaValue{value, writable, visible});
    };
    FileItemPtr record = FileItem::make(FileItem::baseTemplate());
    record->set("inPath", cover);
    record->set("cover", cover);
    record->merge({
        {"ExifTool Version Number", entry("12.57", false, false)},
        {"File Name", entry("photo.png", false)},
        {"File Size", entry("12 kB", false)},
        {"Image Size", entry("640x420", false)},
        {"Artist", entry("Ann Example", true)},
        {"Image Description", entry("Hills under a summer sun, seen from the road to the lake", true)},
        {"Copyright", entry("<b>(c) 2024</b> Ann", true)},
    });
    return record;
}

}  // namespace

void shotsWidgets() {
    QTemporaryDir tmp;
    const QString picture = samplePicture(tmp.path());

    {
        Host host(QSize(700, 520));
        auto* stack = new StackTool;
        stack->setInExts({".png", ".jpg"});
        auto* start = new PageStart;
        stack->addWidget(start);
        stack->addWidget(new PageEmpty);
        stack->setCurrentWidget(start);
        host.put(stack);
        showAndShoot(host, "stackTool-pageStart");
    }
    {
        Host host(QSize(500, 300));
        host.put(new PageEmpty);
        showAndShoot(host, "pageEmpty");
    }
    {
        QWidget window;
        window.resize(800, 600);
        WProgress dialog(&window);
        dialog.updateValue("/home/ann/Pictures/holiday/photo-0042.jpg", 100.0 * 2 / 3);
        showAndShoot(dialog, "wProgress");
    }
    for (const bool withText : {false, true}) {
        Host host(QSize(320, 50));
        host.layout()->setContentsMargins(10, 10, 10, 10);
        auto* search = new TxtSearch(&host);
        search->setMinimumHeight(30);
        search->initUI(trText("Search"));
        search->setToolTip(trText("Search something"));
        host.put(search);
        if (withText) search->setText("image");
        host.show();
        QApplication::processEvents();  // the window takes the focus when it is activated
        search->clearFocus();  // as the main window leaves it
        showAndShoot(host, withText ? "txtSearch-text" : "txtSearch-hint");
    }
    for (const bool withCover : {true, false}) {
        Host host(QSize(900, 420));
        auto* panel = new WMeta;
        host.put(panel);
        panel->setItem(sampleRecord(withCover ? picture : tmp.path() + "/missing.jpg"));
        showAndShoot(host, withCover ? "wMeta" : "wMeta-fallbackCover");
    }
}
