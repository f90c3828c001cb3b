#pragma once
#include "Resources/system/AttachableMaster.h"
#include "Resources/system/BgLoaderMaster.h"
#include "core/objects/AttInfo.h"
#include "core/objects/EngineRunners.h"
#include "core/text/LiteString.h"
#include "core/objects/SafeId.h"
#include "math/Quaternion.h"
#include "math/Vector.h"

#include <cstdint>

namespace vossik {

class SHADERMASTER;

// A decal template: a textured quad showing cells of its material's flip book, with the frame
// animation, mirroring, spin and billboard options its copies start from. The material (named
// by Shader, or like the template) is held from the first copy to the last. Main thread only.
class DECALMASTER : public ATTACHABLEMASTER, public BGLOADERMASTER {
public:
    // Bits of the flag word.
    enum : uint32_t {
        FLAG_ALWAYSLOOKCAMERA = 1u << 0, // face the camera
        FLAG_NEVERROTATE = 1u << 1,      // facing the camera, never rolled
        FLAG_SIMULATE3D = 1u << 2,       // facing the camera, rolled by the forward axis seen from it
        FLAG_LOOP = 1u << 3,             // the frame animation repeats
        FLAG_FWBK = 1u << 4,             // the frame animation runs forward, then back
        FLAG_RANDOMSTARTFRAME = 1u << 5, // each copy starts at a random frame offset
    };
    enum FLIP : int32_t { FLIP_NONE = 0, FLIP_HORIZONTAL = 1, FLIP_VERTICAL = 2, FLIP_BOTH = 3 };

    DECALMASTER(const char* shortName, RESOURCEMANAGER* manager);
    ~DECALMASTER() override;
    VSK_RUNNER_TYPE(runner::DECALMASTER)

    RESOURCE* CreateNewCopy() override;
    // The attachable values, then the fourteen attributes; false for another class.
    bool CopyFrom(CMDBASE* other) override;
    // Without a Shader attribute the template looks for a material named like itself.
    void OnCreate() override;
    void OnAllLoaded() override;
    void OnCopyCreated() override;
    void OnCopyDeleted() override;
    void Step() override;
    BGLOADINGITEM* GetLoadingItem() override { return LoadingItem(); }
    void LoadInBackground() override { loadState = kMasterLoaded; }
    const char* GetLoadName() override { return FullName(); }

    // Resolves the material by name; an unknown name reports and leaves the name empty. A new
    // name gives every copy a new mesh.
    virtual void SetShader(const LITESTRING& name);
    virtual void SetAlwaysLookCamera(bool on) { SetFlag(FLAG_ALWAYSLOOKCAMERA, on); }
    virtual void SetNeverRotate(bool on) { SetFlag(FLAG_NEVERROTATE, on); }
    virtual void SetSimulate3D(bool on) { SetFlag(FLAG_SIMULATE3D, on); }
    virtual void SetDecalOrderForced(int32_t frame) { decalOrderForced = frame; }
    virtual void SetFlip(int32_t mode) { flip = mode; }
    virtual void SetAnimLen(float seconds) { animLen = seconds; }
    virtual void SetStartFrame(int32_t frame) { startFrame = frame; }
    virtual void SetLastFrame(int32_t frame) { lastFrame = frame; }
    virtual void SetLoop(bool on) { SetFlag(FLAG_LOOP, on); }
    virtual void SetFwBk(bool on) { SetFlag(FLAG_FWBK, on); }
    virtual void SetRandomStartFrame(bool on) { SetFlag(FLAG_RANDOMSTARTFRAME, on); }
    virtual void SetLocalRotation(const QUATERNION& q) { localRotation = q; }
    virtual void SetRotationSpeed(const VECTOR3& v) { rotationSpeed = v; }
    virtual void NoOperation() {}

    void SetShaderName(const char* name);
    const LITESTRING& GetShader() const { return shaderName; }
    const char* GetShaderName() const { return shaderName.CStr(); }
    bool GetAlwaysLookCamera() const { return (decalFlags & FLAG_ALWAYSLOOKCAMERA) != 0; }
    bool GetNeverRotate() const { return (decalFlags & FLAG_NEVERROTATE) != 0; }
    bool GetSimulate3D() const { return (decalFlags & FLAG_SIMULATE3D) != 0; }
    int32_t GetDecalOrderForced() const { return decalOrderForced; }
    int32_t GetFlip() const { return flip; }
    float GetAnimLen() const { return animLen; }
    int32_t GetStartFrame() const { return startFrame; }
    int32_t GetLastFrame() const { return lastFrame; }
    bool GetLoop() const { return (decalFlags & FLAG_LOOP) != 0; }
    bool GetFwBk() const { return (decalFlags & FLAG_FWBK) != 0; }
    bool GetRandomStartFrame() const { return (decalFlags & FLAG_RANDOMSTARTFRAME) != 0; }
    const QUATERNION& GetLocalRotation() const { return localRotation; }
    const VECTOR3& GetRotationSpeed() const { return rotationSpeed; }

    // The material, cached; null when shaderId does not resolve.
    SHADERMASTER* GetShaderMaster();
    // One use of the material; the template loads after it when it is still loading.
    void AcquireShader();
    void ReleaseShader();

    static ATTINFO s_attributes[];
    static const char kFlipNames[5][kEnumNameField];

    uint8_t shaderAcquired = 0;
    uint32_t layerMask = 1; // the material's layer mask while held
    SHADERMASTER* shader = nullptr; // cache of shaderId; not owned
    QUATERNION localRotation;
    VECTOR3 rotationSpeed; // degrees per second (yaw, pitch, roll)
    LITESTRING shaderName;
    int32_t decalOrderForced = -1;
    int32_t flip = FLIP_NONE;
    float animLen = 0.0f;
    int32_t startFrame = 0;
    int32_t lastFrame = 0;
    uint32_t decalFlags = FLAG_ALWAYSLOOKCAMERA;
    SAFEID shaderId;

private:
    void SetFlag(uint32_t bit, bool on) { decalFlags = on ? (decalFlags | bit) : (decalFlags & ~bit); }
};

} // namespace vossik
