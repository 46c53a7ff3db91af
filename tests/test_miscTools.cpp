// The Windows-menu tool: this build never offers it; a build that does (a test-only copy of its
// class data with support on) lists it in the all-in-one and tools editions, and its Start writes
// its one line per press and shows no result.
#include "modules/threads/backgroundThreads.h"
#include "support/toolSupport.h"
#include "widgets/miscTools/miscTools.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

using namespace toolSupport;

namespace {
// Win11Menu's class data as a build that offers it has them.
const ToolClass& offeredWin11Menu() {
    static const ToolClass offered = [] {
        ToolClass copy = Win11Menu::descriptor;
        copy.support = true;
        return copy;
    }();
    return offered;
}

QStringList registeredNames() {
    QStringList names;
    for (const ToolClass* tool : allTools()) names << tool->classNameText();
    return names;
}

// Sends the standard output into a file while it lives.
class StdoutCapture {
public:
    StdoutCapture() {
        file_.open();
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        ::dup2(file_.handle(), STDOUT_FILENO);
    }
    ~StdoutCapture() { restore(); }
    QByteArray text() {
        restore();
        QFile read(file_.fileName());
        return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    QTemporaryFile file_;
    int saved_ = -1;
};
}  // namespace

class TestMiscTools : public QObject {
    Q_OBJECT
    std::unique_ptr<Environment> env;

private Q_SLOTS:
    void cleanup() {
        env.reset();
        QTRY_COMPARE(backgroundThreads::running(), 0);
    }

    void registration_data() {
        QTest::addColumn<QString>("edition");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<bool>("listed");
        QTest::newRow("all-in-one, this build") << "Omnexa" << false << false;
        QTest::newRow("tools, this build") << "Utilexa" << false << false;
        QTest::newRow("all-in-one, offered") << "Omnexa" << true << true;
        QTest::newRow("tools, offered") << "Utilexa" << true << true;
        QTest::newRow("image, offered") << "Pictexa" << true << false;
    }
    void registration() {
        QFETCH(QString, edition);
        QFETCH(bool, offered);
        QFETCH(bool, listed);
        env = std::make_unique<Environment>(edition);
        resetToolRegistryForTests();
        registerTools({offered ? &offeredWin11Menu() : &Win11Menu::descriptor});
        QCOMPARE(registeredNames(), listed ? QStringList{"Win11Menu"} : QStringList{});
    }

    // The page: no start page, Start enabled. Each press writes the line once, shows no busy or
    // result page and ends with Start enabled again; Add asks for no file.
    void startWritesItsLinePerPress() {
        env = std::make_unique<Environment>("Utilexa");
        std::unique_ptr<BaseTool> tool(offeredWin11Menu().create(nullptr));
        QCOMPARE(tool->toolClass().name, QString("Switch Windows 10/11 menu"));
        QCOMPARE(tool->pageTool->stackTool->currentWidget(), tool->pageTool->pageTask);
        QVERIFY(tool->pageTool->btnStart->isEnabled());
        int dialogs = 0;
        setOpenFilesDialog([&](const QString&, const QString&, const QString&) {
            ++dialogs;
            return QStringList();
        });
        tool->slotBtnAdd();
        QCOMPARE(dialogs, 0);

        StdoutCapture capture;
        QSignalSpy pages(tool.get(), &BaseTool::signalStatusAreaPage);
        for (int press = 0; press < 2; ++press) {
            QSignalSpy finished(tool.get(), &BaseTool::signalFinish);
            tool->pageTool->btnStart->click();
            QVERIFY(!tool->pageTool->btnStart->isEnabled());
            QVERIFY(finished.wait(10000));
            QVERIFY(tool->pageTool->btnStart->isEnabled());
        }
        QCOMPARE(capture.text(), QByteArray("win11 win10 menu switch end.\nwin11 win10 menu switch end.\n"));
        QCOMPARE(pages.count(), 0);
        QVERIFY(!tool->wStatusArea->curTpStatus());
        QVERIFY(tool->wStatusArea->outPaths().isEmpty());
        QCOMPARE(tool->taskStatus, BaseTool::TaskStatus::Common);
    }
};

QTEST_MAIN(TestMiscTools)
#include "test_miscTools.moc"
