// A decal is a quad drawn as a part of a shared mesh (one mesh per material, sort key and layer
// mask), placed either on the screen (screenMode, positions in 0..1) or in the world.
// A decal copy: a quad drawn through a shared quad mesh, placed on the screen (a screen position, x
// right and y down from 0 to 1) or in the scene (the attachable transform).
#include "render/meshes/DecalResource.h"
#include "platform/Assert.h"
#include "platform/MainThread.h"

#include "core/kernel/FrameClock.h"
#include "Resources/system/Resources.h"
#include "Scene/Camera.h"
#include "core/objects/CmdArgs.h"
#include "core/base/ErrorLog.h"
#include "core/objects/SResult.h"
#include "math/Matrix4.h"
#include "platform/Random.h"
#include "render/meshes/DecalMaster.h"
#include "render/meshes/MeshManager.h"
#include "render/shaders/ShaderMaster.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <strings.h>

namespace vossik {

namespace {

// The unit quad in the xy plane, white, facing +z.
constexpr MESHVERTEX kQuad[DECALRESOURCE::kVertices] = {
    {0.5f, 0.5f, 0.0f, 0xFFFFFFFFu, 0.0f, 0.0f},
    {0.5f, -0.5f, 0.0f, 0xFFFFFFFFu, 0.0f, 0.0f},
    {-0.5f, 0.5f, 0.0f, 0xFFFFFFFFu, 0.0f, 0.0f},
    {-0.5f, -0.5f, 0.0f, 0xFFFFFFFFu, 0.0f, 0.0f},
};

// Game time drives the animation and rotation; behaviours run on real time.
float GameStep() { return KernelClock().gameStep; }
float RealStep() { return KernelClock().realStep; }

// The rotation part of a row-vector matrix applied to a direction.
VECTOR3 RotateDirection(const VECTOR3& v, const MATRIX4& m)
{
    return VECTOR3(v.x * m.m[0] + v.y * m.m[4] + v.z * m.m[8], v.x * m.m[1] + v.y * m.m[5] + v.z * m.m[9],
                   v.x * m.m[2] + v.y * m.m[6] + v.z * m.m[10]);
}

} // namespace

// Two triangles over the four corners in kQuad order.
const uint16_t DECALRESOURCE::kQuadFaces[kFaces * 3] = {0, 1, 2, 3, 2, 1};

CMDINFO DECALRESOURCE::s_commands[] = {
    VSK_BEHAVIOR2_ROWS(DECALRESOURCE),
    CMDINFO{"SetScreenPos", 0, 1, 1, &CmdThunk<DECALRESOURCE, &DECALRESOURCE::CmdSetScreenPos>},
    CMDINFO{"GetScreenPos", 0, 0, 0, &CmdThunk<DECALRESOURCE, &DECALRESOURCE::CmdGetScreenPos>},
    CMDINFO{"GetRotation", 0, 0, 0, &CmdThunk<DECALRESOURCE, &DECALRESOURCE::CmdGetRotation>},
    CMDINFO{"SetRotation", 0, 1, 1, &CmdThunk<DECALRESOURCE, &DECALRESOURCE::CmdSetRotation>},
    CMDINFO{"GetScale", 0, 0, 0, &CmdThunk<DECALRESOURCE, &DECALRESOURCE::CmdGetScale>},
    CMDINFO{"SetScale", 0, 1, 1, &CmdThunk<DECALRESOURCE, &DECALRESOURCE::CmdSetScale>},
    CMDINFO{},
};

ATTINFO DECALRESOURCE::s_attributes[] = {
    VSK_ATT(DECALRESOURCE, "Depth", ATT_INT, GetDepth, SetDepth),
    ATTINFO{},
};

// The quad's vertices belong to the decal; the mesh part copies them.
DECALRESOURCE::DECALRESOURCE(DECALMASTER* master) : ATTACHABLERESOURCE(master), m_decal(master)
{
    std::copy(kQuad, kQuad + kVertices, vertices);
    flip = master->flip;
}

DECALRESOURCE::~DECALRESOURCE()
{
    ReleaseMesh();
}

CMDBASE* DECALRESOURCE::FindObjectInMyContext(const char* name)
{
    if (name && strcasecmp(name, "shader") == 0)
        return m_decal->GetShaderMaster();
    ERRORLOG::LogError("%s> %s Could not find:%s", "DECALRESOURCE::FindObjectInMyContext", m_decal->ShortName(),
                       name ? name : "");
    return nullptr;
}

bool DECALRESOURCE::CopyFrom(CMDBASE* other)
{
    auto* source = dynamic_cast<DECALRESOURCE*>(other);
    if (!source)
        return false;
    SetDepth(source->depth);
    return true;
}

// A decal taken from the pool starts with its template's rotation, flip, animation and layers.
void DECALRESOURCE::OnAcquire()
{
    ATTACHABLERESOURCE::OnAcquire();
    colourSet = 0;
    localRotation = m_decal->localRotation;
    flip = m_decal->flip;
    animation.playing = 0;
    animation.animLen = m_decal->animLen;
    masterLayerMask = m_decal->layerMask;
}

// A released decal draws on no layer until it is taken again.
void DECALRESOURCE::Release()
{
    layerMask = 0;
    ATTACHABLERESOURCE::Release();
}

// An animated template starts playing at activation, from a random frame when it asks for one.
void DECALRESOURCE::OnActivate()
{
    if (animation.animLen > 0.0f) {
        animation.playing = 1;
        animation.elapsed = 0.0f;
        animation.backwards = 0;
        animation.randomOffset = 0;
        const int64_t s = m_decal->startFrame, l = m_decal->lastFrame;
        if (m_decal->GetRandomStartFrame() && l > s) {
            const double r = double(Random15());
            animation.randomOffset = int64_t(r / 32768.0 * double(l - s + 1));
        }
    } else {
        animation.playing = 0;
    }
    // The first step writes everything, and the frame is set anew.
    dirty = 0xFF;
    shownFrame = -1;
    AddMeshPart();
}

// Leaving the scene gives the mesh part back.
void DECALRESOURCE::Deactivate()
{
    ReleaseMesh();
    lastCamera = nullptr;
}

// Frame arithmetic runs in 64 bits and in double: any start, last frame and length from a
// template file give a frame between the two, never an overflow.
// Works out the frame for the elapsed time, then advances the clock by dtGame seconds. At the end a
// forward-back animation turns round (and loops if asked), a looping one starts again, and anything
// else stops on its last frame.
void DECALRESOURCE::StepAnimation(float dtGame)
{
    // The frame range may run either way; n counts its frames.
    const int64_t s = m_decal->startFrame, l = m_decal->lastFrame;
    const int64_t n = (l > s ? l - s : s - l) + 1;
    const double ratio = double(n) * double(animation.elapsed) / double(animation.animLen);
    const int64_t k = ratio >= double(n) ? n : ratio > 0.0 ? int64_t(ratio) : 0;
    int64_t frame = s < l ? (animation.backwards ? l - k : s + k) : (animation.backwards ? l + k : s - k);
    frame = std::clamp(frame, std::min(s, l), std::max(s, l));
    // A random start shifts every frame by the same offset, wrapping within the range.
    if (animation.randomOffset > 0) {
        frame += animation.randomOffset;
        if (frame > std::max(s, l))
            frame -= n;
    }
    // Past the length the animation turns, loops or stops.
    animation.elapsed += dtGame;
    if (animation.elapsed > animation.animLen) {
        if (m_decal->GetFwBk()) {
            if (!animation.backwards) {
                animation.elapsed -= animation.animLen;
                animation.backwards = 1;
            } else if (m_decal->GetLoop()) {
                animation.elapsed -= animation.animLen;
                animation.backwards = 0;
            } else {
                frame = s;
                animation.playing = 0;
            }
        } else if (m_decal->GetLoop()) {
            animation.elapsed -= animation.animLen;
        } else {
            frame = l;
            animation.playing = 0;
        }
    }
    specific = int32_t(frame);
}

// Per frame: the animation, a change between screen and world placement, the template's spin,
// a forced frame, then behaviours.
void DECALRESOURCE::Step()
{
    VSK_ASSERT(OnMainThread(), "a decal stepped off the main thread");
    ATTACHABLERESOURCE::Step();
    masterLayerMask = m_decal->layerMask;
    const float dtGame = GameStep();
    if (animation.playing)
        StepAnimation(dtGame);
    // Switching between screen and world placement moves the decal.
    if (screenMode != previousScreenMode) {
        dirty |= DIRTY_POSITION;
        previousScreenMode = screenMode;
    }
    // The template's spin turns the local rotation.
    const VECTOR3& speed = m_decal->rotationSpeed;
    if (speed.x != 0.0f || speed.y != 0.0f || speed.z != 0.0f) {
        const QUATERNION d = QUATERNION::FromAngles(speed.x * dtGame, speed.y * dtGame, speed.z * dtGame);
        localRotation = QUATERNION::Multiply(d, localRotation);
    }
    if (m_decal->decalOrderForced >= 0)
        specific = m_decal->decalOrderForced;
    if (specific != shownFrame)
        UpdateTextureCoords();
    BEHAVIOR2OBJECT::UpdateBehaviors(this, RealStep());
}

void DECALRESOURCE::UpdateTextureCoords()
{
    SHADERMASTER* material = m_decal->GetShaderMaster();
    if (!material)
        return;
    float cell[4]; // left, right, top, bottom
    material->GetFlipBookFrameUV(specific, cell);
    float uA = cell[0], uB = cell[1], vA = cell[2], vB = cell[3];
    if (flip == DECALMASTER::FLIP_HORIZONTAL || flip == DECALMASTER::FLIP_BOTH)
        std::swap(uA, uB);
    if (flip == DECALMASTER::FLIP_VERTICAL || flip == DECALMASTER::FLIP_BOTH)
        std::swap(vA, vB);
    SetTextureCoords(uA, vA, uB, vB);
}

// Corner order as kQuad: (uA, vA), (uA, vB), (uB, vA), (uB, vB).
void DECALRESOURCE::SetTextureCoords(float uA, float vA, float uB, float vB)
{
    uvState = DECALUV{uA, vA, uB, vB};
    const float uv[kVertices][2] = {{uA, vA}, {uA, vB}, {uB, vA}, {uB, vB}};
    for (int i = 0; i < kVertices; ++i) {
        vertices[i].u = uv[i][0];
        vertices[i].v = uv[i][1];
    }
    if (mesh)
        mesh->MarkChanged(MESHRESOURCE::DIRTY_TRANSFORM);
    shownFrame = specific;
}

// The quad's four corners, in kQuad order; the mesh is told they changed.
void DECALRESOURCE::SetQuadCorners(const VECTOR3& c0, const VECTOR3& c1, const VECTOR3& c2, const VECTOR3& c3)
{
    const VECTOR3* corners[kVertices] = {&c0, &c1, &c2, &c3};
    for (int i = 0; i < kVertices; ++i) {
        vertices[i].x = corners[i]->x;
        vertices[i].y = corners[i]->y;
        vertices[i].z = corners[i]->z;
    }
    if (mesh)
        mesh->MarkChanged(MESHRESOURCE::DIRTY_TRANSFORM);
}

// A screen position places the decal on the screen from now on.
void DECALRESOURCE::SetScreenPos(const VECTOR2& p)
{
    screenPos = p;
    screenMode = 1;
}

// A world position takes it back into the world.
void DECALRESOURCE::SetPosition(const VECTOR3& p)
{
    ATTACHABLERESOURCE::SetPosition(p);
    screenMode = 0;
}

// A new sort key means another shared mesh: the part moves to it.
void DECALRESOURCE::SetZSort(int32_t z)
{
    if (z == zSort)
        return;
    ATTACHABLERESOURCE::SetZSort(z);
    if (Active())
        ReleaseMesh();
    FindMeshMaster();
    if (Active())
        AddMeshPart();
}

void DECALRESOURCE::SetColor(const RGB& color)
{
    colour = color;
    colourSet = 1;
    if (mesh)
        mesh->SetColor(color.r, color.g, color.b);
}

void DECALRESOURCE::SetLayerMask(uint32_t mask)
{
    if (mask == layerMask)
        return;
    layerMask = mask;
    FindMeshMaster();
    if (mesh)
        RebuildMesh();
}

// The shared mesh template for this material, sort key and layer mask; made on demand.
void DECALRESOURCE::FindMeshMaster()
{
    MESHMANAGER* meshes = MESHMANAGER::Find();
    meshMasterId = meshes ? meshes->GetMeshMaster(m_decal->shaderId, zSort, int32_t(layerMask), kMeshSuffix)
                          : SAFEID();
}

// Takes a part of the shared mesh and gives it the quad; a mesh found by a stale id is looked up
// again once.
void DECALRESOURCE::AddMeshPart()
{
    if (mesh)
        ReleaseMesh();
    RESOURCES* registry = RESOURCES::Instance();
    const auto resolve = [&]() -> MESHRESOURCE* {
        RESOURCE* made = registry && meshMasterId.IsSet() ? registry->GetResourceById(meshMasterId) : nullptr;
        auto* m = dynamic_cast<MESHRESOURCE*>(made);
        if (made && !m)
            made->Release();
        return m;
    };
    MESHRESOURCE* m = resolve();
    if (!m) {
        FindMeshMaster();
        m = resolve();
    }
    if (!m) {
        // Without a mesh kind (a program part that draws nothing) there is nothing to report.
        if (MESHMANAGER::Find())
            ERRORLOG::LogError("warning! could not create a mesh resource for decal %s", m_decal->ShortName());
        return;
    }
    mesh = m;
    mesh->SetVertexData(vertices, kVertices, kQuadFaces, kFaces);
    if (colourSet)
        mesh->SetColor(colour.r, colour.g, colour.b);
    if (!mesh->Active()) {
        mesh->SetActive(true);
        if (!mesh->id.IsSet() && registry)
            registry->RegisterCopy(mesh);
    }
    dirty = 0xFF;
    meshId = mesh->id;
}

void DECALRESOURCE::ReleaseMesh()
{
    RESOURCES* registry = RESOURCES::Instance();
    // By handle: the mesh template may have been unloaded (and its copies deleted) meanwhile.
    if (mesh && registry && registry->GetCopyById(meshId) == mesh)
        mesh->Release();
    meshId.Reset();
    mesh = nullptr;
}

void DECALRESOURCE::RebuildMesh()
{
    ReleaseMesh();
    FindMeshMaster();
    shownFrame = -1;
    dirty = 0xFF;
    if (Active())
        AddMeshPart();
}

// Faces the camera, rolled about the view direction by the given degrees.
QUATERNION DECALRESOURCE::FacingOrientation(const DECALVIEW& view, float rollDegrees)
{
    if (rollDegrees == 0.0f)
        return QUATERNION::FromDirection(view.toCamera, view.up);
    MATRIX4 roll;
    roll.RotationAxisNormalized(view.toCamera, rollDegrees);
    return QUATERNION::FromDirection(view.toCamera, RotateDirection(view.up, roll));
}

// Places the mesh part for this frame's view: screen decals follow the camera and scale with the
// view, world decals send only what changed (position, scale, rotation, opacity).
void DECALRESOURCE::UpdateRenderTransform(const DECALVIEW& view)
{
    if (!mesh)
        return;
    // 1. The template's flags: facing the camera, and the roll unless the decal never rotates.
    const uint32_t f = m_decal->decalFlags;
    const bool facing = (f & DECALMASTER::FLAG_ALWAYSLOOKCAMERA) != 0;
    const float roll = (f & DECALMASTER::FLAG_NEVERROTATE) ? 0.0f : rotation.GetYaw() + localRotation.GetYaw();
    QUATERNION orientation;
    bool orient = true;
    // 2. Position, scale and the orientation wanted: on screen, every frame; in the world, only
    // what changed.
    if (screenMode) {
        if (view.camera)
            mesh->SetPosition(view.camera->ScreenToWorld(screenPos, 1.0f));
        mesh->SetScale(VECTOR3(scale.x * view.viewSize.x, scale.y * view.viewSize.y, 1.0f));
        orientation = facing ? FacingOrientation(view, roll) : QUATERNION::Multiply(rotation, localRotation);
    } else {
        if (dirty & DIRTY_POSITION) {
            dirty &= uint8_t(~DIRTY_POSITION);
            mesh->SetPosition(position);
        }
        if (dirty & DIRTY_SCALE) {
            dirty &= uint8_t(~DIRTY_SCALE);
            mesh->SetScale(scale);
        }
        // Simulated 3D: the decal faces the camera but turns with its own heading as seen on screen.
        if (facing && (f & DECALMASTER::FLAG_SIMULATE3D)) {
            // The decal's forward axis in camera space (by the transposed camera rotation),
            // flattened onto the view plane.
            const VECTOR3 w = rotation.GetForward();
            const float* r = view.rotation.m;
            const float x = w.x * r[0] + w.y * r[1] + w.z * r[2];
            const float y = w.x * r[4] + w.y * r[5] + w.z * r[6];
            const float length = std::sqrt(x * x + y * y);
            if (length > 0.0f) {
                const float a = std::atan2(y / length, x / length) * (180.0f / std::numbers::pi_v<float>);
                MATRIX4 turn;
                turn.RotationAxis(view.toCamera, -a);
                orientation = QUATERNION::FromDirection(view.toCamera, RotateDirection(view.up, turn));
            } else {
                orient = false;
            }
        } else if (facing) {
            orientation = FacingOrientation(view, roll);
        } else {
            const VECTOR3& speed = m_decal->rotationSpeed;
            const bool still = speed.x == 0.0f && speed.y == 0.0f && speed.z == 0.0f;
            // An unrotated, still decal whose rotation did not change keeps the mesh's orientation.
            if (!(dirty & DIRTY_ROTATION) && still && localRotation.w == 1.0f) {
                orient = false;
            } else {
                dirty &= uint8_t(~DIRTY_ROTATION);
                orientation = QUATERNION::Multiply(localRotation, rotation);
            }
        }
    }
    // 3. The orientation and a changed opacity to the mesh; the view this frame was placed for.
    if (orient)
        mesh->SetOrientation(orientation);
    if (dirty & DIRTY_OPACITY) {
        dirty &= uint8_t(~DIRTY_OPACITY);
        mesh->SetOpacity(opacity);
    }
    dirty &= uint8_t(~DIRTY_SCALE);
    lastCamera = view.camera;
    lastUpdateTime = KernelClock().realTime;
}

// ---- script commands ----

void DECALRESOURCE::CmdSetScreenPos(SRESULT& result, const CMDARGS& args)
{
    VECTOR2 p;
    if (args.GetV2Arg(1, p))
        SetScreenPos(p);
    result.SetBool(true);
}

void DECALRESOURCE::CmdGetScreenPos(SRESULT& result, const CMDARGS&) { result.SetV2(screenPos); }
void DECALRESOURCE::CmdGetRotation(SRESULT& result, const CMDARGS&) { result.SetFloat(GetRotation2D()); }

void DECALRESOURCE::CmdSetRotation(SRESULT& result, const CMDARGS& args)
{
    float degrees = 0.0f;
    if (args.GetFloatArg(1, degrees))
        SetRotation2D(degrees);
    result.SetBool(true);
}

void DECALRESOURCE::CmdGetScale(SRESULT& result, const CMDARGS&) { result.SetV2(GetScale2D()); }

void DECALRESOURCE::CmdSetScale(SRESULT& result, const CMDARGS& args)
{
    VECTOR2 s;
    if (args.GetV2Arg(1, s))
        SetScale2D(s.x, s.y);
    result.SetBool(true);
}

} // namespace vossik
