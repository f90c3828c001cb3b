// Bytes become scene operations: creation with any type index, removal by any handle, renames
// with names past 511 characters, locks and unlocks, activations and duplication with long
// prefixes. Nothing may be read or written outside the scene's fixed tables.
// Two targets build from this file: scene_ops leaves duplication out, since inputs that double
// the scene up to its 6,000 actors took most of its time; scene_duplicate (SCENE_FUZZ_DUPLICATE)
// duplicates while the scene holds at most 32 actors, up to 256 copies an input.
// One scene serves the whole process and is emptied before each input, since building one costs
// more than most inputs. It keeps counting handle serials across the emptying, so a serial in the
// input counts from the first one this input's actors get: input 0 names the first actor made.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Scene/Actor.h"
#include "Scene/Scene.h"
#include "core/base/ErrorLog.h"

using namespace vossik;

namespace {

#if defined(SCENE_FUZZ_DUPLICATE)
constexpr bool kDuplicate = true;
#else
constexpr bool kDuplicate = false;
#endif
constexpr int kMostActorsToDuplicate = 32;
constexpr int kMostCopies = 256;

struct READER {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool More() const { return at < size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    uint16_t Word() { return uint16_t(Byte() | (Byte() << 8)); }
    int32_t Int() { return int32_t(uint32_t(Word()) | (uint32_t(Word()) << 16)); }
    // Short names from a small alphabet so that clashes happen; a length byte above 200 makes a
    // long one.
    std::string Name()
    {
        const uint8_t n = Byte();
        std::string s(n > 200 ? size_t(n) * 4 : size_t(n % 6), 'a');
        for (char& c : s)
            c = char('a' + Byte() % 4);
        return s;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static SCENE* shared = [] {
        ERRORLOG::SetTestHook([](const char*) {});
        auto* s = new SCENE();
        s->Init();
        return s;
    }();
    SCENE& scene = *shared;
    // A throw-away actor tells the next serial; emptying the scene again frees its slot.
    const CMDBASE* probe = scene.CreateActor(0);
    const uint32_t firstSerial = probe ? uint32_t(probe->id.serial) + 1 : 0;
    scene.DeleteAllActors();
    READER in{data, size};
    int depth = 0;
    int copies = 0;
    for (int ops = 0; in.More() && ops < 4000; ++ops) {
        const int32_t serial = int32_t(firstSerial + uint32_t(in.Int()));
        const SAFEID any(serial, int16_t(in.Word()), int16_t(in.Byte() % 3));
        switch (in.Byte() % 8) {
        case 0: scene.CreateActor(int8_t(in.Byte())); break;
        case 1: scene.RemoveActorById(any); break;
        case 2:
            if (ACTOR* a = scene.GetActor(any)) {
                const std::string name = in.Name();
                a->SetName(name.c_str());
            }
            break;
        case 3:
            scene.Lock();
            ++depth;
            break;
        case 4:
            if (depth > 0) {
                scene.Unlock();
                --depth;
            }
            break;
        case 5:
            if (ACTOR* a = scene.GetActor(any))
                a->SetActive((in.Byte() & 1) != 0);
            break;
        case 6: {
            const std::string prefix = in.Name();
            const std::string newPrefix = in.Name();
            if (!kDuplicate || scene.Actors().Count() > kMostActorsToDuplicate || copies >= kMostCopies)
                break;
            copies += scene.Actors().Count();
            scene.DuplicateActorsByName(prefix.c_str(), newPrefix.c_str(), VECTOR3(1, 0, 0), QUATERNION(),
                                        VECTOR3(1, 1, 1), VECTOR3());
            break;
        }
        default: scene.FindActor(in.Name().c_str()); break;
        }
    }
    while (depth-- > 0)
        scene.Unlock();
    scene.DeleteAllActors();
    return 0;
}
