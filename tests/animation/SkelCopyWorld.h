#pragma once
// A skinned-model template built from files written here, with copies on actors of a scene: five
// bones with turned bind poses, looping cycles (walk, run), one-shots (attack notifies its owner,
// wave does not), root motion, a mask, two part materials and timeline keys on every event kind
// whose runs a recording script interpreter keeps. The kernel's two clocks are the test's.
#include "BonedModelWorld.h"
#include "../Scene/ActorWorld.h"

#include "animation/BonedModelSkelResource.h"
#include "animation/skel/skeleton/SkelBone.h"
#include "animation/skel/core/SkelCoreBone.h"
#include "animation/skel/core/SkelCoreSkeleton.h"
#include "animation/skel/model/SkelModel.h"
#include "animation/skel/skeleton/SkelSkeleton.h"
#include "core/kernel/Kernel.h"
#include "platform/Random.h"

#include <cmath>
#include <string>
#include <vector>

namespace vossik_test {

// Hears the track ends of its copies.
struct SKELLISTENER : vossik::ACTOR {
    void OnResourceEvent(vossik::RESOURCE* instance, int32_t trackKey, int32_t trackId) override
    {
        heard.push_back({trackKey, trackId});
    }
    std::vector<std::pair<int32_t, int32_t>> heard;
};

inline float Unit() { return float(vossik::Random15()) / float(vossik::kRandomMax); }

// A random unit quaternion (library order x, y, z, w).
inline std::vector<float> RandomRotation()
{
    float q[4], n = 0.0f;
    for (float& c : q) {
        c = Unit() * 2.0f - 1.0f;
        n += c * c;
    }
    n = std::sqrt(n > 1e-6f ? n : 1.0f);
    return {q[0] / n, q[1] / n, q[2] / n, q[3] / n};
}

// Every bone keyed at `keys` random poses over `duration`; root motion along the library's x
// at `speed` units a second.
inline std::vector<uint8_t> RandomAnimation(float duration, int keys, int bones, float speed)
{
    std::vector<TrackSpec> tracks;
    for (int b = 0; b < bones; ++b) {
        TrackSpec track{b, {}};
        for (int k = 0; k <= keys; ++k) {
            const std::vector<float> r = RandomRotation();
            const float t = duration * float(k) / float(keys);
            track.keys.push_back({t, {Unit(), 1.0f + Unit(), Unit()}, {r[0], r[1], r[2], r[3]}});
        }
        tracks.push_back(track);
    }
    std::vector<std::vector<float>> root;
    for (int k = 0; k <= 10; ++k) {
        const float t = duration * float(k) / 10.0f;
        root.push_back({t, speed * t, 0.0f, 0.0f});
    }
    return Kaf(1010, 0x2, root, duration, tracks);
}

constexpr int kFixtureBones = 5;
constexpr int kWalk = 0, kRun = 1, kAttack = 2, kWave = 3;
constexpr const char* kAnimNames[] = {"walk", "run", "attack", "wave"};

inline std::string FixtureDefinition()
{
    std::string text = "skeleton = hero.ksf\n"
                       "animation = walk:walk.kaf\n"
                       "animation = run:run.kaf\n"
                       "animation = attack:attack.kaf:1\n"
                       "animation = wave:wave.kaf\n"
                       "mesh = hero.kmf\n"
                       "mask = upper:upper.txt\n"
                       "mask = rooted:rooted.txt\n";
    const char* kinds[][2] = {{"OnStart", "start"}, {"OnEnd", "end"},   {"OnExit", "exit"},
                              {"OnAbort", "abort"}, {"OnStop", "stop"}, {"OnLoop", "loop"}};
    for (const char* a : kAnimNames) {
        for (auto& k : kinds)
            text += std::string(k[0]) + " = " + a + " " + a + "." + k[1] + "\n";
        text += std::string("OnTime = ") + a + " 0.25 " + a + ".t25\n";
    }
    return text;
}

// root(0) - spine(1) - arm(2) - hand(3); root - leg(4); every bind rotation turned.
inline void PutFixtureFiles(BONEDWORLD& world)
{
    vossik::SeedRandom(7);
    std::vector<BoneSpec> bones = {
        {"root", {0, 0, 0}, {}, -1, {1, 4}}, {"spine", {0, 1, 0}, {}, 0, {2}}, {"arm", {0.5f, 0.2f, 0}, {}, 1, {3}},
        {"hand", {0.4f, 0, 0.1f}, {}, 2, {}}, {"leg", {0, -1, 0.3f}, {}, 0, {}},
    };
    for (BoneSpec& b : bones) {
        const std::vector<float> r = RandomRotation();
        std::copy(r.begin(), r.end(), b.r);
    }
    world.Put("data/art/m/hero.ksf", Text(Ksf(1010, bones)));
    world.Put("data/art/m/walk.kaf", Text(RandomAnimation(1.0f, 10, kFixtureBones, 1.0f)));
    world.Put("data/art/m/run.kaf", Text(RandomAnimation(1.0f, 10, kFixtureBones, 3.0f)));
    world.Put("data/art/m/attack.kaf", Text(RandomAnimation(1.0f, 10, kFixtureBones, 2.0f)));
    world.Put("data/art/m/wave.kaf", Text(RandomAnimation(0.5f, 5, kFixtureBones, 0.0f)));
    world.Put("data/art/m/hero.kmf",
              Text(KmfOneSubmesh({{{0, 0, 0}, {0, 1, 0}, {0, 0}}, {{1, 0, 0}, {0, 1, 0}, {1, 0}},
                                  {{0, 1, 0}, {0, 1, 0}, {0, 1}}},
                                 {{0, 1, 2}})));
    world.Put("data/art/m/upper.txt", "spine:1\n");
    world.Put("data/art/m/rooted.txt", "root:1\n");
    world.Put("data/art/m/hero.mat.txt", "skin\ncloth\n");
    world.Put("data/art/m/hero.cfg", FixtureDefinition());
}

// Bone-space transforms of the loaded skeleton as the inverse of each bind transform (the
// file writer leaves them at the identity).
inline void SetBoneSpaces(SkelCoreSkeleton* skeleton)
{
    for (SkelCoreBone* bone : skeleton->GetVectorCoreBone()) {
        SkelQuaternion inverse = bone->GetRotationAbsolute();
        inverse.Conjugate();
        SkelVector t = bone->GetTranslationAbsolute();
        t *= -1.0f;
        t.Rotate(inverse);
        bone->SetRotationBoneSpace(inverse);
        bone->SetTranslationBoneSpace(t);
    }
}

struct SKELCOPYWORLD : ACTORWORLD {
    SKELCOPYWORLD()
    {
        savedKernel = vossik::g_Kernel;
        vossik::g_Kernel = &kernel;
        kernel.gameStep = 0.1f;
        kernel.realStep = 0.1f;
        SetDefaultScriptType(kScriptTypeLua);
        for (const char* name : {"skin", "cloth", "gold", "silver"})
            boned.materials.Make(name);
        PutFixtureFiles(boned);
        model = boned.Build("m/hero.cfg");
        model->SetShaderVariations(0, "skin=gold;cloth=silver;");
        model->SetShaderVariations(1, "skin=gold;cloth=silver");
        SetBoneSpaces(model->GetCoreModel()->GetCoreSkeleton());
        g_ActorTypes.factories[0] = [] { return static_cast<ACTOR*>(new SKELLISTENER()); };
        owner = static_cast<SKELLISTENER*>(Actor("owner"));
        copy = Acquire();
        errors.Take();
    }
    ~SKELCOPYWORLD()
    {
        for (vossik::BONEDMODELSKELRESOURCE* c : copies)
            c->Release();
        scene.DeleteAllActors();
        vossik::g_Kernel = savedKernel;
    }
    vossik::BONEDMODELSKELRESOURCE* Acquire()
    {
        auto* c = dynamic_cast<vossik::BONEDMODELSKELRESOURCE*>(model->AcquireCopy());
        if (c) {
            c->AttachToActor(owner->id);
            c->SetActive(true);
            c->IsReady();
            copies.push_back(c);
        }
        return c;
    }
    // One frame of both clocks; the copy steps once.
    void Frame(float dt = 0.1f, vossik::BONEDMODELSKELRESOURCE* which = nullptr)
    {
        kernel.gameStep = kernel.realStep = dt;
        kernel.gameTime += dt;
        kernel.realTime += dt;
        (which ? which : copy)->Step();
    }
    // The scripts run since the last call, oldest first.
    std::vector<std::string> Runs()
    {
        std::vector<std::string> out;
        for (auto& r : runs)
            out.push_back(r.first);
        runs.clear();
        return out;
    }
    int Id(int anim) const { return anim; }

    BONEDWORLD boned;
    vossik::KERNEL kernel;
    vossik::KERNEL* savedKernel = nullptr;
    vossik::BONEDMODELSKELMASTER* model = nullptr;
    SKELLISTENER* owner = nullptr;
    vossik::BONEDMODELSKELRESOURCE* copy = nullptr;
    std::vector<vossik::BONEDMODELSKELRESOURCE*> copies;
};

} // namespace vossik_test
