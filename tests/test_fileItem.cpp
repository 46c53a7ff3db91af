// The file record and the list model over a tool's records.
#include "widgets/records/fileItem.h"
#include "widgets/views/modelItems.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QtTest>

#include <thread>

// Covers the record a tool keeps for each file and the list model that shows such records. Records
// are built from an ordered template map, then changed through setters or merge, and the tests pin
// both the key order and the independence of each record. One test writes and reads a record from
// two threads. The last one runs ModelItems over a list owned by the caller and checks that list
// after each change made through the model.
class TestFileItem : public QObject {
    Q_OBJECT

    static FileItem::Map imageTemplate() {
        // An existing key such as hasThumbnail gets its new value in its old place, while the
        // unknown key resolution goes to the end.
        return FileItem::overTemplate(FileItem::baseTemplate(), {{"hasThumbnail", true}, {"resolution", QSize(0, 0)}});
    }

private Q_SLOTS:
    void templateKeepsOrderAndPlaces() {
        const QStringList base = {"inPath", "outPath", "size", "status", "display", "hasProgress",
                                  "progress", "coverSize", "cover", "hasThumbnail", "thumbnail"};
        QCOMPARE(FileItem::baseTemplate().keys(), base);
        const FileItem::Map image = imageTemplate();
        QCOMPARE(image.keys(), base + QStringList{"resolution"});
        QCOMPARE(image.value("hasThumbnail").toBool(), true);
    }

    void recordsShareNothingWithTheirTemplate() {
        const FileItem::Map templ = imageTemplate();
        FileItemPtr first = FileItem::make(templ);
        FileItemPtr second = FileItem::make(templ);
        first->set("display", QStringList{"a.png", "1 KB"});
        first->setStatus(ToolViewStatus::running);
        QCOMPARE(second->displayTexts(), QStringList());
        QCOMPARE(second->status(), ToolViewStatus::normal);
        // The template must stay untouched too, or later records would start with the first one's
        // texts.
        QCOMPARE(templ.value("display").toStringList(), QStringList());
    }

    void mergeReplacesInPlaceAndAppendsNewKeys() {
        FileItemPtr record = FileItem::make(imageTemplate());
        record->set("inPath", "/x/a.png");
        record->set("hash", "0badf00d");
        record->merge({{"title", "T"}, {"cover", "/x/a.png"}, {"author", "A"}});
        const QStringList keys = record->keys();
        // cover keeps index 8 from the template although merge wrote it after title.
        QCOMPARE(keys.indexOf("cover"), 8);
        // The template fills indexes 0 to 11, eleven base keys and resolution, so added keys start
        // at 12 in the order they arrived.
        QCOMPARE(keys.mid(12), (QStringList{"hash", "title", "author"}));
        QCOMPARE(record->cover(), QString("/x/a.png"));
    }

    void displayIsTextsOrOneCaption() {
        FileItemPtr record = FileItem::make(FileItem::baseTemplate());
        record->set("display", QString("a.png"));
        // A single caption reads back as a list of one, and a list gives its first text as the
        // caption.
        QCOMPARE(record->displayTexts(), QStringList{"a.png"});
        record->set("display", QStringList{"b.png", "2 KB"});
        QCOMPARE(record->displayText(), QString("b.png"));
    }

    // Workers write while the GUI reads; run under the sanitizer build this shows any race.
    void concurrentWritesAndReads() {
        FileItemPtr record = FileItem::make(FileItem::baseTemplate());
        // The lambda holds its own shared pointer, so the record lives as long as the writer needs
        // it.
        std::thread writer([record] {
            for (int i = 0; i <= 1000; ++i) {
                // Progress runs from 0 to 100 in steps of 0.1, which gives the reader its bounds.
                record->setProgress(i / 10.0);
                record->setStatus(i % 2 ? ToolViewStatus::running : ToolViewStatus::success);
                record->setOutPath(QString::number(i));
            }
        });
        for (int i = 0; i < 1000; ++i) {
            const double progress = record->progress();
            QVERIFY(progress >= 0 && progress <= 100);
            (void)record->status();
            (void)record->entries();
        }
        // Only after the join is the last write, from i = 1000, certain to be the one read.
        writer.join();
        QCOMPARE(record->outPath(), QString("1000"));
    }

    void modelChangesTheListBetweenNotifications() {
        FileItems items;
        ModelItems model(items);
        // The tester listens to the model's signals and turns any breach of the model rules into a
        // failure of this test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        FileItemPtr a = FileItem::make(FileItem::baseTemplate());
        FileItemPtr b = FileItem::make(FileItem::baseTemplate());
        FileItemPtr c = FileItem::make(FileItem::baseTemplate());
        // Equal contents, distinct records.
        for (const FileItemPtr& record : {a, b, c}) model.appendItem(record);
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.rowOf(c.get()), 2);

        // A persistent index follows its record only if the model updates it on reordering, here
        // from row 0 to row 2.
        const QPersistentModelIndex followsA(model.index(0));
        model.reorderItems({b, c, a});
        QCOMPARE(items, (FileItems{b, c, a}));
        QCOMPARE(followsA.row(), 2);

        // Row 1 now holds c. With two records left, row 2 equals the size and is refused, as is
        // -1.
        QVERIFY(model.removeItemAt(1));
        QVERIFY(!model.removeItemAt(2));
        QVERIFY(!model.removeItemAt(-1));
        QCOMPARE(items, (FileItems{b, a}));
        QCOMPARE(model.item(5), FileItemPtr());
        // A removed record lives on for whoever still holds it.
        QCOMPARE(c.use_count(), 1);
        model.clearItems();
        QCOMPARE(model.rowCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestFileItem)
#include "test_fileItem.moc"
