#pragma once
#include "Resources/system/ResourceMaster.h"
#include "core/objects/AttInfo.h"
#include "core/objects/ScriptValue.h"

namespace vossik {

// A named script kept as a template: run by name in a context (the command manager, the
// objects' RunScript, "Config" and "Init" at start-up). It has no copies; its compiled form is
// made on the first run and kept.
class SCRIPTSMASTER : public RESOURCEMASTER {
public:
    using RESOURCEMASTER::RESOURCEMASTER;

    VSK_RUNNER_TYPE(runner::SCRIPTSMASTER)
    // Copies the script of another script template; false (nothing changed) for any other kind.
    bool CopyFrom(CMDBASE* other) override;
    // Text, compiled form and script type.
    virtual void SetScript(const SCRIPTVALUE& script) { m_script.Assign(script); }
    const SCRIPTVALUE& GetScript() const { return m_script; }

    static ATTINFO s_attributes[];

private:
    SCRIPTVALUE m_script;
};

} // namespace vossik
