// Which tools each edition lists, and in which order: the tool units' classes registered in
// definition order for the running edition, shown in catalogue order. Each listed tool opens as a
// page with its card's name.
#include "modules/threads/backgroundThreads.h"
#include "support/toolSupport.h"
#include "widgets/toolSet.h"

#include <QtTest>

using namespace toolSupport;

// Each data row builds its own environment for one edition, registers the tools afresh, opens each
// listed one and compares the class names in order; the environment lives in a member so that
// cleanup can drop it even when a check has ended the test early.
class TestToolCatalogues : public QObject {
    Q_OBJECT
    std::unique_ptr<Environment> env;

private Q_SLOTS:
    // Runs after each data row; the environment goes first, then the wait lets background threads
    // end before the next row sets up another edition.
    void cleanup() {
        env.reset();
        QTRY_COMPARE(backgroundThreads::running(), 0);
    }

    void catalogueOfEachEdition_data() {
        QTest::addColumn<QString>("edition");
        QTest::addColumn<QStringList>("tools");
        const QStringList imageTools = {"ImageConv",  "ImageCompression", "ImageToPDF",       "ImageResize",
                                        "ImageMeta",  "PDFToImage",       "ImageToAnimation", "ImageToIcon"};
        // The eight image tools come first, then four more, so twelve names are expected in this
        // order.
        QTest::newRow("all-in-one") << "Omnexa"
                                    << imageTools + QStringList{"AudioConv", "VideoConv", "BookConv", "PDFMerge"};
        QTest::newRow("image") << "Pictexa" << imageTools;
        QTest::newRow("audio") << "Sonexa" << QStringList{"AudioConv"};
        QTest::newRow("video") << "Cinexa" << QStringList{"VideoConv"};
        QTest::newRow("e-book") << "Libexa" << QStringList{"BookConv"};
        QTest::newRow("PDF") << "Pagexa" << QStringList{"ImageToPDF", "PDFToImage", "PDFMerge"};
        // With an empty list the loop must not run at all: one listed tool fails the row.
        QTest::newRow("tools: the Windows-menu tool is not offered here") << "Utilexa" << QStringList{};
    }
    void catalogueOfEachEdition() {
        QFETCH(QString, edition);
        QFETCH(QStringList, tools);
        env = std::make_unique<Environment>(edition);
        // All rows share one process, so the registry is emptied before this edition's tools go
        // in.
        resetToolRegistryForTests();
        registerTools(toolDefinitions());
        QStringList names;
        for (const ToolClass* tool : orderedTools()) {
            names << tool->classNameText();
            // Created without a parent, so this pointer owns the tool and deletes it before the
            // next one opens.
            std::unique_ptr<BaseTool> opened(tool->create(nullptr));
            QCOMPARE(opened->pageTool->labToolTitle->text(), tool->name);
        }
        // List equality counts order, so a missing, extra or misplaced tool fails.
        QCOMPARE(names, tools);
    }
};

QTEST_MAIN(TestToolCatalogues)
#include "test_toolCatalogues.moc"
