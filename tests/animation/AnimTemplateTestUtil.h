#pragma once
// A registry holding the six character-data template kinds, their classes registered after the
// engine's, and a text dump of a template's keys.
#include "Resources/files/EntityFile.h"
#include "Resources/system/Resources.h"
#include "animation/AnimationMaster.h"
#include "animation/AnimationTemplates.h"
#include "animation/AttackMaster.h"
#include "animation/CameraAnimationMaster.h"
#include "animation/CollisionQueryMaster.h"
#include "animation/RagdollMaster.h"
#include "core/interfaces/IResources.h"
#include "core/objects/RunnerRegistry.h"

#include <cstdio>
#include <memory>
#include <string>

namespace vossik::test {

inline void RegisterTemplateClasses()
{
    static const bool done = [] {
        LoadRunnersInformation();
        RegisterAnimationTemplateClasses();
        RESOURCEMANAGER::s_entityReader = &ENTITYFILE::LoadEntitiesFromFile;
        return true;
    }();
    (void)done;
}

// The six kinds as the game lists them.
inline const RESOURCEKIND kTemplateKinds[] = {
    {"ANIMATION", "ANIM", 0x10, true},       {"RAGDOLL", "RAGD", 0x10, true}, {"ATTACK", "ATCK", 0x10, true},
    {"COMBO", "COMB", 0x10, true},           {"CAMERAANIMATION", "CAMA", 0x10, true},
    {"COLLISIONQUERY", "CQRY", 0x10, true},
};

// A registry of its own, installed as the program's for the test's lifetime.
struct TEMPLATEREGISTRY {
    TEMPLATEREGISTRY()
    {
        RegisterTemplateClasses();
        previous = g_Resources;
        registry = std::make_unique<RESOURCES>();
        g_Resources = registry.get();
        for (const RESOURCEKIND& kind : kTemplateKinds)
            registry->CreateKind(kind, AnimationTemplateKindFactory(kind.typeName));
    }
    ~TEMPLATEREGISTRY()
    {
        registry.reset();
        g_Resources = previous;
    }
    RESOURCEMANAGER* Manager(const char* typeName) { return registry->FindManager(typeName); }
    // A new template of the kind, added to its manager.
    CMDBASE* Make(const char* typeName, const char* name) { return Manager(typeName)->CreateAndAddMaster(name); }
    template <class MASTER> MASTER* Make(const char* typeName, const char* name)
    {
        return dynamic_cast<MASTER*>(Make(typeName, name));
    }

    std::unique_ptr<RESOURCES> registry;
    IRESOURCES* previous = nullptr;
};

// Every element of every key of the object's class as "Key[i]=text" lines; scripts as their source.
inline std::string DumpKeys(CMDBASE* object)
{
    std::string out;
    for (const ATTINFO* row = g_RunnerRegistry.attributeTable[object->GetTypeId()]; row->type != ATT_END; ++row) {
        for (int32_t i = 0; i < row->count; ++i) {
            char text[512] = {};
            if (row->type == ATT_SCRIPT)
                std::snprintf(text, sizeof text, "%s", row->getter.script(object, i).source.CStr());
            else
                object->GetShortStringAttribute(text, row->name, i);
            out += std::string(row->name) + "[" + std::to_string(i) + "]=" + text + "\n";
        }
    }
    return out;
}

// Sets one element from its text form through the object model.
inline void SetText(CMDBASE* object, const char* key, int32_t index, const char* text)
{
    const ATTINFO* row = object->FindAttribute(key, -1);
    if (row)
        CMDBASE::SetAttributeFromText(object, *row, index, 0, text);
}

inline std::string GetText(CMDBASE* object, const char* key, int32_t index)
{
    char text[512] = {};
    object->GetShortStringAttribute(text, key, index);
    return text;
}

// The length of the list a key's elements live in.
inline uint32_t ListCount(CMDBASE* object, const char* key)
{
    if (auto* a = dynamic_cast<ATTACKMASTER*>(object))
        return a->PhaseCount();
    if (auto* c = dynamic_cast<COMBOMASTER*>(object))
        return c->StepCount();
    if (auto* c = dynamic_cast<CAMERAANIMATIONMASTER*>(object))
        return c->SlotCount();
    if (auto* q = dynamic_cast<COLLISIONQUERYMASTER*>(object))
        return q->PrimitiveCount();
    if (auto* r = dynamic_cast<RAGDOLLMASTER*>(object))
        return std::string(key).rfind("Joint", 0) == 0 ? r->JointCount() : r->BodyCount();
    return 0;
}

} // namespace vossik::test
