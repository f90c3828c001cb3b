// Bytes become two picture pages (page keys and steps with any behaviour and animation, control
// indices -5 to 40, NaN, infinite and negative times, a next page that may name itself) played
// over fixture groups through up to 200 records of updates, skips, stops and replays (until two
// pages are built). Every update must return; a sentinel control outside the cinematic groups
// must keep its placement; ASan guards the slot arrays. The fixture page also holds the
// malformed markers "glb", "glbR", "glbRU", "glbRU0" and "glbRU8", which must give no balloon.
#include "../../tests/game/GameTemplateTestUtil.h"
#include "../FuzzBytes.h"
#include "../gui/GuiFuzzKit.h"
#include "core/interfaces/IGui.h"
#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IResources.h"
#include "Resources/system/BgLoaders.h"
#include "core/kernel/App.h"
#include "core/objects/CmdMgr.h"
#include "core/base/ErrorLog.h"
#include "core/kernel/Kernel.h"
#include "game/play/GameLeastClasses.h"
#include "game/front/Zider.h"
#include "game/cinematic/PicturePageMaster.h"
#include "game/cinematic/PicturePagePlayer.h"
#include "gui/controls/GuiGroup.h"
#include "gui/controls/GuiLabel.h"
#include "gui/controls/GuiPicture.h"
#include "render/meshes/DecalManager.h"
#include "render/RenderKinds.h"
#include "render/device/Renderer.h"
#include "render/shaders/ShaderManager.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace {

const bool g_noLoaderThreads = (vossik::BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; }, true);

using namespace vossik;
using guifuzz::QUIETRENDERER;
using namespace vossik::test;

// The input with this target's readers beside the shared ones.
class BYTES : public FUZZBYTES {
public:
    using FUZZBYTES::FUZZBYTES;
    // Mostly small times, sometimes NaN, infinite, negative or any bit pattern.
    float Time()
    {
        const uint8_t b = U8();
        switch (b >> 5) {
        case 0:
            return std::numeric_limits<float>::quiet_NaN();
        case 1:
            return b & 1 ? std::numeric_limits<float>::infinity() : -float(b & 31) / 8.0f;
        case 2: {
            const int32_t bits = I32();
            float f;
            std::memcpy(&f, &bits, sizeof f);
            return f;
        }
        default:
            return float(b & 31) / 8.0f;
        }
    }
    float Coordinate() { return float(int32_t(U8()) - 64) * 32.0f; }
};

const char* const kPageNames[] = {"fz0", "fz1", "", "missing"};
const char* const kPageGroups[] = {"fzpage", "fzpage2", "nogroup"};

