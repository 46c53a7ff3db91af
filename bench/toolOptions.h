#pragma once
// The --option KEY=VALUE pairs of a tool run (tool:CLASS): each key names one of the tool's
// options and is set on the page's widget for it, as a user would set it, so the tool's own
// condition takes it at Start like any other value on the page.
#include "widgets/tools/tools.h"

#include <QString>
#include <QStringList>
#include <optional>

// The keys the tool of that class takes, in the order of its option column; none for a tool
// without option widgets.
QStringList toolOptionKeys(const QString& className);
// The error line for the first key the tool does not take; none when it takes them all.
std::optional<QString> unknownToolOption(const QString& className, const BaseTool::Option& options);
// Sets the tool's widgets from the options, in their order (after the files are in: a loaded
// file fills some of them). The error line for the first value a widget does not take.
std::optional<QString> setToolOptions(BaseTool& tool, const BaseTool::Option& options);
