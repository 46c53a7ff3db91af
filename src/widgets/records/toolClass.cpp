/*
 * Filters tool descriptors by build and edition into one process-wide list, which allTools() hands
 * out by reference.
 */
#include "widgets/records/toolClass.h"

#include "products.h"

#include <algorithm>

namespace {
ToolClasses& registry() {
    static ToolClasses tools;
    return tools;
}
}  // namespace

const ToolClasses& allTools() { return registry(); }

// Duplicates are not checked: a second call with the same list appends its tools again.
void registerTools(const ToolClasses& definitionOrder) {
    for (const ToolClass* tool : definitionOrder) {
        if (!tool->support) continue;
        const auto& category = tool->category;
        if (std::find(category.begin(), category.end(), &APP->type()) != category.end()) registry().append(tool);
    }
}

void resetToolRegistryForTests() { registry().clear(); }
