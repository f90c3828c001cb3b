#pragma once
// Keyframed effects and effects over a scene of plain actors: the key-fx kind with its track
// templates (from the actor world), the effect kind ("FXFX"), placed props ("PLCD") whose copies
// carry any tag a test names, and the kernel's frame step set by the test.
#include "../Scene/ActorWorld.h"

#include "Resources/system/AttachableTag.h"
#include "core/kernel/Kernel.h"
#include "fx/effects/FxManager.h"
#include "fx/keys/KeyCommand.h"
#include "fx/keys/KeyFx.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vossik_test {

// A tag at a fixed offset from its copy's position, unturned, unit scale.
class OFFSETTAG : public ATTACHABLETAG {
public:
    OFFSETTAG(const ATTACHABLERESOURCE* owner, const VECTOR3& offset) : m_owner(owner), m_offset(offset) {}
    QUATERNION GetWorldRotation() const override { return QUATERNION(); }
    VECTOR3 GetWorldScale() const override { return VECTOR3(1.0f, 1.0f, 1.0f); }
    VECTOR3 TransformToWorld(const VECTOR3& p) const override { return m_owner->position + m_offset + p; }

private:
    const ATTACHABLERESOURCE* m_owner;
    VECTOR3 m_offset;
};

// A placed copy with a tag of every name but "none", 1 above it.
class TAGGEDCOPY : public ATTACHABLERESOURCE {
public:
    using ATTACHABLERESOURCE::ATTACHABLERESOURCE;
    ATTACHABLETAG* GetTag(const char* name) override
    {
        if (name && std::string(name) == "none")
            return nullptr;
        return new OFFSETTAG(this, VECTOR3(0.0f, 1.0f, 0.0f));
    }
    void SetSpecific(int32_t value) override
    {
        specific = value;
        ++specificCalls;
    }
    int specificCalls = 0;
};

class TAGGEDMASTER : public ATTACHABLEMASTER {
public:
    using ATTACHABLEMASTER::ATTACHABLEMASTER;
    int32_t GetTypeId() const override { return runner::ATTACHABLEMASTER.id; }
    RESOURCE* CreateNewCopy() override { return new TAGGEDCOPY(this); }
};

class TAGGEDMANAGER : public RESOURCEMANAGER {
public:
    RESOURCEMASTER* CreateMaster(const char* name) override { return new TAGGEDMASTER(name, this); }
    const char* GetTypeCode() const override { return "TAGD"; }
    int32_t GetTypeId() const override { return runner::ATTACHABLEMASTER.id; }
};

struct KEYFXWORLD : ACTORWORLD {
    KEYFXWORLD()
    {
        fx = new FXMANAGER();
        registry->AddManager(fx, "FX", 0x02);
        tagged = new TAGGEDMANAGER();
        tagged->hasTemplateFile = true;
        registry->AddManager(tagged, "TAGGED", 0x10);
        tagged->CreateAndAddMaster("gun");
        Prop("box");
        g_Kernel = &kernel;
        kernel.gameStep = 1.0f / 30.0f;
        errors.Take();
    }
    ~KEYFXWORLD()
    {
        scene.DeleteAllActors();
        registry.reset();
        g_Kernel = nullptr;
    }
    KEYFXTRACKMASTER* Track(const char* name, const char* script)
    {
        auto* t = dynamic_cast<KEYFXTRACKMASTER*>(tracks->FindMaster(name));
        if (!t)
            t = static_cast<KEYFXTRACKMASTER*>(tracks->CreateAndAddMaster(name));
        t->SetScript(LITESTRING(script));
        return t;
    }
    // A template of that name with its tracks named and bound (not yet parsed).
    KEYFXMASTER* Effect(const char* name, std::initializer_list<std::pair<const char*, SAFEID>> bound)
    {
        auto* t = static_cast<KEYFXMASTER*>(effects->CreateAndAddMaster(name));
        int32_t n = 0;
        for (const auto& [track, object] : bound) {
            t->trackObjects[n] = object;
            t->SetTracks(n++, LITESTRING(track));
        }
        return t;
    }
    KEYFXRESOURCE* Instance(KEYFXMASTER* t)
    {
        auto* copy = dynamic_cast<KEYFXRESOURCE*>(t->AcquireCopy());
        if (copy)
            copy->SetActive(true);
        return copy;
    }
    // One step of the instance at the frame time dt.
    void Step(KEYFXRESOURCE* fx, float dt)
    {
        kernel.gameStep = dt;
        fx->Step();
    }
    std::vector<std::string> Errors() { return errors.Take(); }

    KERNEL kernel;
    FXMANAGER* fx = nullptr; // owned by the registry
    TAGGEDMANAGER* tagged = nullptr;
};

} // namespace vossik_test
