// Track templates of keyframed effects ("KEYT"): a named command-list text.
#include "fx/keys/KeyFxTrack.h"

namespace vossik {

ATTINFO KEYFXTRACKMASTER::s_attributes[] = {
    VSK_ATT(KEYFXTRACKMASTER, "Script", ATT_STRING, GetScript, SetScript),
    ATTINFO{},
};

bool KEYFXTRACKMASTER::CopyFrom(CMDBASE* other)
{
    auto* source = dynamic_cast<KEYFXTRACKMASTER*>(other);
    if (!source)
        return false;
    SetScript(source->m_script);
    return true;
}

} // namespace vossik
