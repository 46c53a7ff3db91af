#pragma once
// The output names of one task. The output folder is read once, when the task starts; every name
// is made free and claimed in one step (claimUniqueFileName), so workers of this process never
// pick the same name, and every claim is released when the task ends (the object goes). Shared
// by the task's workers. The first name this process claims in a folder first removes what killed
// runs left there (sweepLeftoversOnce).
#include <QMutex>
#include <QString>
#include <QStringList>

#include <memory>

class TaskOutputs {
public:
    explicit TaskOutputs(QString folder);
    ~TaskOutputs();
    TaskOutputs(const TaskOutputs&) = delete;
    TaskOutputs& operator=(const TaskOutputs&) = delete;

    QString folder() const { return folder_; }
    // A free, claimed path for fileName in the folder: "a.png", else "a - 1.png", "a - 2.png", …
    QString claim(const QString& fileName);
    // A free, claimed path for a folder named folderName: "a.b", else "a.b - 1", "a.b - 2", …
    QString claimFolder(const QString& folderName);

private:
    const QString folder_;
    QMutex lock_;
    QStringList claimed_;
};

using TaskOutputsPtr = std::shared_ptr<TaskOutputs>;