struct WORLD {
    WORLD()
    {
        ERRORLOG::SetTestHook([](const char*) {});
        InstallRenderKinds();
        BindGuiControlTables();
        RegisterGameTemplateClasses();
        g_Kernel = &kernel;
        g_CmdMgr = &manager;
        registry = std::make_unique<RESOURCES>();
        g_Resources = registry.get();
        auto* shaders = new SHADERMANAGER();
        registry->AddManager(shaders, "SHADER", 0x10);
        auto* decals = new DECALMANAGER();
        registry->AddManager(decals, "DECAL", 0x22);
        groups = new GUIGROUPMANAGER();
        registry->AddManager(groups, "GUIGROUP", 0x19);
        registry->AddManager(new GUILABELMANAGER(), "GUILABEL", 0x19);
        pictures = new GUIPICTUREMANAGER();
        registry->AddManager(pictures, "GUIPICTURE", 0x19);
        registry->CreateKind(RESOURCEKIND{"PICTUREPAGE", "PIAN", 0x10, true}, GameTemplateKindFactory("PICTUREPAGE"));
        pages = PICTUREPAGEMANAGER::Instance();
        groups->EnsureBaseScreen();
        for (const char* n : {"black_screen", "cinematics/globes"}) {
            shaders->CreateAndAddMaster(n);
            decals->CreateAndAddMaster(n);
        }
        Fixture();
        renderer.Init();
        g_Renderer = &renderer;
        // One interface for the process: making and tearing down one per input (its 1.5 MB of
        // local leaderboards cleared each time) cost more than playing the pages.
        gui = std::make_unique<ZIDER>();
        g_Gui = gui.get();
        gui->Init();
    }
    ~WORLD()
    {
        gui->Shutdown();
        g_Gui = nullptr;
        gui.reset();
        g_Renderer = nullptr;
        renderer.Shutdown();
        renderer.ClearPasses();
        registry.reset();
        g_Resources = nullptr;
        g_CmdMgr = nullptr;
        g_Kernel = nullptr;
    }
    void Entry(GUIGROUPMASTER* g, int i, const char* reference, const char* name, VECTOR2 pos, VECTOR2 size)
    {
        LITESTRING r, n;
        r.Assign(reference);
        n.Assign(name);
        g->SetControl(i, r);
        g->SetControlName(i, n);
        g->SetControlPos(i, pos);
        g->SetControlSize(i, size);
    }
    void Fixture()
    {
        for (const char* name : {"cinematics/shared/main", "cinematics/shared/mainDisplayed",
                                 "cinematics/shared/balloons", "cinematics/shared/black", "sentinel"})
            groups->CreateAndAddMaster(name);
        static_cast<GUILABELMANAGER*>(registry->FindManager("GUILABEL"))->CreateAndAddMaster("text");
        pictures->CreateAndAddMaster("imgpic");
        static_cast<GUIPICTUREMASTER*>(pictures->CreateAndAddMaster("marker"))->SetCtrlSize(VECTOR2(0.2f, 0.1f));
        static_cast<GUIPICTUREMASTER*>(pictures->CreateAndAddMaster("flat"))->SetCtrlSize(VECTOR2(0.3f, 0.0f));
        auto* page = static_cast<GUIGROUPMASTER*>(groups->CreateAndAddMaster("fzpage"));
        Entry(page, 0, "GPCT:imgpic", "img", VECTOR2(0, 0), VECTOR2(1.6f, 1.0f));
        const char* markers[] = {"glbRU2", "glbLD1", "glb", "glbR", "glbRU", "glbRU0", "glbRU8", "glblu7"};
        for (int i = 0; i < 8; ++i)
            Entry(page, 1 + i, "GPCT:marker", markers[i], VECTOR2(0.1f * float(i), 0.2f), VECTOR2(1, 1));
        Entry(page, 9, "GPCT:flat", "glbRD3", VECTOR2(0, 0), VECTOR2(1, 1));
        for (int i = 0; i < 4; ++i)
            Entry(page, 10 + i, "GLBL:text", ("t" + std::to_string(i)).c_str(), VECTOR2(0, 0.1f * float(i)),
                  VECTOR2(0.3f, 0.1f));
        auto* second = static_cast<GUIGROUPMASTER*>(groups->CreateAndAddMaster("fzpage2"));
        Entry(second, 0, "GLBL:text", "t0", VECTOR2(0, 0), VECTOR2(0.3f, 0.1f));
        auto* screen = static_cast<GUIGROUPMASTER*>(groups->CreateAndAddMaster("screen"));
        Entry(screen, 0, "GGRP:sentinel", "sentinel", VECTOR2(0.25f, 0.5f), VECTOR2(0.5f, 0.25f));
    }

    KERNEL kernel;
    CMDMGR manager;
    std::unique_ptr<RESOURCES> registry;
    GUIGROUPMANAGER* groups = nullptr; // managers: owned by the registry
    GUIPICTUREMANAGER* pictures = nullptr;
    PICTUREPAGEMANAGER* pages = nullptr;
    QUIETRENDERER renderer;
    std::unique_ptr<ZIDER> gui;
};

