// The metadata panel: its form, rows from a record's entries (plain text only), the pending edits,
// the write snapshot and its update, covers, and the look in both themes.
#include "res_images/res_images.h"
#include "support/accessibleEvents.h"
#include "support/uiSupport.h"
#include "widgets/style.h"
#include "widgets/ui.h"

#include <QAccessible>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <thread>

namespace {

using MetaValue = WMeta::MetaValue;

QVariant meta(const QString& value, bool writable, bool visible = true) {
    return QVariant::fromValue(MetaValue{value, writable, visible});
}

// A record as the image metadata tool builds it: the framework's keys, then ExifTool's entries.
FileItemPtr imageRecord(const QString& cover) {
    FileItemPtr record = FileItem::make(FileItem::baseTemplate());
    record->set("cover", cover);
    record->set("hash", QString("0badf00d"));
    record->merge({
        {"ExifTool Version Number", meta("12.57", false, false)},
        {"File Name", meta("a.png", false)},
        {"Artist", meta("Ann", true)},
        {"Directory", meta("/x", false, false)},
        {"Image Description", meta("A long description that does not fit the field", true)},
        {"resolution", QSize(20, 10)},
        {"<b>x</b>", meta("<a href=\"https://example.com\">link</a>", true)},
        {"Copyright", meta("(c) Ann", true)},
    });
    return record;
}

using uiSupport::colourNear;

QString storedValue(const FileItemPtr& record, const QString& key) {
    return record->value(key).value<MetaValue>().value;
}

}  // namespace

class TestWMeta : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;

    QString picture(const QString& name, QSize size, QColor colour = Qt::red) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = tmp.path() + "/" + name;
        if (!image.save(path)) return {};
        return path;
    }

    // The form's rows of a label and a field, in order (the facts list and the line of what was
    // left out span the form's width and are none of them).
    static QList<std::pair<QLabel*, QLineEdit*>> fieldRows(WMeta& panel) {
        QList<std::pair<QLabel*, QLineEdit*>> rows;
        const QFormLayout* form = panel.findChild<QFormLayout*>();
        for (int row = 0; row < form->rowCount(); ++row) {
            const QLayoutItem* label = form->itemAt(row, QFormLayout::LabelRole);
            const QLayoutItem* field = form->itemAt(row, QFormLayout::FieldRole);
            if (label && field)
                rows.append({qobject_cast<QLabel*>(label->widget()), qobject_cast<QLineEdit*>(field->widget())});
        }
        return rows;
    }
    static QLabel* label(WMeta& panel, int row) { return fieldRows(panel).value(row).first; }
    static QLineEdit* fieldOf(WMeta& panel, const QString& key) {
        for (const auto& [label, field] : fieldRows(panel))
            if (label->text() == key) return field;
        return nullptr;
    }
    static QStringList rowKeys(WMeta& panel) {
        QStringList keys;
        for (const auto& row : fieldRows(panel)) keys << row.first->text();
        return keys;
    }
    // The facts list's items as a screen reader reads them.
    static QStringList factTexts(WMeta& panel) {
        QStringList texts;
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(panel.factsView());
        for (int i = 0; i < list->childCount(); ++i) texts << list->child(i)->text(QAccessible::Name);
        return texts;
    }
    static void type(QLineEdit* edit, const QString& text) {
        edit->setFocus();
        edit->end(false);
        QTest::keyClicks(edit, text);
    }

