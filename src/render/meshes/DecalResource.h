#pragma once
#include "Resources/system/AttachableResource.h"
#include "core/objects/CmdInfo.h"
#include "core/objects/EngineRunners.h"
#include "core/base/Rgb.h"
#include "core/objects/SafeId.h"
#include "math/Matrix4.h"
#include "math/Quaternion.h"
#include "math/Vector.h"
#include "render/meshes/MeshMaster.h"

#include <cstdint>

namespace vossik {

class CAMERA;
class DECALMASTER;

// The current texture rectangle of a decal.
struct DECALUV {
    float uA = 0, vA = 0, uB = 0, vB = 0;
};

// What the decals of one pass are placed for: the camera, the rows of its rotation, its up axis,
// the direction towards it and the view's size at depth 1 (4:3 width, height).
struct DECALVIEW {
    CAMERA* camera = nullptr;
    MATRIX4 rotation;
    VECTOR3 up{0.0f, 1.0f, 0.0f};
    VECTOR3 toCamera{0.0f, 0.0f, -1.0f};
    VECTOR2 viewSize{1.0f, 1.0f};
};

// Frame animation state of a decal.
struct DECALANIM {
    int64_t randomOffset = 0; // frames
    float elapsed = 0.0f;     // seconds into the current pass
    float animLen = 0.0f;
    uint8_t playing = 0;
    uint8_t backwards = 0;
};

// A decal copy: a quad drawn through a shared quad mesh, placed on the screen (a screen position,
// x right and y down from 0 to 1) or in the scene (the attachable transform). It steps through
// its template's flip-book frames, spins, takes a colour and runs queued behaviours on real time,
// so fades and moves go on while the game is paused. Main thread only.
class DECALRESOURCE : public ATTACHABLERESOURCE {
public:
    static constexpr int kVertices = 4;
    static constexpr int kFaces = 2;
    static constexpr const char* kMeshSuffix = "__d";

    explicit DECALRESOURCE(DECALMASTER* master);
    ~DECALRESOURCE() override;
    VSK_RUNNER_TYPE(runner::DECALRESOURCE)

    // "shader" (any case): the template's material; anything else is reported and gives null.
    CMDBASE* FindObjectInMyContext(const char* name) override;
    // Only the depth of another decal; false for another class.
    bool CopyFrom(CMDBASE* other) override;
    void OnAcquire() override;
    void Release() override;
    void OnActivate() override;
    void Deactivate() override;
    void Step() override;
    void SetPosition(const VECTOR3& p) override;
    using ATTACHABLERESOURCE::SetPosition;
    void SetZSort(int32_t z) override;

    void SetScreenPos(const VECTOR2& p);
    const VECTOR2& GetScreenPos() const { return screenPos; }
    // Yaw in degrees.
    void SetRotation2D(float degrees) { SetAngles(degrees, 0.0f, 0.0f); }
    float GetRotation2D() const { return rotation.GetYaw(); }
    void SetScale2D(float x, float y) { ATTACHABLERESOURCE::SetScale(x, y, 1.0f); }
    VECTOR2 GetScale2D() const { return VECTOR2(scale.x, scale.y); }
    void SetDepth(int32_t d) { depth = d; }
    int32_t GetDepth() const { return depth; }

    void SetColor(const RGB& color);
    // Forgets the colour given, as a copy just taken from its template has none: a mesh part
    // taken at the next activation keeps the quad's own colours until a colour is given.
    void ClearColor() { colourSet = 0; }
    // 0 takes the template's mask. A new mask moves the decal to the shared mesh of that mask.
    void SetLayerMask(uint32_t mask);
    void SetTextureCoords(float uA, float vA, float uB, float vB);
    // The cell of the current frame from the material, mirrored by the flip mode.
    void UpdateTextureCoords();
    void SetQuadCorners(const VECTOR3& c0, const VECTOR3& c1, const VECTOR3& c2, const VECTOR3& c3);
    void FindMeshMaster();
    void AddMeshPart();
    void ReleaseMesh();
    void RebuildMesh();
    // Pushes the placement, orientation and opacity to the mesh for the camera's view; nothing
    // without a mesh. Called by the manager for every pass the decal's mask meets.
    void UpdateRenderTransform(const DECALVIEW& view);
    uint32_t EffectiveLayerMask() const { return layerMask > 0 ? layerMask : masterLayerMask; }

    // Behaviour accessors of the 2D properties.
    VECTOR2 GetBehaviorPos2D() const override { return screenPos; }
    void SetBehaviorPos2D(const VECTOR2& p) override { SetScreenPos(p); }
    VECTOR2 GetBehaviorScale2D() const override { return GetScale2D(); }
    void SetBehaviorScale2D(const VECTOR2& s) override { SetScale2D(s.x, s.y); }
    float GetBehaviorRotation2D() const override { return GetRotation2D(); }
    void SetBehaviorRotation2D(float degrees) override { SetRotation2D(degrees); }

    // ---- script commands ----
    // Arguments are read from slot 1; a missing argument changes nothing.
    void CmdSetScreenPos(SRESULT& result, const CMDARGS& args);
    void CmdGetScreenPos(SRESULT& result, const CMDARGS& args);
    void CmdGetRotation(SRESULT& result, const CMDARGS& args);
    void CmdSetRotation(SRESULT& result, const CMDARGS& args);
    void CmdGetScale(SRESULT& result, const CMDARGS& args);
    void CmdSetScale(SRESULT& result, const CMDARGS& args);
    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];

    DECALMASTER* Template() const { return m_decal; }
    MESHRESOURCE* Mesh() const { return mesh; }
    const MESHVERTEX* Vertices() const { return vertices; }
    // The frame to show: the attachable's specific value.
    int32_t Frame() const { return specific; }

    MESHVERTEX vertices[kVertices];
    uint32_t masterLayerMask = 1;
    uint32_t layerMask = 0;
    uint8_t screenMode = 0;
    uint8_t previousScreenMode = 0;
    VECTOR2 screenPos;
    int32_t shownFrame = -1;
    DECALUV uvState;
    MESHRESOURCE* mesh = nullptr;
    DECALANIM animation;
    RGB colour{0, 0, 0};
    uint8_t colourSet = 0;
    QUATERNION localRotation;
    int32_t flip = 0;
    int32_t depth = 0;
    CAMERA* lastCamera = nullptr; // not owned; cleared on deactivation
    float lastUpdateTime = 0.0f;
    SAFEID meshId;
    SAFEID meshMasterId;

    static const uint16_t kQuadFaces[kFaces * 3];

private:
    void StepAnimation(float dtGame);
    static QUATERNION FacingOrientation(const DECALVIEW& view, float rollDegrees);

    DECALMASTER* m_decal;
};

} // namespace vossik
