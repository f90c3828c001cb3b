#pragma once
// A registry holding the game's template kinds built in the game area, the game's classes
// registered after the engine's, and helpers to read and write keys as text.
#include "Resources/files/EntityFile.h"
#include "Resources/system/Resources.h"
#include "core/interfaces/IResources.h"
#include "core/objects/RunnerRegistry.h"
#include "game/play/GameClasses.h"
#include "game/templates/GameTemplateKeys.h"
#include "render/dx9/RendererDX9.h"

#include <cstdio>
#include <memory>
#include <string>

namespace vossik::test {

inline void RegisterGameTemplateClasses()
{
    static const bool done = [] {
        LoadRunnersInformation();
        RegisterDirect3D9Runners();
        RegisterGameClasses();
        RESOURCEMANAGER::s_entityReader = &ENTITYFILE::LoadEntitiesFromFile;
        return true;
    }();
    (void)done;
}

// The kinds in the game's order, each with the class its templates are of.
struct GAMEKIND {
    RESOURCEKIND kind;
    const char* className;
};
inline const GAMEKIND kGameTemplateKinds[] = {
    {{"OBSTACLEAVOIDANCEQUERY", "OBSQ", 0x10, true}, "OBSTACLEAVOIDANCEQUERYMASTER"},
    {{"INTERACTION", "INTE", 0x10, true}, "INTERACTIONMASTER"},
    {{"DAMAGE", "DAMG", 0x10, true}, "DAMAGEMASTER"},
    {{"LEVELCONFIG", "LCFG", 0x10, true}, "LEVELCONFIGMASTER"},
    {{"WORKTASK", "WTAS", 0x10, true}, "WORKTASKMASTER"},
    {{"FXCONFIG", "FXCG", 0x10, true}, "FXCONFIGMASTER"},
    {{"GAMECONFIG", "GMCG", 0x10, true}, "GAMECONFIGMASTER"},
    {{"COMIC", "COMC", 0x10, true}, "COMICMASTER"},
    {{"SQUADCONFIG", "SCFG", 0x10, true}, "SQUADCONFIGMASTER"},
    {{"NAVMESHCONFIG", "NAVM", 0x10, true}, "NAVMESHCONFIGMASTER"},
    {{"LEADERBOARD", "LEAD", 0x10, true}, "LEADERBOARDMASTER"},
};

// A registry of its own, installed as the program's for the test's lifetime.
struct GAMETEMPLATES {
    GAMETEMPLATES()
    {
        RegisterGameTemplateClasses();
        previous = g_Resources;
        registry = std::make_unique<RESOURCES>();
        g_Resources = registry.get();
        for (const GAMEKIND& k : kGameTemplateKinds)
            registry->CreateKind(k.kind, GameTemplateKindFactory(k.kind.typeName));
    }
    ~GAMETEMPLATES()
    {
        registry.reset();
        g_Resources = previous;
    }
    RESOURCEMANAGER* Manager(const char* typeName) { return registry->FindManager(typeName); }
    CMDBASE* Make(const char* typeName, const char* name) { return Manager(typeName)->CreateAndAddMaster(name); }
    template <class MASTER> MASTER* Make(const char* typeName, const char* name)
    {
        return dynamic_cast<MASTER*>(Make(typeName, name));
    }

    std::unique_ptr<RESOURCES> registry;
    IRESOURCES* previous = nullptr;
};

// One element's text as the object model gives it; a script as its source.
inline std::string GetText(CMDBASE* object, const ATTINFO& row, int32_t index)
{
    char text[512] = {};
    if (row.type == ATT_SCRIPT)
        std::snprintf(text, sizeof text, "%s", row.getter.script(object, index).source.CStr());
    else
        object->GetShortStringAttribute(text, row.name, index);
    return text;
}

inline std::string GetText(CMDBASE* object, const char* key, int32_t index)
{
    const ATTINFO* row = object->FindAttribute(key, -1);
    return row ? GetText(object, *row, index) : std::string("<no key>");
}

// Every element of every key of the object's class as "Key[i]=text" lines.
inline std::string DumpKeys(CMDBASE* object)
{
    std::string out;
    for (const ATTINFO* row = g_RunnerRegistry.attributeTable[object->GetTypeId()]; row->type != ATT_END; ++row)
        for (int32_t i = 0; i < row->count; ++i)
            out += std::string(row->name) + "[" + std::to_string(i) + "]=" + GetText(object, *row, i) + "\n";
    return out;
}

// Sets one element from its text form through the object model.
inline void SetText(CMDBASE* object, const char* key, int32_t index, const char* text)
{
    if (const ATTINFO* row = object->FindAttribute(key, -1))
        CMDBASE::SetAttributeFromText(object, *row, index, 0, text);
}

} // namespace vossik::test
