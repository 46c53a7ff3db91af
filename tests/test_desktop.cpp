// The desktop helpers that need widgets: a widget's text metrics and choosing a folder.
#include "widgets/desktop.h"

#include <QApplication>
#include <QFileDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

class TestDesktop : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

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
        const QString root = dir.filePath("case");
        QDir().mkpath(root + "/Pictures");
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
