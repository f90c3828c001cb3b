// Shadow-map cameras. Every builder with a mask resets it in one fill and walks the frame's
// render list once; an object passes when it is queued, its render and exclude masks meet the
// light's pass mask, and the light reaches it (its frame bit). Objects with bounds then face a
// bounds test of the kind: the view volume (SPOT, OSBBSM), a box around the cube face (CUBE), or
// none (OSM). A scene that offers its own visibility test answers in place of SPOT's, OSBBSM's
// and OSM's.
#include "render/device/ShadowCameraBuilder.h"
#include "platform/Assert.h"
#include "platform/MainThread.h"
#include "core/base/FastCast.h"

#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IScene.h"
#include "Scene/Camera.h"
#include "Scene/Scene.h"
#include "core/kernel/App.h"
#include "math/FittedView.h"
#include "render/device/Light.h"
#include "render/device/Renderer.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vossik {

namespace {

// Starting corners of a box to grow: any point extends it.
constexpr float kEmpty = 1e33f;

SCENE* Scene() { return FastCast<SCENE>(g_Scene); }

// Whether the scene decides the visibility of bounded casters itself (asked once per build).
bool SceneTestsVisibility()
{
    SCENE* scene = Scene();
    return scene && scene->TestVisibility(nullptr);
}

void ExtendBox(AABB& box, const VECTOR3& p)
{
    box.min = VECTOR3(std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z));
    box.max = VECTOR3(std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z));
}

// A box that any ExtendBox call replaces on both sides.
AABB EmptyBox() { return AABB(VECTOR3(kEmpty, kEmpty, kEmpty), VECTOR3(-kEmpty, -kEmpty, -kEmpty)); }

// A box grown from nothing stays inverted; ordering its sides keeps the sizes non-negative.
void PutInOrder(AABB& box)
{
    if (box.min.x > box.max.x)
        std::swap(box.min.x, box.max.x);
    if (box.min.y > box.max.y)
        std::swap(box.min.y, box.max.y);
    if (box.min.z > box.max.z)
        std::swap(box.min.z, box.max.z);
}

// view x projection and its inverse; view and projection no longer stale.
void SetProduct(CAMERA& camera)
{
    MATRIX4::Multiply(camera.view, camera.projection, camera.viewProjection);
    MATRIX4::GetInverse(camera.viewProjection, camera.inverseViewProjection);
    camera.viewStale = camera.projectionStale = false;
}

// Distance from a point inside the box along a unit direction to the box's surface.
float DistanceToSurface(const AABB& box, const VECTOR3& from, const VECTOR3& dir)
{
    float t = 1e30f;
    const float o[3] = {from.x, from.y, from.z};
    const float d[3] = {dir.x, dir.y, dir.z};
    const float lo[3] = {box.min.x, box.min.y, box.min.z};
    const float hi[3] = {box.max.x, box.max.y, box.max.z};
    for (int i = 0; i < 3; ++i) {
        if (d[i] > 0.0f)
            t = std::min(t, (hi[i] - o[i]) / d[i]);
        else if (d[i] < 0.0f)
            t = std::min(t, (lo[i] - o[i]) / d[i]);
    }
    return t;
}

// The mask walk shared by SPOT and OSBBSM: bounded objects must not lie outside the volume.
void MarkInsideVolume(CAMERA& camera, RENDERER& renderer, uint32_t passMask, uint32_t frameBit)
{
    const bool sceneTest = SceneTestsVisibility();
    SCENE* scene = sceneTest ? Scene() : nullptr;
    RENDEROBJECT* const* list = renderer.GetRenderList();
    const uint32_t count = std::min(renderer.GetRenderListCount(), CAMERA::kMaskBits);
    for (uint32_t i = 0; i < count; ++i) {
        RENDEROBJECT* o = list[i];
        if (!SHADOWCAMERABUILDER::IsCaster(o, passMask, frameBit))
            continue;
        if (o->flags & RENDEROBJECT::kHasBounds) {
            if (scene) {
                if (!scene->TestVisibility(&o->bounds))
                    continue;
            } else if (BOUNDSBOX::Classify(o->bounds, camera.volume) == kOutside) {
                continue;
            }
        }
        camera.SetMaskBit(i);
    }
}

