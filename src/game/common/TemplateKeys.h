#pragma once
// What the game's templates share: copying keys row by row through the object model, and the
// manager factory of a template kind.
#include "Resources/system/ResourceKinds.h"
#include "Resources/system/ResourceManager.h"
#include "animation/AnimationTemplates.h"
#include "core/objects/AttInfo.h"

#include <cstdint>

namespace vossik {

class CMDBASE;

// Sets every key of an end-terminated table on target from source, in table order, through the
// getters and setters. A row of one element copies element 0; an indexed row copies the elements
// below elements(source, row), which the template answers with its table's count.
using ELEMENTCOUNT = uint32_t (*)(CMDBASE* source, const ATTINFO& row);
void CopyTemplateKeys(CMDBASE* target, CMDBASE* source, const ATTINFO* table, ELEMENTCOUNT elements = nullptr);

// The manager of a kind: MANAGER is a RESOURCEMANAGER (TEMPLATEKINDMANAGER<MASTER> by default)
// that reads the template file named after the kind's type.
template <class MANAGER>
RESOURCEMANAGER* CreateGameTemplateManager(const RESOURCEKIND& kind)
{
    auto* manager = new MANAGER();
    manager->hasTemplateFile = kind.hasTemplateFile;
    if (kind.hasTemplateFile)
        manager->SetTemplateFileName(kind.typeName);
    return manager;
}

} // namespace vossik
