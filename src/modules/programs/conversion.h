#pragma once
// Conversions by an external program that prints its progress as a percentage, line by line: one
// runner for them all, and the adapter that hands the caller's key back with every percentage.
#include "modules/outputs/outcome.h"
#include "modules/outputs/outputFile.h"
#include "modules/programs/process.h"

#include <QString>
#include <functional>
#include <optional>
#include <type_traits>

struct PercentConversion {
    // Program, arguments and time limit; the stream that carries the progress set to Lines. The
    // output is the last argument: the runner appends its temporary name.
    ProcessRun run;
    QString output;             // the absolute path of the output
    bool folderCounts = false;  // a folder left at output also counts as written
    WholeCheck whole;           // what proves the written file whole (wholeFiles.h); none: non-empty is enough
    QString logLabel;           // the start of the error line, e.g. "Convert media: "
    // The percentage one line shows, or no value. Called in line order, so it may keep state.
    std::function<std::optional<int>(const QString& line)> percentOf;
};

// Runs the conversion. report gets each percentage that percentOf finds, on this thread, before the
// next line is read. The program writes under a temporary name beside output, which takes its
// place when the program exited with 0 and left a non-empty file that passes whole (or a folder,
// where that counts);
// the path it ends up at (the next free name when output was taken meanwhile, see OutputFile) goes
// to writtenPath when given. Every failure removes what the program wrote, never a file that was
// there before, and logs one error line with the reason (a throwing report included).
Outcome runPercentConversion(PercentConversion conversion, const std::function<void(int)>& report,
                             QString* writtenPath = nullptr);

// A conversion that reports plain percentages, offered as convert(inPath, outPath, key, func):
// func(key, percent) gets each percentage; key is opaque here and handed back unchanged (the tools
// pass their shared file record). A missing func is allowed.
// writtenPath, when given, gets the path the output was written to (see runPercentConversion).
template <Outcome (*Convert)(const QString& inPath, const QString& outPath, const std::function<void(int)>& report,
                             QString* writtenPath)>
struct KeyedConversion {
    template <typename Key>
    Outcome operator()(const QString& inPath, const QString& outPath, Key key,
                       std::type_identity_t<std::function<void(Key, int)>> func, QString* writtenPath = nullptr) const {
        return Convert(
            inPath, outPath,
            [&](int percent) {
                if (func) func(key, percent);
            },
            writtenPath);
    }
};