// The close of the SPOT and OSBBSM volumes: the view from eye along the camera's axes, the
// frustum of the new product, and the mask of the light's casters inside it.
void LookAndMark(CAMERA& camera, RENDERER& renderer, LIGHTRESOURCE& light, const VECTOR3& eye)
{
    camera.view.LookAtLH(eye, eye + camera.GetForwardVector(), camera.GetUpVector());
    SetProduct(camera);
    camera.UpdateFrustum();
    camera.volumeStale = false;
    camera.ResetMask();
    MarkInsideVolume(camera, renderer, uint32_t(light.Master()->GetRenderPassMask()), light.frameBit);
}

} // namespace

void SHADOWCAMERABUILDER::Install() { CAMERA::s_shadowBuilder = &SHADOWCAMERABUILDER::Build; }

void SHADOWCAMERABUILDER::Build(CAMERA& camera)
{
    VSK_ASSERT(OnMainThread(), "a shadow camera fitted off the main thread");
    RENDERER* renderer = RENDERER::Current();
    if (!renderer)
        return;
    switch (camera.cameraType) {
    case CAMERA::SPOT: BuildSpot(camera, *renderer); break;
    case CAMERA::CUBE: BuildCubeMask(camera, *renderer); break;
    case CAMERA::OSBBSM: BuildRegionBox(camera, *renderer); break;
    case CAMERA::OSM: BuildCasterBox(camera, *renderer); break;
    case CAMERA::PSM: BuildPerspective(camera, *renderer); break;
    default: break;
    }
}

void SHADOWCAMERABUILDER::BuildSpot(CAMERA& camera, RENDERER& renderer)
{
    LIGHTRESOURCE* light = renderer.GetCurrentShadowLight();
    if (!light)
        return;
    // The whole field, square: the map is square whatever the 4:3 rule derives for culling.
    camera.projection.PerspectiveFovLH(camera.fov * CAMERA::kDegToRad, 1.0f, camera.nearClipping, camera.farClipping);
    LookAndMark(camera, renderer, *light, camera.position);
}

// The caster mask of a point light's cube face: objects whose bounds meet a box reaching the far
// clip to the sides and half of it ahead, turned and placed as the face camera. No view or
// projection is set here: the cube face cameras have their own.
void SHADOWCAMERABUILDER::BuildCubeMask(CAMERA& camera, RENDERER& renderer)
{
    LIGHTRESOURCE* light = renderer.GetCurrentShadowLight();
    if (!light)
        return;
    const float f = camera.farClipping;
    BOUNDSBOX reach;
    reach.SetFromMinMax(VECTOR3(-f, -f, 0.0f), VECTOR3(f, f, f * 0.5f));
    MATRIX4 place;
    place.FromQuaternion(camera.GetRotation());
    place.At(3, 0) = camera.position.x;
    place.At(3, 1) = camera.position.y;
    place.At(3, 2) = camera.position.z;
    reach.Transform(place);
    reach.Update();
    reach.valid = 1;

    const uint32_t passMask = uint32_t(light->Master()->GetRenderPassMask());
    camera.ResetMask();
    RENDEROBJECT* const* list = renderer.GetRenderList();
    const uint32_t count = std::min(renderer.GetRenderListCount(), CAMERA::kMaskBits);
    for (uint32_t i = 0; i < count; ++i) {
        RENDEROBJECT* o = list[i];
        if (!IsCaster(o, passMask, light->frameBit))
            continue;
        if ((o->flags & RENDEROBJECT::kHasBounds) && BOUNDSBOX::IsDisjoint(o->bounds, reach))
            continue;
        camera.SetMaskBit(i);
    }
}

