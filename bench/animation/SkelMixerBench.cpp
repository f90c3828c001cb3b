// Posing a 64-bone model (two cycles on layer 0, an action on layer 1, 30 keys per track)
// through the mixer, beside a plain loop doing the same work: std::upper_bound over the key
// times, Eigen slerp and lerp per track, the pass blends, and an Eigen composition down the
// tree with the skinning transform. Also 50 such models per iteration.
#include "animation/skel/mixer/SkelAnimationAction.h"
#include "animation/skel/skeleton/SkelBone.h"
#include "animation/skel/core/SkelCoreAnimation.h"
#include "animation/skel/core/SkelCoreBone.h"
#include "animation/skel/core/SkelCoreKeyframe.h"
#include "animation/skel/core/SkelCoreModel.h"
#include "animation/skel/core/SkelCoreSkeleton.h"
#include "animation/skel/core/SkelCoreTrack.h"
#include "animation/skel/mixer/SkelMixer.h"
#include "animation/skel/skeleton/SkelSkeleton.h"
#include "platform/Random.h"

#include <benchmark/benchmark.h>

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {
// Both sides of the comparison take their sizes and timing from these constants, so a change here
// alters the mixer's work and the plain loop's alike. kKeys must stay at 2 or more, because the
// key times are spread by dividing by kKeys - 1.
constexpr int kBones = 64;
constexpr int kKeys = 30;
// Indexed by animation: 0 and 1 are the cycles, 2 is the action. The cycles differ in length on
// purpose of the blend: at equal weights their common duration is 0.5 * (1.0 + 1.4) = 1.2 s.
constexpr float kDurations[3] = {1.0f, 1.4f, 2.0f};
constexpr float kStep = 1.0f / 60.0f;
constexpr float kActionWeight = 0.6f;

// Maps a draw of 0 to 32767 onto 0 to 1, both ends included.
float Unit() { return float(vossik::Random15()) / 32767.0f; }

// Three parallel arrays, one entry per key. The times must ascend and there must be at least one
// key, since Sample indexes without testing for an empty track.
struct PlainTrack {
    std::vector<float> times;
    std::vector<Eigen::Vector3f> positions;
    std::vector<Eigen::Quaternionf> rotations;

    void Sample(float time, Eigen::Vector3f& t, Eigen::Quaternionf& q) const
    {
        // Finds the first key strictly later than the time. A time that falls exactly on a key
        // therefore has that key on its left and a blend factor of 0, and a time equal to the last
        // key gives end().
        const auto after = std::upper_bound(times.begin(), times.end(), time);
        // Outside the keys the pose is held: the first key before the start, the last one from the
        // final key time on.
        if (after == times.begin() || after == times.end()) {
            const size_t i = after == times.begin() ? 0 : times.size() - 1;
            t = positions[i];
            q = rotations[i];
            return;
        }
        const size_t j = size_t(after - times.begin());
        // The divisor cannot be zero, as times[j - 1] <= time < times[j]. With 30 keys over 1 s,
        // time 0.5 lies at 14.5 key steps, so j is 15 and f is about 0.5.
        const float f = (time - times[j - 1]) / (times[j] - times[j - 1]);
        t = positions[j - 1] + f * (positions[j] - positions[j - 1]);
        q = rotations[j - 1].slerp(f, rotations[j]);
    }
};

// The shared data: the core model and the same keys as plain arrays.
struct Rig {
    std::unique_ptr<SkelCoreModel> model;
    // The root has -1. Each other parent has a lower index than its child, which lets
    // PlainModel::Frame compose the whole tree in one forward pass.
    std::vector<int> parent;
    // The inverse bind transforms, the same values the core bones receive as their bone space,
    // kept for the plain loop.
    std::vector<Eigen::Quaternionf> bindInverseRotation;
    std::vector<Eigen::Vector3f> bindInverseTranslation;
    PlainTrack tracks[3][kBones];

    Rig() : model(new SkelCoreModel("bench")), parent(kBones)
    {
        // The fixed seed gives the same keys on each run with a given build.
        vossik::SeedRandom(5);
        auto* skeleton = new SkelCoreSkeleton;
        for (int i = 0; i < kBones; ++i) {
            // A binary tree: bones 1 and 2 hang from bone 0, and bone 63 hangs from 31, six levels
            // below the root.
            parent[i] = i == 0 ? -1 : (i - 1) / 2;
            auto* bone = new SkelCoreBone("bone" + std::to_string(i));
            bone->SetParentId(parent[i]);
            bone->SetTranslation({0, 1, 0});
            bone->SetCoreSkeleton(skeleton);
            skeleton->AddCoreBone(bone);
        }
        for (int i = 1; i < kBones; ++i)
            skeleton->GetCoreBone(parent[i])->AddChildId(i);
        // Has to come before the loop below, which reads the absolute transforms.
        skeleton->CalculateState();
        for (SkelCoreBone* bone : skeleton->GetVectorCoreBone()) {
            // The inverse of p -> R p + T is p -> R' p - R' T, with R' the conjugate of the unit
            // quaternion R. Hence the translation is negated first and then turned by the inverse
            // rotation.
            SkelQuaternion inverse = bone->GetRotationAbsolute();
            inverse.Conjugate();
            SkelVector t = bone->GetTranslationAbsolute();
            t *= -1.0f;
            t.Rotate(inverse);
            bone->SetRotationBoneSpace(inverse);
            bone->SetTranslationBoneSpace(t);
            // Eigen's constructor takes w first, whereas the Skel quaternions are filled as x, y,
            // z, w.
            bindInverseRotation.emplace_back(inverse.w, inverse.x, inverse.y, inverse.z);
            bindInverseTranslation.emplace_back(t.x, t.y, t.z);
        }
        model->SetCoreSkeleton(skeleton);
        for (int a = 0; a < 3; ++a) {
            auto* animation = new SkelCoreAnimation;
            animation->SetDuration(kDurations[a]);
            for (int b = 0; b < kBones; ++b) {
                auto* track = new SkelCoreTrack;
                track->SetCoreBoneId(b);
                PlainTrack& plain = tracks[a][b];
                for (int k = 0; k < kKeys; ++k) {
                    // 32767 is odd, so no component is exactly 0 and the length to normalise by is
                    // never zero. Whatever order the compiler evaluates the four draws in, both
                    // sides store the same q.
                    Eigen::Quaternionf q(Unit() - 0.5f, Unit() - 0.5f, Unit() - 0.5f, Unit() - 0.5f);
                    q.normalize();
                    const Eigen::Vector3f p(Unit(), Unit(), Unit());
                    // Spreads the keys evenly from 0 to the animation's duration: in the 1.4 s
                    // cycle key 1 is at 1.4 / 29, about 0.048 s.
                    const float time = kDurations[a] * float(k) / float(kKeys - 1);
                    auto* key = new SkelCoreKeyframe;
                    key->SetTime(time);
                    key->SetTranslation({p.x(), p.y(), p.z()});
                    key->SetRotation({q.x(), q.y(), q.z(), q.w()});
                    track->AddCoreKeyframe(key);
                    plain.times.push_back(time);
                    plain.positions.push_back(p);
                    plain.rotations.push_back(q);
                }
                animation->AddCoreTrack(track);
            }
            // The order of adding matters: the mixer is asked for animations 0, 1 and 2, and these
            // must match the first index of tracks.
            model->AddCoreAnimation(animation);
        }
    }
};

// Built at the first call and shared by the benchmarks, which call it before their timed loops, so
// the building is not measured.
Rig& TheRig()
{
    static Rig rig;
    return rig;
}

// The skeleton is declared before the mixer because the mixer is constructed with a pointer to it;
// destruction runs the other way, mixer first. The rig must outlive both.
struct MixerModel {
    std::unique_ptr<SkelSkeleton> skeleton;
    std::unique_ptr<SkelMixer> mixer;
    // Not owned here. Frame uses it without a null test, so the action has to be playing for as
    // long as frames are run.
    SkelAnimationAction* action = nullptr;

    explicit MixerModel(Rig& rig)
        : skeleton(new SkelSkeleton(rig.model->GetCoreSkeleton())),
          mixer(new SkelMixer(rig.model.get(), skeleton.get()))
    {
        // Equal weights give each cycle half of the layer, which is the 0.5 blend in
        // PlainModel::Frame.
        mixer->BlendCycle(0, 1.0f, 0.0f, nullptr, 0, false);
        mixer->BlendCycle(1, 1.0f, 0.0f, nullptr, 0, false);
        action = mixer->ExecuteAction(2, 0.0f, 0.0f, kActionWeight, false, nullptr, 1, false);
        mixer->UpdateAnimation(0.0f, nullptr);
    }

    void Frame()
    {
        // Keeps the action playing: it would otherwise end after its two seconds.
        action->SetTime(std::fmod(action->GetTime(), 1.5f));
        // The times advance first, then the skeleton is posed from them.
        mixer->UpdateAnimation(kStep, nullptr);
        mixer->UpdateSkeleton();
        mixer->ClearEvents();
    }
};

// The same work written plainly.
struct PlainModel {
    float layerTime = 0.0f, actionTime = 0.0f;
    std::vector<Eigen::Quaternionf> absoluteRotation = std::vector<Eigen::Quaternionf>(kBones);
    std::vector<Eigen::Vector3f> absoluteTranslation = std::vector<Eigen::Vector3f>(kBones);
    std::vector<Eigen::Matrix3f> skinRotation = std::vector<Eigen::Matrix3f>(kBones);
    std::vector<Eigen::Vector3f> skinTranslation = std::vector<Eigen::Vector3f>(kBones);

    void Frame(const Rig& rig)
    {
        // The cycles run in step over the mean of their durations, 1.2 s. At layerTime 0.6 the
        // phase is 0.5, so cycle 0 is sampled at 0.5 s and cycle 1 at 0.7 s.
        const float layerDuration = 0.5f * (kDurations[0] + kDurations[1]);
        layerTime = std::fmod(layerTime + kStep, layerDuration);
        // Wraps at 1.5 s as MixerModel::Frame does, which keeps the action short of its last key
        // at 2 s.
        actionTime = std::fmod(actionTime + kStep, 1.5f);
        const float phase = layerTime / layerDuration;
        for (int b = 0; b < kBones; ++b) {
            Eigen::Vector3f ta, t0, t1;
            Eigen::Quaternionf qa, q0, q1;
            rig.tracks[2][b].Sample(actionTime, ta, qa);
            rig.tracks[0][b].Sample(phase * kDurations[0], t0, q0);
            rig.tracks[1][b].Sample(phase * kDurations[1], t1, q1);
            // Cycle pass: two equal weights; then locked after the action's weight.
            const Eigen::Vector3f tc = t0 + 0.5f * (t1 - t0);
            const Eigen::Quaternionf qc = q0.slerp(0.5f, q1);
            // The action keeps its 0.6 and the cycles get the remaining 0.4: an x of 1 from the
            // action and 0 from the cycles gives 1 + 0.4 * (0 - 1) = 0.6.
            const float f = (1.0f - kActionWeight);
            const Eigen::Vector3f t = ta + f * (tc - ta);
            const Eigen::Quaternionf q = qa.slerp(f, qc);
            const int p = rig.parent[b];
            if (p < 0) {
                absoluteRotation[b] = q;
                absoluteTranslation[b] = t;
            } else {
                // The parent's entry already holds this frame's transform, since its index is
                // lower. The local translation is turned by the parent's rotation before it is
                // added.
                absoluteRotation[b] = absoluteRotation[p] * q;
                absoluteTranslation[b] = absoluteTranslation[p] + absoluteRotation[p] * t;
            }
            // The bind pose is undone first, then the posed transform applied, so the inverse bind
            // translation is turned by the absolute rotation too.
            const Eigen::Quaternionf skin = absoluteRotation[b] * rig.bindInverseRotation[b];
            skinRotation[b] = skin.toRotationMatrix();
            skinTranslation[b] = absoluteTranslation[b] + absoluteRotation[b] * rig.bindInverseTranslation[b];
        }
    }
};

void BM_MixerPose64(benchmark::State& state)
{
    MixerModel model(TheRig());
    for (auto _ : state) {
        model.Frame();
        benchmark::DoNotOptimize(model.skeleton->GetBone(kBones - 1)->GetTranslationBoneSpace());
    }
    // The rate is inverted, leaving time / (iterations * 1e-6), the microseconds per iteration:
    // 1000 iterations in 0.02 s report 20.
    state.counters["us_per_model"] = benchmark::Counter(1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MixerPose64);

void BM_PlainPose64(benchmark::State& state)
{
    const Rig& rig = TheRig();
    PlainModel model;
    for (auto _ : state) {
        model.Frame(rig);
        benchmark::DoNotOptimize(model.skinTranslation[kBones - 1]);
    }
    state.counters["us_per_model"] = benchmark::Counter(1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlainPose64);

void BM_MixerPose50Models(benchmark::State& state)
{
    std::vector<std::unique_ptr<MixerModel>> models;
    for (int i = 0; i < 50; ++i)
        models.emplace_back(new MixerModel(TheRig()));
    for (auto _ : state) {
        for (auto& model : models)
            model->Frame();
        benchmark::ClobberMemory();
    }
    // The 50 in the factor turns the time of an iteration into that of one model: 2 ms an
    // iteration reports 40.
    state.counters["us_per_model"] = benchmark::Counter(50e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MixerPose50Models)->Unit(benchmark::kMillisecond);
} // namespace
