/*
 * Describes a Windows-only page and lists it for the tool registry; running its task just prints
 * one line and reports a failure.
 */
#include "widgets/miscTools/miscTools.h"

#include "modules/functions.h"
#include "products.h"

#include <cstdio>

const ToolClass Win11Menu::descriptor{
    .className = "Win11Menu",
    .category = {&Omnexa::edition, &Utilexa::edition},
    .support = WIN,
    .name = trText("Switch Windows 10/11 menu"),
    .description = trText("Convert various image formats."),
    .create = &createTool<Win11Menu>,
};

Win11Menu::Win11Menu(QObject* parent) : BaseSinglePage(descriptor, parent) {}

Outcome Win11Menu::doTask(Job&) {
    std::fputs("win11 win10 menu switch end.\n", stdout);
    std::fflush(stdout);
    return Outcome::failure("the menu switch is Windows' own");
}

const ToolClasses& miscToolClasses() {
    // Holds the address of the static descriptor, not a copy, and is built once, at the first
    // call.
    static const ToolClasses classes = {&Win11Menu::descriptor};
    return classes;
}
