#pragma once
// The game's interface with what cinematics and dialogs need: the picture-page kind, script
// templates, a recording interpreter for Lua text, the shared cinematic groups and a page group
// ("page": the picture "img" of 1.6 x 1, texts "t0".."t2" in slots 1-3 and the balloon markers a
// test adds from slot 4 on). The program's one player is reset around each test.
#include "ZiderWorld.h"

#include "Resources/kinds/ScriptsManager.h"
#include "Resources/kinds/ScriptsMaster.h"
#include "core/objects/ScriptInterpreter.h"
#include "game/cinematic/PicturePageMaster.h"
#include "game/cinematic/PicturePagePlayer.h"

#include <string>
#include <vector>

namespace cinematictest {

using namespace vossik;
using namespace zidertest;

struct SCRIPTTABLES {
    SCRIPTTABLES() { SCRIPTSMANAGER::Install(); }
};

struct CINEMATICWORLD : SCRIPTTABLES, ZIDERWORLD {
    CINEMATICWORLD()
    {
        PicturePagePlayer().Forget();
        registry->CreateKind(RESOURCEKIND{"PICTUREPAGE", "PIAN", 0x10, true}, GameTemplateKindFactory("PICTUREPAGE"));
        pages = PICTUREPAGEMANAGER::Instance();
        scripts = new SCRIPTSMANAGER();
        registry->AddManager(scripts, "SCRIPTS", 0x10);
        lua = new RECORDINGINTERPRETER();
        manager->RegisterInterpreter(kScriptTypeLua, lua);
        for (const char* name : {"cinematics/shared/main", "cinematics/shared/mainDisplayed",
                                 "cinematics/shared/balloons", "cinematics/shared/black"})
            Group(name);
        LabelTemplate("text");
        PictureTemplate("imgpic");
        marker = PictureTemplate("marker");
        marker->SetCtrlSize(VECTOR2(0.2f, 0.1f));
        pageGroup = Group("page");
        Entry(pageGroup, 0, "GPCT:imgpic", "img", VECTOR2(0.0f, 0.0f), VECTOR2(1.6f, 1.0f));
        for (int i = 0; i < 3; ++i)
            Entry(pageGroup, 1 + i, "GLBL:text", ("t" + std::to_string(i)).c_str(), VECTOR2(0.1f * float(i), 0.0f),
                  VECTOR2(0.3f, 0.1f));
        errors.Take();
    }
    ~CINEMATICWORLD() { PicturePagePlayer().Forget(); }

    static void Entry(GUIGROUPMASTER* g, int i, const char* reference, const char* name, VECTOR2 pos, VECTOR2 size)
    {
        g->SetControl(i, Text(reference));
        g->SetControlName(i, Text(name));
        g->SetControlPos(i, pos);
        g->SetControlSize(i, size);
    }
    // A page on the group "page" of a 1600 x 1000 image, showing it whole.
    PICTUREPAGEMASTER* Page(const char* name, float startWait = 1.0f)
    {
        auto* p = static_cast<PICTUREPAGEMASTER*>(pages->CreateAndAddMaster(name));
        p->SetPage(Text("page"));
        p->SetImageSize(VECTOR2(1600.0f, 1000.0f));
        p->SetStartFrame(VECTOR4(0.0f, 0.0f, 1600.0f, 1000.0f));
        p->SetStartWait(startWait);
        return p;
    }
    static void Async(PICTUREPAGEMASTER* p, int i, float at, int32_t animation, int32_t control, float blend = 1.0f)
    {
        p->SetBehavior(i, PAGE_ASYNC_ANIM);
        p->SetStartTime(i, at);
        p->SetAnimation(i, animation);
        p->SetAnimationCtrlIdx(i, control);
        p->SetBlendTime(i, blend);
    }
    SCRIPTSMASTER* EndScript(const char* name)
    {
        auto* s = static_cast<SCRIPTSMASTER*>(scripts->CreateAndAddMaster(name));
        s->SetScript(Script((std::string("ran ") + name).c_str()));
        return s;
    }
    // Texts the recording interpreter ran since the last call.
    std::vector<std::string> Ran(RECORDINGINTERPRETER* which = nullptr)
    {
        RECORDINGINTERPRETER* r = which ? which : interpreter;
        std::vector<std::string> out;
        for (const auto& run : r->runs)
            out.push_back(run.text);
        r->runs.clear();
        return out;
    }
    // One interface frame on the game kernel's clocks.
    void Frame(float seconds)
    {
        gameKernel.gameStep = gameKernel.realStep = seconds;
        gui->FrameUpdate();
    }
    GUIGROUP* Group(const SAFEID& id) const { return dynamic_cast<GUIGROUP*>(gui->GetControlById(id)); }
    GUICONTROL* Control(const SAFEID& id) const { return dynamic_cast<GUICONTROL*>(gui->GetControlById(id)); }
    using GUIWORLD::Group;
    // The page group's child of that name.
    GUICONTROL* Text(PICTUREPAGEPLAYER& player, const char* name) const
    {
        GUIGROUP* g = Group(player.texts);
        return g ? g->FindControl(name) : nullptr;
    }
    using GUIWORLD::Text;
    bool Reported(const std::string& text)
    {
        for (const std::string& m : errors.Take())
            if (m.find(text) != std::string::npos)
                return true;
        return false;
    }

    PICTUREPAGEMANAGER* pages = nullptr; // managers: owned by the registry
    SCRIPTSMANAGER* scripts = nullptr;
    RECORDINGINTERPRETER* lua = nullptr; // owned by the command manager
    GUIPICTUREMASTER* marker = nullptr;
    GUIGROUPMASTER* pageGroup = nullptr;
};

} // namespace cinematictest
