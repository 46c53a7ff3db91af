#pragma once
// The settings dialog's About page from the keyboard.
#include "imageToolPages.h"

#include <QString>

class Main;

// The settings dialog opened, its About page chosen with Space and Tab taken to the first link,
// which shows its focus; saved while the dialog is open ("keys-about-link-THEME").
void aboutLinkShot(Main& controller, const QString& theme, const SaveShot& save);
