#include "products.h"

#include "res_images/res_images.h"

#include <QApplication>
#include <QMainWindow>

void start(const QString& name) {
    int argc = 0;
    auto* app = new QApplication(argc, nullptr);  // never destroyed: abandoned threads may still use Qt
    if (name != "Pictexa") return;
    qInitResources();
    auto* window = new QMainWindow();
    window->show();
    app->exec();
}
