#include "main.h"

#include "modules/functions.h"
#include "products.h"
#include "profile.h"
#include "widgets/style.h"

#include <QIcon>
#include <QMainWindow>

Main::Main(QObject* parent) : QObject(parent), window_(new QMainWindow()) {
    window_->setObjectName("wMainWindow");
    window_->resize(1234, 789);
    window_->setWindowIcon(QIcon(APP->icon()));
    window_->setWindowTitle(APP->productName());
    // Emitted on the listener's thread, handled on the GUI thread where the controller lives.
    connect(this, &Main::signSetUI, this, &Main::setUI, Qt::QueuedConnection);
    setUI();
}

Main::~Main() { delete window_; }

void Main::run() { window_->show(); }

void Main::thChangeTheme(const QString& theme) {
    logInfo("Detect OS change the theme to: " + theme);
    if (PROFILE->get("theme") != QJsonValue("auto")) return;
    Theme::setTheme(theme.toLower());
    Q_EMIT signSetUI();
}

void Main::setUI() { logInfo("Update software theme to: " + Theme::theme()); }
