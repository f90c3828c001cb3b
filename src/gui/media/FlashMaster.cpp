// The movie template ("SWFM") without a movie player: its settings, its registration as a medium,
// its default resources and the play commands.
#include "gui/media/FlashMaster.h"

#include "Resources/system/ResourceManager.h"
#include "core/interfaces/IResources.h"
#include "core/objects/SResult.h"
#include "core/objects/SafeId.h"
#include "gui/input/Input.h"
#include "gui/media/MediaResources.h"
#include "gui/media/VideoMaster.h"
#include "gui/media/VideoPlayer.h"
#include "render/device/RenderTarget.h"
#include "render/textures/TextureManager.h"
#include "render/textures/TextureMaster.h"

#include <cstdio>
#include <string>
#include <strings.h>

namespace vossik {

namespace {

// A resource manager by kind name, or null.
RESOURCEMANAGER* Kind(const char* name)
{
    return g_Resources ? dynamic_cast<RESOURCEMANAGER*>(g_Resources->FindManager(name)) : nullptr;
}

// Render-target kind of the movie's target.
constexpr int32_t kTargetType = 9; // LEA8R8G8B8
constexpr float kSmallestSide = 8.0f;

} // namespace

const char FLASHMASTER::kTimeSpaceNames[3][kEnumNameField] = {"Game", "Real", ""};

ATTINFO FLASHMASTER::s_attributes[] = {
    VSK_ATT(FLASHMASTER, "TimeSpace", ATT_ENUM, GetTimeSpace, SetTimeSpace, 1, kTimeSpaceNames[0]),
    VSK_ATT(FLASHMASTER, "FileName", ATT_STRING, GetFileName, SetFileNameAtt),
    VSK_ATT(FLASHMASTER, "SpeedScale", ATT_FLOAT, GetSpeedScale, SetSpeedScale),
    VSK_ATT(FLASHMASTER, "HandleInput", ATT_BOOL, GetHandleInput, SetHandleInput),
    VSK_ATT(FLASHMASTER, "NoRatioChange", ATT_BOOL, GetNoRatioChange, SetNoRatioChange),
    VSK_ATT(FLASHMASTER, "EndingState", ATT_ENUM, GetEndingState, SetEndingState, 1, kMediaEndingNames[0]),
    VSK_ATT(FLASHMASTER, "FullScreen", ATT_BOOL, GetFullScreen, SetFullScreenAtt),
    VSK_ATT(FLASHMASTER, "Blend", ATT_BOOL, GetBlend, SetBlendAtt),
    VSK_ATT(FLASHMASTER, "RenderPassesFlags", ATT_INT, GetRenderPassesFlags, SetRenderPassesFlags),
    ATTINFO{},
};

CMDINFO FLASHMASTER::s_commands[] = {
    CMDINFO{"IsFinished", 0, 0, 0, &CmdThunk<FLASHMASTER, &FLASHMASTER::CmdIsFinished>},
    CMDINFO{"Play", 0, 0, 0, &CmdThunk<FLASHMASTER, &FLASHMASTER::CmdPlay>},
    CMDINFO{"Pause", 0, 0, 0, &CmdThunk<FLASHMASTER, &FLASHMASTER::CmdPause>},
    CMDINFO{"Resume", 0, 0, 0, &CmdThunk<FLASHMASTER, &FLASHMASTER::CmdResume>},
    CMDINFO{"Stop", 0, 0, 0, &CmdThunk<FLASHMASTER, &FLASHMASTER::CmdStop>},
    CMDINFO{"Invoke", 0, 1, 4096, &CmdThunk<FLASHMASTER, &FLASHMASTER::CmdInvoke>},
    CMDINFO{"InvokeEval", 0, 1, 4096, &CmdThunk<FLASHMASTER, &FLASHMASTER::CmdInvokeEval>},
    CMDINFO{},
};

FLASHMASTER::FLASHMASTER(const char* shortName, RESOURCEMANAGER* manager) : ATTACHABLEMASTER(shortName, manager) {}

// The copies go first (they hold the render targets), then the medium leaves the player.
FLASHMASTER::~FLASHMASTER()
{
    DestroyCopies(true);
    if (VIDEOPLAYER* player = VIDEOPLAYER::Instance())
        player->UnregisterMedia(this);
    targetTexture = nullptr;
}

// A copy of a movie is a placed surface that shows it.
RESOURCE* FLASHMASTER::CreateNewCopy() { return new FLASHRESOURCE(this); }

// Every setting through its setter, so the file name registers the copy as a medium.
bool FLASHMASTER::CopyFrom(CMDBASE* other)
{
    auto* o = dynamic_cast<FLASHMASTER*>(other);
    if (!o || !ATTACHABLEMASTER::CopyFrom(other))
        return false;
    SetTimeSpace(o->GetTimeSpace());
    SetFileNameAtt(o->GetFileName());
    SetSpeedScale(o->GetSpeedScale());
    SetHandleInput(o->GetHandleInput());
    SetNoRatioChange(o->GetNoRatioChange());
    SetEndingState(o->GetEndingState());
    SetFullScreen(o->GetFullScreen());
    SetBlend(o->GetBlend());
    SetRenderPassesFlags(o->GetRenderPassesFlags());
    return true;
}

// The default picture and material are made once every template is loaded.
void FLASHMASTER::OnAllLoaded()
{
    ATTACHABLEMASTER::OnAllLoaded();
    if (!m_fileName.Empty())
        CreateDefaultMediaResource(this);
}

void FLASHMASTER::SetFileName(const char* text)
{
    const char* name = text ? text : "";
    if (strcasecmp(name, m_fileName.CStr()) != 0 && (materialId.IsSet() || pictureId.IsSet())) {
        materialId.Reset();
        pictureId.Reset();
    }
    m_fileName.Assign(name);
    MEDIAINSTANCE::SetFileName(name);
    std::string mediaName(name);
    if (mediaName.size() > kMaxName)
        mediaName.resize(kMaxName);
    SetMediaName(mediaName.c_str());
    SetName(MEDIAINSTANCE::name.CStr());
    if (IsReady())
        CreateDefaultMediaResource(this);
    if (VIDEOPLAYER* player = VIDEOPLAYER::Instance())
        player->RegisterMedia(this);
}

// The play commands only ask for a state; the player moves towards it. With no movie player the
// movie never plays, so Invoke and InvokeEval answer false.
void FLASHMASTER::CmdIsFinished(SRESULT& result, const CMDARGS&) { result.SetBool(IsFinished()); }

void FLASHMASTER::CmdPlay(SRESULT& result, const CMDARGS&)
{
    requestedState = STATE_PLAY;
    result.SetBool(true);
}

void FLASHMASTER::CmdPause(SRESULT& result, const CMDARGS&)
{
    requestedState = STATE_PAUSE;
    result.SetBool(true);
}

void FLASHMASTER::CmdResume(SRESULT& result, const CMDARGS&)
{
    requestedState = STATE_PLAY;
    result.SetBool(true);
}

void FLASHMASTER::CmdStop(SRESULT& result, const CMDARGS&)
{
    requestedState = STATE_STOP;
    result.SetBool(true);
}

void FLASHMASTER::CmdInvoke(SRESULT& result, const CMDARGS&) { result.SetBool(false); }

void FLASHMASTER::CmdInvokeEval(SRESULT& result, const CMDARGS&) { result.SetBool(false); }

// ---- copies ----

FLASHRESOURCE::FLASHRESOURCE(FLASHMASTER* master) : ATTACHABLERESOURCE(master) {}

FLASHRESOURCE::~FLASHRESOURCE() { ReleaseTargets(); }

// A copy takes input only when its template asks for it and there is an input system.
bool FLASHRESOURCE::ListensToInput() const
{
    auto* movie = dynamic_cast<FLASHMASTER*>(master);
    return movie && movie->GetHandleInput() && GetInput();
}

// Makes the render target "Internal/<medium>/NNN" (at least 8 pixels a side) with one use, and its
// texture template, used and rebuilt; then the three listeners when the template handles input.
void FLASHRESOURCE::OnActivate()
{
    ATTACHABLERESOURCE::OnActivate();
    auto* movie = dynamic_cast<FLASHMASTER*>(master);
    if (movie && !m_target && !m_texture) {
        char name[600];
        std::snprintf(name, sizeof name, "Internal/%s/%03d", movie->MEDIAINSTANCE::name.CStr(), int(id.serial));
        RESOURCEMANAGER* targets = Kind("RENDERTOTEXTURE");
        auto* target = targets ? dynamic_cast<RENDERTOTEXTUREMASTER*>(targets->GetMaster(name)) : nullptr;
        if (targets && !target) {
            target = dynamic_cast<RENDERTOTEXTUREMASTER*>(targets->CreateMaster(name));
            if (target)
                targets->AddMaster(target);
        }
        if (target) {
            const float w = float(movie->width);
            const float h = float(movie->height);
            target->SetWidth(w < 1.0f ? kSmallestSide : w);
            target->SetHeight(h < 1.0f ? kSmallestSide : h);
            target->SetSizeType(RENDERTOTEXTUREMASTER::SIZE_PIXELS);
            target->SetType(kTargetType);
            target->SetAntialising(RENDERTOTEXTUREMASTER::ANTIALIAS_NONE);
            target->AddPassUse();
            m_target = target;
            m_targetId = target->id;
            auto* textures = dynamic_cast<TEXTUREMANAGER*>(Kind("TEXTURE"));
            if (TEXTUREMASTER* texture = textures ? textures->GetRTTBitmap(name) : nullptr) {
                texture->AddRef();
                texture->RebuildTexture();
                m_texture = texture;
                m_textureId = texture->id;
            }
        }
    }
    if (ListensToInput()) {
        INPUT* input = GetInput();
        input->AddMouseNotify(this, 0);
        input->AddKeyNotify(this, 0);
        input->AddJoyNotify(this, 0);
    }
}

// Leaves the input's listeners and gives the render target and its texture back.
void FLASHRESOURCE::Deactivate()
{
    if (ListensToInput()) {
        INPUT* input = GetInput();
        input->RemoveMouseNotify(this);
        input->RemoveKeyNotify(this);
        input->RemoveJoyNotify(this);
    }
    ReleaseTargets();
    ATTACHABLERESOURCE::Deactivate();
}

// Only templates the registry still holds are touched: at tear-down they may be gone first. The
// target holds a use of the texture too, so the texture's count is read once both are released;
// read before, it never reaches 0 and every activation would leave a texture template behind.
void FLASHRESOURCE::ReleaseTargets()
{
    auto live = [](CMDBASE* object, const SAFEID& id) { return object && GetObjectFromSafeId(id) == object; };
    TEXTUREMASTER* texture = live(m_texture, m_textureId) ? m_texture : nullptr;
    RENDERTOTEXTUREMASTER* target = live(m_target, m_targetId) ? m_target : nullptr;
    const SAFEID textureId = m_textureId;
    m_texture = nullptr;
    m_target = nullptr;
    m_textureId.Reset();
    m_targetId.Reset();
    if (texture)
        texture->ReleaseRef();
    if (target) {
        target->Release();
        if (target->GetUseCount() <= 0)
            if (RESOURCEMANAGER* targets = Kind("RENDERTOTEXTURE"))
                targets->UnloadMasterById(target->id);
    }
    if (texture && live(texture, textureId) && texture->GetUseCount() <= 0)
        if (RESOURCEMANAGER* textures = Kind("TEXTURE"))
            textures->UnloadMasterById(texture->id);
}

// The input seen this frame is forgotten at each step.
void FLASHRESOURCE::Step()
{
    ATTACHABLERESOURCE::Step();
    m_inputFlag = false;
}

} // namespace vossik
