// Moving a block of list elements to a new place, as the icon grid's drop does.
#include "widgets/records/fileItem.h"
#include "widgets/views/exchangeItems.h"

#include <QtTest>

// Drives exchangeItems over plain integers and over shared records. The table checks where a block
// lands, including positions inside the block itself and indexes outside the list. The record test
// then shows that elements move by identity, not by equal contents. Each test builds its own list,
// because exchangeItems rearranges the list it is given.
class TestExchangeItems : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // pos is a gap in the list as it was before the block was lifted out, so it may run from 0 to
    // the size. Unselected elements in front of pos stay in front, then comes the block, then the
    // rest.
    void movesTheBlock_data() {
        QTest::addColumn<QList<int>>("selects");
        QTest::addColumn<int>("pos");
        QTest::addColumn<QList<int>>("result");
        const QList<int> same{0, 1, 2, 3, 4, 5};
        QTest::newRow("one before") << QList<int>{4} << 2 << QList<int>{0, 1, 4, 2, 3, 5};
        QTest::newRow("run before") << QList<int>{3, 4} << 2 << QList<int>{0, 1, 3, 4, 2, 5};
        QTest::newRow("run holding pos") << QList<int>{3, 4} << 3 << same;
        QTest::newRow("gap holding pos") << QList<int>{3, 5} << 3 << QList<int>{0, 1, 2, 3, 5, 4};
        // Gap 5 lies in front of element 5, so the unselected 0, 1, 2, 4 come first and the block
        // 3, 5 follows.
        QTest::newRow("gap, pos last") << QList<int>{3, 5} << 5 << QList<int>{0, 1, 2, 4, 3, 5};
        QTest::newRow("run, pos inside end") << QList<int>{3, 4} << 4 << same;
        QTest::newRow("gap, pos second") << QList<int>{1, 3} << 3 << QList<int>{0, 2, 1, 3, 4, 5};
        QTest::newRow("gap, pos first") << QList<int>{1, 3} << 1 << QList<int>{0, 1, 3, 2, 4, 5};
        QTest::newRow("to the front") << QList<int>{2, 4} << 0 << QList<int>{2, 4, 0, 1, 3, 5};
        // The block lands in the order of selects, not in list order: 4 goes in front of 1.
        QTest::newRow("order of selects") << QList<int>{4, 1} << 0 << QList<int>{4, 1, 0, 2, 3, 5};
        QTest::newRow("reversed run") << QList<int>{5, 4, 3} << 0 << QList<int>{5, 4, 3, 0, 1, 2};
        QTest::newRow("to the end") << QList<int>{1, 3} << 6 << QList<int>{0, 2, 4, 5, 1, 3};
        QTest::newRow("last to the end") << QList<int>{5} << 6 << same;
        QTest::newRow("own left half") << QList<int>{2} << 2 << same;
        QTest::newRow("own right half") << QList<int>{2} << 3 << same;
        QTest::newRow("all six") << same << 3 << same;
        QTest::newRow("none") << QList<int>{} << 2 << same;
        // Outside what the drop ever passes: every element still stays exactly once.
        QTest::newRow("repeated and outside") << QList<int>{4, 4, 9, -1} << 0 << QList<int>{4, 0, 1, 2, 3, 5};
        // A position past the end acts as the end, and one below zero as the front.
        QTest::newRow("pos past the end") << QList<int>{0} << 99 << QList<int>{1, 2, 3, 4, 5, 0};
        QTest::newRow("pos below zero") << QList<int>{5} << -3 << QList<int>{5, 0, 1, 2, 3, 4};
    }
    void movesTheBlock() {
        QFETCH(QList<int>, selects);
        QFETCH(int, pos);
        QFETCH(QList<int>, result);
        QList<int> list{0, 1, 2, 3, 4, 5};
        exchangeItems(list, selects, pos);
        QCOMPARE(list, result);
    }

    void recordsMoveAsThemselves() {
        // C has the same contents as A, yet it is C that moves and A that stays behind it.
        FileItem::Map contents = FileItem::baseTemplate();
        contents.insert("display", QString("same.png"));
        FileItemPtr a = FileItem::make(contents);
        FileItemPtr b = FileItem::make(FileItem::baseTemplate());
        FileItemPtr c = FileItem::make(contents);
        FileItems list{a, b, c};
        exchangeItems(list, {2}, 0);
        // The lists compare by pointer, so a and c differ here in spite of their equal contents.
        QCOMPARE(list, (FileItems{c, a, b}));
        QVERIFY(list.at(0).get() == c.get());
        // The two owners are the local a and the list's element.
        QCOMPARE(a.use_count(), 2);  // moved, not copied
    }

    void emptyListStaysEmpty() {
        QList<int> list;
        exchangeItems(list, {}, 0);
        QVERIFY(list.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestExchangeItems)
#include "test_exchangeItems.moc"
