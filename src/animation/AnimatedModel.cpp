// Definition files: one "key = value" per line. Leading blanks and tabs are skipped; an empty
// line or one starting with '#' or ';' is a comment. The key ends at a blank, '=' or tab; the
// value starts after '=' and its blanks and runs to the end of the line (trailing blanks
// kept). "include = file" reads file from the including file's folder, once per template.
#include "animation/AnimatedModel.h"

#include "Resources/files/DataPath.h"
#include "Resources/files/FileLoader.h"
#include "Resources/system/IActor.h"
#include "Scene/Actor.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/EngineRunners.h"
#include "core/objects/RunnerRegistry.h"
#include "core/objects/SResult.h"
#include "core/kernel/App.h"
#include "platform/Assert.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IFileSystem.h"

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <cstring>

namespace vossik {

namespace {

// A blank for the definition reader: a space or a tab.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Mask names are looked up without regard to case: the key is the upper-case form.
std::string UpperCase(const char* name)
{
    std::string upper = name ? name : "";
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

} // namespace

// A tag of an animated model: a fixed place in model space, carried by the copy's transform.
QUATERNION ANIMATEDMODELTAG::GetWorldRotation() const
{
    return QUATERNION::Multiply(m_place.rotation, m_model->GetRotation());
}

// The tag's scale times the model copy's scale, axis by axis.
VECTOR3 ANIMATEDMODELTAG::GetWorldScale() const
{
    const VECTOR3& s = m_model->GetScale();
    return VECTOR3(m_place.scale.x * s.x, m_place.scale.y * s.y, m_place.scale.z * s.z);
}

// A point in tag space: scaled, turned and moved into model space, then carried to the world.
VECTOR3 ANIMATEDMODELTAG::TransformToWorld(const VECTOR3& point) const
{
    const VECTOR3 inTag = RotatePoint(VECTOR3(point.x * m_place.scale.x, point.y * m_place.scale.y,
                                              point.z * m_place.scale.z),
                                      m_place.rotation) +
                          m_place.position;
    return m_model->LocalToParent(inTag);
}

ATTACHABLETAG* ANIMATEDMODELRESOURCE::GetTag(const char* name)
{
    auto* model = dynamic_cast<ANIMATEDMODELMASTER*>(master);
    const MODELTAGPLACE* place = model && name ? model->Tag(name) : nullptr;
    return place ? new ANIMATEDMODELTAG(this, *place) : nullptr;
}

// Script commands of the resource: name, required and optional argument counts, handler.
CMDINFO ANIMATEDMODELRESOURCE::s_commands[] = {
    CMDINFO{"PlayAnimation", 0, 2, 5, &CmdThunk<ANIMATEDMODELRESOURCE, &ANIMATEDMODELRESOURCE::CmdPlayAnimation>},
    CMDINFO{"BlendAnimation", 0, 3, 6, &CmdThunk<ANIMATEDMODELRESOURCE, &ANIMATEDMODELRESOURCE::CmdBlendAnimation>},
    CMDINFO{"EmmitParticles", 0, 1, 1, &CmdThunk<ANIMATEDMODELRESOURCE, &ANIMATEDMODELRESOURCE::CmdEmmitParticles>},
    CMDINFO{},
};

void ANIMATEDMODELRESOURCE::SetSpecific(int32_t value)
{
    ATTACHABLERESOURCE::SetSpecific(value);
    m_startRequest = value;
}

void ANIMATEDMODELRESOURCE::OnActivate()
{
    bool startFirst = false;
    if (auto* actor = dynamic_cast<ACTOR*>(ResolveActor(ownerActor))) {
        startFirst = actor->GetStartFirstAnim();
        UpdateFromActor(actor);
    }
    if (m_startRequest != 0) {
        const bool loop = m_startRequest > 0;
        const int clip = loop ? m_startRequest - 1 : ~m_startRequest;
        m_startRequest = 0; // used once
        PlayAnimationById(clip, loop, 1.0f, 0.0f, 0, "");
    } else if (startFirst) {
        PlayFirstAnimation();
    }
}

void ANIMATEDMODELRESOURCE::Deactivate()
{
    StopAnimation(0);
}

// Attaching takes the owner actor's animation speed.
void ANIMATEDMODELRESOURCE::OnAttached()
{
    if (auto* actor = dynamic_cast<ACTOR*>(ResolveActor(ownerActor)))
        SetAnimationSpeed(actor->GetAnimSpeed());
}

// An actor update also refreshes the animation speed it carries.
void ANIMATEDMODELRESOURCE::UpdateFromActor(IACTOR* actor)
{
    ATTACHABLERESOURCE::UpdateFromActor(actor);
    if (auto* owner = dynamic_cast<ACTOR*>(actor))
        SetAnimationSpeed(owner->GetAnimSpeed());
}

bool ANIMATEDMODELRESOURCE::EmmitParticles(int slot)
{
    auto* actor = dynamic_cast<ACTOR*>(GetOwnerActor());
    if (!actor) {
        ERRORLOG::LogError("ANIMATEDMODELRESOURCE::EmmitParticles - Animatedmodel must be attached to an actor");
        return false;
    }
    // Only a valid slot of the owner actor can hold the emitter.
    RESOURCE* resource = slot >= 0 && slot < actor->GetResourceSlotCount() ? actor->GetSlotResource(slot) : nullptr;
    if (!resource) {
        ERRORLOG::LogError("ANIMATEDMODELRESOURCE::EmmitParticles - No resources for that index");
        return false;
    }
    auto* emitter = dynamic_cast<PARTICLEEMITTING*>(resource);
    // Both the emitting interface and a particle emitter template are required.
    const bool emitterKind =
        resource->master && IsKindOf(resource->master->GetTypeId(), runner::PARTICLEEMITTERMASTER.id);
    if (!emitter || !emitterKind) {
        ERRORLOG::LogError("ANIMATEDMODELRESOURCE::EmmitParticles - Resource must be a particle emitter");
        return false;
    }
    return emitter->EmitFrom(this);
}

void ANIMATEDMODELRESOURCE::CmdPlayAnimation(SRESULT& result, const CMDARGS& args)
{
    const std::string name = args.ArgText(1);
    bool loop = false;
    float speed = 1.0f, time = 0.0f;
    int32_t layer = 0;
    args.GetBoolArg(2, loop);
    if (args.count > 3)
        args.GetFloatArg(3, speed);
    if (args.count > 4)
        args.GetFloatArg(4, time);
    if (args.count > 5)
        args.GetIntArg(5, layer);
    PlayAnimation(name.c_str(), loop, speed, time, layer, "");
    result.SetBool(true);
}

void ANIMATEDMODELRESOURCE::CmdBlendAnimation(SRESULT& result, const CMDARGS& args)
{
    const std::string name = args.ArgText(1);
    float blend = 0.0f, speed = 1.0f, time = 0.0f;
    bool loop = false;
    int32_t layer = 0;
    args.GetFloatArg(2, blend);
    args.GetBoolArg(3, loop);
    if (args.count > 4)
        args.GetFloatArg(4, speed);
    if (args.count > 5)
        args.GetFloatArg(5, time);
    if (args.count > 6)
        args.GetIntArg(6, layer);
    BlendAnimation(name.c_str(), blend, loop, speed, time, layer, "");
    result.SetBool(true);
}

void ANIMATEDMODELRESOURCE::CmdEmmitParticles(SRESULT& result, const CMDARGS& args)
{
    int32_t slot = 0;
    args.GetIntArg(1, slot);
    result.SetBool(EmmitParticles(slot));
}

// Template attributes read from and written to the template files.
ATTINFO ANIMATEDMODELMASTER::s_attributes[] = {
    VSK_ATT(ANIMATEDMODELMASTER, "FileName", ATT_STRING, GetFileNameKey, SetFileNameKey),
    VSK_ATT(ANIMATEDMODELMASTER, "OverrideBoundingBox", ATT_V3, GetOverrideBoundingBox, SetOverrideBoundingBox),
    VSK_ATT(ANIMATEDMODELMASTER, "RenderPassesFlags", ATT_INT, GetRenderPassesFlags, SetRenderPassesFlags),
    ATTINFO{},
};

ANIMATEDMODELMASTER::ANIMATEDMODELMASTER(const char* shortName, RESOURCEMANAGER* manager_)
    : ATTACHABLEMASTER(shortName, manager_)
{
}

// Background loading must end before the masks it may fill are freed.
ANIMATEDMODELMASTER::~ANIMATEDMODELMASTER()
{
    StopBgLoading();
    VSK_ASSERT(!LoadingItem(), "a loader may still fill the masks about to be freed");
    m_masks.clear();
}

const MODELTAGPLACE* ANIMATEDMODELMASTER::Tag(const char* name) const
{
    const auto it = m_tags.find(name ? name : "");
    return it == m_tags.end() ? nullptr : &it->second;
}

bool ANIMATEDMODELMASTER::CopyFrom(CMDBASE* other)
{
    if (!ATTACHABLEMASTER::CopyFrom(other))
        return false;
    auto* source = dynamic_cast<ANIMATEDMODELMASTER*>(other);
    if (!source)
        return false;
    const std::string fileName = source->m_fileName.CStr(); // the source may be this template
    SetFileName(fileName.c_str());
    SetOverrideBoundingBox(source->m_overrideBox);
    SetRenderPassesFlags(source->m_renderPassesFlags);
    return true;
}

void ANIMATEDMODELMASTER::OnEntityLoaded()
{
    ComposeFullPath(m_fileName.CStr());
}

void ANIMATEDMODELMASTER::SetFileName(const char* text)
{
    const std::string value = text ? text : "";
    if (!value.empty())
        SetName(value.c_str());
    m_fileName.Assign(value.c_str());
    ComposeFullPath(m_fileName.CStr());
}

// Backslashes, as the packages store them.
void ANIMATEDMODELMASTER::ComposeFullPath(const char* name)
{
    if (!name || !*name) {
        m_fullPath.clear();
        return;
    }
    std::string path = std::string(GetArtFolder()) + name;
    if (path.size() > kMaxFullPath)
        path.resize(kMaxFullPath);
    std::replace(path.begin(), path.end(), '/', '\\');
    m_fullPath = path;
}

// Each model kind loads its own file format.
void ANIMATEDMODELMASTER::LoadInBackground()
{
    ERRORLOG::LogError("THIS MUST BE IMPLEMENTED IN A DERIVED CLASS!!!");
}

// Masks are stored under upper-case names (see UpperCase).
MASKINFO* ANIMATEDMODELMASTER::FindMaskInfo(const char* name) const
{
    const auto it = m_masks.find(UpperCase(name));
    return it == m_masks.end() ? nullptr : it->second.get();
}

// So an include cycle ends with an error instead of looping.
bool ANIMATEDMODELMASTER::ProcessConfigFile(const char* path, VISITEDSET& visited)
{
    if (!path || !*path) {
        ERRORLOG::LogError("ANIMATEDMODELMASTER::_ProcessConfigFile - cfg file name is empty");
        return false;
    }
    if (!visited.insert(path).second)
        return false;
    // The plain-file loader ends the program on a missing file: ask the file system first.
    std::unique_ptr<FILELOADER> loader(RESOURCEPLUGINS.FILELOADER ? RESOURCEPLUGINS.FILELOADER() : nullptr);
    if (!loader || !g_FileSystem || !g_FileSystem->FileExists(path) || !loader->Open(path)) {
        ERRORLOG::LogError("ANIMATEDMODELMASTER::_ProcessConfigFile - Could not open:%s", path);
        return false;
    }
    // An empty file is accepted: it sets nothing.
    const int size = loader->GetSize();
    const uint8_t* data = size > 0 ? loader->GetData() : nullptr;
    std::string folder;
    GetPathFolder(path, folder);
    const bool ok = !data || ReadConfigText(reinterpret_cast<const char*>(data), size_t(size), path, folder, visited);
    if (ok)
        OnConfigFileProcessed();
    loader->Close();
    return ok;
}

// Parses the text line by line (see the file head) and hands each key and value to the derived
// template; an include is read right where it appears.
bool ANIMATEDMODELMASTER::ReadConfigText(const char* text, size_t size, const char* path, const std::string& folder,
                                         VISITEDSET& visited)
{
    size = strnlen(text, size); // a zero byte ends the text
    size_t pos = 0;
    // One pass per line: skip leading blanks, then comments and empty lines.
    while (pos < size) {
        const char* nl = static_cast<const char*>(std::memchr(text + pos, '\n', size - pos));
        const size_t end = nl ? size_t(nl - text) : size;
        size_t i = pos;
        pos = end + 1;
        while (i < end && IsBlank(text[i]))
            ++i;
        if (i == end || text[i] == '\r' || text[i] == '#' || text[i] == ';')
            continue;
        // The key runs to the first blank, '=' or carriage return.
        const size_t keyStart = i;
        while (i < end && !IsBlank(text[i]) && text[i] != '=' && text[i] != '\r')
            ++i;
        const std::string key(text + keyStart, i - keyStart);
        while (i < end && IsBlank(text[i]))
            ++i;
        if (i == end || text[i] != '=') {
            ERRORLOG::LogError("ANIMATEDMODELMASTER::_ProcessConfigFile - Invalid syntax in %s", path);
            return false;
        }
        // The value starts after '=' and its blanks and ends at the carriage return or line end.
        ++i;
        while (i < end && IsBlank(text[i]))
            ++i;
        size_t valueEnd = i;
        while (valueEnd < end && text[valueEnd] != '\r')
            ++valueEnd;
        const std::string value(text + i, valueEnd - i);
        if (!ReadLineInfo(key.c_str(), value.c_str(), folder.c_str(), path))
            return false;
        // An include names a file in the including file's folder; dots in the path are resolved.
        if (key != "include")
            continue;
        std::string included = folder;
        if (included.size() + value.size() <= 510)
            included += value;
        ResolvePathDots(included);
        if (!ProcessConfigFile(included.c_str(), visited)) {
            ERRORLOG::LogError("Could not load include:%s", included.c_str());
            return false;
        }
    }
    return true;
}

} // namespace vossik
