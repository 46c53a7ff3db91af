// What every operation answers, and a reason as the screen shows it (outcome.h).
#include "modules/outputs/outcome.h"

#include "modules/functions.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <functional>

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

namespace {
// Group 1 is the text between the quotes, possibly empty; a quote without a partner matches
// nothing.
const QRegularExpression& quoted() {
    static const QRegularExpression pattern(QStringLiteral("\"([^\"]*)\""));
    return pattern;
}

// Replaces each quoted text by what change makes of it, quotes kept.
QString mapQuoted(const QString& text, const std::function<QString(const QString&)>& change) {
    QString result;
    qsizetype done = 0;
    for (auto it = quoted().globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        result += QStringView(text).mid(done, m.capturedStart() - done);
        result += QLatin1Char('"') + change(m.captured(1)) + QLatin1Char('"');
        done = m.capturedEnd();
    }
    // The rest after the last match, or the whole text when nothing is quoted.
    result += QStringView(text).mid(done);
    return result;
}
}  // namespace

QString shownReason(const QString& reason) {
    return mapQuoted(reason, [](const QString& path) {
        // Relative names and other quoted words stay: "/a/b.png" becomes "b.png", while "b.png" is
        // left alone.
        if (!QDir::isAbsolutePath(path)) return path;
        const QString name = QFileInfo(path).fileName();
        // A path that ends in a slash has no file name, so it stays whole rather than leaving
        // empty quotes.
        return name.isEmpty() ? path : name;
    });
}

QString unbrokenNames(const QString& text) {
    constexpr QChar noBreakSpace(0x00A0), wordJoiner(0x2060);
    return mapQuoted(text, [&](QString name) {
        name.replace(QLatin1Char(' '), noBreakSpace);
        // A line may break after a hyphen, so the invisible joiner follows each one: "a-b" grows
        // to four characters.
        return name.replace(QLatin1Char('-'), QString(QLatin1Char('-')) + wordJoiner);
    });
}
