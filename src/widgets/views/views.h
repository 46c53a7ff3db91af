#pragma once
// The item models, painting delegates and views: the catalogue's cards, a tool's file rows and its
// icon grid, over the records and tool classes that their owners keep.
#include "widgets/views/modelItems.h"
#include "widgets/views/viewIcon.h"
#include "widgets/views/viewList.h"
#include "widgets/views/viewToolSet.h"