void FillPage(PICTUREPAGEMASTER* p, BYTES& in)
{
    LITESTRING text;
    text.Assign(kPageGroups[in.U8() % 3]);
    p->SetPage(text);
    text.Assign(kPageNames[in.U8() % 4]);
    p->SetNextPage(text);
    p->SetMaxDialogs(int32_t(in.U8() % 4) - 1);
    p->SetStartFrom(int32_t(in.U8() % 10) - 2);
    p->SetStartWait(in.Time());
    p->SetStartBlend(in.Time());
    p->SetEndBlend(in.Time());
    p->SetImageSize(VECTOR2(in.Coordinate(), in.Coordinate()));
    p->SetStartFrame(VECTOR4(in.Coordinate(), in.Coordinate(), in.Coordinate(), in.Coordinate()));
    const int steps = in.U8() % 24;
    for (int k = 0; k < steps && in.More(); ++k) {
        const int32_t i = in.U8() % PICTUREPAGEMASTER::kSteps;
        const uint8_t kind = in.U8();
        p->SetBehavior(i, kind < 240 ? int32_t(kind % 5) : in.I32());
        const uint8_t anim = in.U8();
        p->SetAnimation(i, anim < 240 ? int32_t(anim % 5) : in.I32());
        p->SetAnimationCtrlIdx(i, int32_t(in.U8() % 46) - 5);
        p->SetAnimationCtrlBalloon(i, in.U8() & 1);
        p->SetStartTime(i, in.Time());
        p->SetBlendTime(i, in.Time());
        p->SetWaitTime(i, in.Time());
        p->SetFrame(i, VECTOR4(in.Coordinate(), in.Coordinate(), in.Coordinate(), in.Coordinate()));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static WORLD world;
    BYTES in(data, size);
    ZIDER& gui = *world.gui;
    gui.SetScreen("screen");
    GUICONTROL* sentinel = gui.MainLayer()->group->FindControl("sentinel");
    const SAFEID sentinelId = sentinel->id;
    PICTUREPAGEPLAYER& player = PicturePagePlayer();
    player.Forget();
    PICTUREPAGEMASTER* pages[2] = {};
    for (int i = 0; i < 2; ++i) {
        pages[i] = static_cast<PICTUREPAGEMASTER*>(world.pages->CreateAndAddMaster(kPageNames[i]));
        FillPage(pages[i], in);
    }
    // Pages built by plays and updates, and the input's budget of them: the records stop once 2
    // are built. Each build makes the page's groups, controls and balloons (about 20 controls), and
    // builds were nearly all of an input's time: at most 64 (a play counted as none) gave 260
    // inputs a second, 2 give 950 under the same load with no less coverage. One update may still
    // go past the budget, up to the player's own limit of page changes a frame, so chains of
    // pages that name each other still meet that limit.
    int32_t pagesBuilt = 0;
    constexpr int32_t kPageBudget = 2;
    auto play = [&] {
        player.Play(SAFEID());
        ++pagesBuilt;
    };
    player.SetPicturePageMaster(kPageNames[in.U8() % 4]);
    play();
    for (int record = 0; record < 200 && pagesBuilt < kPageBudget; ++record) {
        const uint8_t op = in.U8();
        switch (op % 8) {
        case 0:
            player.RequestSkip();
            break;
        case 1:
            if (op & 0x80)
                player.Stop();
            else
                play();
            break;
        case 2:
            player.SetPicturePageMaster(kPageNames[in.U8() % 4]);
            play();
            break;
        case 3:
            player.Update(in.Time());
            pagesBuilt += player.pageChanges;
            break;
        case 4:
            world.kernel.gameStep = world.kernel.realStep = float(in.U8()) / 64.0f;
            gui.FrameUpdate();
            break;
        default:
            player.Update(float(op) / 512.0f);
            pagesBuilt += player.pageChanges;
            break;
        }
    }
    // The player touched only the controls it made and those of its pages.
    auto* s = dynamic_cast<GUICONTROL*>(gui.GetControlById(sentinelId));
    if (!s || s->GetRelOpacity() != 1.0f || !s->GetVisible() || s->GetRelScreenPos().x != 0.25f ||
        s->GetRelSize().y != 0.25f)
        std::abort();
    // Malformed markers never get a balloon picture.
    for (const char* bad : {"glb", "glbR", "glbRU", "glbRU0", "glbRU8"})
        for (int v = 0; v < 4; ++v)
            if (world.pictures->FindMaster((std::string(bad) + std::to_string(v)).c_str()))
                std::abort();
    player.Stop();
    player.Forget();
    for (PICTUREPAGEMASTER* p : pages)
        world.pages->UnloadMaster(p);
    // The next input starts on a fresh screen: this one goes and a still frame deletes it.
    gui.SetScreen("");
    world.kernel.gameStep = world.kernel.realStep = 0.0f;
    gui.FrameUpdate();
    return 0;
}
