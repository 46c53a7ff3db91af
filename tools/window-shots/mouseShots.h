#pragma once
// What a user of the mouse sees: a tool page opened by a click, files clicked in.
#include "imageToolPages.h"

#include <QString>

class Main;

// Resize image opened by a click on its card, its title holding the keyboard without a focus box
// ("mouse-card-click-THEME"); thirty pictures clicked in through Convert image's Add, the list on
// its first new row ("mouse-add-THEME"); PDF to image with a PDF of twelve pages clicked in, its
// range showing the page count while "All pages" holds ("mouse-pdf-count-THEME").
void mouseShots(Main& controller, const QString& theme, const QString& inDir, const SaveShot& save);
