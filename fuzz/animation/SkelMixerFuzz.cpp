// libFuzzer target for the mixer: the bytes are a script of starts, blends, stops, clears,
// weights, masks, controllers and slots, layer clocks and steps, with any floats and ids, run
// against a code-built 20-bone model with three animations. Every run must end with nothing
// left alive in the pools but the model itself.
#include "animation/skel/mixer/SkelAnimationAction.h"
#include "animation/skel/mixer/SkelAnimationCycle.h"
#include "animation/skel/skeleton/SkelBone.h"
#include "animation/skel/core/SkelCoreAnimation.h"
#include "animation/skel/core/SkelCoreBone.h"
#include "animation/skel/core/SkelCoreKeyframe.h"
#include "animation/skel/core/SkelCoreModel.h"
#include "animation/skel/core/SkelCoreSkeleton.h"
#include "animation/skel/core/SkelCoreTrack.h"
#include "animation/skel/mixer/SkelMixer.h"
#include "animation/skel/skeleton/SkelSkeleton.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
// Turns fuzzer bytes into a sequence of mixer calls on a small model and aborts if the count of
// live objects differs afterwards. The model is built once and shared by later inputs, while each
// input gets its own skeleton instance, mixer and script reader. The script loop takes one opcode
// byte, reads that operation's arguments from the same stream, and keeps returned ids in a small
// ring so later operations can hit things that exist. The baseline count must be taken after the
// model is built and compared only once the mixer and skeleton are gone.
constexpr int kBones = 20;

SkelCoreModel* BuildModel()
{
    auto* model = new SkelCoreModel("fuzz");
    auto* skeleton = new SkelCoreSkeleton;
    for (int i = 0; i < kBones; ++i) {
        auto* bone = new SkelCoreBone("bone" + std::to_string(i));
        // The bones form a binary tree in index order: bones 1 and 2 hang from root 0, and bone 19
        // from bone 9. A parent's index is below its child's, and bones 10 to 19 are leaves.
        bone->SetParentId(i == 0 ? -1 : (i - 1) / 2);
        bone->SetTranslation({0, 1, 0});
        bone->SetCoreSkeleton(skeleton);
        skeleton->AddCoreBone(bone);
    }
    for (int i = 1; i < kBones; ++i)
        skeleton->GetCoreBone((i - 1) / 2)->AddChildId(i);
    skeleton->CalculateState();
    model->SetCoreSkeleton(skeleton);
    // Durations 1, 2.5 and 0.4 s; the first ends its keys early, so closing its loop adds keys.
    const float durations[3] = {1.0f, 2.5f, 0.4f};
    for (int a = 0; a < 3; ++a) {
        auto* animation = new SkelCoreAnimation;
        animation->SetDuration(durations[a]);
        // The step thins out the tracks: animation 0 moves all 20 bones, animation 1 the ten odd
        // ones, and animation 2 only bones 2, 5, 8, 11, 14 and 17. Blends therefore meet bones
        // that some animations leave alone.
        for (int b = a; b < kBones; b += a + 1) {
            auto* track = new SkelCoreTrack;
            track->SetCoreBoneId(b);
            for (int k = 0; k < 4; ++k) {
                auto* key = new SkelCoreKeyframe;
                // Dividing by 4 puts the first animation's keys at 0, 0.25, 0.5 and 0.75 s, short
                // of its 1 s. Dividing by 3 puts the last key of the others exactly on their
                // duration.
                key->SetTime(durations[a] * float(k) / (a == 0 ? 4.0f : 3.0f));
                key->SetTranslation({float(k), float(b), 0});
                // Only the first key's rotation has unit length; the last one is (0, 0, 0.3, 1).
                key->SetRotation({0, 0, 0.1f * float(k), 1});
                track->AddCoreKeyframe(key);
            }
            animation->AddCoreTrack(track);
        }
        animation->AddRootMotionKey({0, 0, 0, 0});
        animation->AddRootMotionKey({durations[a], 1, 2, 3});
        // Closed here, so each run's live count can be compared with the one before it.
        SkelMixer::CloseAnimationLoop(animation);
        model->AddCoreAnimation(animation);
    }
    return model;
}

