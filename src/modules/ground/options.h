#pragma once
// The options of a back-end operation: one type for all of them, a map of QVariant values under
// text keys that keeps the order in which the keys were set.
//     Options option{{"width", 800}, {"height", 600}};
//     option["quality"] = 75;
#include "modules/ground/orderedMap.h"

#include <QMetaType>
#include <QString>
#include <QVariant>

using Options = OrderedMap<QString, QVariant>;
Q_DECLARE_METATYPE(Options)

// The option log line's text of a map, Python-style: {'width': 800, 'height': 600}. Texts in single
// quotes (double ones when the text holds a single quote and no double one), whole numbers and
// floating-point numbers bare (the shortest form that reads back, "1.0", "1e+16"), True and False,
// None for no value, lists in brackets, a size as the pair (16, 16), maps nested in braces. Anything
// else shows as its text.
QString optionsText(const Options& options);
// One value in the same style.
QString optionText(const QVariant& value);
