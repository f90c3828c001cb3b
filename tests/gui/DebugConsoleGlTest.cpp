// The debug console's banner drawn by the Direct3D 9 renderer on the OpenGL back end into an
// 800 x 600 frame cleared white, with the log switch on: 2 s after the text "X" was posted the
// banner has faded in, and its black background at opacity 0.8 (y 435-525) reads 51 while the
// middle of the screen stays white. Label gl: runs under xvfb-run.
#include "GuiGlWorld.h"

#include "core/objects/CmdMgr.h"
#include "core/base/ErrorLog.h"
#include "core/kernel/KernelCommands.h"
#include "core/script/ScriptInterpreterVossik.h"
#include "gui/system/GuiDebugMessage.h"
#include "gui/controls/GuiLabel.h"
#include "gui/controls/GuiPicture.h"

using namespace vossik;

namespace {

constexpr uint32_t kWidth = 800, kHeight = 600;
constexpr D3DCOLOR kWhite = 0xFFFFFFFF;

class DEBUGCONSOLEGLTEST : public guitest::GUIGLWORLD {
protected:
    void SetUp() override
    {
        m_savedSwitch = ERRORLOG::LogSwitch();
        ERRORLOG::SetLogSwitch(true);
        SetUpWorld(kWidth, kHeight);
        if (IsSkipped() || HasFatalFailure())
            return;
        commands = std::make_unique<CMDMGR>();
        commands->RegisterInterpreter(kScriptTypeVossik, new SCRIPTINTERPRETERVOSSIK());
        g_CmdMgr = commands.get();
        kernelCommands = std::make_unique<KERNELCOMMANDS>();
        g_KernelCommands = kernelCommands.get();
        registry->AddManager(new GUIPICTUREMANAGER(), "GUIPICTURE", 0x19);
        registry->AddManager(new GUILABELMANAGER(), "GUILABEL", 0x19);
        StartGui();
        console = std::make_unique<GUIDEBUGMESSAGE>();
        // The background's decal template, precached by the console, loads as the loader threads would.
        DECALMASTER* decal = dynamic_cast<DECALMASTER*>(decals->FindMaster(GUIDEBUGMESSAGE::kMaterial));
        ASSERT_NE(decal, nullptr);
        for (int round = 0; round < 8; ++round) {
            if (BGLOADINGITEM* item = decal->LoadingItem())
                registry->Loaders().LoadNow(item);
            registry->Loaders().DrainDoneList();
        }
    }
    void TearDown() override
    {
        console.reset();
        GUIGLWORLD::TearDown();
        g_KernelCommands = nullptr;
        kernelCommands.reset();
        g_CmdMgr = nullptr;
        commands.reset();
        ERRORLOG::SetLogSwitch(m_savedSwitch);
    }
    // One kernel frame: delayed scripts, the interface, the console.
    void Step(float dt)
    {
        kernel.realTime += dt;
        kernel.realStep = dt;
        kernel.gameStep = dt;
        g_CmdMgr->UpdateDelayedScripts();
        gui->FrameUpdate();
        console->Update();
    }

    std::unique_ptr<CMDMGR> commands;
    std::unique_ptr<KERNELCOMMANDS> kernelCommands;
    std::unique_ptr<GUIDEBUGMESSAGE> console;

private:
    bool m_savedSwitch = false;
};

TEST_F(DEBUGCONSOLEGLTEST, BannerBackgroundDarkensTheFrameBelowTheMiddle)
{
    console->ShowOrQueue("X", false);
    for (int frame = 0; frame < 32; ++frame) // 2 s
        Step(1.0f / 16.0f);
    auto* picture = dynamic_cast<GUIPICTURE*>(gui->GetControlById(console->Background()));
    ASSERT_NE(picture, nullptr);
    auto* piece = dynamic_cast<DECALRESOURCE*>(registry->GetResourceById(picture->piece));
    ASSERT_NE(piece, nullptr);

    // One frame with the decal drawn over white.
    const std::vector<uint8_t> pixels = Draw({piece}, kWhite);
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight * 4);
    auto at = [&](uint32_t x, uint32_t y, int c) { return int(pixels[(size_t(y) * kWidth + x) * 4 + c]); };
    struct SPOT {
        uint32_t x, y;
        int value, tolerance;
    };
    for (const SPOT& s : {SPOT{80, 480, 51, 12}, SPOT{400, 440, 51, 12}, SPOT{720, 520, 51, 12},
                          SPOT{80, 300, 255, 3}, SPOT{400, 420, 255, 3}, SPOT{400, 540, 255, 3}})
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(at(s.x, s.y, c), s.value, s.tolerance) << s.x << "," << s.y << " channel " << c;
}

} // namespace
