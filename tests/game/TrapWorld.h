#pragma once
// The fighter world with traps: the spirit and trap kinds, a trap template "basic" the fighter
// template "hero" names, a spirit template "gloop" (CaptureTime 3, CaptureHeight 2), and a
// navigation mesh of two squares: the floor from (0, 0, 0) to (20, 0, 20) and a ledge one unit
// up from x 20 to 24.
#include "FighterWorld.h"
#include "QuadNav.h"

#include "game/spirits/Spirit.h"
#include "game/spirits/SpiritMaster.h"
#include "game/spirits/SpiritTrap.h"
#include "game/spirits/SpiritTrapMaster.h"

namespace vossik_test {

struct TRAPNAV : QUADNAV {
    TRAPNAV()
        : QUADNAV({0, 0, 0, 0, 0, 80, 80, 0, 80, 80, 0, 0, 80, 5, 0, 80, 5, 80, 96, 5, 80, 96, 5, 0}, 24.0f, 2.0f, 20.0f,
                  0.25f)
    {
    }
};

struct TRAPWORLD : FIGHTERWORLD {
    TRAPWORLD()
    {
        registry->CreateKind(RESOURCEKIND{"SPIRIT", "SPRT", 0x10, true}, GameTemplateKindFactory("SPIRIT"));
        registry->CreateKind(RESOURCEKIND{"SPIRITTRAP", "SPTP", 0x10, true}, GameTemplateKindFactory("SPIRITTRAP"));
        trapTemplate = TrapTemplate("basic");
        templ->SetTrapTemplate(LITESTRING("basic"));
        gloop = dynamic_cast<SPIRITMASTER*>(registry->FindManager("SPIRIT")->CreateAndAddMaster("gloop"));
        gloop->SetLife(100.0f);
        gloop->SetCaptureTime(3.0f);
        gloop->SetCaptureHeight(2.0f);
        errors.Take();
    }
    SPIRITTRAPMASTER* TrapTemplate(const char* name)
    {
        return dynamic_cast<SPIRITTRAPMASTER*>(registry->FindManager("SPIRITTRAP")->CreateAndAddMaster(name));
    }
    // A capturable spirit of team 2 at p.
    SPIRIT* Spirit(const char* name, const VECTOR3& p)
    {
        auto* s = dynamic_cast<SPIRIT*>(scene.CreateActor(SPIRIT::s_actorTypeIndex));
        s->SetName(name);
        s->OnCreate();
        s->SetSpiritTemplate(LITESTRING("gloop"));
        s->SetPos(p);
        s->SetCanBeCaptured(true);
        s->JoinTeamList(TEAM_AI0);
        return s;
    }
    // The fighter at p with its trap thrown from there toward the boss at target.
    SPIRITTRAP* Thrown(FIGHTER* f, const VECTOR3& p, const VECTOR3& target)
    {
        SPIRIT* boss = Spirit("boss", target);
        boss->SetCanBeCaptured(false);
        game.boss = boss->id;
        f->SetPos(p);
        SPIRITTRAP* trap = f->Trap();
        trap->SetPos(p);
        trap->Throw(false);
        return trap;
    }

    // The recorded script runs since the last call.
    std::vector<std::string> Runs()
    {
        std::vector<std::string> out;
        out.swap(recorder->runs);
        return out;
    }

    TRAPNAV nav;
    SPIRITTRAPMASTER* trapTemplate = nullptr;
    SPIRITMASTER* gloop = nullptr;
};

} // namespace vossik_test
