// One-line scripts against the real global command object and the recording stand-ins; formats
// of the one-value wide formatter; widths of the binary text. The commands that loop, suspend
// or stop the program are replaced by no-ops here.
#include "KernelWorld.h"

#include "core/objects/CmdArgs.h"
#include "core/interfaces/IGame.h"
#include "core/objects/ScriptValue.h"
#include "core/text/WideFormat.h"
#include "platform/ByteOrder.h"

#include <cstdint>
#include <string>

using namespace vossik;
using namespace vossik_test;

namespace {

class FUZZKERNEL : public KERNELCOMMANDS {
public:
    int32_t GetTypeId() const override;
    void Nothing(SRESULT& result, const CMDARGS& args) { result.SetBool(true); }
    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];
};

CMDINFO FUZZKERNEL::s_commands[] = {
    CMDINFO{"While", 0, 0, kUnlimitedArgs, &CmdThunk<FUZZKERNEL, &FUZZKERNEL::Nothing>},
    CMDINFO{"Wait", 0, 0, kUnlimitedArgs, &CmdThunk<FUZZKERNEL, &FUZZKERNEL::Nothing>},
    CMDINFO{"WaitFrames", 0, 0, kUnlimitedArgs, &CmdThunk<FUZZKERNEL, &FUZZKERNEL::Nothing>},
    CMDINFO{"Quit", 0, 0, kUnlimitedArgs, &CmdThunk<FUZZKERNEL, &FUZZKERNEL::Nothing>},
    CMDINFO{},
};
ATTINFO FUZZKERNEL::s_attributes[] = {ATTINFO{}};
RUNNERCLASS g_fuzzKernel{"FUZZKERNEL", "FUZZKERNEL", &runner::KERNELCOMMANDS, FUZZKERNEL::s_commands,
                         FUZZKERNEL::s_attributes};
int32_t FUZZKERNEL::GetTypeId() const { return g_fuzzKernel.id; }

// Each script input steps the stand-in clock by 2e6 s, so the 64-bit nanosecond clock would
// reach its end after some 4,600 of them: the world is made anew long before that.
constexpr int64_t kRenewTicks = int64_t(1) << 61;

KERNELWORLD& World()
{
    static KERNELWORLD* world = nullptr;
    if (world && KERNELWORLD::Ticks() >= kRenewTicks) {
        delete world;
        world = nullptr;
    }
    if (!world) {
        world = new KERNELWORLD([]() -> KERNELCOMMANDS* { return new FUZZKERNEL(); },
                                [] { RegisterRunner(g_fuzzKernel); });
        world->AddActor("hero");
        world->AddActor("ghost");
    }
    return *world;
}

void Script(KERNELWORLD& world, const uint8_t* data, size_t size, bool fromActor)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const SAFEID context = fromActor ? world.scene.actors.front().actor->id : SAFEID();
    world.RunOneLine(text.c_str(), context);
    // Queued scripts run once and go; nothing made by the input outlives it.
    world.Frame(1e6f);
    world.Frame(1e6f);
    world.manager->CleanDelayedScripts(CMDMGR::GAMETIME, SAFEID(), false);
    world.manager->CleanDelayedScripts(CMDMGR::REALTIME, SAFEID(), false);
    world.manager->CleanDelayedScripts(CMDMGR::GAMEFRAMES, SAFEID(), false);
    world.manager->CleanDelayedScripts(CMDMGR::REALFRAMES, SAFEID(), false);
    world.Frame(0.0f);
    for (const auto& actor : world.scene.actors)
        world.manager->DropInterpolations(actor.actor->id);
    delete g_Game;
    g_Game = nullptr;
    world.scene.actors.resize(2);
    SetDefaultScriptType(kScriptTypeLua);
}

void Format(const uint8_t* data, size_t size)
{
    if (size < 9)
        return;
    WIDEFORMATVALUE value;
    value.type = WIDEFORMATVALUE::TYPE(data[0] % 3);
    value.integer = int32_t(LoadLE32(data + 1));
    value.floating = double(int32_t(LoadLE32(data + 5))) / 7.0;
    value.text = "text";
    std::u16string format;
    for (size_t i = 9; i + 1 < size; i += 2)
        format.push_back(char16_t(data[i] | data[i + 1] << 8));
    const std::u16string out = FormatWideOne(format.c_str(), value);
    if (out.size() > 511)
        __builtin_trap();
}

void Binary(const uint8_t* data, size_t size)
{
    if (size < 8)
        return;
    const std::string text = BinaryText(int32_t(LoadLE32(data)), true, int32_t(LoadLE32(data + 4)));
    if (text.empty() || text.size() > 32)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    KERNELWORLD& world = World();
    switch (data[0] & 3) {
    case 0: Script(world, data + 1, size - 1, false); break;
    case 1: Script(world, data + 1, size - 1, true); break;
    case 2: Format(data + 1, size - 1); break;
    default: Binary(data + 1, size - 1); break;
    }
    world.errors.Take();
    rec::g_log.clear();
    return 0;
}