// An orthographic camera around a region box the scene gives for the light: the box's corners in
// the light's frame give width, height and depth; the eye sits at the middle of the near face.
void SHADOWCAMERABUILDER::BuildRegionBox(CAMERA& camera, RENDERER& renderer)
{
    LIGHTRESOURCE* light = renderer.GetCurrentShadowLight();
    if (!light)
        return;
    if (SCENE* scene = Scene())
        scene->GetViewBounds(camera.regionCentre, camera.regionSize, light);
    const VECTOR3 c = camera.regionCentre;
    const VECTOR3 h = camera.regionSize * 0.5f;

    // The region's corners in the light's frame: M turns by the camera and moves to the centre.
    camera.regionPoints.Clear();
    camera.regionPoints.bounds = EmptyBox();
    for (int sx = -1; sx <= 1; sx += 2)
        for (int sz = -1; sz <= 1; sz += 2)
            for (int sy = -1; sy <= 1; sy += 2) {
                const VECTOR3 p(c.x + float(sx) * h.x, c.y + float(sy) * h.y, c.z + float(sz) * h.z);
                camera.regionPoints.Add(p);
                ExtendBox(camera.regionPoints.bounds, p);
            }
    MATRIX4 M;
    M.FromQuaternion(camera.GetRotation());
    M.At(3, 0) = c.x;
    M.At(3, 1) = c.y;
    M.At(3, 2) = c.z;
    MATRIX4 toLight;
    MATRIX4::GetInverse(M, toLight);
    camera.regionPoints.Transform(toLight);
    VECTOR3 mn, mx;
    camera.regionPoints.GetBounds(mn, mx);
    camera.regionPoints.bounds = AABB(mn, mx);

    const float depth = mx.z - mn.z;
    const float width = mx.x - mn.x;
    const float height = mx.y - mn.y;
    MATRIX4::TransformPoint(camera.boxEye, VECTOR3((mn.x + mx.x) * 0.5f, (mn.y + mx.y) * 0.5f, mn.z), M);

    camera.SetFarClipping(depth);
    camera.SetOrthoBoxWidth(width);
    camera.SetAspectRatio(height / width);
    camera.SetNearClipping(0.0f);
    camera.projection.SetRow(0, 2.0f / width, 0.0f, 0.0f, 0.0f);
    camera.projection.SetRow(1, 0.0f, 2.0f / height, 0.0f, 0.0f);
    camera.projection.SetRow(2, 0.0f, 0.0f, 1.0f / depth, 0.0f);
    camera.projection.SetRow(3, 0.0f, 0.0f, 0.0f, 1.0f);
    LookAndMark(camera, renderer, *light, camera.boxEye);
}

