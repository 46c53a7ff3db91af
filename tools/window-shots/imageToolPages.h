#pragma once
#include <QString>

#include <functional>

class Main;
class QWidget;

using SaveShot = std::function<void(QWidget*, const QString& name)>;

// Opens each image tool from the catalogue, adds pictures made in inDir, runs it and saves the
// window as "tool-NAME-THEME".
void imageToolShots(Main& controller, const QString& theme, const QString& inDir, const SaveShot& save);

// From the keyboard alone: the catalogue with a card focused ("keys-main-THEME"), then that tool
// opened with Enter, pictures added and run, its file list focused ("keys-tool-THEME").
void keyboardShots(Main& controller, const QString& theme, const QString& inDir, const SaveShot& save);
