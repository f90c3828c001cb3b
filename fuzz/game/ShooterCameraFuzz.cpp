// A player camera driven by bytes: the game configuration's framing and spring values, the
// camera's field of view and area, up to four targets, two override volumes with their holder,
// a level-wide holder, two limit walls and a camera animation, then up to 50 frames of touches, pans,
// attachments and animation plays. Whatever the values (0, negative, NaN, infinities), the camera
// must stay at a finite position (the origin for a view that is no number) and nothing may crash
// or be reported by the sanitizers.
// Input: a sequence of value bytes; each float is one selector byte (0, -1, NaN, +inf, -inf) or a
// little-endian float's four bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../FuzzBytes.h"
#include "GameFuzzWorld.h"
#include "core/interfaces/IResources.h"
#include "core/interfaces/IScene.h"
#include "Resources/system/Resources.h"
#include "Scene/Scene.h"
#include "animation/CameraAnimationMaster.h"
#include "core/kernel/App.h"
#include "core/base/CallbackList.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IRenderer.h"
#include "core/kernel/Kernel.h"
#include "game/play/Game.h"
#include "game/common/GameConfig.h"
#include "game/play/GameLeastClasses.h"
#include "game/templates/GameTemplateKeys.h"
#include "game/play/Room.h"
#include "game/cameras/CameraHolder.h"
#include "game/cameras/CameraLimit.h"
#include "game/cameras/CameraOverride.h"
#include "game/characters/Fighter.h"
#include "game/cameras/ShooterCamera.h"

using namespace vossik;