// A directional light's camera around the frame's shadow casters. Steps:
//   1. the casters of the light's pass mask (seen by the scene, when it tests visibility), each
//      marked in the camera's mask; their bounds' corners gathered in world and light space;
//   2. the view: looking along the light from the casters' centre, backed off by their size;
//   3. an orthographic projection over the casters' extent in light space and depth;
//   4. the crop: the casters' corners seen through view x projection fill the map exactly.
void SHADOWCAMERABUILDER::BuildCasterBox(CAMERA& camera, RENDERER& renderer)
{
    LIGHTRESOURCE* light = renderer.GetCurrentShadowLight();
    if (!light)
        return;
    // One list for the program's life: emptied, never freed.
    // Kept between builds so a frame allocates nothing here.
    static std::vector<VECTOR3> s_points = [] {
        std::vector<VECTOR3> v;
        v.reserve(1000);
        return v;
    }();
    s_points.clear();
    AABB world = EmptyBox(), lightBox = EmptyBox(), lightDepth = EmptyBox();
    const VECTOR3 forward = camera.GetForwardVector();
    const VECTOR3 yUp(0.0f, 1.0f, 0.0f);

    // T places points in a unit box seen along the light, so the caster corners' light-space extent
    // can be read off directly.
    MATRIX4 look, unit, T;
    look.LookAtLH(camera.position, camera.position + forward, yUp);
    unit.SetOrthoOffCenter(0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f);
    MATRIX4::Multiply(look, unit, T);

    // 1. The casters.
    const uint32_t passMask = uint32_t(light->Master()->GetRenderPassMask());
    const bool sceneTest = SceneTestsVisibility();
    SCENE* scene = sceneTest ? Scene() : nullptr;
    camera.ResetMask();
    RENDEROBJECT* const* list = renderer.GetRenderList();
    const uint32_t count = std::min(renderer.GetRenderListCount(), CAMERA::kMaskBits);
    for (uint32_t i = 0; i < count; ++i) {
        RENDEROBJECT* o = list[i];
        if (!IsCaster(o, passMask, light->frameBit))
            continue;
        if (o->flags & RENDEROBJECT::kHasBounds) {
            if (scene && !scene->TestVisibility(&o->bounds))
                continue;
            BOUNDSBOX& b = o->bounds;
            if (!b.valid)
                b.Update();
            for (const VECTOR3& corner : b.corners) {
                VECTOR3 p;
                MATRIX4::TransformCoord(p, corner, T);
                ExtendBox(lightDepth, p);
                ExtendBox(lightBox, p);
                ExtendBox(world, corner);
                s_points.push_back(corner);
            }
        }
        camera.SetMaskBit(i);
    }
    if (s_points.empty())
        lightBox = world = AABB();
    PutInOrder(world);
    PutInOrder(lightBox);
    PutInOrder(lightDepth);

    // 2. The view.
    const VECTOR3 c = (world.min + world.max) * 0.5f;
    const VECTOR3 extent = world.max - world.min;
    const float s = std::max(extent.x, std::max(extent.y, extent.z));
    // The eye backs off by the casters' largest extent, so all of them lie in front of it.
    const VECTOR3 eye = c - forward * s;
    const VECTOR3 farPoint = c + forward * s;
    camera.view.LookAtLH(eye, eye + forward, yUp);

    // 3. The projection.
    const float depth = std::max(lightDepth.max.z - lightDepth.min.z, (farPoint - eye).Length());
    MATRIX4& P = camera.projection;
    if (s_points.empty()) {
        P.SetRow(0, 2.0f, 0.0f, 0.0f, 0.0f);
        P.SetRow(1, 0.0f, 2.0f, 0.0f, 0.0f);
    } else {
        P.SetRow(0, 2.0f / (lightBox.max.x - lightBox.min.x), 0.0f, 0.0f, 0.0f);
        P.SetRow(1, 0.0f, 2.0f / (lightBox.max.y - lightBox.min.y), 0.0f, 0.0f);
    }
    // Depth maps 0.1 .. depth to 0 .. 1.
    P.SetRow(2, 0.0f, 0.0f, 1.0f / (depth - 0.1f), 0.0f);
    P.SetRow(3, 0.0f, 0.0f, 0.1f / (0.1f - depth), 1.0f);

    if (!s_points.empty()) {
        // 4. Crop: the casters' corners seen through view x projection fill the map exactly.
        MATRIX4 vp;
        MATRIX4::Multiply(camera.view, P, vp);
        AABB seen = EmptyBox();
        for (const VECTOR3& corner : s_points) {
            VECTOR3 p;
            MATRIX4::TransformCoord(p, corner, vp);
            ExtendBox(seen, p);
            // Clamped to the unit square: casters partly outside the map keep the map at its size.
        }
        seen.max.x = std::min(seen.max.x, 1.0f);
        seen.max.y = std::min(seen.max.y, 1.0f);
        seen.min.x = std::max(seen.min.x, -1.0f);
        seen.min.y = std::max(seen.min.y, -1.0f);
        const float dx = seen.max.x - seen.min.x;
        const float dy = seen.max.y - seen.min.y;
        if (dx != 0.0f && dy != 0.0f) {
            MATRIX4 crop;
            crop.SetRow(0, 2.0f / dx, 0.0f, 0.0f, 0.0f);
            crop.SetRow(1, 0.0f, 2.0f / dy, 0.0f, 0.0f);
            crop.SetRow(2, 0.0f, 0.0f, 1.0f, 0.0f);
            crop.SetRow(3, -(seen.min.x + seen.max.x) / dx, -(seen.min.y + seen.max.y) / dy, 0.0f, 1.0f);
            MATRIX4::Multiply(P, crop, P);
        }
    }
    SetProduct(camera);
    camera.UpdateFrustum();
    camera.volumeStale = false;
}

