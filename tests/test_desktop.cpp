// The desktop helpers that need widgets: a widget's text metrics and choosing a folder.
#include "support/coreSupport.h"
#include "widgets/desktop.h"

#include <QApplication>
#include <QFileDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace coreSupport;

class TestDesktop : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    // Creates the entries named in `entries` ("name" a file, "name/" a folder) under a fresh folder.
    QString makeEntries(const QStringList& entries) {
        static int n = 0;
        const QString root = dir.filePath("case" + QString::number(++n));
        QDir().mkpath(root);
        for (const QString& entry : entries) {
            if (entry.endsWith('/'))
                QDir().mkpath(root + "/" + entry);
            else
                writeFile(root + "/" + entry, "x");
        }
        return root;
    }

private Q_SLOTS:
    void fontMetricsOfAWidget() {
        QPushButton button;
        QFont font = button.font();
        font.setPointSize(17);
        button.setFont(font);
        const QFontMetrics metrics(font);
        QCOMPARE(FONTMCS(&button), QSize(0, metrics.height()));
        button.setText("Convert image");
        QCOMPARE(FONTMCS(&button), QSize(metrics.horizontalAdvance("Convert image"), metrics.height()));
    }

    void selDir() {
        const QString root = makeEntries({"Pictures/"});
        // Cancelled: no folder.
        QTimer::singleShot(0, [] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) dialog->reject();
        });
        QCOMPARE(::selDir(root), QString());
        // Chosen: the folder, cleaned.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QCOMPARE(dialog->windowTitle(), QString("Select directory"));
            QVERIFY(dialog->testOption(QFileDialog::ShowDirsOnly));
            QVERIFY(dialog->testOption(QFileDialog::DontResolveSymlinks));
            dialog->setDirectory(root + "//Pictures/./");
            static_cast<QDialog*>(dialog)->accept();
        });
        const QString chosen = ::selDir(root);
        QCOMPARE(chosen, root + "/Pictures");
    }
};

QTEST_MAIN(TestDesktop)
#include "test_desktop.moc"
