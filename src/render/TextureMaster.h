#pragma once
#include "Resources/ResourceMaster.h"
#include "core/EngineRunners.h"

#include <cstdint>

#include "render/TextureBase.h"
#include <string>

namespace vossik {

// A texture template as code builds one: a plain colour or an image file of a given size.
// Stand-in until the texture kind loads images: its data are ready at once (load state 3). Users
// (passes, render targets, callbacks) count their uses: the first builds the texture, the last
// releases it.
class TEXTUREMASTER : public RESOURCEMASTER {
public:
    enum Kind : int32_t { KIND_COLOR = 0, KIND_FILE = 1 };
    using RESOURCEMASTER::RESOURCEMASTER;
    VSK_RUNNER_TYPE(runner::TEXTUREMASTER)

    void SetKind(int32_t kind) { m_kind = kind; }
    // Red byte most significant, blue least.
    void SetColor(uint32_t color) { m_color = color; }
    void SetFileName(const char* name) { m_fileName = name ? name : ""; }
    void SetWidth(int32_t width) { m_width = width; }
    void SetHeight(int32_t height) { m_height = height; }
    void SetCreatedInCode(bool created) { m_createdInCode = created; }
    void Load() { m_loaded = true; }
    void AddRef()
    {
        if (m_useCount++ == 0)
            m_loaded = true;
    }
    void ReleaseRef()
    {
        if (m_useCount > 0 && --m_useCount == 0)
            m_loaded = false;
    }
    int32_t GetUseCount() const { return m_useCount; }

    int32_t GetKind() const { return m_kind; }
    uint32_t GetColor() const { return m_color; }
    const std::string& GetFileName() const { return m_fileName; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    bool IsCreatedInCode() const { return m_createdInCode; }
    bool IsLoaded() const { return m_loaded; }
    // The device texture shown now; null until the graphics layer made one. Not owned here.
    TEXTUREBASE* GetCurrentTexture() const { return m_current; }
    void SetCurrentTexture(TEXTUREBASE* texture) { m_current = texture; }

private:
    int32_t m_kind = KIND_FILE;
    uint32_t m_color = 0;
    std::string m_fileName;
    int32_t m_width = 0;
    int32_t m_height = 0;
    bool m_createdInCode = false;
    bool m_loaded = false;
    int32_t m_useCount = 0;
    TEXTUREBASE* m_current = nullptr;
};

} // namespace vossik
