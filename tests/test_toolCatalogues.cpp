// Which of the PDF, media, book and Windows-menu tools each edition lists, and in which order:
// the units' classes registered in definition order for the running edition, shown in catalogue
// order. Each listed tool opens as a page with its card's name.
#include "modules/backgroundThreads.h"
#include "support/toolSupport.h"
#include "widgets/converters/audioTools.h"
#include "widgets/converters/bookTools.h"
#include "widgets/miscTools/miscTools.h"
#include "widgets/pdfTools/pdfTools.h"
#include "widgets/converters/videoTools.h"

#include <QtTest>

using namespace toolSupport;

namespace {
// The units' classes in the order the tool units are loaded.
ToolClasses definitionOrderOfTheUnits() {
    return audioToolClasses() + videoToolClasses() + pdfToolClasses() + bookToolClasses() + miscToolClasses();
}
}  // namespace

class TestToolCatalogues : public QObject {
    Q_OBJECT
    std::unique_ptr<Environment> env;

private Q_SLOTS:
    void cleanup() {
        env.reset();
        QTRY_COMPARE(backgroundThreads::running(), 0);
    }

    void catalogueOfEachEdition_data() {
        QTest::addColumn<QString>("edition");
        QTest::addColumn<QStringList>("tools");
        QTest::newRow("all-in-one") << "Omnexa"
                                    << QStringList{"PDFToImage", "AudioConv", "VideoConv", "BookConv", "PDFMerge"};
        QTest::newRow("image") << "Pictexa" << QStringList{"PDFToImage"};
        QTest::newRow("audio") << "Sonexa" << QStringList{"AudioConv"};
        QTest::newRow("video") << "Cinexa" << QStringList{"VideoConv"};
        QTest::newRow("e-book") << "Libexa" << QStringList{"BookConv"};
        QTest::newRow("PDF") << "Pagexa" << QStringList{"PDFToImage", "PDFMerge"};
        QTest::newRow("tools: the Windows-menu tool is not offered here") << "Utilexa" << QStringList{};
    }
    void catalogueOfEachEdition() {
        QFETCH(QString, edition);
        QFETCH(QStringList, tools);
        env = std::make_unique<Environment>(edition);
        resetToolRegistryForTests();
        registerTools(definitionOrderOfTheUnits());
        QStringList names;
        for (const ToolClass* tool : orderedTools()) {
            names << tool->classNameText();
            std::unique_ptr<BaseTool> opened(tool->create(nullptr));
            QCOMPARE(opened->pageTool->labToolTitle->text(), tool->name);
        }
        QCOMPARE(names, tools);
    }
};

QTEST_MAIN(TestToolCatalogues)
#include "test_toolCatalogues.moc"
