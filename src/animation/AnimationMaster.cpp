// Which clip of its skinned model a character plays in each situation ("ANIM:name"); it holds names
// only and plays nothing.
#include "animation/AnimationMaster.h"

#include "animation/TemplateList.h"
#include "core/objects/EngineRunners.h"

namespace vossik {

// The default clip name of each situation, in the order of the clip list.
#define VSK_CLIP_DEFAULT(Name, Default) Default,
const char* const ANIMATIONMASTER::kClipDefaults[kClipCount] = {
    VSK_CLIPS_BEFORE_MAIN_BLOCK(VSK_CLIP_DEFAULT) VSK_CLIPS_BEFORE_SECONDARY_BLOCK(VSK_CLIP_DEFAULT)
        VSK_CLIPS_AFTER_BLOCKS(VSK_CLIP_DEFAULT)};
#undef VSK_CLIP_DEFAULT

// One attribute row per clip, with the two attack-block switches in their places.
#define VSK_CLIP_ROW(Name, Default)                                                                                    \
    MakeAttRow<ANIMATIONMASTER, ATT_STRING, &ANIMATIONMASTER::GetClipKey<ANIMATIONMASTER::k##Name>,                   \
               &ANIMATIONMASTER::SetClipKey<ANIMATIONMASTER::k##Name>>(#Name),
ATTINFO ANIMATIONMASTER::s_attributes[] = {
    VSK_CLIPS_BEFORE_MAIN_BLOCK(VSK_CLIP_ROW)
    VSK_ATT(ANIMATIONMASTER, "MainAttackBlock", ATT_BOOL, GetMainAttackBlock, SetMainAttackBlock),
    VSK_CLIPS_BEFORE_SECONDARY_BLOCK(VSK_CLIP_ROW)
    VSK_ATT(ANIMATIONMASTER, "SecondaryAttackBlock", ATT_BOOL, GetSecondaryAttackBlock, SetSecondaryAttackBlock),
    VSK_CLIPS_AFTER_BLOCKS(VSK_CLIP_ROW)
    ATTINFO{},
};
#undef VSK_CLIP_ROW

// No script commands; the template is read through its attributes.
CMDINFO ANIMATIONMASTER::s_commands[] = {CMDINFO{}};
RUNNERCLASS ANIMATIONMASTER::s_runner{"ANIMATIONMASTER", "Animations Template", &runner::RESOURCEMASTER,
                                      ANIMATIONMASTER::s_commands, ANIMATIONMASTER::s_attributes};

ANIMATIONMASTER::ANIMATIONMASTER(const char* shortName, RESOURCEMANAGER* manager) : RESOURCEMASTER(shortName, manager)
{
    // A new template starts with every clip at its default name.
    for (int32_t k = 0; k < kClipCount; ++k)
        m_clips[k].Assign(kClipDefaults[k]);
}

ANIMATIONMASTER::~ANIMATIONMASTER() = default;

bool ANIMATIONMASTER::CopyFrom(CMDBASE* other)
{
    auto* source = dynamic_cast<ANIMATIONMASTER*>(other);
    if (!source)
        return false;
    if (source == this)
        return true;
    // Every row holds one value: copy element 0 of each.
    for (const ATTINFO* row = s_attributes; row->type != ATT_END; ++row)
        CopyAttributeElement(this, source, *row, 0);
    return true;
}

} // namespace vossik
