#pragma once
// The level-actor world with what fighters read: the fighter, weapon, ammo and animation kinds,
// a placeholder beam kind, materials and decals, a recording boned model "BNMD:body", the default game
// configuration, an animation set "ANIM:basic" whose clip names are the keys' own names, and a
// game object that plays. Fighters are made in the scene, named, created and given a template.
#include "LevelActorWorld.h"

#include "Resources/kinds/PlaceholderManager.h"
#include "animation/AnimationMaster.h"
#include "animation/AnimationTemplates.h"
#include "animation/BonedModel.h"
#include "../animation/RecordingModels.h"
#include "game/common/GameConfig.h"
#include "game/play/Verure.h"
#include "game/characters/Fighter.h"
#include "game/characters/FighterActionState.h"
#include "game/characters/FighterMaster.h"
#include "game/characters/ShooterInput.h"
#include "render/meshes/DecalManager.h"
#include "render/meshes/MeshManager.h"
#include "render/shaders/ShaderManager.h"
#include "render/shaders/ShaderMaster.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace vossik_test {

// Input commands a test holds down.
struct HELDINPUT : SHOOTERINPUT {
    float CommandValue(int32_t player, const char* name) override
    {
        auto it = held.find(std::to_string(player) + name);
        return it == held.end() ? 0.0f : it->second;
    }
    bool CommandJustPressed(int32_t player, const char* name) override
    {
        return pressed.count(std::to_string(player) + name) > 0;
    }
    std::map<std::string, float> held;
    std::set<std::string> pressed; // went down this frame
};

struct FIGHTERWORLD : LEVELACTORWORLD {
    FIGHTERWORLD()
    {
        for (const char* kind : {"FIGHTER", "WEAPON", "AMMO"})
            registry->CreateKind(RESOURCEKIND{kind, kind[0] == 'F' ? "FIGH" : kind[0] == 'W' ? "WEAP" : "AMMO", 0x10,
                                              true},
                                 GameTemplateKindFactory(kind));
        registry->CreateKind(RESOURCEKIND{"ANIMATION", "ANIM", 0x10, true}, AnimationTemplateKindFactory("ANIMATION"));
        registry->CreateKind(RESOURCEKIND{"FUSIONBEAM", "FBEM", 0x02, true}, &PLACEHOLDERMANAGER::Create);
        shaders = new SHADERMANAGER();
        registry->AddManager(shaders, "SHADER", 0x10);
        registry->AddManager(new MESHMANAGER(), "MESH", 0x00);
        decals = new DECALMANAGER();
        registry->AddManager(decals, "DECAL", 0x22);
        skinned = new RECORDINGBONEDMANAGER();
        skinned->hasTemplateFile = true;
        registry->AddManager(skinned, "BONEDMODEL", 0x10);
        skinned->CreateAndAddMaster("body");
        skinned->CreateAndAddMaster("other");
        animations = dynamic_cast<ANIMATIONMASTER*>(registry->FindManager("ANIMATION")->CreateAndAddMaster("basic"));
        // Each clip plays under its key's name.
        for (const ATTINFO* row = ANIMATIONMASTER::s_attributes; row->type != ATT_END; ++row)
            if (row->type == ATT_STRING) {
                SRESULT name;
                name.SetString(row->name);
                animations->SetAttribute(*row, name, 0);
            }
        config = dynamic_cast<GAMECONFIGMASTER*>(registry->FindManager("GAMECONFIG")->CreateAndAddMaster("default"));
        templ = Template("hero");
        templ->SetLife(100.0f);
        game.playing = true;
        SetShooterInput(&input);
        errors.Take();
    }
    ~FIGHTERWORLD() { SetShooterInput(nullptr); }

    FIGHTERMASTER* Template(const char* name)
    {
        return dynamic_cast<FIGHTERMASTER*>(registry->FindManager("FIGHTER")->CreateAndAddMaster(name));
    }
    // An active fighter in the scene; with a model, the recording boned model in slot 0.
    FIGHTER* Fighter(const char* name, const char* templateName = "hero", bool withModel = true)
    {
        auto* f = dynamic_cast<FIGHTER*>(scene.CreateActor(FIGHTER::RegisteredTypeIndex()));
        if (!f) {
            ADD_FAILURE() << "no fighter";
            return nullptr;
        }
        f->SetName(name);
        f->OnCreate();
        if (templateName)
            f->SetFighterTemplate(LITESTRING(templateName));
        // Slots hold their copies only while the actor is active.
        f->SetActivation(ACTIVATION_MANUALLY);
        f->SetDeactivation(DEACTIVATION_MANUALLY);
        f->SetActive(true);
        if (withModel)
            f->SetResources(0, LITESTRING("BNMD:body"));
        return f;
    }
    static RECORDINGBONEDMODEL* Model(FIGHTER* f) { return dynamic_cast<RECORDINGBONEDMODEL*>(f->FighterBonedModel()); }
    // The plays of the model since the last call, without the length queries.
    static std::vector<std::string> Plays(FIGHTER* f)
    {
        std::vector<std::string> calls;
        if (RECORDINGBONEDMODEL* m = Model(f)) {
            for (const std::string& c : m->animCalls)
                if (c.rfind("length(", 0) != 0)
                    calls.push_back(c);
            m->animCalls.clear();
        }
        return calls;
    }
    // One frame of the fighter, the game clock moved on.
    void Frame(FIGHTER* f, float dt)
    {
        kernel.gameTime += dt;
        Step({f}, dt);
    }
    // A player slot holds the fighter.
    void Seat(FIGHTER* f, int32_t slot)
    {
        f->playerSlot = slot;
        game.playerSlots[slot] = f->id;
    }

    BONEDMODELMANAGER* skinned = nullptr; // managers: owned by the registry
    SHADERMANAGER* shaders = nullptr;
    DECALMANAGER* decals = nullptr;
    ANIMATIONMASTER* animations = nullptr;
    GAMECONFIGMASTER* config = nullptr;
    FIGHTERMASTER* templ = nullptr;
    HELDINPUT input;
};

} // namespace vossik_test
