#pragma once
// The answer of every operation a task runs, from the bottom of the back ends: done, or failed
// with the reason the row shows.
#include <QString>

// Done, or failed with the reason the row shows: the operation's own error line, never another
// job's. explicit operator bool, so `if (!op(...))` reads as it did when operations answered bool.
class Outcome {
public:
    Outcome() = default;  // done
    static Outcome failure(const QString& reason);

    explicit operator bool() const { return !failed_; }
    // Why it failed; empty when it did not.
    const QString& reason() const { return reason_; }

private:
    bool failed_ = false;
    QString reason_;
};

// Logs line as an error and answers it as the failure's reason: one step for an operation that fails.
Outcome logFailure(const QString& line);

// A reason as the screen shows it and a reader reads it: each quoted absolute path named by its
// file name, which the row, the tile and the folder around it tell already.
QString shownReason(const QString& reason);
// The text with each quoted name kept on one line: a wrapped line breaks between words, never
// inside a name at its spaces or hyphens. For painted and label text only: a reader gets the
// plain text.
QString unbrokenNames(const QString& text);
