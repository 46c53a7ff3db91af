// The option map of every operation and its log text (options.h).
#include "modules/ground/options.h"

#include <QSize>
#include <QSizeF>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <charconv>
#include <cmath>

namespace {
// Python's repr of a text: single quotes unless only double ones avoid an escape.
QString quoted(const QString& text) {
    // The text it's comes out as "it's" in double quotes, while a text holding both kinds of quote
    // stays in single ones and has its single quotes escaped below.
    const QChar quote = text.contains('\'') && !text.contains('"') ? QChar('"') : QChar('\'');
    QString out = quote;
    for (const QChar c : text) {
        // Each character of the source is looked at once, so a backslash added here for an escape
        // is not doubled again.
        if (c == '\\') out += "\\\\";
        else if (c == quote) out += QString("\\") + quote;
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f) out += QString::asprintf("\\x%02x", c.unicode());
        else out += c;
    }
    return out + quote;
}

// Python's repr of a float: the shortest digits that read back, in fixed notation from 1e-4 up to
// below 1e16 (always with a point), in scientific notation outside.
QString floating(double value) {
    // These two have no exponent to read and would leave the code below as "nan.0" and "inf.0".
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char text[64];
    // Without a precision to_chars writes the shortest digits that read back. It ends the text
    // with no zero byte, so the length comes from the returned pointer.
    char* end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific).ptr;
    const QString scientific = QString::fromLatin1(text, end - text);
    // The exponent picks the notation: 800.0 gives "8e+02", so 2, and goes on to "800" and then
    // "800.0"; 1e16 gives 16 and is returned as "1e+16".
    const int exponent = scientific.mid(scientific.indexOf('e') + 1).toInt();
    if (exponent < -4 || exponent >= 16) return scientific;
    end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed).ptr;
    QString fixed = QString::fromLatin1(text, end - text);
    if (!fixed.contains('.')) fixed += ".0";
    return fixed;
}

QString pair(double first, double second, bool whole) {
    return whole ? QString("(%1, %2)").arg(qint64(first)).arg(qint64(second))
                 : "(" + floating(first) + ", " + floating(second) + ")";
}

QString list(const QVariantList& items) {
    QStringList parts;
    // Calls back into optionText, so lists and maps nest to whatever depth the value has.
    for (const QVariant& item : items) parts << optionText(item);
    return "[" + parts.join(", ") + "]";
}

QString entries(const QList<std::pair<QString, QVariant>>& items) {
    QStringList parts;
    for (const auto& [key, value] : items) parts << quoted(key) + ": " + optionText(value);
    return "{" + parts.join(", ") + "}";
}
}  // namespace

QString optionText(const QVariant& value) {
    // Goes by the stored type, not by isNull(): a null QString is still a text and shows as '',
    // not None.
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr: return "None";
    case QMetaType::Bool: return value.toBool() ? "True" : "False";
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong: return QString::number(value.toLongLong());
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong: return QString::number(value.toULongLong());
    case QMetaType::Float:
    case QMetaType::Double: return floating(value.toDouble());
    case QMetaType::QString:
    case QMetaType::QChar: return quoted(value.toString());
    case QMetaType::QSize: return pair(value.toSize().width(), value.toSize().height(), true);
    case QMetaType::QSizeF: return pair(value.toSizeF().width(), value.toSizeF().height(), false);
    case QMetaType::QVariantList: return list(value.toList());
    case QMetaType::QStringList: return list(value.toList());
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        QList<std::pair<QString, QVariant>> items;
        // A QVariantMap iterates in ascending key order, whereas Options below keeps the order of
        // insertion.
        for (auto it = map.begin(); it != map.end(); ++it) items.append({it.key(), it.value()});
        return entries(items);
    }
    default: break;
    }
    // The type id of Options is given out at run time, so it cannot be a case label above.
    if (value.typeId() == qMetaTypeId<Options>()) return optionsText(value.value<Options>());
    // Any other list, such as QList<QSize>, item by item.
    if (value.canConvert<QVariantList>()) return list(value.value<QVariantList>());
    // A value with no conversion to text gives an empty string here and shows as ''.
    return quoted(value.toString());
}

QString optionsText(const Options& options) { return entries(options.entries()); }
