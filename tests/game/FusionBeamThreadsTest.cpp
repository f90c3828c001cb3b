// Four beams snaring four characters wrapped in snare ribbons, with a projectile that reacts to
// beams on one of them, for 600 frames with the collision pass on the worker: the beams write
// requests and read results, the worker clips them and reports passages, and the main thread
// takes the passages between frames. Run under ThreadSanitizer (label threads).
#include "BeamWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace vossik_test;

namespace {

struct FusionBeamThreads : ::testing::Test, BEAMWORLD {
    FusionBeamThreads() : BEAMWORLD(true) {}
};

TEST_F(FusionBeamThreads, FourBeamsAndFourSnaresForSixHundredFrames)
{
    ASSERT_NE(Wall(30.0f), nullptr);
    FUSIONBEAMMASTER* templ = BeamTemplate("beam", 1 | FusionBeamAsycTask::kGroupBeamReactive);
    for (int32_t i = 0; i < 2; ++i) {
        templ->SetNoiseLateralBoundsMin(i, VECTOR3(-0.2f, -0.2f, 0));
        templ->SetNoiseLateralBoundsMax(i, VECTOR3(0.2f, 0.2f, 0));
    }
    FUSIONSNAREMASTER* snareTempl = SnareTemplate("snare");
    std::vector<SNARABLE*> enemies;
    std::vector<FUSIONSNARERESOURCE*> snares;
    for (int i = 0; i < 4; ++i) {
        const float x = float(i) * 6.0f;
        const std::string n = std::to_string(i);
        Beam(templ, Player(("p" + n).c_str(), VECTOR3(x, 0, 0)));
        enemies.push_back(Enemy(("e" + n).c_str(), VECTOR3(x, 0, 6)));
        auto* snare = Copy<FUSIONSNARERESOURCE>(snareTempl);
        ASSERT_NE(snare, nullptr);
        snare->AttachToActor(enemies.back()->id);
        snare->SetActive(true);
        snares.push_back(snare);
    }
    // A projectile that reacts to beams, on the first beam's line.
    auto* ammoActor = dynamic_cast<AMMO*>(scene.CreateActor(AMMO::s_actorTypeIndex));
    ASSERT_NE(ammoActor, nullptr);
    ammoActor->SetActivation(ACTIVATION_MANUALLY);
    ammoActor->SetDeactivation(DEACTIVATION_MANUALLY);
    ammoActor->SetActive(true);
    ammoActor->SetPos(VECTOR3(0, 1, 3));
    auto* reactive = Copy<CPRIMITIVE3RESOURCE>(bodies);
    reactive->AttachToActor(ammoActor->id);
    reactive->SetActive(true);
    reactive->collisionGroup = 1 | FusionBeamAsycTask::kGroupBeamReactive;
    ammoActor->AddResource(reactive->id);
    colliders->MarkColliderArrayDirty();

    size_t passages = 0;
    for (int frame = 0; frame < 600; ++frame) {
        // The characters sway, leaving and re-entering the beams' reach now and then.
        for (int i = 0; i < 4; ++i) {
            const float phase = float(frame + 40 * i) * 0.05f;
            enemies[size_t(i)]->SetPos(VECTOR3(float(i) * 6.0f + 2.0f * std::sin(phase), 0, 6 + 5 * std::sin(phase * 0.3f)));
        }
        Frame(1.0f / 30.0f);
        for (FUSIONSNARERESOURCE* snare : snares)
            snare->Step();
        // The projectile's step takes the passages the worker reported.
        passages += ammoActor->beamHits.size();
        ammoActor->beamHits.clear();
    }
    EXPECT_GT(passages, 0u);
    // Every hold is one beam's: the counts balance.
    int held = 0;
    for (SNARABLE* e : enemies) {
        int beamsOnIt = 0;
        for (FUSIONBEAMRESOURCE* beam : beams)
            beamsOnIt += beam->snared == e->id ? 1 : 0;
        EXPECT_EQ(e->holds, beamsOnIt);
        held += e->holds;
    }
    EXPECT_GT(held, 0);
    for (FUSIONSNARERESOURCE* snare : snares)
        EXPECT_EQ(snare->path.count, 19);
    for (FUSIONBEAMRESOURCE* beam : beams)
        for (const VECTOR3& p : beam->points)
            ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
}

} // namespace