namespace {

VECTOR3 V(FUZZBYTES& in)
{
    const float x = in.Float(), y = in.Float(), z = in.Float();
    return VECTOR3(x, y, z);
}

struct WORLD {
    WORLD()
    {
        InstallGameFuzzWorld();
        registry = new RESOURCES();
        g_Resources = registry;
        registry->CreateKind(RESOURCEKIND{"GAMECONFIG", "GMCG", 0x10, true}, GameTemplateKindFactory("GAMECONFIG"));
        scene = new SCENE();
        g_Scene = scene;
        scene->Init();
        game = new VERURE();
    }
    SCENE* scene = nullptr;
    RESOURCES* registry = nullptr;
    VERURE* game = nullptr;
};

template <class T> T* Make(SCENE& scene, const char* name)
{
    auto* a = dynamic_cast<T*>(scene.CreateActor(T::s_actorTypeIndex));
    if (a) {
        a->SetName(name);
        a->OnCreate();
    }
    return a;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static WORLD* world = new WORLD();
    SCENE& scene = *world->scene;
    FUZZBYTES in(data, size);
    std::vector<SAFEID> made;

    // The configuration's framing and springs.
    if (GAMECONFIGMASTER* config = GetGameConfig()) {
        config->SetCameraLookAt(V(in));
        config->SetCameraDistance(in.Float());
        config->SetMaxDistanceFactor(in.Float());
        config->SetCameraPitch(in.Float());
        config->SetCameraYaw(in.Float());
        config->SetPosSpring(in.Float());
        config->SetPosDamping(in.Float());
        config->SetPosTolerance(in.Float());
        config->SetTargetSpring(in.Float());
        config->SetTargetDamping(in.Float());
        config->SetTargetTolerance(in.Float());
    }
    auto* cam = Make<SHOOTERCAMERA>(scene, "cam");
    if (!cam)
        return 0;
    made.push_back(cam->id);
    cam->SetFov(in.Float());
    AREA area;
    for (int n = in.U8() % 6, i = 0; i < n; ++i)
        area.polygon.push_back(VECTOR2(in.Float(), in.Float()));
    if (in.U8() & 1)
        cam->SetCameraArea(&area, in.Float(), in.Float(), in.Float(), in.Float());

    // Targets.
    FIGHTER* first = nullptr;
    for (int n = in.U8() % 5, i = 0; i < n; ++i) {
        auto* f = dynamic_cast<FIGHTER*>(scene.CreateActor(FIGHTER::RegisteredTypeIndex()));
        if (!f)
            break;
        f->SetName(("f" + std::to_string(i)).c_str());
        f->SetPos(V(in));
        f->SetAIControlled(in.U8() & 1);
        f->cameraLookOffset = V(in);
        f->hasLookKeys = in.U8() & 1;
        f->lookKeys.lookDistanceRange = VECTOR2(in.Float(), in.Float());
        f->lookKeys.lookHeadingRange = VECTOR2(in.Float(), in.Float());
        f->lookKeys.cameraDistanceLimits = VECTOR2(in.Float(), in.Float());
        cam->AddTarget(f);
        made.push_back(f->id);
        first = first ? first : f;
    }

    // Holders, overrides and limits.
    auto* holder = Make<CAMERAHOLDER>(scene, "holder");
    made.push_back(holder->id);
    holder->SetPos(V(in));
    holder->SetLookAtDistance(in.Float());
    holder->SetBlendBackFromOverride(in.U8() & 1);
    CAMERAOVERRIDE* overrides[2] = {};
    for (int i = 0; i < 2; ++i) {
        CAMERAOVERRIDE* o = overrides[i] = Make<CAMERAOVERRIDE>(scene, i ? "o1" : "o0");
        made.push_back(o->id);
        o->SetTouchTimer(in.Float());
        o->SetBlendTime(in.Float());
        o->SetMyType(int8_t(in.U8()));
        o->SetLookPlayer(in.U8() & 1);
        o->SetOverrideCameraDistance(in.Float());
        o->SetOverrideMaxDistanceFactor(in.Float());
        o->SetOverridePitch(in.Float());
        o->SetOverrideHeading(in.Float());
        o->SetOverrideCameraSpring(in.Float());
        o->SetCameraHolderName(LITESTRING((in.U8() & 1) ? "holder" : "missing"));
        o->SetActive(true);
    }
    for (int i = 0; i < 2; ++i) {
        auto* limit = Make<CAMERALIMIT>(scene, i ? "l1" : "l0");
        made.push_back(limit->id);
        limit->SetPos(V(in));
        limit->SetScale(V(in));
        limit->SetAng(QUATERNION::FromAngles(in.Float(), in.Float(), 0.0f));
        if (in.U8() & 1)
            limit->SetOverrideName(int32_t(in.U8() % 6), LITESTRING("o0"));
        limit->SetActive(true);
    }

    // A camera animation of up to ten slots.
    auto animation = std::make_unique<CAMERAANIMATIONMASTER>("anim", nullptr);
    for (int n = in.U8() % 11, s = 0; s < n; ++s) {
        animation->SetType(s, in.U8() % 5);
        animation->SetLife(s, in.Float());
        animation->SetJumpToSlot(s, int8_t(in.U8()));
        animation->SetTimeSpace(s, in.U8() % 2);
        animation->SetPos(s, V(in));
        animation->SetLookAt(s, V(in));
        animation->SetValues(s, VECTOR4(in.Float(), in.Float(), in.Float(), in.Float()));
        animation->SetSecondSlot(s, int8_t(in.U8()));
        animation->SetInterpolate(s, in.U8() % 4);
        animation->SetBlendIn(s, in.Float());
        animation->SetBlendOut(s, in.Float());
    }

    // Up to 50 frames (up to 12 s of game time), ending with the input: past its end every frame
    // read the same (override 0 touched, no time passing), and those idle frames were most of a
    // short input's time. The frames are most of an input's time.
    constexpr int kFrames = 50;
    float stamp = 0.0f;
    for (int frame = 0; frame < kFrames && in.More(); ++frame) {
        switch (in.U8() % 12) {
        case 0: overrides[0]->Touch(first); break;
        case 1: overrides[1]->Touch(first); break;
        case 2: cam->PanToCameraHolder(*holder, in.Float()); break;
        case 3: cam->PanBack(in.Float()); break;
        case 4: cam->PantSetTo(*holder); break;
        case 5: cam->SetCameraBehavior((in.U8() & 1) ? "holder" : "f0"); break;
        case 6: cam->DetachCamera(); break;
        case 7: cam->PlayCameraAnimation(animation.get(), int8_t(in.U8())); break;
        case 8: holder->SetOverrideGameCamera(in.U8() & 1); break;
        case 9: cam->UseBehavior((in.U8() & 1) ? static_cast<ICameraBehavior*>(CCBCenteredShooter::GetInstance())
                                               : CCBFollowAmmo::GetInstance());
                break;
        case 10:
            if (first)
                first->followedAmmo = (in.U8() & 1) ? holder->id : SAFEID();
            break;
        default: break;
        }
        const float dt = float(in.U8()) / 1024.0f;
        g_Kernel->gameStep = dt;
        g_Kernel->gameTime += dt;
        g_Kernel->realStep = dt;
        stamp += 1.0f;
        holder->Tick(dt, stamp);
        cam->Tick(dt, stamp);
        const VECTOR3 p = cam->position;
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            std::abort();
    }
    cam->PlayCameraAnimation(nullptr, 0);
    for (const SAFEID& id : made)
        if (ACTOR* a = scene.GetActor(id))
            scene.RemoveActor(a);
    CAMERAHOLDER::ClearGlobal();
    return 0;
}
