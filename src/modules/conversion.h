#pragma once
// Conversions by an external program that prints its progress as a percentage, line by line: one
// runner for them all, and the adapter that hands the caller's key back with every percentage.
#include "modules/process.h"

#include <QString>
#include <functional>
#include <optional>
#include <type_traits>

struct PercentConversion {
    // Program, arguments and time limit; the stream that carries the progress set to Lines.
    ProcessRun run;
    QString output;             // the absolute path the program writes
    bool folderCounts = false;  // a folder left at output also counts as written
    QString logLabel;           // the start of the error line, e.g. "Convert media: "
    // The percentage one line shows, or no value. Called in line order, so it may keep state.
    std::function<std::optional<int>(const QString& line)> percentOf;
};

// Runs the conversion. report gets each percentage that percentOf finds, on this thread, before the
// next line is read. True when the program exited with 0 and left a non-empty file at output (or a
// folder, where that counts). Otherwise the output is removed when this run created it (never a
// file that was there before), and every failure but a plain unsuccessful exit, a throwing report
// included, also logs one error line.
bool runPercentConversion(PercentConversion conversion, const std::function<void(int)>& report);

// A conversion that reports plain percentages, offered as convert(inPath, outPath, key, func):
// func(key, percent) gets each percentage; key is opaque here and handed back unchanged (the tools
// pass their shared file record). A missing func is allowed.
template <bool (*Convert)(const QString& inPath, const QString& outPath, const std::function<void(int)>& report)>
struct KeyedConversion {
    template <typename Key>
    bool operator()(const QString& inPath, const QString& outPath, Key key,
                    std::type_identity_t<std::function<void(Key, int)>> func) const {
        return Convert(inPath, outPath, [&](int percent) {
            if (func) func(key, percent);
        });
    }
};
