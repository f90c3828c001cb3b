#pragma once

namespace vossik {

class RENDEROBJECT;
class RESOURCEMASTER;

// What skinned-model templates need of the material kind: find or create a material by name,
// take and give back references, and its opaque flag. Called from loader threads; the default
// one works over the registry's "SHADER" manager under a lock of its own.
class SKINMATERIALS {
public:
    virtual ~SKINMATERIALS() = default;
    // Null when the material kind does not have it.
    virtual RESOURCEMASTER* Find(const char* name) = 0;
    // Creates and registers the material, sets Type MultiLayer, Culling counterclock and
    // Lighting on, in that order, then runs its after-load hook; null when it cannot.
    virtual RESOURCEMASTER* Create(const char* name) = 0;
    // The first acquisition prepares the material for use.
    virtual void Acquire(RESOURCEMASTER* material) = 0;
    // False (with a report) when the material held no reference.
    virtual bool Release(RESOURCEMASTER* material) = 0;
    virtual bool IsOpaque(RESOURCEMASTER* material) = 0;
    // The material draws the object, which it calls back for its geometry; false when it
    // cannot draw (here: not a material of the renderer).
    virtual bool Draw(RESOURCEMASTER* material, RENDEROBJECT* object, float opacity);

    // The one in use; tests install their own. Never null.
    static SKINMATERIALS* Get();
    static void Set(SKINMATERIALS* materials);
};

} // namespace vossik
