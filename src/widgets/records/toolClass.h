#pragma once
// The class-level data of one tool class: its descriptor. Each tool class has exactly one, a
// constant object that the registry and the catalogue refer to by address. Only the favourite mark
// changes at run time, on the GUI thread (the catalogue sets it and the card's star toggles it).
#include "widgets/records/fileItem.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class BaseTool;
class QObject;
struct Edition;

// How a tool runs its task: one job per file record on up to three workers (sequence), or one
// job for the whole task, shown with a progress bar (singleProgress) or the busy animation
// (singleAnimation).
enum class ToolTaskType { sequence, singleProgress, singleAnimation };

// Written with designated initialisers, each field by its name; a field left out keeps the
// default given here (a tool unit may fill in what all its tools share, as imageToolClass does):
//
//     const ToolClass PDFMerge::descriptor{
//         .className = "PDFMerge",
//         .category = {&Omnexa::edition, &Pagexa::edition},
//         .support = WIN || MAC || LINUX,
//         .name = trText("Merge PDF"),
//         .description = trText("Merge multiple PDF files into one PDF file."),
//         .inExts = {".pdf"},
//         .create = &createTool<PDFMerge>,
//         .taskType = ToolTaskType::singleProgress,
//     };
struct ToolClass {
    const char* className = "";                         // "ImageConv"
    std::vector<const Edition*> category;               // the editions that offer the tool, by identity
    bool support = false;                               // runs on this build
    QString name;                                       // the title on the card and the page
    QString description;
    QString icon;                                       // a Qt resource path of the card's picture, or ""
    QStringList inExts;                                 // accepted input extensions, lower case with the dot
    QStringList outExts;                                // offered output extensions
    FileItem::Map initItem = FileItem::baseTemplate();  // the file-record template
    BaseTool* (*create)(QObject* parent) = nullptr;     // constructs the tool and calls its setUI (createTool<T>)
    mutable bool favorited = false;
    // None: the kind's own (sequence for list tools, singleAnimation for the others).
    std::optional<ToolTaskType> taskType = std::nullopt;

    QString classNameText() const { return QString::fromLatin1(className); }
};

// The tool classes a catalogue shows, in its order.
using ToolClasses = QList<const ToolClass*>;

// ---- Registry --------------------------------------------------------------------------------
// The tool classes registered for the running edition, in definition order. Filled once at
// start-up, after APP exists and before the main controller is created; unchanged afterwards.
const ToolClasses& allTools();
// Appends, in the given (definition) order, every class that runs on this build and whose
// category holds the running edition's descriptor (by identity). Called once by start-up with the
// tool units' descriptors; tests call it with their own.
void registerTools(const ToolClasses& definitionOrder);
// Tests only: empties the registry.
void resetToolRegistryForTests();