class Script {
public:
    // The bytes are not copied, so the caller's buffer must outlive the script.
    Script(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Done() const { return m_at >= m_size; }
    // Past the end this yields 0 instead of failing, so an operation cut off halfway still
    // completes with zero bytes for its missing arguments.
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    int32_t Int()
    {
        // Assembled low byte first, in unsigned arithmetic so that a high last byte can be shifted
        // into the sign position: bytes 1, 2, 0, 0 give 513.
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(Byte()) << (8 * i);
        return int32_t(v);
    }
    // Small values most of the time, any bit pattern (NaN, infinities) otherwise.
    float Float()
    {
        const uint8_t kind = Byte();
        // Kinds 0 to 199 map to -0.5 up to 4.475 in steps of 1/40: 20 gives 0 and 60 gives 1. An
        // exhausted script therefore reads -0.5, not 0.
        if (kind < 200)
            return float(int(kind) - 20) / 40.0f;
        const uint32_t bits = uint32_t(Int());
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    // An id near the ones in play, or any.
    int Id(const int* recent)
    {
        const uint8_t pick = Byte();
        // Picks 0 to 7 choose a ring slot, 8 to 199 give -2 to 5, which includes negative ids, and
        // the rest take four more bytes as a full integer.
        return pick < 8 ? recent[pick] : pick < 200 ? int(pick % 8) - 2 : Int();
    }
    int Layer()
    {
        const uint8_t b = Byte();
        // Mostly -1 to 8, so a negative layer comes up often; bytes from 240 up read any integer.
        return b < 240 ? int(b % 10) - 1 : Int();
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// Masks chosen for their edge cases. One gives full weight to bones 0 to 9 and none to the leaves,
// one mixes halves and zeros with a NaN on the root, and one has 3 weights for 20 bones. Pick
// returns pointers into this object, or null for no mask, so it must outlive their use.
struct Masks {
    BoneWeightMask half, odd, shortMask;
    Masks()
    {
        half.weights.assign(kBones, 0.0f);
        for (int i = 0; i < kBones / 2; ++i)
            half.weights[i] = 1.0f;
        odd.weights.assign(kBones, 0.0f);
        for (int i = 1; i < kBones; i += 2)
            odd.weights[i] = 0.5f;
        odd.weights[0] = __builtin_nanf("");
        shortMask.weights.assign(3, 1.0f);
    }
    const BoneWeightMask* Pick(uint8_t b) const
    {
        switch (b % 4) {
        case 1:
            return &half;
        case 2:
            return &odd;
        case 3:
            return &shortMask;
        default:
            return nullptr;
        }
    }
};

void Run(Script& s, SkelMixer& mixer, SkelSkeleton& skeleton, const Masks& masks)
{
    // Starts as eight zeros, so id 0 is the usual target until something is remembered; the ninth
    // remembered id overwrites the first. Animation, controller and event ids share the ring, so
    // one kind also gets passed where another is expected.
    int recent[8] = {};
    int next = 0;
    auto remember = [&](int id) { recent[next++ % 8] = id; };
    int ops = 0;
    // Done is checked only between operations. The cap stops a long input after 3999 of them.
    while (!s.Done() && ++ops < 4000) {
        switch (s.Byte() % 20) {
        case 0: {
            // Reading into locals fixes which bytes feed which argument; C++ leaves the evaluation
            // order of call arguments unspecified.
            const int id = s.Id(recent);
            const float weight = s.Float(), delay = s.Float();
            const BoneWeightMask* mask = masks.Pick(s.Byte());
            const int layer = s.Layer();
            if (SkelAnimationCycle* c = mixer.BlendCycle(id, weight, delay, mask, layer, s.Byte() & 1))
                remember(c->GetAnimationId());
            break;
        }
        case 1: {
            const int id = s.Id(recent);
            const float in = s.Float(), out = s.Float(), weight = s.Float();
            const bool lock = s.Byte() & 1;
            const BoneWeightMask* mask = masks.Pick(s.Byte());
            const int layer = s.Layer();
            if (SkelAnimationAction* a = mixer.ExecuteAction(id, in, out, weight, lock, mask, layer, s.Byte() & 1))
                remember(a->GetAnimationId());
            break;
        }
        case 2: {
            const int id = s.Id(recent);
            const float weight = s.Float();
            mixer.SetAnimationWeight(id, weight, s.Float());
            break;
        }
        case 3: {
            const int id = s.Id(recent);
            mixer.StopAnimation(id, s.Float());
            break;
        }
        case 4: {
            const int id = s.Id(recent);
            mixer.ClearCycle(id, s.Float());
            break;
        }
        case 5:
            mixer.RemoveAction(s.Id(recent));
            break;
        case 6: {
            const float delay = s.Float();
            mixer.FadeOutLayerCycles(delay, s.Layer());
            break;
        }
        case 7: {
            const bool cleared = s.Byte() & 1;
            mixer.ClearLayer(cleared, s.Layer());
            break;
        }
        case 8:
            mixer.RemoveStoppedActions();
            break;
        case 9: {
            const BoneWeightMask* mask = masks.Pick(s.Byte());
            const uint8_t flags = s.Byte();
            // Stored without a check, unlike the pointers above, so whatever this returns can come
            // back as an id.
            remember(mixer.AddAnimationController(mask, flags & 1, flags & 2));
            break;
        }
        case 10: {
            const int id = s.Id(recent);
            const uint8_t b = s.Byte();
            // Usually -2 to 17, otherwise any integer.
            const int slot = b < 250 ? int(b % 20) - 2 : s.Int();
            const SkelQuaternion q(s.Float(), s.Float(), s.Float(), s.Float());
            const SkelVector v(s.Float(), s.Float(), s.Float());
            mixer.SetAnimationControllerBone(id, slot, q, v);
            break;
        }
        case 11:
            mixer.RemoveAnimationController(s.Id(recent));
            break;
        case 12: {
            const int layer = s.Layer();
            mixer.SetLayerTime(layer, s.Float());
            break;
        }
        case 13: {
            const int layer = s.Layer();
            mixer.SetLayerTimeFactor(layer, s.Float());
            break;
        }
        case 14: {
            const int layer = s.Layer();
            // The volatile store counts as a use of the sum, so the compiler can't discard it.
            volatile float sink = mixer.GetLayerTime(layer) + mixer.GetLayerDuration(layer) + mixer.GetLayerTimeFactor(layer);
            (void)sink;
            break;
        }
        case 15:
        case 16: {
            SkelVector motion;
            mixer.UpdateAnimation(s.Float(), (s.Byte() & 1) ? &motion : nullptr);
            mixer.UpdateSkeleton();
            // Event ids go into the ring too, so later operations can aim at animations that have
            // just raised events.
            for (const SkelMixerEvent* e = mixer.GetFirstEvent(); e; e = e->next)
                remember(e->animationId);
            break;
        }
        case 17:
            mixer.ClearEvents();
            break;
        case 18: {
            const int core = s.Id(recent);
            mixer.FindEvent(core, s.Id(recent), s.Byte() & 1);
            break;
        }
        default: {
            float min[3] = {}, max[3] = {};
            skeleton.GetBoneBoundingBox(min, max);
            // The call is given no size, so the array has to be large enough by itself: 6 floats
            // per bone, 120 in all.
            float lines[6 * kBones];
            skeleton.GetBoneLines(lines);
            break;
        }
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static SkelCoreModel* model = BuildModel();
    static const Masks masks;
    // Taken after the static model exists, so its objects are part of the baseline even on the
    // first input.
    const long baseline = Skel::LiveObjectCount();
    {
        // Declared before the mixer that points to it, and so destroyed after it. The enclosing
        // block ends both before the count is compared.
        SkelSkeleton skeleton(model->GetCoreSkeleton());
        SkelMixer mixer(model, &skeleton);
        Script script(data, size);
        Run(script, mixer, skeleton, masks);
    }
    if (Skel::LiveObjectCount() != baseline)
        std::abort();
    return 0;
}
