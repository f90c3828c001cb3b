#pragma once
// Track templates of keyframed effects ("KEYT"): a named command-list text that effect templates
// compile into their key commands.
#include "Resources/system/ResourceKinds.h"
#include "Resources/system/ResourceManager.h"
#include "Resources/system/ResourceMaster.h"
#include "core/objects/AttInfo.h"
#include "core/text/LiteString.h"

namespace vossik {

class KEYFXTRACKMASTER : public RESOURCEMASTER {
public:
    using RESOURCEMASTER::RESOURCEMASTER;
    VSK_RUNNER_TYPE(runner::KEYFXTRACKMASTER)
    // The script of another track template; false for any other class.
    bool CopyFrom(CMDBASE* other) override;

    virtual void SetScript(const LITESTRING& text) { m_script = text; }
    const LITESTRING& GetScript() const { return m_script; }

    static ATTINFO s_attributes[];

private:
    LITESTRING m_script;
};

class KEYFXTRACKMANAGER : public RESOURCEMANAGER {
public:
    RESOURCEMASTER* CreateMaster(const char* name) override { return new KEYFXTRACKMASTER(name, this); }
    const char* GetTypeCode() const override { return "KEYT"; }
    int32_t GetTypeId() const override { return runner::KEYFXTRACKMASTER.id; }
    bool WantsMasterStep() override { return false; }
};

} // namespace vossik
