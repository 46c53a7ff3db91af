// The option map: the order of its keys and the Python-style text of the option log line.
#include "modules/ground/options.h"

#include <QSize>
#include <QSizeF>
#include <QtTest>

#include <limits>

// Both texts under test are compared character for character, so a change in spacing, quoting or
// number format fails a row. Each test slot runs once per row of its _data partner.
class TestOptions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The value column is a QVariant, so the type stored in it picks the format: 96 held as text
    // keeps its quotes, while 800 held as an int has none.
    void valueText_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("text") << QVariant("ico") << "'ico'";
        QTest::newRow("number as text") << QVariant("96") << "'96'";
        QTest::newRow("empty text") << QVariant("") << "''";
        QTest::newRow("single quote") << QVariant("it's") << "\"it's\"";
        // Double quotes delimit only when the text has a single quote and no double one. With both
        // present, single quotes delimit, the inner single quote gets a backslash and the double
        // quotes stay bare.
        QTest::newRow("both quotes") << QVariant("it's \"x\"") << "'it\\'s \"x\"'";
        QTest::newRow("backslash and controls") << QVariant("a\\b\n\t\x01") << "'a\\\\b\\n\\t\\x01'";
        QTest::newRow("non-ASCII stays") << QVariant(QString::fromUtf8("Café ü")) << QString::fromUtf8("'Café ü'");
        QTest::newRow("int") << QVariant(800) << "800";
        QTest::newRow("negative int") << QVariant(-3) << "-3";
        QTest::newRow("long long") << QVariant(qlonglong(1) << 40) << "1099511627776";
        // This maximum does not fit a signed 64-bit integer; going through one would print -1.
        QTest::newRow("unsigned") << QVariant(std::numeric_limits<quint64>::max()) << "18446744073709551615";
        QTest::newRow("double") << QVariant(0.1) << "0.1";
        QTest::newRow("whole double") << QVariant(2.0) << "2.0";
        // Negative zero compares equal to 0.0, so the sign has to survive formatting itself.
        QTest::newRow("negative zero") << QVariant(-0.0) << "-0.0";
        QTest::newRow("shortest round trip") << QVariant(1.0 / 3.0) << "0.3333333333333333";
        QTest::newRow("large fixed") << QVariant(1e15) << "1000000000000000.0";
        // Fixed notation ends between 1e15 and 1e16 here, and scientific form carries no added
        // ".0".
        QTest::newRow("large scientific") << QVariant(1e16) << "1e+16";
        QTest::newRow("small fixed") << QVariant(0.0001) << "0.0001";
        // The exponent is padded to two digits: e-05, not e-5.
        QTest::newRow("small scientific") << QVariant(0.000015) << "1.5e-05";
        QTest::newRow("float") << QVariant(0.5f) << "0.5";
        QTest::newRow("infinity") << QVariant(std::numeric_limits<double>::infinity()) << "inf";
        QTest::newRow("true") << QVariant(true) << "True";
        QTest::newRow("false") << QVariant(false) << "False";
        QTest::newRow("no value") << QVariant() << "None";
        QTest::newRow("size") << QVariant(QSize(16, 16)) << "(16, 16)";
        QTest::newRow("size of floats") << QVariant(QSizeF(1.5, 2)) << "(1.5, 2.0)";
        QTest::newRow("list of sizes") << QVariant(QVariantList{QSize(16, 16), QSize(32, 32)}) << "[(16, 16), (32, 32)]";
        // A QVariant holding QList<QSize> has a different type from one holding QVariantList, so a
        // check for the latter alone would miss this row.
        QTest::newRow("typed list of sizes") << QVariant::fromValue(QList<QSize>{QSize(8, 4)}) << "[(8, 4)]";
        QTest::newRow("text list") << QVariant(QStringList{"a", "b"}) << "['a', 'b']";
        QTest::newRow("mixed nested list") << QVariant(QVariantList{1, "x", QVariantList{true, 2.5}}) << "[1, 'x', [True, 2.5]]";
        QTest::newRow("empty list") << QVariant(QVariantList()) << "[]";
        // A map sorted by key would put 'a' before 'z'.
        QTest::newRow("nested options keep their order")
            << QVariant::fromValue(Options{{"z", 1}, {"a", "b"}}) << "{'z': 1, 'a': 'b'}";
        QTest::newRow("nested plain map") << QVariant(QVariantMap{{"k", QSize(1, 2)}}) << "{'k': (1, 2)}";
    }
    void valueText() {
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        QCOMPARE(optionText(value), text);
    }

    void mapText_data() {
        QTest::addColumn<Options>("options");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << Options() << "{}";
        QTest::newRow("size") << Options{{"width", 800}, {"height", 600}} << "{'width': 800, 'height': 600}";
        QTest::newRow("icon")
            << Options{{"sizes", QVariantList{QSize(16, 16), QSize(32, 32)}}, {"dpi", "96"}, {"outExt", "ico"}}
            << "{'sizes': [(16, 16), (32, 32)], 'dpi': '96', 'outExt': 'ico'}";
        QTest::newRow("format") << Options{{"outExt", ".png"}} << "{'outExt': '.png'}";
        // Keys follow the same quoting rule as text values.
        QTest::newRow("key with a quote") << Options{{"it's", 1}} << "{\"it's\": 1}";
    }
    void mapText() {
        QFETCH(Options, options);
        QFETCH(QString, text);
        QCOMPARE(optionsText(options), text);
    }

    void keysKeepTheirOrder() {
        Options option{{"width", 800}, {"height", 600}};
        // Assigning through a missing key appends it, so quality lands after height.
        option["quality"] = 75;
        option.insert("width", 640);  // an existing key keeps its place
        QCOMPARE(option.keys(), QList<QString>({"width", "height", "quality"}));
        QCOMPARE(optionsText(option), QString("{'width': 640, 'height': 600, 'quality': 75}"));
        // Removal closes the gap without reordering: width, height, quality becomes width,
        // quality.
        option.remove("height");
        QCOMPARE(optionsText(option), QString("{'width': 640, 'quality': 75}"));
    }
};

// QSize and QSizeF belong to Qt Core, so these tests need no GUI application or display.
QTEST_GUILESS_MAIN(TestOptions)
#include "test_options.moc"
