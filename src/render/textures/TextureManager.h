#pragma once
#include "Resources/system/ResourceManager.h"
#include "render/textures/TextureMaster.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace vossik {

// The registry of texture templates ("QKTT"). Nothing is made on demand except the templates of
// render targets ("rtt/" + the target's name). It steps the flip books each frame, rebuilds
// after device loss, a language change or a reload request, and estimates its memory.
class TEXTUREMANAGER : public RESOURCEMANAGER {
public:
    TEXTUREMANAGER() = default;
    ~TEXTUREMANAGER() override;
    const char* GetTypeCode() const override { return "QKTT"; }
    int32_t GetTypeId() const override { return runner::TEXTUREMASTER.id; }
    RESOURCEMASTER* CreateMaster(const char* name) override { return new TEXTUREMASTER(name, this); }
    // The registry's step, then the flip books; ids that no longer name a live texture (unloaded
    // meanwhile) leave the list. Main thread.
    void Update() override;
    void Init() override {}
    void OnDeviceLost() override;
    void OnDeviceReset() override;

    virtual void RebuildResizableTextures();
    virtual void RebuildAllTextures();
    // Bytes: per template 169 + its name's length, + 4 when it holds a texture or frame.
    virtual int64_t RenderDump(bool verbose);

    // The template of that name, null when none bears it. A non-null opacity is only reported.
    TEXTUREMASTER* GetBitmap(const char* name, const void* opacity = nullptr);
    // The template "rtt/" + name of kind RenderToTexture, made on its first request.
    TEXTUREMASTER* GetRTTBitmap(const char* name);
    // Rebuilds the used Localized templates (the language changed).
    void RebuildLocalizedTextures();

    // The flip-book list: appended by loader threads, walked by the main thread. An id is listed
    // once (a second add is ignored), or its book would step twice a frame.
    void AddAnimated(const SAFEID& id);
    void RemoveAnimated(const SAFEID& id);
    size_t AnimatedCount();
    // Whether the flip-book list holds no id twice; *why names the fault. Takes the list's lock.
    bool ValidateAnimated(const char** why = nullptr);
    // The frame time the flip books step by; the kernel's real step when not set (tests set it).
    void SetFrameTime(float seconds) { m_frameTime = seconds; m_frameTimeSet = true; }

    // The user-interface language for Localized file names ("" for none); read from the GUI.
    static const char* CurrentLanguage();

private:
    template <class FN>
    void ForEachTexture(FN fn);
    float FrameTime() const;
    bool ValidateAnimatedLocked(const char** why) const;
    friend struct FLIPBOOKLISTPROBE; // tests break the list by hand

    std::mutex m_animatedLock; // guards m_animated: loader threads add flip books, the main thread steps them
    std::vector<SAFEID> m_animated;
    float m_frameTime = 0;
    bool m_frameTimeSet = false;
};

} // namespace vossik
