#pragma once
// The Direct3D 9 layer's materials: a Direct3D material record built from the material colours and
// a substitute material for devices without programmable shaders. Main thread.
#include "render/shaders/ShaderManager.h"

#include <string>

namespace vossik {

class SHADERDX9MASTER : public SHADERMASTER {
public:
    enum AlphaSources : int32_t { ALPHA_VERTEX_AND_OPACITY = 0, ALPHA_TEXTURE_AND_OPACITY, ALPHA_TEXTURE_AND_VERTEX };
    // DX7DontRender bit.
    static constexpr uint32_t DX7_DONTRENDER = 0x1;
    // The Direct3D 9 material: diffuse, ambient, specular, emissive (r, g, b, a each), power.
    struct MATERIALRECORD {
        float diffuse[4];
        float ambient[4];
        float specular[4];
        float emissive[4];
        float power;
    };

    using SHADERMASTER::SHADERMASTER;
    // Drops the uses held on the substitute and releases the layer textures; "Destroying ... With
    // taken copies!" when the textures are still built on a loaded material.
    ~SHADERDX9MASTER() override;
    VSK_RUNNER_TYPE(s_runner)

    // The material copy, then DX7Shader, DX7DontRender and Dx7AlphaSources through the setters.
    bool CopyFrom(CMDBASE* other) override;

    // Drops every use held on the current substitute, then looks the name up among the materials:
    // found, it becomes the substitute (with one use while this material is in use); not found,
    // the missing flag is set. The material's own name is refused: it would hold itself.
    virtual void SetDX7Shader(const char* name);
    virtual void SetDX7DontRender(bool on) { m_dx7Flags = on ? (m_dx7Flags | DX7_DONTRENDER) : (m_dx7Flags & ~DX7_DONTRENDER); }
    virtual void SetDx7AlphaSources(int32_t v) { m_alphaSources = v; }
    const char* GetDX7Shader() const { return m_dx7Shader.c_str(); }
    bool GetDX7DontRender() const { return m_dx7Flags & DX7_DONTRENDER; }
    int32_t GetDx7AlphaSources() const { return m_alphaSources; }

    // With programs: the material draw. Without: DX7DontRender draws nothing (true); else the
    // substitute draws, or, at the end of a substitute chain, the material that names none
    // draws through the fixed-function passes. A material with neither answers false; a chain
    // that comes back to a material already on it, or a substitute that cannot be found, is
    // reported and draws nothing (false).
    bool Render(RENDEROBJECT* object, float opacity) override;

    SHADERMASTER* GetSubstitute() const { return m_substitute; }
    int32_t GetSubstituteUses() const { return m_substituteUses; }
    bool IsSubstituteMissing() const { return m_substituteMissing; }
    const MATERIALRECORD& GetMaterialRecord() const { return m_record; }

    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;
    static const char kAlphaSourcesNames[4][kEnumNameField];

protected:
    // Diffuse (colour / 255, alpha / 255), ambient and specular (colour / 255, 1), power; the
    // emissive colour only for Composite on a device without shaders, else (0, 0, 0, 1).
    void UpdateMaterialConstants() override;
    // The fixed-function passes of a device without programs (false when it has them): the
    // material's lights, then the Composite or MultiLayer passes; other types draw nothing (true).
    bool RenderWithoutShaders(RENDEROBJECT* object, float opacity) override;

private:
    static constexpr int kMaxChain = 16;
    void DropSubstitute();
    // A new look-up of the DX7Shader name, held while this material is in use; false (the miss
    // remembered) when none bears it.
    bool FindSubstitute();
    bool RenderChain(RENDEROBJECT* object, float opacity, const SHADERDX9MASTER** chain, int depth);
    // The material record on the device; a failure is reported.
    void ApplyMaterialRecord();
    bool RenderFixedComposite(RENDEROBJECT* object, float opacity);
    void RenderFixedMultiLayer(RENDEROBJECT* object, float opacity);
    void RenderFixedMaps(RENDEROBJECT* object, float opacity);
    void RenderFixedEmissive(RENDEROBJECT* object, float opacity);

    std::string m_dx7Shader;
    int32_t m_alphaSources = ALPHA_TEXTURE_AND_OPACITY;
    uint32_t m_dx7Flags = 0;
    SHADERMASTER* m_substitute = nullptr; // another material of the same manager; not owned
    SAFEID m_substituteId;
    int32_t m_substituteUses = 0;
    bool m_substituteMissing = false;
    MATERIALRECORD m_record{};
};

// Makes the Direct3D 9 layer's materials.
class SHADERDX9MANAGER : public SHADERMANAGER {
public:
    RESOURCEMASTER* CreateMaster(const char* name) override { return new SHADERDX9MASTER(name, this); }
    // The material of that name; null when none bears it.
    SHADERMASTER* GetMaterial(const char* name) { return dynamic_cast<SHADERMASTER*>(FindMaster(name)); }
};

} // namespace vossik