// A perspective shadow map: the light is taken into the viewer's post-projective space, where
// shadow texels are spread by screen size, and a view of the unit cube is built there. The camera
// gets only its view-projection product.
void SHADOWCAMERABUILDER::BuildPerspective(CAMERA& camera, RENDERER& renderer)
{
    CAMERA* main = renderer.GetMainCamera();
    if (!main)
        return;
    // 1: the viewer.
    if (main->viewStale)
        main->UpdateMatrices(false);
    // Near and far of the viewer, possibly slid back below.
    float n = main->nearClipping;
    float f = main->farClipping;
    const float a = main->aspectRatio;
    const float fovY = main->fovY;
    const MATRIX4 V = main->view;
    const VECTOR3 lightDir = camera.GetForwardVector().GetNormalized();

    // 2: slide back so the far plane's post-projective depth stays at MinInfinityZ.
    const float infinity = f / (f - n);
    if (camera.GetSlideBack() && camera.minInfinityZ >= infinity) {
        const float slide = camera.minInfinityZ * (f - n) - f + 0.0001f;
        camera.slideBackDistance = slide;
        f += slide;
        n += slide;
    }

    // 3: the virtual camera. With no receivers the cube-clipped forms fit nothing, so the
    // unclipped ones stand in for them.
    const bool clip = camera.GetUnitCubeClip() && !camera.receiverBoxes.empty();
    MATRIX4 S, P;
    if (camera.GetSlideBack()) {
        S.At(3, 2) = camera.slideBackDistance;
        if (clip) {
            FITTEDVIEW k;
            k.FitToBoxes(VECTOR3(0.0f, 0.0f, 1.0f), VECTOR3(), camera.receiverBoxes.data(),
                         camera.receiverBoxes.size(), S);
            P.PerspectiveLH(2.0f * n * std::tan(k.horizontalHalfAngle), 2.0f * n * std::tan(k.verticalHalfAngle), n, f);
        } else {
            const float viewHeight = camera.zFarMax * std::tan(fovY * 0.5f);
            const float d = camera.zFarMax + camera.slideBackDistance;
            P.PerspectiveLH(2.0f * n * viewHeight * a / d, 2.0f * n * viewHeight / d, n, f);
        }
    } else {
        P.PerspectiveFovLH(fovY, a, n, f);
    }

    // 4: the light in post-projective space.
    MATRIX4 worldToPost, eyeToPost;
    MATRIX4::Multiply(V, S, worldToPost);
    MATRIX4::Multiply(worldToPost, P, worldToPost);
    MATRIX4::Multiply(S, P, eyeToPost);
    MATRIX4 inverseTranspose;
    MATRIX4::GetInverse(V, inverseTranspose);
    inverseTranspose.Transpose();
    VECTOR3 e;
    MATRIX4::TransformPoint(e, lightDir, inverseTranspose);
    // The light's direction through the projection: w near 0 means it stays a direction (parallel),
    // else it becomes a point in post-projective space.
    const float lx = e.x * P.At(0, 0) + e.y * P.At(1, 0) + e.z * P.At(2, 0);
    const float ly = e.x * P.At(0, 1) + e.y * P.At(1, 1) + e.z * P.At(2, 1);
    const float lz = e.x * P.At(0, 2) + e.y * P.At(1, 2) + e.z * P.At(2, 2);
    const float lw = e.x * P.At(0, 3) + e.y * P.At(1, 3) + e.z * P.At(2, 3);

    const AABB unitBox(VECTOR3(-1.0f, -1.0f, 0.0f), VECTOR3(1.0f, 1.0f, 1.0f));
    const VECTOR3 c(0.0f, 0.0f, 0.5f);
    MATRIX4 L, Q;
    if (std::fabs(lw) <= 0.001f) {
        // 5: a parallel light stays parallel: an orthographic view of the unit box.
        const VECTOR3 v = VECTOR3(lx, ly, lz).GetNormalized();
        const float t = DistanceToSurface(unitBox, c, v);
        const VECTOR3 q = c + v * (2.0f * t);
        const VECTOR3 up = std::fabs(v.y) > 0.99f ? VECTOR3(0.0f, 0.0f, 1.0f) : VECTOR3(0.0f, 1.0f, 0.0f);
        L.LookAtLH(q, c, up);
        const AABB b = AABB::Transform(unitBox, L);
        Q.SetOrthoOffCenter(b.min.x, b.max.x, b.min.y, b.max.y, b.min.z, b.max.z);
        camera.SetNearClipping(b.min.z);
        camera.SetFarClipping(b.max.z);
        camera.slideBackDistance = 0.0f;
    } else {
        // 6: a point light in post-projective space.
        const VECTOR3 p(lx / lw, ly / lw, lz / lw);
        // A point behind the viewer (w < 0): the cube is seen from an inverted frustum, its near plane
        // negative.
        if (lw < 0.0f) {
            FITTEDVIEW k;
            if (clip)
                k.FitFromEye(p, camera.receiverBoxes.data(), camera.receiverBoxes.size(), eyeToPost);
            else
                k.FitFromEye(p, &unitBox, 1, MATRIX4::Identity());
            const float j = std::max(0.001f, 0.3f * k.nearest);
            L = k.view;
            Q.PerspectiveLH(-2.0f * j * std::tan(k.horizontalHalfAngle), -2.0f * j * std::tan(k.verticalHalfAngle), -j,
                            j);
        } else {
            float field, aspect, zn, zf;
            if (clip) {
                FITTEDVIEW k;
                k.FitFromEye(p, camera.receiverBoxes.data(), camera.receiverBoxes.size(), eyeToPost);
                L = k.view;
                field = 2.0f * k.verticalHalfAngle;
                aspect = k.verticalHalfAngle != 0.0f ? k.horizontalHalfAngle / k.verticalHalfAngle : 1.0f;
                zn = 0.6f * k.nearest;
                zf = k.farthest;
            } else {
                const float r = (c - p).Length();
                const VECTOR3 dir = r > 0.0f ? (c - p) * (1.0f / r) : VECTOR3();
                const VECTOR3 up = std::fabs(dir.y) > 0.99f ? VECTOR3(0.0f, 0.0f, 1.0f) : VECTOR3(0.0f, 1.0f, 0.0f);
                L.LookAtLH(p, c, up);
                field = 2.0f * std::atan(1.5f / r);
                aspect = 1.0f;
                zn = std::max(0.001f, r - 3.0f);
                zf = r + 3.0f;
            }
            zn = std::max(0.001f, zn);
            Q.PerspectiveFovLH(field, aspect, zn, zf);
        }
    }
    // 7: the result; the camera's update inverts it.
    MATRIX4::Multiply(worldToPost, L, camera.viewProjection);
    MATRIX4::Multiply(camera.viewProjection, Q, camera.viewProjection);
}

} // namespace vossik
