#pragma once
// What a user sees of a failure: a failed row's reason and a one-task page's.
#include "imageToolPages.h"

#include <QString>

class Main;

// Convert image run from the keyboard on five pictures, the last two damaged: the run's outcome
// in the status bar, which holds the keyboard ("keys-run-outcome-THEME"), then the keyboard on a
// failed row, its reason shown beside its buttons ("keys-row-reason-THEME"), and that row's remove
// button armed with Right ("keys-row-armed-THEME"). Then Image to PDF run on a good and a damaged
// picture: "Task fail" with the reason under it and the damaged tile marked
// ("keys-task-fail-THEME").
void failureShots(Main& controller, const QString& theme, const QString& inDir, const SaveShot& save);
