#pragma once
// The miscellaneous tools: "Switch Windows 10/11 menu", a single-page tool that runs on Windows
// only, so this build compiles it but never offers it.
#include "widgets/tools/tools.h"

class Win11Menu : public BaseSinglePage {
    Q_OBJECT
public:
    static const ToolClass descriptor;
    explicit Win11Menu(QObject* parent = nullptr);

    // Writes its one line to the standard output and changes nothing; false.
    Outcome doTask(Job& job) override;
};

// The unit's tool classes in definition order.
const ToolClasses& miscToolClasses();
