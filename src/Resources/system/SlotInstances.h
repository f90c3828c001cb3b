#pragma once
#include <cstdint>

namespace vossik {

// What an actor's script commands ask of the instances in its resource slots, for kinds that
// live in higher areas (skinned animation, static meshes, sound). An actor finds them with a
// dynamic_cast on the slot's instance; the meaning of the numbers belongs to the kind.

// An animated model: plays, blends and adds clips on layers.
class IANIMATEDMODEL {
public:
    virtual ~IANIMATEDMODEL() = default;
    // Each answers the play's id, or -1 when nothing plays.
    virtual int PlayAnimation(const char* name, bool loop, float speed, float time, int layer, const char* mask) = 0;
    virtual int BlendAnimation(const char* name, float blend, bool loop, float speed, float time, int layer,
                               const char* mask) = 0;
    virtual int AddAnimation(const char* name, float blend, bool loop, float speed, float time, int layer,
                             float weight, float fadeOut, const char* mask) = 0;
    virtual void StopAnimation(int layer) = 0;
    virtual void SetPaused(bool paused) = 0;
    // False when the model has no clip of that name.
    virtual bool SetAnimationTime(const char* name, float time) = 0;
    // Seconds; 0 for an unknown clip.
    virtual float GetAnimationDuration(const char* name) = 0;
};

// A model whose part materials a script can swap (skinned models and static meshes).
class IMATERIALSWAP {
public:
    virtual ~IMATERIALSWAP() = default;
    // Part number's material becomes the named one.
    virtual bool ChangeMaterialByNumber(int32_t number, const char* material) = 0;
    // Every part using the old material takes the new one.
    virtual bool ChangeMaterialByName(const char* oldName, const char* material) = 0;
    virtual bool ChangeAllMaterials(const char* material) = 0;
    // Back to the template's materials.
    virtual void ResetMaterials() = 0;
};

// A skinned model's materials: besides the swaps, parts switched on and off by material name
// and the template's shader variations.
class ISKINNEDMATERIALS : public IMATERIALSWAP {
public:
    virtual bool SetMaterialEnabled(const char* material, bool enabled) = 0;
    virtual void UseShaderVariation(int32_t variation) = 0;
};

// A sound instance that takes one sound effect at a time.
class ISOUNDFX {
public:
    virtual ~ISOUNDFX() = default;
    virtual void AttachSoundFx(const char* effectName) = 0;
    virtual void DetachSoundFx() = 0;
};

} // namespace vossik
