#pragma once
// Naming a task's output and writing it, the one way every tool does both. The free name is chosen
// and claimed in one step (claimUniqueFileName), so no two writers of this process ever get the
// same path, and the claim is held until the file stands there or the write failed; from then on
// the file itself keeps the name. The output folder is made, with every missing parent, when it
// is not there (removed while the program runs); one that cannot be made fails the output with
// the system's reason. The first name this process claims in a folder first removes what killed
// runs left there (sweepLeftoversOnce).
#include <QString>

#include <functional>
#include <optional>

// A back-end operation that writes the output at outPath; true for success. writtenPath gets the
// path the file took: outPath, or the next free name when outPath was taken meanwhile (OutputFile).
using OutputWrite = std::function<bool(const QString& outPath, QString* writtenPath)>;
// Fills the output folder made at path; true for success.
using OutputFill = std::function<bool(const QString& path)>;
// Hears the output's path: the claimed one before the write, the written one after a success.
using OutputNamed = std::function<void(const QString& path)>;

// Claims the free path for fileName in folder ("a.png", else "a - 1.png", "a - 2.png", …), tells
// named, runs write with it and releases the claim. The path written, or no value when the write
// failed (or threw, which is logged).
std::optional<QString> writeOutputFile(const QString& folder, const QString& fileName, const OutputWrite& write,
                                       const OutputNamed& named = {});

// The same for an output folder named folderName ("a.b", else "a.b - 1", …): fill fills a hidden
// temporary folder beside it (OutputFile's name form), which takes the claimed name (the next free
// one when that was taken meanwhile) once fill is over, so a killed run leaves nothing under the
// name; named hears the path it took after a success. The folder is removed again when fill
// failed and left it empty; what a failed fill finished stays, under the folder's name.
std::optional<QString> writeOutputFolder(const QString& folder, const QString& folderName, const OutputFill& fill,
                                         const OutputNamed& named = {});
