#pragma once
// The icon grid of "Image to PDF" without a pointer: what a screen and a screen reader show of it.
#include "imageToolPages.h"

#include <QString>

class Main;

// Three pictures added to Image to PDF, its grid focused from the keyboard, the second tile
// chosen with Right and its menu opened with the menu key, the pointer in the screen's far corner;
// saved while the menu is open ("keys-grid-menu-THEME").
void gridMenuShot(Main& controller, const QString& theme, const QString& inDir, const SaveShot& save);

// The accessibility tree of the Image to PDF page with three pictures, as text, each control with
// its role, name, description, value, states and actions (with their keys); controls not shown are
// left out. Then the grid's tree again with the second tile's menu open.
QString imageToPdfTree(Main& controller, const QString& inDir);

// The accessibility tree of the window with Image metadata shown after two pictures were added in
// Convert image (the keyboard on Convert's list as the page opened): the window's controls on
// the screen, then the rows of the lists not shown with their states, then every object that
// says it is focused.
QString metadataAfterConvertTree(Main& controller, const QString& inDir);
