#pragma once
// Naming a task's output and writing it, the one way every tool does both. The free name is chosen
// and claimed in one step (claimUniqueFileName), so no two writers of this process ever get the
// same path, and the claim is held until the file stands there or the write failed; from then on
// the file itself keeps the name. The output folder is made, with every missing parent, when it
// is not there (removed while the program runs); one that cannot be made fails the output with
// the system's reason. The first name this process claims in a folder first removes what killed
// runs left there (sweepLeftoversOnce).
#include "modules/outputs/outcome.h"

#include <QString>

#include <functional>
#include <optional>

// A back-end operation that writes the output at outPath, and its outcome. writtenPath gets the
// path the file took: outPath, or the next free name when outPath was taken meanwhile (OutputFile).
using OutputWrite = std::function<Outcome(const QString& outPath, QString* writtenPath)>;
// Fills the output folder made at path, and its outcome.
using OutputFill = std::function<Outcome(const QString& path)>;
// Hears the output's path: the claimed one before the write, the written one after a success.
using OutputNamed = std::function<void(const QString& path)>;

// What writing an output answers: done, with the path the output took, or failed with the reason
// (the write's own, or why there was no folder to write into, or the line of a write that threw).
class WrittenOutput : public Outcome {
public:
    explicit WrittenOutput(const QString& path) : path_(path) {}
    WrittenOutput(const Outcome& failure) : Outcome(failure) {}

    // The path written, or no value after a failure.
    std::optional<QString> path() const { return *this ? std::optional<QString>(path_) : std::nullopt; }

private:
    QString path_;
};

// Claims the free path for fileName in folder ("a.png", else "a - 1.png", "a - 2.png", …), tells
// named, runs write with it and releases the claim. The path written, or the failure of the write
// (or its line when it threw, which is logged).
WrittenOutput writeOutputFile(const QString& folder, const QString& fileName, const OutputWrite& write,
                              const OutputNamed& named = {});

// The same for an output folder named folderName ("a.b", else "a.b - 1", …): fill fills a hidden
// temporary folder beside it (OutputFile's name form), which takes the claimed name (the next free
// one when that was taken meanwhile) once fill is over, so a killed run leaves nothing under the
// name; named hears the path it took after a success. A failed fill leaves nothing: the hidden
// folder goes with whatever it holds, and no folder takes the name.
WrittenOutput writeOutputFolder(const QString& folder, const QString& folderName, const OutputFill& fill,
                                const OutputNamed& named = {});
