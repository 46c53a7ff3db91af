#pragma once
#include <QString>

#include <functional>

class Main;
class QWidget;

using SaveShot = std::function<void(QWidget*, const QString& name)>;

// Opens each image tool from the catalogue, adds pictures made in inDir, runs it and saves the
// window as "tool-NAME-THEME".
void imageToolShots(Main& controller, const QString& theme, const QString& inDir, const SaveShot& save);
