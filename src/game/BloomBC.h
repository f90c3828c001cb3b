#pragma once
// The least form of the game's bloom pass callback: its script vocabulary (three values the final
// composition will read) and its copy. Its drawing arrives with the game's renderer. Main thread.
#include "core/AttInfo.h"
#include "render/RenderPass.h"

namespace vossik {

class BLOOMBC : public RENDERPASSCALLBACK {
public:
    int32_t GetTypeId() const override;
    int32_t GetParentTypeId() const override;
    const char* GetTypeName() const override;

    // The pass draws as it would without the callback.
    bool PrePass(RENDERPASS*) override { return true; }
    void PostPass(RENDERPASS*) override {}
    // The three values through the setters; false from anything but a BLOOMBC.
    bool CopyFrom(CMDBASE* source) override;

    int32_t GetFinalComposeSceneFiltering() const { return m_sceneFiltering; }
    virtual void SetFinalComposeSceneFiltering(int32_t v) { m_sceneFiltering = v; }
    int32_t GetFinalComposeBrightFiltering() const { return m_brightFiltering; }
    virtual void SetFinalComposeBrightFiltering(int32_t v) { m_brightFiltering = v; }
    int32_t GetAuraLevel() const { return m_auraLevel; }
    virtual void SetAuraLevel(int32_t v) { m_auraLevel = v; }

    // The texture-filter names, in the modes' order (0 to 4).
    static const char kFilterNames[6][kEnumNameField];
    static ATTINFO s_attributes[];

private:
    int32_t m_sceneFiltering = 3; // trilinear
    int32_t m_brightFiltering = 3;
    int32_t m_auraLevel = 3;
};

} // namespace vossik
