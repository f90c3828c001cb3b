#pragma once
// The game's material: a Direct3D 9 material with an aura, a second transparent draw of the object
// in the passes marked for it, handed a length, an inverse colour and an inverse opacity. Every
// material of the running game is of this class. Main thread.
#include "game/spirits/AuraMaterial.h"
#include "render/dx9/ShaderDX9Master.h"

namespace vossik {

class RENDERERDX9;

class SHADERBCMASTER : public SHADERDX9MASTER, public IAURAMATERIAL {
public:
    SHADERBCMASTER(const char* name, RESOURCEMANAGER* manager);
    VSK_RUNNER_TYPE(s_runner)

    // The Direct3D 9 copy, then AuraLen, AuraColor and AuraOpacity through the setters.
    bool CopyFrom(CMDBASE* other) override;

    // A negative length becomes 0; the aura vector's x follows it.
    void SetAuraLen(float length) override;
    // Each inverse channel is (255 - c) / 255, raised to 0.01 when smaller.
    virtual void SetAuraColor(RGB color);
    // Inverse opacity = 1 - opacity.
    virtual void SetAuraOpacity(float opacity);
    float GetAuraLen() const override { return m_auraLen; }
    RGB GetAuraColor() const { return m_auraColor; }
    float GetAuraOpacity() const { return m_auraOpacity; }
    const VECTOR3& GetInverseColor() const { return m_inverseColor; }
    float GetInverseOpacity() const { return m_inverseOpacity; }
    const VECTOR4& GetAuraVector() const { return m_auraVector; }
    // Off until code that shows an aura (an actor's effect) turns it on; not a script attribute.
    bool IsAuraEnabled() const { return m_auraEnabled; }
    void SetAuraEnabled(bool on) { m_auraEnabled = on; }

    // The Direct3D 9 draw, then, when the aura is on and the current pass is a game pass marked
    // AuraPass, the aura draw (whose result is then the answer).
    bool Render(RENDEROBJECT* object, float opacity) override;

    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    // Two draws with the aura programs: the aura's length, inverse colour and inverse opacity,
    // then with both zero. Always true.
    bool RenderAura(RENDERERDX9& r, RENDEROBJECT* object);

    PROGRAMPAIR m_auraPrograms[2];
    float m_auraLen = 0;
    float m_auraOpacity = 1;
    RGB m_auraColor{255, 255, 255};
    VECTOR3 m_inverseColor{0.01f, 0.01f, 0.01f};
    float m_inverseOpacity = 0;
    VECTOR4 m_auraVector{0, 0, 0, 0};
    bool m_auraEnabled = false;
};

class SHADERBCMANAGER : public SHADERDX9MANAGER {
public:
    RESOURCEMASTER* CreateMaster(const char* name) override { return new SHADERBCMASTER(name, this); }
};

// Registers the class and installs the manager's factory in place of the Direct3D 9 layer's.
void InstallGameMaterials();

} // namespace vossik
