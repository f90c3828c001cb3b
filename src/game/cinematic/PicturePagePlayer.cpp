// The picture-page player: pages played step by step with fades, bars, animated views,
// balloons and skips.
#include "game/cinematic/PicturePagePlayer.h"

#include "core/objects/CmdMgr.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IGui.h"
#include "core/kernel/KernelCommands.h"
#include "game/cinematic/PageBalloons.h"
#include "game/cinematic/PicturePageMaster.h"
#include "game/common/GameFront.h"
#include "game/common/GamePlay.h"
#include "gui/system/Gui.h"
#include "gui/controls/GuiGroup.h"
#include "gui/system/GuiLayer.h"
#include "math/ScalarRoutines.h"
#include "platform/Assert.h"
#include "platform/MainThread.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace vossik {

namespace {

constexpr const char* kPlay = "PICTUREPAGEPLAYER::Play";
const VECTOR2 kOrigin(0.0f, 0.0f);
const VECTOR2 kUnit(1.0f, 1.0f);

VECTOR2 Lerp(const VECTOR2& a, const VECTOR2& b, float f) { return VECTOR2(a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f); }
float Lerp(float a, float b, float f) { return a + (b - a) * f; }

// Step times from a file may be anything: a non-finite one counts as 0.
float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

// Shows a control at a size and place in screen shares, above or below others by zSort.
void Show(GUICONTROL* c, const VECTOR2& size, const VECTOR2& position, int32_t zSort, float opacity)
{
    c->SetRelSize(size);
    c->SetRelScreenPos(position);
    c->SetEnabled(true);
    c->SetVisible(true);
    c->SetRelZSort(zSort);
    c->SetRelOpacity(opacity);
}

// Bit for bit, so that -0 and NaN count as values of their own.
bool Same(const VECTOR2& a, const VECTOR2& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Sets the size and position a control does not already have. Setting a group's size or position
// walks its whole subtree and pushes every child's placement to its pieces, and the view is put
// in place at every step while it mostly stands still; a value already there changes nothing.
void Place(GUICONTROL* c, const VECTOR2& size, const VECTOR2& position)
{
    if (!Same(c->GetRelSize(), size))
        c->SetRelSize(size);
    if (!Same(c->GetRelScreenPos(), position))
        c->SetRelScreenPos(position);
}

void Remove(std::vector<SAFEID>& list, const SAFEID& id) { list.erase(std::remove(list.begin(), list.end(), id), list.end()); }

// Adds a handle to the list unless it is there already.
void AddOnce(std::vector<SAFEID>& list, const SAFEID& id)
{
    if (std::find(list.begin(), list.end(), id) == list.end())
        list.push_back(id);
}

// Queues an interface behaviour on the control, its one argument formatted from seconds.
void Queue(GUICONTROL* c, const char* behaviour, const char* format, float seconds)
{
    char text[64];
    std::snprintf(text, sizeof text, format, double(seconds));
    BEHAVIOR2OBJECT::QueueBehavior(behaviour, c, text);
}

} // namespace

PICTUREPAGEPLAYER& PicturePagePlayer()
{
    static PICTUREPAGEPLAYER s_player;
    return s_player;
}

PICTUREPAGEPLAYER::PICTUREPAGEPLAYER() = default;

// The interface stops playback when it goes; at exit the other singletons may be gone already,
// so the player touches nothing then.
PICTUREPAGEPLAYER::~PICTUREPAGEPLAYER() = default;

// Every control is held by handle and looked up on each use: the interface may close any of them
// between frames. A closing control counts as gone.
GUICONTROL* PICTUREPAGEPLAYER::Resolve(const SAFEID& id) const
{
    if (!id.IsSet() || !g_Gui)
        return nullptr;
    // The engine's interface gives the control itself (no cast: the player resolves its handles
    // many times a step).
    GUI* gui = GUI::Instance();
    GUICONTROL* c = gui ? gui->ControlById(id) : dynamic_cast<GUICONTROL*>(g_Gui->GetControlById(id));
    return c && !c->Closed() ? c : nullptr;
}

GUIGROUP* PICTUREPAGEPLAYER::ResolveGroup(const SAFEID& id) const { return dynamic_cast<GUIGROUP*>(Resolve(id)); }

// Closes the control the handle names, if it is still open, and clears the handle.
void PICTUREPAGEPLAYER::Close(SAFEID& id)
{
    if (GUICONTROL* c = Resolve(id))
        c->CloseControl();
    id = SAFEID();
}

float PICTUREPAGEPLAYER::Ease(float elapsedTime, float duration)
{
    if (!(duration > 0.0f))
        return 1.0f;
    const float t = elapsedTime / duration;
    return std::isnan(t) ? 1.0f : EaseInOutSine(t);
}

PICTUREPAGEPLAYER::VIEW PICTUREPAGEPLAYER::FrameFit(const VECTOR2& s, const VECTOR2& p, const VECTOR4& frame)
{
    VIEW view;
    const float w = frame.z - frame.x;
    const float h = frame.w - frame.y;
    if (!(w > 0.0f && h > 0.0f && s.x > 0.0f && s.y > 0.0f && p.x > 0.0f && p.y > 0.0f))
        return view;
    // The frame (a rectangle of the image, in image pixels) is scaled to fill the picture area as far
    // as its aspect allows; black bars cover the rest, top and bottom or left and right. The view is
    // moved so that the frame's centre lands on the screen's. Any number that is not finite keeps
    // the neutral view.
    // s: the image's size in pixels; p: the picture area's share of the screen. The zoom is the
    // smaller of the two fits, so the whole frame shows.
    const float vertical = s.y / h / p.y;
    const float horizontal = s.x / w / p.x;
    const float z = std::min(vertical, horizontal);
    VIEW fit;
    if (vertical > horizontal) {
        // Top and bottom bars.
        const float o = (p.y / s.y) / (p.x / s.x) * (h / w);
        fit.barSize = VECTOR2(0.0f, (1.0f - o) / 2.0f);
        fit.barPos = VECTOR2(0.5f, (o + fit.barSize.y) / 2.0f);
    } else {
        const float v = (p.x / s.x) / (p.y / s.y) * (w / h);
        fit.barSize = VECTOR2((1.0f - v) / 2.0f, 0.0f);
        fit.barPos = VECTOR2((v + fit.barSize.x) / 2.0f, 0.5f);
    }
    const float cx = (frame.x + frame.z) / 2.0f;
    const float cy = (frame.y + frame.w) / 2.0f;
    fit.position = VECTOR2(p.x / s.x * (s.x / 2.0f - cx) * z, p.y / s.y * (s.y / 2.0f - cy) * z);
    fit.scale = VECTOR2(z, z);
    const float all[] = {fit.position.x, fit.position.y, z, fit.barSize.x, fit.barSize.y, fit.barPos.x, fit.barPos.y};
    for (float f : all)
        if (!std::isfinite(f))
            return view;
    return fit;
}

void PICTUREPAGEPLAYER::SetPicturePageMaster(const char* name)
{
    if (playing)
        Stop();
    PICTUREPAGEMANAGER* pages = PICTUREPAGEMANAGER::Instance();
    page = pages ? pages->FindPage(name) : nullptr;
    if (!page)
        ERRORLOG::LogError("%s> picture page '%s' not found", "PICTUREPAGEPLAYER::SetPicturePageMaster",
                           name ? name : "");
}

void PICTUREPAGEPLAYER::Play(const SAFEID& script)
{
    // Builds, in order: the displayed group, the page and balloon groups, the bars, the black
    // screen, the music, the balloons; then frames the start view and starts the clock.
    if (!page) {
        ERRORLOG::LogError("%s> picture page is not set", kPlay);
        playing = false;
        return;
    }
    IGAMEFRONT* gui = GameFront();
    // 1. The displayed group, made once and kept from page to page.
    GUIGROUP* shown = ResolveGroup(displayed);
    if (!shown) {
        GUICONTROL* made = gui ? gui->AddGroupToCinematic("GGRP:cinematics/shared/mainDisplayed") : nullptr;
        shown = dynamic_cast<GUIGROUP*>(made);
        if (!shown) {
            // A reference that names something other than a group is closed, not left on screen.
            if (made)
                made->CloseControl();
            ERRORLOG::LogError("%s> could not create the group for the displayed elements", kPlay);
            playing = false;
            return;
        }
        displayed = shown->id;
        Show(shown, kUnit, kOrigin, 0, 1.0f);
    }

    // 2. The page and balloon groups: a page played again into the same displayed group replaces
    // them. The page's picture sizes the view; its "glb" and unnamed children stay hidden.
    Close(texts);
    Close(balloons);
    const std::string pageReference = std::string("GGRP:") + page->GetPage().CStr();
    auto* pageGroup = dynamic_cast<GUIGROUP*>(shown->AddNewControl(pageReference.c_str(), "texts_control", kOrigin, kUnit, 1.0f, 0));
    if (!pageGroup) {
        ERRORLOG::LogError("%s> Could not add the main page (background plus dialogs texts)!", kPlay);
        playing = false;
        return;
    }
    texts = pageGroup->id;
    auto* balloonGroup = dynamic_cast<GUIGROUP*>(
        shown->AddNewControl("GGRP:cinematics/shared/balloons", "balloons_control", kOrigin, kUnit, 1.0f, 0));
    if (!balloonGroup) {
        ERRORLOG::LogError("%s> Could not add the balloons control!", kPlay);
        playing = false;
        return;
    }
    balloons = balloonGroup->id;
    if (GUICONTROL* img = pageGroup->FindControl("img")) {
        pictureSize = img->GetRelSize();
    } else {
        ERRORLOG::LogError("%s> img picture not found", kPlay);
        pictureSize = VECTOR2(0.5f, 1.0f);
    }
    for (GUICONTROL* c : pageGroup->UsedSlots()) {
        const char* name = c && !c->Closed() ? c->GetName() : nullptr;
        // Balloon markers ("glb") only say where balloons go; they and unnamed children stay hidden.
        if (c && !c->Closed() && (!name || !*name || std::strstr(name, "glb")))
            c->SetVisible(false);
    }

    // 3. The bars and the black screen, each made once; a new black screen fades from the page's
    // start blend.
    for (uint32_t i = 0; i < uint32_t(kBars); ++i) {
        if (Resolve(bars[i]))
            continue;
        GUICONTROL* bar = gui ? gui->AddGroupToCinematic("GGRP:cinematics/shared/black") : nullptr;
        if (!bar)
            ERRORLOG::LogError("%s> could not create the group for the black picture idx:%u", kPlay, i);
        bars[i] = bar ? bar->id : SAFEID();
    }

    if (!Resolve(black)) {
        GUICONTROL* screen = gui ? gui->AddGroupToCinematic("GGRP:cinematics/shared/black") : nullptr;
        if (!screen) {
            ERRORLOG::LogError("%s> could not create the black screen", kPlay);
            black = SAFEID();
        } else {
            black = screen->id;
            // Wider than the screen (1.6), as the bars are, so that no edge shows.
            Show(screen, VECTOR2(1.6f, 1.0f), kOrigin, kBlackZSort, 1.0f);
            StartBlackFade(0.0f, page->GetStartBlend());
        }
    }

    // 4. The music: a song already on the cinematic layer plays on; another replaces it.
    const char* song = page->GetBackgroundMusic().CStr();
    GUILAYER* layer = gui ? gui->CinematicLayer() : nullptr;
    GUIGROUP* layerGroup = layer ? layer->group : nullptr;
    if (!(song && *song && layerGroup && layerGroup->FindControl(song))) {
        Close(music);
        if (song && *song && layerGroup && !layerGroup->Closed()) {
            const std::string reference = std::string("GRES:") + song;
            if (GUICONTROL* m = layerGroup->AddNewControl(reference.c_str(), song, kOrigin, kUnit, 1.0f, 0))
                music = m->id;
        }
    }

    // 5. The balloons; then the start view framed and the clock started in the wait state.
    AddPageBalloons(*page, *pageGroup, *balloonGroup);

    imageSize = page->GetImageSize();
    target = FrameFit(imageSize, pictureSize, page->GetStartFrame());
    current = previous = target;
    ApplyView();
    pageGroup->SetEnabled(true);
    pageGroup->SetVisible(true);

    // Step -1 in the wait state: the start wait runs out first, then EnterStep takes step 0.
    playing = true;
    state = PAGE_WAIT;
    stepIndex = -1;
    playbackTime = 0.0f;
    timeLeft = Finite(page->GetStartWait());
    startFrom = page->GetStartFrom();
    endScript = script;
    skipHint = kSkipHintSeconds;
}

void PICTUREPAGEPLAYER::Stop()
{
    Close(displayed);
    Close(previousDisplayed);
    for (SAFEID& bar : bars)
        Close(bar);
    Close(black);
    Close(music);
    texts = balloons = SAFEID();
    animated = ANIMATED();
    playing = false;
    skipRequested = false;
    if (IGAMEFRONT* gui = GameFront())
        if (GUILAYER* layer = gui->CinematicLayer())
            layer->DisplayGroup("");
    shownDialogs.clear();
    fadingDialogs.clear();
    if (endScript.IsSet()) {
        // Run once: a later Stop (the network path stops unconditionally) must not run it again.
        const SAFEID script = endScript;
        endScript = SAFEID();
        if (g_CmdMgr)
            g_CmdMgr->RunScriptMasterById(script, g_KernelCommands ? g_KernelCommands->id : SAFEID());
    }
}

void PICTUREPAGEPLAYER::Forget()
{
    // Back to the state of a new player; handles of the old interface must not name new controls.
    page = nullptr;
    pageChanges = 0;
    displayed = previousDisplayed = texts = balloons = black = music = endScript = SAFEID();
    for (SAFEID& bar : bars)
        bar = SAFEID();
    pictureSize = VECTOR2(0.5f, 1.0f);
    skipRequested = playing = false;
    state = PAGE_WAIT;
    stepIndex = -1;
    timeLeft = -1.0f;
    playbackTime = 0.0f;
    startFrom = -1;
    imageSize = VECTOR2(0.0f, 0.0f);
    current = previous = target = VIEW();
    blendTime = elapsed = 0.0f;
    blackDuration = blackElapsed = 0.0f;
    blackCurrent = blackFrom = blackTo = 1.0f;
    animated = ANIMATED();
    shownDialogs.clear();
    fadingDialogs.clear();
    skipHint = 0.0f;
}

// Asks for a skip at the next step boundary; ignored while nothing plays.
void PICTUREPAGEPLAYER::RequestSkip()
{
    if (playing)
        skipRequested = true;
}

// Starts a fade of the black screen from its present opacity to to, over duration seconds.
void PICTUREPAGEPLAYER::StartBlackFade(float to, float duration)
{
    blackFrom = blackCurrent;
    blackTo = to;
    blackDuration = Finite(duration);
    blackElapsed = 0.0f;
}

// Places the four black bars that hide what lies outside the view's frame.
void PICTUREPAGEPLAYER::PlaceBars(const VIEW& view)
{
    const VECTOR2& b = view.barSize;
    const VECTOR2& p = view.barPos;
    // Top, bottom, right and left bars, each a little larger than the gap, so that no edge shows.
    const VECTOR2 sizes[kBars] = {{1.6f, b.y}, {1.6f, b.y + 0.2f}, {b.x + 0.3f, 1.0f}, {b.x + 0.3f, 1.0f}};
    const VECTOR2 places[kBars] = {{0.0f, p.y}, {0.0f, -p.y - 0.1f}, {p.x + 0.15f, 0.0f}, {-p.x - 0.15f, 0.0f}};
    for (int32_t i = 0; i < kBars; ++i)
        if (GUICONTROL* bar = Resolve(bars[i])) {
            Place(bar, sizes[i], places[i]);
            if (bar->GetRelZSort() != kBarZSort)
                bar->SetRelZSort(kBarZSort);
            bar->SetEnabled(true);
            bar->SetVisible(true);
        }
}

// Puts the bars and the picture where the current view has them.
void PICTUREPAGEPLAYER::ApplyView()
{
    PlaceBars(current);
    if (GUICONTROL* shown = Resolve(displayed))
        Place(shown, current.scale, current.position);
}

GUICONTROL* PICTUREPAGEPLAYER::StepControl(int32_t index) const
{
    if (!page)
        return nullptr;
    const PAGESTEP& step = page->StepAt(index);
    if (step.ctrlIdx < 0)
        return nullptr;
    GUIGROUP* owner = ResolveGroup((step.flags & PAGESTEP::FLAG_BALLOON) ? balloons : texts);
    return owner ? owner->ChildOfEntry(step.ctrlIdx) : nullptr;
}

bool PICTUREPAGEPLAYER::ChangePage(int32_t index, PICTUREPAGEMASTER* next)
{
    if (!next) {
        ERRORLOG::LogError("%s> null new page", "PICTUREPAGEPLAYER::ChangePage");
        return false;
    }
    // The old displayed group stays under the new one and fades out over the step's blend.
    ++pageChanges;
    Close(previousDisplayed);
    if (GUICONTROL* shown = Resolve(displayed))
        shown->SetRelZSort(1);
    previousDisplayed = displayed;
    // The old page's groups fade out with the old displayed group.
    displayed = texts = balloons = SAFEID();
    shownDialogs.clear();
    const float blend = page ? Finite(page->StepAt(index).blendTime) : 1.0f;
    const VIEW oldCurrent = current;
    const VIEW oldPrevious = previous;
    page = next;
    Play(endScript);
    blendTime = blend;
    elapsed = 0.0f;
    // The new page shows at once; only the bars ease from the old framing to the new one.
    current.barSize = oldCurrent.barSize;
    current.barPos = oldCurrent.barPos;
    previous.barSize = oldPrevious.barSize;
    previous.barPos = oldPrevious.barPos;
    state = PAGE_CHANGEPAGE;
    skipHint = 0.0f;
    if (GUICONTROL* screen = Resolve(black))
        screen->SetRelOpacity(0.0f);
    blackDuration = blackElapsed = 0.0f;
    blackCurrent = blackFrom = blackTo = 0.0f;
    timeLeft = Finite(page->GetStartWait()) + blendTime;
    return true;
}

void PICTUREPAGEPLAYER::Update(float dt)
{
    VSK_ASSERT(OnMainThread(), "a cinematic stepped off the frame's thread");
    if (!(dt >= 0.0f) || !std::isfinite(dt))
        dt = 0.0f;
    float amount = dt;
    // A skip jumps the clock to just before the next event, so its effects still play.
    if (skipRequested && playing && page) {
        // Up to just before the next event: this step's end or a text that fades in.
        float next = playbackTime + timeLeft;
        for (const PAGESTEP& s : page->Steps()) {
            if (s.behavior == PAGE_ASYNC_ANIM && s.animation != PAGEANIM_BLENDOUT && s.startTime >= playbackTime &&
                s.startTime < next)
                next = s.startTime;
        }
        amount = next - playbackTime - kSkipMargin;
        if (!(amount >= 0.0f) || !std::isfinite(amount))
            amount = 0.0f;
    }
    pageChanges = 0;
    // A page that starts from a later step races to it.
    const bool fastForward = startFrom >= 0 && stepIndex < startFrom;
    if (fastForward)
        amount *= kFastForward;
    // The time is cut at step boundaries so that every step sees its own start; the loop is bounded so
    // that steps of no time cannot spin it.
    for (int32_t boundaries = 0; playing && !(fastForward && stepIndex >= startFrom);) {
        if (amount <= timeLeft) {
            Step(amount);
            break;
        }
        const float t = timeLeft > 0.0f ? timeLeft : 0.0f;
        Step(t);
        amount -= t;
        if (++boundaries >= kMaxBoundaries || pageChanges >= kMaxPageChanges || !(amount > 0.0f))
            break;
    }
    // After a skip the texts stand as their fades would have left them.
    if (skipRequested) {
        skipRequested = false;
        for (const SAFEID& id : shownDialogs)
            if (GUICONTROL* c = Resolve(id)) {
                c->ClearBehaviors();
                c->SetRelOpacity(1.0f);
            }
        for (const SAFEID& id : fadingDialogs)
            if (GUICONTROL* c = Resolve(id)) {
                c->ClearBehaviors();
                c->SetRelOpacity(0.0f);
            }
    }
    IGAMEFRONT* gui = GameFront();
    GUILAYER* layer = gui ? gui->CinematicLayer() : nullptr;
    GUIGROUP* layerGroup = layer ? layer->group : nullptr;
    if (playing && layerGroup && !layerGroup->Closed()) {
        skipHint -= dt;
        if (GUICONTROL* hint = layerGroup->FindControl("skip"))
            hint->SetRelOpacity(std::clamp(skipHint / kSkipHintSeconds, 0.0f, 1.0f));
    }
}

void PICTUREPAGEPLAYER::Step(float t)
{
    // Blends of this step: the old page fading out, the view easing toward its target, the black
    // screen's fade.
    if (state == PAGE_CHANGEPAGE) {
        if (GUICONTROL* old = Resolve(previousDisplayed)) {
            const float e = Ease(elapsed, blendTime);
            old->SetRelOpacity(1.0f - e);
            if (e >= 1.0f)
                Close(previousDisplayed);
        }
    }
    if (state == PAGE_FOCUSTO || state == PAGE_CHANGEPAGE) {
        const float f = Ease(elapsed, blendTime);
        current.position = Lerp(previous.position, target.position, f);
        current.scale = Lerp(previous.scale, target.scale, f);
        current.barSize = Lerp(previous.barSize, target.barSize, f);
        current.barPos = Lerp(previous.barPos, target.barPos, f);
    }
    // The blends above read the clocks before this slice advances them, so a step's first slice
    // draws its start pose.
    UpdateAnimationCtrl();
    blackElapsed += t;
    blackCurrent = blackFrom + Ease(blackElapsed, blackDuration) * (blackTo - blackFrom);
    if (GUICONTROL* screen = Resolve(black))
        screen->SetRelOpacity(blackCurrent);

    // With its groups gone (the interface closed them) the page stands still.
    if (!Resolve(displayed) || !Resolve(texts) || !Resolve(balloons))
        return;
    ApplyView();
    const float before = playbackTime;
    timeLeft -= t;
    playbackTime += t;
    elapsed += t;
    // Texts that have faded out leave the list.
    if (page && page->GetMaxDialogs() > 0)
        fadingDialogs.erase(std::remove_if(fadingDialogs.begin(), fadingDialogs.end(),
                                           [this](const SAFEID& id) {
                                               GUICONTROL* c = Resolve(id);
                                               return !c || c->GetRelOpacity() <= 0.0f;
                                           }),
                            fadingDialogs.end());
    FireAsyncSteps(before, playbackTime);
    if (timeLeft <= 0.0f)
        EnterStep();
}

void PICTUREPAGEPLAYER::FireAsyncSteps(float from, float to)
{
    if (!page)
        return;
    // The asynchronous steps whose start time fell in this slice of time fade their text in or out.
    // The slice is (from, to]: consecutive slices share no instant, so each step fires once.
    const std::span<const PAGESTEP> steps = page->Steps();
    for (uint32_t i = 0; i < steps.size(); ++i) {
        const PAGESTEP& s = steps[i];
        if (s.behavior != PAGE_ASYNC_ANIM || !(s.startTime > from && s.startTime <= to))
            continue;
        GUICONTROL* c = StepControl(int32_t(i));
        if (!c)
            continue;
        if (s.animation == PAGEANIM_BLENDIN) {
            c->SetEnabled(true);
            c->SetVisible(true);
            Queue(c, "B2FadeTo", "0.0, 1.0, %f", s.blendTime);
            AddOnce(shownDialogs, c->id);
            Remove(fadingDialogs, c->id);
        } else if (s.animation == PAGEANIM_BLENDOUT) {
            Queue(c, "B2FadeOut", "%f", s.blendTime);
            AddOnce(fadingDialogs, c->id);
            Remove(shownDialogs, c->id);
        }
    }
    ClampDialogs();
}

void PICTUREPAGEPLAYER::ClampDialogs()
{
    const int32_t most = page ? page->GetMaxDialogs() : 0;
    if (most <= 0)
        return;
    // Beyond twice the page's limit the oldest texts fade out quickly (the list is oldest first).
    while (shownDialogs.size() > size_t(most) * 2u) {
        const SAFEID oldest = shownDialogs.front();
        shownDialogs.erase(shownDialogs.begin());
        if (GUICONTROL* c = Resolve(oldest)) {
            c->ClearBehaviors();
            AddOnce(fadingDialogs, oldest);
            Queue(c, "B2FadeOut", "%f", kOverflowFade);
        }
    }
}

// Moves on to the next sequenced step and starts it: a focus blends the view to the step's frame,
// a wait only counts down, the end fades to black, a page change loads the next page. Past the last
// step the player stops.
void PICTUREPAGEPLAYER::EnterStep()
{
    // The next focus blends from where the view stands now.
    previous = current;
    do {
        ++stepIndex;
        if (stepIndex >= PICTUREPAGEMASTER::kSteps || state == PAGE_END || !page) {
            Stop();
            return;
        }
    // Asynchronous steps run by their own clock (FireAsyncSteps): the sequence passes over them.
    } while (page->StepAt(stepIndex).behavior == PAGE_ASYNC_ANIM);
    const PAGESTEP& s = page->StepAt(stepIndex);
    state = s.behavior;
    switch (state) {
    case PAGE_FOCUSTO:
        blendTime = Finite(s.blendTime);
        elapsed = 0.0f;
        timeLeft = blendTime + Finite(s.waitTime);
        target = FrameFit(imageSize, pictureSize, s.frame);
        break;
    case PAGE_WAIT:
        timeLeft = Finite(s.blendTime) + Finite(s.waitTime);
        break;
    case PAGE_END:
        if (IGAMEPLAY* game = GamePlay())
            game->OnCinematicWatched();
        StartBlackFade(1.0f, page->GetEndBlend());
        timeLeft = blackDuration;
        break;
    case PAGE_CHANGEPAGE: {
        PICTUREPAGEMANAGER* pages = PICTUREPAGEMANAGER::Instance();
        const int32_t index = stepIndex;
        if (!ChangePage(index, pages ? pages->FindPage(page->GetNextPage().CStr()) : nullptr))
            break;
        if (!playing)
            return;
        break;
    }
    default:
        break;
    }
    SetAnimated(stepIndex);
}

// Records the three poses a step's control moves through, for UpdateAnimationCtrl.
void PICTUREPAGEPLAYER::SetAnimated(int32_t index)
{
    animated = ANIMATED();
    GUICONTROL* c = page ? StepControl(index) : nullptr;
    if (!c)
        return;
    const PAGESTEP& s = page->StepAt(index);
    const VECTOR2 at = c->GetRelScreenPos();
    const VECTOR2 size = c->GetRelSize();
    ANIMATED a;
    a.control = c->id;
    a.animation = s.animation;
    // Three poses: 0 where it starts, 1 where it holds (its place on the page), 2 where it ends.
    for (int k = 0; k < 3; ++k) {
        a.position[k] = at;
        a.size[k] = size;
    }
    // Three-phase animations come in, hold and go out again; the others only come in or go out.
    switch (s.animation) {
    case PAGEANIM_FROMLEFT:
        a.threePhases = true;
        a.position[0].x = -1.0f;
        a.position[2].x = 1.0f;
        break;
    case PAGEANIM_FROMRIGHT:
        a.threePhases = true;
        a.position[0].x = 1.0f;
        a.position[2].x = -1.0f;
        break;
    case PAGEANIM_BLEND:
        a.threePhases = true;
        a.opacity[0] = 0.0f;
        a.opacity[2] = 0.0f;
        break;
    case PAGEANIM_BLENDIN:
        a.opacity[0] = 0.0f;
        break;
    case PAGEANIM_BLENDOUT:
        a.opacity[1] = 0.0f;
        a.opacity[2] = 0.0f;
        break;
    default:
        return; // an animation this player does not know moves nothing
    }
    animated = a;
    c->SetRelScreenPos(a.position[0]);
    c->SetRelSize(a.size[0]);
    c->SetRelOpacity(a.opacity[0]);
    c->SetEnabled(true);
    c->SetVisible(true);
}

// Moves the animated control between its poses by the time left in the step.
void PICTUREPAGEPLAYER::UpdateAnimationCtrl()
{
    GUICONTROL* c = Resolve(animated.control);
    if (!c || !page)
        return;
    const PAGESTEP& s = page->StepAt(stepIndex);
    const float l = timeLeft;
    const float b = Finite(s.blendTime);
    const float w = Finite(s.waitTime);
    int32_t from = 0;
    float f = 1.0f;
    // Measured back from the step's end: the blend's first half, the wait, then its second half.
    if (animated.threePhases) {
        const float half = b / 2.0f;
        if (l > half + w) {
            f = EaseInOutSine(half > 0.0f ? 1.0f - (l - half - w) / half : 1.0f);
        } else if (l > half) {
            f = 1.0f;
        } else {
            from = 1;
            f = EaseInOutSine(half > 0.0f ? 1.0f - l / half : 1.0f);
        }
    } else if (l > w) {
        f = EaseInOutSine(b > 0.0f ? 1.0f - (l - w) / b : 1.0f);
    }
    if (std::isnan(f))
        f = 1.0f;
    c->SetRelScreenPos(Lerp(animated.position[from], animated.position[from + 1], f));
    c->SetRelSize(Lerp(animated.size[from], animated.size[from + 1], f));
    c->SetRelOpacity(Lerp(animated.opacity[from], animated.opacity[from + 1], f));
}

} // namespace vossik
