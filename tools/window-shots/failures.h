#pragma once
// What a user sees of a failure: a failed row's reason and a one-task page's.
#include "imageToolPages.h"

#include <QString>

class Main;

// Convert image run on a good picture and a damaged one, the pointer resting on the damaged row's
// failure mark: its reason as the mark's tip ("keys-row-tip-THEME"). Then Image to PDF run on the
// same pictures: "Task fail" with the reason under it ("keys-task-fail-THEME").
void failureShots(Main& controller, const QString& theme, const QString& inDir, const SaveShot& save);
