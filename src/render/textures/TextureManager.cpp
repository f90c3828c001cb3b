// The registry of texture templates ("QKTT"). Nothing is made on demand except the templates of
// render targets ("rtt/" + the target's name).
#include "render/textures/TextureManager.h"

#include "core/kernel/FrameClock.h"
#include "Resources/system/Resources.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IGui.h"
#include "platform/Assert.h"
#include "platform/MainThread.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vossik {

namespace {

// Ids of the template table hold indices up to 0x3fff.
constexpr int16_t kMaxMasterIndex = 0x3fff;
// The memory estimate: a template's record, and the pointer to its texture or frame.
constexpr int64_t kTemplateRecordBytes = 169;
constexpr int64_t kTexturePointerBytes = 4;

} // namespace

TEXTUREMANAGER::~TEXTUREMANAGER()
{
    // Templates leave the animated list as they go: unload them while the list still exists.
    while (firstMaster)
        UnloadMaster(firstMaster);
}

// Calls fn on every texture template, safe against fn unloading the one it is given.
template <class FN>
void TEXTUREMANAGER::ForEachTexture(FN fn)
{
    for (RESOURCEMASTER *m = firstMaster, *next = nullptr; m; m = next) {
        next = m->nextMaster;
        if (auto* t = dynamic_cast<TEXTUREMASTER*>(m))
            fn(t);
    }
}

const char* TEXTUREMANAGER::CurrentLanguage() { return g_Gui ? g_Gui->GetLanguageName() : ""; }

// Tests may fix the frame time; otherwise animations follow game time.
float TEXTUREMANAGER::FrameTime() const
{
    if (m_frameTimeSet)
        return m_frameTime;
    return KernelClock().gameStep;
}

void TEXTUREMANAGER::Update()
{
    RESOURCEMANAGER::Update();
    RESOURCES* registry = RESOURCES::Instance();
    VSK_ASSERT(OnMainThread(), "the flip books stepped off the main thread");
    const float step = FrameTime();
    std::lock_guard<std::mutex> lock(m_animatedLock);
    VSK_ASSERT(ValidateAnimatedLocked(nullptr), "the flip-book list is broken");
    for (size_t i = 0; i < m_animated.size();) {
        const SAFEID id = m_animated[i];
        RESOURCEMASTER* master =
            id.type > 0 && id.index <= kMaxMasterIndex && registry ? registry->GetMasterById(id) : nullptr;
        auto* texture = dynamic_cast<TEXTUREMASTER*>(master);
        if (!texture || !(texture->id == id)) {
            m_animated.erase(m_animated.begin() + ptrdiff_t(i));
            continue;
        }
        texture->StepAnimation(step);
        ++i;
    }
}

// Texture builds on loader threads add and remove themselves, so the list has its own lock.
void TEXTUREMANAGER::AddAnimated(const SAFEID& id)
{
    std::lock_guard<std::mutex> lock(m_animatedLock);
    if (std::find(m_animated.begin(), m_animated.end(), id) == m_animated.end())
        m_animated.push_back(id);
    VSK_ASSERT(ValidateAnimatedLocked(nullptr), "the flip-book list is broken");
}

void TEXTUREMANAGER::RemoveAnimated(const SAFEID& id)
{
    std::lock_guard<std::mutex> lock(m_animatedLock);
    m_animated.erase(std::remove(m_animated.begin(), m_animated.end(), id), m_animated.end());
}

size_t TEXTUREMANAGER::AnimatedCount()
{
    std::lock_guard<std::mutex> lock(m_animatedLock);
    return m_animated.size();
}

bool TEXTUREMANAGER::ValidateAnimated(const char** why)
{
    std::lock_guard<std::mutex> lock(m_animatedLock);
    return ValidateAnimatedLocked(why);
}

// Quadratic, but the list holds the flip books in use: a few dozen at most.
bool TEXTUREMANAGER::ValidateAnimatedLocked(const char** why) const
{
    for (size_t i = 0; i < m_animated.size(); ++i) {
        if (std::find(m_animated.begin() + ptrdiff_t(i) + 1, m_animated.end(), m_animated[i]) != m_animated.end()) {
            if (why)
                *why = "a flip book is listed twice";
            return false;
        }
    }
    return true;
}

TEXTUREMASTER* TEXTUREMANAGER::GetBitmap(const char* name, const void* opacity)
{
    constexpr const char* kOperation = "TEXTUREMANAGER::GetBitmap";
    if (!name) {
        ERRORLOG::LogError("%s> null diffuse", kOperation);
        return nullptr;
    }
    if (opacity)
        ERRORLOG::LogError("%s> Opacity is an obsolete parameter. You have improperly converted textures or shaders",
                           kOperation);
    return dynamic_cast<TEXTUREMASTER*>(FindMaster(name));
}

TEXTUREMASTER* TEXTUREMANAGER::GetRTTBitmap(const char* name)
{
    if (!name) {
        ERRORLOG::LogError("%s> null renderToTextureName", "TEXTUREMANAGER::GetRTTBitmap");
        return nullptr;
    }
    char full[512];
    std::snprintf(full, sizeof full, "rtt/%s", name);
    if (auto* found = dynamic_cast<TEXTUREMASTER*>(FindMaster(full)))
        return found;
    auto* made = dynamic_cast<TEXTUREMASTER*>(CreateMaster(full));
    if (!made)
        return nullptr;
    AddMaster(made);
    made->SetTextureType(TEXTUREMASTER::TYPE_RENDERTOTEXTURE);
    made->SetRTTMaster(LITESTRING(name));
    made->OnCreate();
    return made;
}

void TEXTUREMANAGER::RebuildLocalizedTextures()
{
    ForEachTexture([](TEXTUREMASTER* t) {
        if (t->GetLocalized())
            t->RebuildTexture();
    });
}

// Rebuilds the textures the size rules may shrink, after a change of those rules.
void TEXTUREMANAGER::RebuildResizableTextures()
{
    ForEachTexture([](TEXTUREMASTER* t) {
        if (t->GetAllowResize())
            t->RebuildTexture();
    });
}

// Rebuilds every texture from its source.
void TEXTUREMANAGER::RebuildAllTextures()
{
    ForEachTexture([](TEXTUREMASTER* t) { t->RebuildTexture(); });
}

// Device loss and reset pass to every texture.
void TEXTUREMANAGER::OnDeviceLost()
{
    ForEachTexture([](TEXTUREMASTER* t) { t->OnDeviceLost(); });
}

void TEXTUREMANAGER::OnDeviceReset()
{
    ForEachTexture([](TEXTUREMASTER* t) { t->OnDeviceReset(); });
}

int64_t TEXTUREMANAGER::RenderDump(bool verbose)
{
    int64_t total = 0;
    ForEachTexture([&](TEXTUREMASTER* t) {
        int64_t bytes = kTemplateRecordBytes + int64_t(std::strlen(t->ShortName()));
        if (t->GetCurrentTexture())
            bytes += kTexturePointerBytes;
        if (verbose)
            ERRORLOG::LogError("%s> %s: %lld bytes", "TEXTUREMANAGER::RenderDump", t->ShortName(),
                               static_cast<long long>(bytes));
        total += bytes;
    });
    return total;
}

} // namespace vossik
