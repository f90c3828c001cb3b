// Picture-page templates, their steps, precaching, and the kind whose update advances the page
// player.
#include "game/cinematic/PicturePageMaster.h"

#include "core/kernel/FrameClock.h"
#include "Resources/system/Precache.h"
#include "Resources/system/Resources.h"
#include "core/objects/EngineRunners.h"
#include "game/common/TemplateKeys.h"
#include "game/cinematic/PicturePagePlayer.h"
#include "gui/controls/GuiGroup.h"
#include "gui/controls/GuiPicture.h"

#include <algorithm>
#include <vector>

namespace vossik {

namespace {

// Indexed by the PAGE_ and PAGEANIM_ values; the empty name ends each enum table.
const char kBehaviorNames[][kEnumNameField] = {"FOCUSTO", "WAIT", "END", "CHANGEPAGE", "ASYNC_ANIM", ""};
const char kAnimationNames[][kEnumNameField] = {"FROMLEFT", "FROMRIGHT", "BLEND", "BLENDIN", "BLENDOUT", ""};

// The one manager while it exists (not owned): what PICTUREPAGEMANAGER::Instance answers.
PICTUREPAGEMANAGER* g_pageManager = nullptr;

// The material of that name is precached as the engine precaches materials (through the decal of
// the same name, as materials have no copies of their own); nothing when it does not exist.
void PrecacheMaterial(RESOURCES* registry, const char* name)
{
    RESOURCEMANAGER* materials = registry->FindManager("SHADER");
    if (RESOURCEMASTER* material = materials && name && *name ? materials->FindMaster(name) : nullptr)
        PRECACHE::PrecacheTemplate(material);
}

void PrecachePage(PICTUREPAGEMASTER* page, std::vector<const PICTUREPAGEMASTER*>& visited)
{
    // A chain that comes back to a page it has passed ends there.
    if (std::find(visited.begin(), visited.end(), page) != visited.end())
        return;
    visited.push_back(page);
    RESOURCES* registry = RESOURCES::Instance();
    if (!registry)
        return;
    // The whole chain of pages, then this page's pictures and the border and balloon atlases.
    if (PICTUREPAGEMANAGER* pages = PICTUREPAGEMANAGER::Instance())
        if (PICTUREPAGEMASTER* next = pages->FindPage(page->GetNextPage().CStr()))
            PrecachePage(next, visited);
    GUIGROUPMANAGER* groups = GUIGROUPMANAGER::Find();
    auto* group = groups ? dynamic_cast<GUIGROUPMASTER*>(groups->FindMaster(page->GetPage().CStr())) : nullptr;
    RESOURCEMANAGER* decals = registry->FindManager("DECAL");
    if (group && decals) {
        for (int32_t i = 0; i < GUIGROUPMASTER::kMaxEntries; ++i) {
            const char* reference = group->GetControl(i).CStr();
            auto* picture = reference && *reference
                                ? dynamic_cast<GUIPICTUREMASTER*>(registry->FindMasterByName(reference))
                                : nullptr;
            if (!picture)
                continue;
            if (RESOURCEMASTER* decal = decals->FindMaster(picture->GetTexture().name.CStr()))
                PrecacheMaterial(registry, decal->ShortName());
        }
    }
    PrecacheMaterial(registry, "cinematics/border.jpg");
    PrecacheMaterial(registry, "cinematics/globes");
}

} // namespace

ATTINFO PICTUREPAGEMASTER::s_attributes[] = {
    VSK_ATT(PICTUREPAGEMASTER, "Page", ATT_STRING, GetPage, SetPage),
    VSK_ATT(PICTUREPAGEMASTER, "NextPage", ATT_STRING, GetNextPage, SetNextPage),
    VSK_ATT(PICTUREPAGEMASTER, "BackgroundMusic", ATT_STRING, GetBackgroundMusic, SetBackgroundMusic),
    VSK_ATT(PICTUREPAGEMASTER, "MaxDialogs", ATT_INT, GetMaxDialogs, SetMaxDialogs),
    VSK_ATT(PICTUREPAGEMASTER, "ImageSize", ATT_V2, GetImageSize, SetImageSize),
    VSK_ATT(PICTUREPAGEMASTER, "StartFrom", ATT_INT, GetStartFrom, SetStartFrom),
    VSK_ATT(PICTUREPAGEMASTER, "StartFrame", ATT_V4, GetStartFrame, SetStartFrame),
    VSK_ATT(PICTUREPAGEMASTER, "StartWait", ATT_FLOAT, GetStartWait, SetStartWait),
    VSK_ATT(PICTUREPAGEMASTER, "StartBlend", ATT_FLOAT, GetStartBlend, SetStartBlend),
    VSK_ATT(PICTUREPAGEMASTER, "EndBlend", ATT_FLOAT, GetEndBlend, SetEndBlend),
    // The steps, one key per field; steps past kAuthoredSteps are derived for the balloons.
    VSK_ATT(PICTUREPAGEMASTER, "Behavior", ATT_ENUM, GetBehavior, SetBehavior, kSteps, kBehaviorNames[0]),
    VSK_ATT(PICTUREPAGEMASTER, "Frame", ATT_V4, GetFrame, SetFrame, kSteps),
    VSK_ATT(PICTUREPAGEMASTER, "StartTime", ATT_FLOAT, GetStartTime, SetStartTime, kSteps),
    VSK_ATT(PICTUREPAGEMASTER, "BlendTime", ATT_FLOAT, GetBlendTime, SetBlendTime, kSteps),
    VSK_ATT(PICTUREPAGEMASTER, "WaitTime", ATT_FLOAT, GetWaitTime, SetWaitTime, kSteps),
    VSK_ATT(PICTUREPAGEMASTER, "Animation", ATT_ENUM, GetAnimation, SetAnimation, kSteps, kAnimationNames[0]),
    VSK_ATT(PICTUREPAGEMASTER, "AnimationCtrlIdx", ATT_INT, GetAnimationCtrlIdx, SetAnimationCtrlIdx, kSteps),
    VSK_ATT(PICTUREPAGEMASTER, "AnimationCtrlBalloon", ATT_BOOL, GetAnimationCtrlBalloon, SetAnimationCtrlBalloon,
            kSteps),
    ATTINFO{},
};

CMDINFO PICTUREPAGEMASTER::s_commands[] = {CMDINFO{}};
RUNNERCLASS PICTUREPAGEMASTER::s_runner{"PICTUREPAGEMASTER", "PicturePage Animation", &runner::RESOURCEMASTER,
                                        PICTUREPAGEMASTER::s_commands, PICTUREPAGEMASTER::s_attributes};

// Each step key names its step: the list grows to it (an index outside 0..kSteps-1 is reported
// and changes nothing), and steps not yet named keep a new step's values.
void PICTUREPAGEMASTER::SetBehavior(int32_t i, int32_t v)
{
    if (PAGESTEP* step = m_steps.Grow(i, "PICTUREPAGEMASTER::SetBehavior"))
        step->behavior = v;
}

void PICTUREPAGEMASTER::SetFrame(int32_t i, const VECTOR4& v)
{
    if (PAGESTEP* step = m_steps.Grow(i, "PICTUREPAGEMASTER::SetFrame"))
        step->frame = v;
}

void PICTUREPAGEMASTER::SetStartTime(int32_t i, float v)
{
    if (PAGESTEP* step = m_steps.Grow(i, "PICTUREPAGEMASTER::SetStartTime"))
        step->startTime = v;
}

void PICTUREPAGEMASTER::SetBlendTime(int32_t i, float v)
{
    if (PAGESTEP* step = m_steps.Grow(i, "PICTUREPAGEMASTER::SetBlendTime"))
        step->blendTime = v;
}

void PICTUREPAGEMASTER::SetWaitTime(int32_t i, float v)
{
    if (PAGESTEP* step = m_steps.Grow(i, "PICTUREPAGEMASTER::SetWaitTime"))
        step->waitTime = v;
}

void PICTUREPAGEMASTER::SetAnimation(int32_t i, int32_t v)
{
    if (PAGESTEP* step = m_steps.Grow(i, "PICTUREPAGEMASTER::SetAnimation"))
        step->animation = v;
}

void PICTUREPAGEMASTER::SetAnimationCtrlIdx(int32_t i, int32_t v)
{
    if (PAGESTEP* step = m_steps.Grow(i, "PICTUREPAGEMASTER::SetAnimationCtrlIdx"))
        step->ctrlIdx = v;
}

void PICTUREPAGEMASTER::SetAnimationCtrlBalloon(int32_t i, bool v)
{
    if (PAGESTEP* step = m_steps.Grow(i, "PICTUREPAGEMASTER::SetAnimationCtrlBalloon"))
        step->flags = v ? (step->flags | PAGESTEP::FLAG_BALLOON) : (step->flags & ~PAGESTEP::FLAG_BALLOON);
}

bool PICTUREPAGEMASTER::CopyFrom(CMDBASE* other)
{
    auto* source = dynamic_cast<PICTUREPAGEMASTER*>(other);
    if (!source)
        return false;
    if (source == this)
        return true;
    // Emptied first, so the copy ends with the source's step count, not the longer of the two.
    m_steps.Clear();
    CopyTemplateKeys(this, source, s_attributes,
                     [](CMDBASE* s, const ATTINFO&) { return static_cast<PICTUREPAGEMASTER*>(s)->StepCount(); });
    return true;
}

void PICTUREPAGEMASTER::Precache()
{
    std::vector<const PICTUREPAGEMASTER*> visited;
    PrecachePage(this, visited);
}

// ---- manager ----

PICTUREPAGEMANAGER::PICTUREPAGEMANAGER() { g_pageManager = this; }

PICTUREPAGEMANAGER::~PICTUREPAGEMANAGER()
{
    // The player holds handles into pages and the interface: it forgets them with the kind.
    if (g_pageManager == this)
        g_pageManager = nullptr;
    PicturePagePlayer().Forget();
}

PICTUREPAGEMANAGER* PICTUREPAGEMANAGER::Instance() { return g_pageManager; }

// A page by name; null for no name or an unknown page.
PICTUREPAGEMASTER* PICTUREPAGEMANAGER::FindPage(const char* name)
{
    return name && *name ? dynamic_cast<PICTUREPAGEMASTER*>(FindMaster(name)) : nullptr;
}

void PICTUREPAGEMANAGER::Update()
{
    // The kind's per-frame update is where the one page player runs.
    RESOURCEMANAGER::Update();
    PicturePagePlayer().Update(KernelClock().gameStep);
}

// The picture pages' manager, made when the resource registry builds its kinds.
RESOURCEMANAGER* CreatePicturePageManager(const RESOURCEKIND& kind)
{
    return CreateGameTemplateManager<PICTUREPAGEMANAGER>(kind);
}

} // namespace vossik
