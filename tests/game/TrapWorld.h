#pragma once
// The fighter world with traps: the spirit and trap kinds, a trap template "basic" the fighter
// template "hero" names, a spirit template "gloop" (CaptureTime 3, CaptureHeight 2), and a
// navigation mesh of two squares: the floor from (0, 0, 0) to (20, 0, 20) and a ledge one unit
// up from x 20 to 24.
#include "FighterWorld.h"

#include "game/actors/Spirit.h"
#include "game/actors/SpiritMaster.h"
#include "game/actors/SpiritTrap.h"
#include "game/actors/SpiritTrapMaster.h"

#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>

namespace vossik_test {

struct TRAPNAV {
    TRAPNAV()
    {
        unsigned short verts[] = {0, 0, 0, 0, 0, 80, 80, 0, 80, 80, 0, 0, 80, 5, 0, 80, 5, 80, 96, 5, 80, 96, 5, 0};
        unsigned short polys[] = {0, 1, 2, 3, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 4, 5, 6, 7, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
        unsigned short flags[] = {1, 1};
        unsigned char areas[] = {0, 0};
        dtNavMeshCreateParams p{};
        p.verts = verts;
        p.vertCount = 8;
        p.polys = polys;
        p.polyFlags = flags;
        p.polyAreas = areas;
        p.polyCount = 2;
        p.nvp = 4;
        p.walkableHeight = 2.0f;
        p.walkableRadius = 0.5f;
        p.walkableClimb = 0.4f;
        p.bmax[0] = 24.0f;
        p.bmax[1] = 2.0f;
        p.bmax[2] = 20.0f;
        p.cs = 0.25f;
        p.ch = 0.2f;
        p.buildBvTree = true;
        unsigned char* data = nullptr;
        int size = 0;
        built = dtCreateNavMeshData(&p, &data, &size);
        mesh = dtAllocNavMesh();
        if (built)
            built = dtStatusSucceed(mesh->init(data, size, DT_TILE_FREE_DATA));
        query = dtAllocNavMeshQuery();
        query->init(mesh, 256);
        SetShooterNavQuery(query);
    }
    ~TRAPNAV()
    {
        SetShooterNavQuery(nullptr);
        dtFreeNavMeshQuery(query);
        dtFreeNavMesh(mesh);
    }
    bool built = false;
    dtNavMesh* mesh = nullptr;
    dtNavMeshQuery* query = nullptr;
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
