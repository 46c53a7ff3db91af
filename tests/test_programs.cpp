// Helpers for handing files to programs: which runs count as failed, and covers read by a program.
#include "modules/programs/process.h"
#include "modules/programs/programs.h"

#include <QtTest>

#include <stdexcept>

class TestPrograms : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void checkRunFailsOnlyRunsThatDidNotFinish_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<bool>("throws");
        QTest::newRow("status 0") << "/bin/sh" << "exit 0" << 5000 << false;
        QTest::newRow("failing status is a result") << "/bin/sh" << "exit 3" << 5000 << false;
        QTest::newRow("crash") << "/bin/sh" << "kill -SEGV $$" << 5000 << true;
        QTest::newRow("past the limit") << "/bin/sh" << "exec sleep 30" << 300 << true;
        QTest::newRow("missing program") << "/nonexistent/program" << "" << 5000 << true;
    }
    void checkRunFailsOnlyRunsThatDidNotFinish() {
        QFETCH(QString, program);
        QFETCH(QString, script);
        QFETCH(int, limitMs);
        QFETCH(bool, throws);
        ProcessRun run;
        run.program = program;
        run.args = {"-c", script};
        run.timeLimitMs = limitMs;
        const ProcessResult result = runProcess(run);
        bool threw = false;
        try {
            checkRun(result);
        } catch (const std::runtime_error& error) {
            threw = true;
            QCOMPARE(QString::fromUtf8(error.what()), result.errorText);
            QVERIFY(!result.errorText.isEmpty());
        }
        QCOMPARE(threw, throws);
    }
};

QTEST_GUILESS_MAIN(TestPrograms)
#include "test_programs.moc"
