/*
 * Builds failed outcomes, and logs an error line before answering it as the reason.
 */
#include "modules/outcome.h"

#include "modules/functions.h"

Outcome Outcome::failure(const QString& reason) {
    Outcome outcome;
    outcome.failed_ = true;
    outcome.reason_ = reason;
    return outcome;
}

Outcome logFailure(const QString& line) {
    logError(line);
    return Outcome::failure(line);
}
