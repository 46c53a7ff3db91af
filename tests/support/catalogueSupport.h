#pragma once
// Fixtures of the catalogue, main window and settings tests: an edition brought up on a fake
// desktop in a temporary folder, and stand-ins for the thirteen tool classes of the program, with
// their class names, card names, editions and platform support.
#include "products.h"
#include "widgets/records/toolClass.h"
#include "widgets/tools/tools.h"

#include <QByteArray>
#include <QJsonValue>
#include <QTemporaryDir>

#include <QThread>

#include <memory>

class FakePlatform;

namespace catalogueSupport {

// The tool a stand-in class makes: a page of the plainest kind that notes what the controller asks
// of it.
class StandInTool : public BaseSinglePage {
    Q_OBJECT
public:
    StandInTool(const ToolClass& toolClass, QObject* parent) : BaseSinglePage(toolClass, parent) {}
    Outcome doTask(Job&) override { return {}; }
    void search(const QString& txt) override;
    void setUI() override;

    QStringList searches;          // every text search() got
    QList<QThread*> styledOn;      // the thread of every setUI
};

// The stand-ins in the tool units' definition order (image, audio, video, PDF, book, misc).
ToolClasses standInTools();
// The stand-in with that class name.
const ToolClass* standIn(const char* className);
// The card names of a catalogue, in its order.
QStringList namesOf(const ToolClasses& tools);

// APP (the named edition) and PROFILE on a fake desktop in a temporary folder, the icon tree, the
// stand-ins registered and every favourite mark cleared. One per test function.
class Environment {
public:
    // storedProfile: the profile file's JSON before the store opens it ("" for a first start).
    explicit Environment(const QString& edition = QStringLiteral("Pictexa"), const QByteArray& storedProfile = {});
    ~Environment();

    QString path(const QString& relative = QString()) const;
    QString profileFile() const;
    // The profile file's JSON, decrypted independently of the program.
    QByteArray storedJson() const;
    void writeProfile(const QByteArray& json) const;

    std::shared_ptr<FakePlatform> platform;

private:
    QTemporaryDir dir_;
};

}  // namespace catalogueSupport