private Q_SLOTS:
    void initTestCase() {
        qInitResources();
        QVERIFY(tmp.isValid());
    }
    void init() { Theme::setTheme(Theme::light); }

    void form() {
        WMeta panel;
        QCOMPARE(panel.objectName(), QString("wMeta"));
        QCOMPARE(panel.size(), QSize(487, 406));
        QCOMPARE(panel.windowTitle(), QString("Form"));
        QCOMPARE(panel.horizontalLayout->spacing(), 20);
        QCOMPARE(panel.horizontalLayout->contentsMargins().right(), 0);
        QVERIFY(panel.horizontalLayout->contentsMargins().left() > 0);
        QCOMPARE(panel.horizontalLayout->itemAt(0)->layout(), panel.verticalLayout);
        QCOMPARE(panel.horizontalLayout->itemAt(1)->widget(), panel.areaMeta);
        QCOMPARE(panel.verticalLayout->itemAt(0)->widget(), panel.labCover);
        QCOMPARE(panel.verticalSpacer->sizeHint(), QSize(20, 40));
        QCOMPARE(panel.labCover->objectName(), QString("labCover"));
        QCOMPARE(panel.labCover->minimumSize(), QSize(350, 300));
        QCOMPARE(panel.labCover->maximumSize(), QSize(350, 300));
        QCOMPARE(panel.labCover->alignment(), Qt::AlignCenter);
        QVERIFY(!panel.labCover->accessibleName().isEmpty());
        QCOMPARE(panel.areaMeta->objectName(), QString("areaMeta"));
        QVERIFY(panel.areaMeta->widgetResizable());
        QCOMPARE(panel.areaMeta->widget(), panel.scrollAreaWidgetContents);
        QCOMPARE(panel.scrollAreaWidgetContents->objectName(), QString("scrollAreaWidgetContents"));

        auto* form = qobject_cast<QFormLayout*>(panel.scrollAreaWidgetContents->layout());
        QVERIFY(form);
        QCOMPARE(form->contentsMargins(), QMargins(0, 0, 0, 0));
        QCOMPARE(form->horizontalSpacing(), 15);
        QCOMPARE(form->verticalSpacing(), 15);
        QCOMPARE(form->alignment(), Qt::AlignTop);
        QCOMPARE(form->rowCount(), 0);
        QCOMPARE(panel.areaMeta->styleSheet(), StyleSheet::scrollArea());
        QCOMPARE(panel.scrollAreaWidgetContents->styleSheet(),
                 StyleSheet::fill(StyleSheet::widget(), {"#scrollAreaWidgetContents"}));
        QVERIFY(panel.labCover->pixmap().isNull());
        QVERIFY(!panel.item());
        QVERIFY(panel.writes().isEmpty());

        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QCOMPARE(panel.labCover->size(), QSize(350, 300));
        QCOMPARE(panel.areaMeta->geometry().left(), panel.labCover->geometry().right() + 1 + 20);
        QCOMPARE(panel.areaMeta->geometry().right(), panel.width() - 1);
    }

    void isValidTellsEntriesApart_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("valid");
        QTest::newRow("entry") << meta("v", true) << true;
        QTest::newRow("hidden entry") << meta("v", false, false) << true;
        QTest::newRow("text") << QVariant(QString("v")) << false;
        QTest::newRow("number") << QVariant(3) << false;
        QTest::newRow("list") << QVariant(QStringList{"v"}) << false;
        QTest::newRow("pair") << QVariant(QSize(1, 2)) << false;
        QTest::newRow("no value") << QVariant() << false;
    }
    void isValidTellsEntriesApart() {
        QFETCH(QVariant, value);
        QFETCH(bool, valid);
        QCOMPARE(WMeta::isValid(value), valid);
    }

    // Visible entries only, in the record's order; keys exactly; writable rows editable.
    void rowsFromRecord() {
        WMeta panel;
        FileItemPtr record = imageRecord(picture("rows.png", {20, 10}));
        panel.setItem(record);
        QCOMPARE(panel.item(), record);
        QCOMPARE(rowKeys(panel), (QStringList{"Artist", "Image Description", "<b>x</b>", "Copyright"}));
        QCOMPARE(factTexts(panel), QStringList{"File Name: a.png"});

        QLineEdit* artist = fieldOf(panel, "Artist");
        QVERIFY(!fieldOf(panel, "File Name"));
        QVERIFY(!artist->isReadOnly());
        QCOMPARE(artist->styleSheet(), StyleSheet::edit());
        QCOMPARE(label(panel, 0)->styleSheet(), StyleSheet::label());
        QCOMPARE(artist->text(), QString("Ann"));
        QCOMPARE(artist->minimumHeight(), 25);
        QCOMPARE(fieldOf(panel, "Image Description")->cursorPosition(), 0);

        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(artist);
        QCOMPARE(iface->text(QAccessible::Name), QString("Artist"));
        QCOMPARE(QAccessible::queryAccessibleInterface(label(panel, 0))->text(QAccessible::Name), QString("Artist"));
    }

    // The read-only entries, a binary one among them, are one list and one Tab stop: each fact
    // is an item a screen reader reads as "Name: value"; the writable fields follow it, and the
    // scroll area around them is no stop of its own.
    void readOnlyEntriesAreOneList() {
        WMeta panel;
        FileItemPtr record = imageRecord(picture("facts.png", {20, 10}));
        record->merge({
            {"Thumbnail Image", meta("(Binary data 3588 bytes, use -b option to extract)", false)},
            {"Image Width", meta("20", false)},
        });
        panel.setItem(record);
        panel.resize(900, 200);  // the fields need scrolling
        panel.show();
        panel.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&panel));
        QCOMPARE(factTexts(panel), (QStringList{"File Name: a.png", "Thumbnail Image: (Binary data 3588 bytes, use -b option to extract)",
                                                "Image Width: 20"}));
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(panel.factsView());
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->text(QAccessible::Name), QString("Read-only metadata"));
        QCOMPARE(list->child(1)->role(), QAccessible::ListItem);
        QVERIFY(list->child(1)->state().readOnly || !list->child(1)->state().editable);
        for (QLineEdit* field : panel.findChildren<QLineEdit*>()) QVERIFY2(!field->isReadOnly(), qPrintable(field->accessibleName()));

        QStringList stops;
        for (QWidget* stop : tabStopsIn(&panel)) stops << QAccessible::queryAccessibleInterface(stop)->text(QAccessible::Name);
        QCOMPARE(stops, (QStringList{"Read-only metadata", "Artist", "Image Description", "<b>x</b>", "Copyright"}));
        QVERIFY(!(panel.areaMeta->focusPolicy() & Qt::TabFocus));

        // Tab goes from the list to the fields, in order; the focused field comes into sight.
        fieldOf(panel, "Artist")->setFocus(Qt::TabFocusReason);
        accessibleEvents::Recorder recorder;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QVERIFY(panel.factsView()->hasFocus());
        QCOMPARE(panel.factsView()->currentIndex().row(), 0);
        // The list taking the focus is heard as the fact it is on, not also by its own name; each
        // move tells the next one.
        QList<accessibleEvents::Event> focus;
        QTRY_VERIFY((focus += recorder.take(QAccessible::Focus), !focus.isEmpty() && focus.last().child >= 0));
        QCOMPARE(focus.last().name, QString("File Name: a.png"));
        QCOMPARE(focus.last().role, QAccessible::ListItem);
        // The fact is told once, and it alone is focused then, not the list as well.
        QCoreApplication::processEvents();
        focus += recorder.take(QAccessible::Focus);
        QStringList heard;
        for (const accessibleEvents::Event& event : std::as_const(focus)) heard << event.name;
        QVERIFY2(heard == (QStringList{"File Name: a.png"}), qPrintable(heard.join(" | ")));
        QVERIFY(!list->state().focused);
        QVERIFY(list->child(0)->state().focused);
        QVERIFY(!list->child(1)->state().focused);
        QTest::keyClick(panel.factsView(), Qt::Key_Down);
        focus = recorder.take(QAccessible::Focus);
        QVERIFY(!focus.isEmpty());
        QCOMPARE(focus.last().name, QString("Thumbnail Image: (Binary data 3588 bytes, use -b option to extract)"));
        QStringList walked;
        for (int step = 0; step < 4; ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            walked << QApplication::focusWidget()->accessibleName();
            const QWidget* field = QApplication::focusWidget();
            const QRect shown(panel.areaMeta->viewport()->mapToGlobal(QPoint(0, 0)), panel.areaMeta->viewport()->size());
            QVERIFY2(shown.contains(QRect(field->mapToGlobal(QPoint(0, 0)), field->size())), qPrintable(walked.last()));
        }
        QCOMPARE(walked, (QStringList{"Artist", "Image Description", "<b>x</b>", "Copyright"}));
    }

    // Another file's facts come while the keyboard is on the page's Add button: their first fact
    // is current, for when the list takes the keyboard, but not told as focused now.
    void newFactsClaimNoFocus() {
        QWidget page;
        auto* add = new QPushButton("Add", &page);
        auto* panel = new WMeta(&page);
        auto* layout = new QVBoxLayout(&page);
        layout->addWidget(add);
        layout->addWidget(panel);
        page.resize(900, 500);
        page.show();
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        add->setFocus(Qt::TabFocusReason);
        accessibleEvents::Recorder recorder;
        panel->setItem(imageRecord(picture("facts.png", {20, 10})));
        QCoreApplication::processEvents();
        QCOMPARE(panel->factsView()->currentIndex().row(), 0);
        QStringList heard;
        for (const accessibleEvents::Event& event : recorder.take(QAccessible::Focus)) heard << event.name;
        QCOMPARE(heard, QStringList());
        QVERIFY(add->hasFocus());
    }

    // What the panel shows is bounded, whatever the file holds, and one line says what was left
    // out: entries past the first MAX_ENTRIES, the ends of long values, a listing cut short.
    // A writable value too long to show whole is a fact: written back cut, it would lose its end.
    void whatIsShownIsBounded_data() {
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("longValues");
        QTest::addColumn<bool>("listingCut");
        QTest::addColumn<QString>("leftOut");
        const QString cap = QString::number(WMeta::MAX_VALUE_CHARS);
        QTest::newRow("all of it") << 40 << 0 << false << QString();
        QTest::newRow("more entries than listed") << WMeta::MAX_ENTRIES + 25 << 0 << false
                                                  << "Left out: 25 more tags (only the first 1000 are listed).";
        QTest::newRow("a long value") << 40 << 1 << false
                                      << "Left out: the end of a value longer than " + cap + " characters (shown cut, read-only).";
        QTest::newRow("a listing cut short") << 40 << 0 << true << "Left out: the tags ExifTool lists after its first 4.0 MB.";
        QTest::newRow("all three") << WMeta::MAX_ENTRIES + 1 << 2 << true
                                   << "Left out: 1 more tag (only the first 1000 are listed); the ends of 2 values longer than " +
                                          cap + " characters (shown cut, read-only); the tags ExifTool lists after its first 4.0 MB.";
    }
    void whatIsShownIsBounded() {
        QFETCH(int, entries);
        QFETCH(int, longValues);
        QFETCH(bool, listingCut);
        QFETCH(QString, leftOut);
        FileItemPtr record = FileItem::make(FileItem::baseTemplate());
        record->set("cover", picture("bounded.png", {20, 10}));
        // The long values first: one writable, one read-only; then short entries, every tenth writable.
        const QString longValue = QString(WMeta::MAX_VALUE_CHARS, 'v') + "END";
        for (int i = 0; i < longValues; ++i) record->set(QString("Long %1").arg(i), meta(longValue, i % 2 == 0));
        for (int i = longValues; i < entries; ++i) record->set(QString("Tag %1").arg(i), meta(QString("value %1").arg(i), i % 10 == 0));
        record->set(WMeta::LISTING_CUT_KEY, listingCut);
        WMeta panel;
        panel.setItem(record);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));

        const int listed = std::min(entries, int(WMeta::MAX_ENTRIES));
        const int fields = int(rowKeys(panel).size());
        QCOMPARE(panel.factsView()->model()->rowCount() + fields, listed);
        QVERIFY(!rowKeys(panel).contains("Long 0"));
        for (int i = 0; i < longValues; ++i) {
            const QString fact = factTexts(panel).value(i);
            QCOMPARE(fact, QString("Long %1: ").arg(i) + longValue.left(WMeta::MAX_VALUE_CHARS) + QChar(0x2026));
        }
        QCOMPARE(panel.leftOutLabel()->text(), leftOut);
        QCOMPARE(panel.leftOutLabel()->isVisible(), !leftOut.isEmpty());
        QCOMPARE(panel.factsView()->accessibleDescription(), leftOut);
        // The list shows a few rows and scrolls the others.
        const int rowHeight = panel.factsView()->sizeHintForRow(0);
        QVERIFY(panel.factsView()->height() <= WMeta::FACT_ROWS_SHOWN * rowHeight + 2 * panel.factsView()->frameWidth());
    }

    // Keys and values come from files: markup is shown as the characters it is made of.
    void labelsArePlainText() {
        WMeta panel;
        panel.setItem(imageRecord(picture("plain.png", {20, 10})));
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QLabel* markup = label(panel, 2);
        QCOMPARE(markup->text(), QString("<b>x</b>"));
        QCOMPARE(markup->textFormat(), Qt::PlainText);
        QVERIFY(!markup->openExternalLinks());
        QVERIFY(markup->sizeHint().width() >= markup->fontMetrics().horizontalAdvance("<b>x</b>"));
        QCOMPARE(fieldOf(panel, "<b>x</b>")->text(), QString("<a href=\"https://example.com\">link</a>"));
        for (QLabel* each : panel.scrollAreaWidgetContents->findChildren<QLabel*>())
            QCOMPARE(each->textFormat(), Qt::PlainText);
    }

    void recordWithoutEntriesShowsCoverOnly() {
        WMeta panel;
        FileItemPtr record = FileItem::make(FileItem::baseTemplate());
        record->set("cover", picture("only.png", {40, 30}));
        panel.setItem(record);
        QCOMPARE(rowKeys(panel), QStringList());
        QCOMPARE(panel.labCover->pixmap().size(), QSize(40, 30));
    }

    void emptyRecordIsIgnored() {
        WMeta panel;
        FileItemPtr record = imageRecord(picture("kept.png", {20, 10}));
        panel.setItem(record);
        panel.setItem(nullptr);
        panel.setItem(std::make_shared<FileItem>());
        QCOMPARE(panel.item(), record);
        QCOMPARE(rowKeys(panel).size(), 4);
        QCOMPARE(factTexts(panel).size(), 1);
    }

    // Pending edits: exactly the writable rows whose text differs from the stored value, in row
    // order; text put in by the program does not count.
    void writesFollowUserEdits() {
        WMeta panel;
        FileItemPtr record = imageRecord(picture("edits.png", {20, 10}));
        panel.setItem(record);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));

        QLineEdit* artist = fieldOf(panel, "Artist");
        QLineEdit* copyright = fieldOf(panel, "Copyright");
        type(copyright, "!");
        type(artist, "e");
        QCOMPARE(panel.writes().keys(), (QStringList{"Artist", "Copyright"}));
        QCOMPARE(panel.writes().value("Artist"), QString("Anne"));
        QCOMPARE(panel.writes().value("Copyright"), QString("(c) Ann!"));

        QTest::keyClick(artist, Qt::Key_Backspace);
        QCOMPARE(panel.writes().keys(), QStringList{"Copyright"});
        copyright->setText("(c) Ann");  // from code: no edit signal
        QCOMPARE(panel.writes().keys(), QStringList{"Copyright"});
        type(copyright, "x");
        QTest::keyClick(copyright, Qt::Key_Backspace);
        QVERIFY(panel.writes().isEmpty());

        QTest::keyClicks(panel.factsView(), "zzz");  // read-only
        QVERIFY(panel.writes().isEmpty());
        QCOMPARE(factTexts(panel), QStringList{"File Name: a.png"});
        QCOMPARE(storedValue(record, "Artist"), QString("Ann"));
    }

    // The task writes the snapshot taken when it started; the update records exactly those texts,
    // on the GUI thread, while writes keeps its keys.
    void snapshotAndUpdate() {
        WMeta panel;
        FileItemPtr record = imageRecord(picture("snap.png", {20, 10}));
        panel.setItem(record);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        type(fieldOf(panel, "Artist"), "e");
        const WMeta::WriteSet snapshot = panel.snapshotWrites();
        QCOMPARE(snapshot.item, record);
        QCOMPARE(snapshot.writes.value("Artist"), QString("Anne"));

        type(fieldOf(panel, "Artist"), "x");  // edited again while the task runs
        QCOMPARE(snapshot.writes.value("Artist"), QString("Anne"));

        std::thread worker([&] { panel.updateMeta(snapshot); });
        worker.join();
        QCOMPARE(storedValue(record, "Artist"), QString("Ann"));  // not applied on the worker
        QTRY_COMPARE(storedValue(record, "Artist"), QString("Anne"));
        const MetaValue written = record->value("Artist").value<MetaValue>();
        QVERIFY(written.writable && written.visible);
        QCOMPARE(panel.writes().value("Artist"), QString("Annex"));
        QCOMPARE(record->keys().indexOf("Artist"), imageRecord({})->keys().indexOf("Artist"));

        // The next edit rebuilds writes against the stored values.
        QTest::keyClick(fieldOf(panel, "Artist"), Qt::Key_Backspace);
        QVERIFY(panel.writes().isEmpty());
        type(fieldOf(panel, "Copyright"), "!");
        QCOMPARE(panel.writes().keys(), QStringList{"Copyright"});
    }

    void updateMetaOnlyForTheShownRecord() {
        WMeta panel;
        FileItemPtr first = imageRecord(picture("first.png", {20, 10}));
        FileItemPtr second = imageRecord(picture("second.png", {20, 10}));
        panel.setItem(first);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        type(fieldOf(panel, "Artist"), "e");
        const WMeta::WriteSet snapshot = panel.snapshotWrites();

        panel.setItem(second);
        QVERIFY(panel.writes().isEmpty());  // nothing of the first record can reach the second
        panel.updateMeta(snapshot);
        QCoreApplication::processEvents();
        QCOMPARE(storedValue(first, "Artist"), QString("Ann"));
        QCOMPARE(storedValue(second, "Artist"), QString("Ann"));

        panel.setItem(first);
        panel.clearUI();
        panel.updateMeta(snapshot);
        QCOMPARE(storedValue(first, "Artist"), QString("Ann"));

        // Keys the record does not hold are passed over.
        panel.setItem(first);
        WMeta::WriteSet strange{first, {{"Nope", "x"}, {"Artist", "Bo"}}};
        panel.updateMeta(strange);
        QVERIFY(!first->contains("Nope"));
        QCOMPARE(storedValue(first, "Artist"), QString("Bo"));
    }

    void clearUIEmptiesEverything() {
        WMeta panel;
        panel.clearUI();  // on an empty panel: nothing to do
        FileItemPtr record = imageRecord(picture("clear.png", {20, 10}));
        panel.setItem(record);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        type(fieldOf(panel, "Artist"), "e");
        QPointer<QLabel> firstLabel = label(panel, 0);
        panel.clearUI();
        QCOMPARE(rowKeys(panel), QStringList());
        QCOMPARE(panel.findChild<QFormLayout*>()->rowCount(), 0);
        QCOMPARE(factTexts(panel), QStringList());
        QVERIFY(!panel.factsView()->isVisibleTo(&panel));
        QVERIFY(!firstLabel);  // rows are deleted with their widgets
        QVERIFY(panel.writes().isEmpty());
        QVERIFY(!panel.item());
        QVERIFY(panel.labCover->pixmap().isNull());
        panel.setUI();
        QVERIFY(panel.labCover->pixmap().isNull());
    }

    // Never enlarged; shrunk to fit 350 x 300 with the aspect ratio kept.
    void coverSizes_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("shown");
        QTest::newRow("small") << QSize(200, 100) << QSize(200, 100);
        QTest::newRow("wide") << QSize(1000, 500) << QSize(350, 175);
        QTest::newRow("tall") << QSize(100, 1000) << QSize(30, 300);
        QTest::newRow("both larger") << QSize(700, 600) << QSize(350, 300);
    }
    void coverSizes() {
        QFETCH(QSize, picture);
        QFETCH(QSize, shown);
        WMeta panel;
        FileItemPtr record = FileItem::make(FileItem::baseTemplate());
        record->set("cover", this->picture(QString("cover-%1x%2.png").arg(picture.width()).arg(picture.height()), picture));
        panel.setItem(record);
        QCOMPARE(panel.labCover->pixmap().size(), shown);
    }

    void missingCoverShowsThemeIcon() {
        WMeta panel;
        FileItemPtr record = FileItem::make(FileItem::baseTemplate());
        record->set("cover", tmp.path() + "/nothing-here.jpg");
        panel.setItem(record);
        const QImage light = panel.labCover->pixmap().toImage();
        QCOMPARE(light, QPixmap(":/light/cover.svg").toImage());
        Theme::setTheme(Theme::dark);
        panel.setUI();
        const QImage dark = panel.labCover->pixmap().toImage();
        QCOMPARE(dark, QPixmap(":/dark/cover.svg").toImage());
        QVERIFY(dark != light);
    }

    void unreadableCoverStaysEmpty() {
        const QString path = tmp.path() + "/broken.png";
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
        file.close();
        WMeta panel;
        FileItemPtr record = FileItem::make(FileItem::baseTemplate());
        record->set("cover", path);
        panel.setItem(record);
        QVERIFY(panel.labCover->pixmap().isNull());
    }

    // Offscreen grabs in both themes: the form's ground, a read-only and a writable field, and
    // the restyle after a theme change.
    void colours() {
        WMeta panel;
        panel.setItem(imageRecord(picture("colours.png", {20, 10})));
        panel.resize(900, 400);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        for (const QString& theme : {Theme::light, Theme::dark}) {
            Theme::setTheme(theme);
            panel.setUI();
            const QImage shot = panel.grab().toImage();
            const auto pixel = [&](QWidget* widget, QPoint local) {
                return shot.pixelColor(widget->mapTo(&panel, local));
            };
            QListView* facts = panel.factsView();
            QLineEdit* writable = fieldOf(panel, "Artist");
            const QPoint inside(writable->width() - 6, writable->height() / 2);
            QVERIFY2(colourNear(pixel(facts->viewport(), QPoint(facts->viewport()->width() - 6, 4)),
                                QColor(Colors::blockForeground()), 2), qPrintable(theme));
            QVERIFY2(colourNear(pixel(writable, inside), QColor(Colors::blockForeground()), 2), qPrintable(theme));
            const QPoint below(2, panel.scrollAreaWidgetContents->height() - 3);
            QVERIFY2(colourNear(pixel(panel.scrollAreaWidgetContents, below), QColor(Colors::background()), 2),
                     qPrintable(theme));
            QCOMPARE(facts->styleSheet(), StyleSheet::viewFacts());
            // A fact's name and its value read clearly on the list's ground: the strongest ink of
            // each part of the row stands out from the ground as body text must (4.5 : 1).
            const QRect row = facts->visualRect(facts->model()->index(0, 0));
            const QColor ground(Colors::blockForeground());
            const auto strongestContrast = [&](int fromX, int toX) {
                double best = 1;
                for (int x = fromX; x < toX; ++x)
                    for (int y = row.top(); y <= row.bottom(); ++y)
                        best = std::max(best, uiSupport::contrastRatio(pixel(facts->viewport(), QPoint(x, y)), ground));
                return best;
            };
            const int nameEnd = row.left() + 10 + facts->fontMetrics().horizontalAdvance("File Name") + 2;
            QVERIFY2(strongestContrast(row.left(), nameEnd) >= 4.5, qPrintable(theme + " name"));
            QVERIFY2(strongestContrast(nameEnd + 5, row.right()) >= 4.5, qPrintable(theme + " value"));
        }
    }
};

QTEST_MAIN(TestWMeta)
#include "test_wMeta.moc"
