// The skeletal template's load: definition lines ("skeleton", "animation", "mesh", timeline keys,
// "mask") fill one core model through the shared pool; the build then adds tangents, render
// buffers, part materials and the sampled bounding box. Line formats are read with fixed widths:
// a name or path longer than its buffer is reported with the file and the line skipped.
#include "animation/BonedModelSkel.h"

#include "animation/BonedModelSkelResource.h"

#include "core/interfaces/IRenderer.h"
#include "Resources/files/DataPath.h"
#include "Resources/files/FileLoader.h"
#include "animation/SkelResourcesPool.h"
#include "animation/SkinnedBuffers.h"
#include "animation/SkinMaterials.h"
#include "animation/skel/base/SkelBoundingBox.h"
#include "animation/skel/core/SkelCoreAnimation.h"
#include "animation/skel/core/SkelCoreBone.h"
#include "animation/skel/core/SkelCoreMesh.h"
#include "animation/skel/core/SkelCoreSkeleton.h"
#include "animation/skel/core/SkelCoreSubmesh.h"
#include "animation/skel/model/SkelHardwareModel.h"
#include "animation/skel/io/SkelLoader.h"
#include "animation/skel/mixer/SkelMixer.h"
#include "animation/skel/model/SkelModel.h"
#include "core/kernel/App.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IFileSystem.h"
#include "math/Quaternion.h"
#include "platform/Assert.h"
#include "render/device/Renderer.h"

#include <cctype>
#include <cfloat>
#include <charconv>
#include <cstring>

namespace vossik {

// Seams tests replace: buffer building, buffer release and the renderer cap query.
std::function<bool(BONEDMODELSKELMASTER&, bool)> BONEDMODELSKELMASTER::s_buildBuffers =
    [](BONEDMODELSKELMASTER& model, bool hardware) { return model.BuildRenderBuffers(hardware); };
std::function<void(BONEDMODELSKELMASTER&)> BONEDMODELSKELMASTER::s_releaseBuffers =
    [](BONEDMODELSKELMASTER& model) { model.ReleaseRenderBuffers(); };
std::function<bool(const char*)> BONEDMODELSKELMASTER::s_rendererCap = [](const char* name) {
    IRENDERVIEW* renderer = RenderView();
    return renderer && renderer->GetCap(name) != 0;
};

namespace {

constexpr const char* kReadLine = "BONEDMODELSKELMASTER::ReadLineInfo";
// Buffers of the line formats: names and scripts keep 127 characters, paths 511.
constexpr size_t kNameLength = 127;
constexpr size_t kScriptLength = 127;
constexpr int kMaskLineCapacity = 255;
constexpr int kMaterialLineCapacity = 257;
// Roots of a body built from code stand up: 90 degrees about x.
constexpr float kRootTurn[4] = {0.70710677f, 0.0f, 0.0f, 0.70710677f};

// The shared pool of skeletons, animations and meshes; null before the animation library starts.
SKELRESOURCESPOOL* Pool()
{
    return SKELRESOURCESPOOL::s_pool;
}

// Upper-case copy, for names compared without case.
std::string UpperCase(const std::string& name)
{
    std::string upper = name;
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// folder + file, ".." resolved; false when the result would not fit.
bool JoinPath(const char* folder, const std::string& file, std::string& out, bool resolve)
{
    out = folder ? folder : "";
    if (out.size() + file.size() > kMaxDataPath)
        return false;
    out += file;
    if (resolve)
        ResolvePathDots(out);
    return true;
}

// Splits "a:b[:rest]" at its first colons into at most `count` fields.
// The last field takes the rest of the line, colons included.
int SplitColons(const std::string& value, std::string* fields, int count)
{
    int n = 0;
    size_t start = 0;
    while (n < count) {
        const size_t colon = n + 1 < count ? value.find(':', start) : std::string::npos;
        fields[n++] = value.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    return n;
}

// "%s %f %[^\n]" / "%s %[^\n]": the first word, an optional number, the rest of the line.
bool ReadKeyFields(const std::string& value, bool timed, std::string& animation, float& time, std::string& script)
{
    size_t i = value.find_first_not_of(" \t");
    if (i == std::string::npos)
        return false;
    size_t end = value.find_first_of(" \t", i);
    if (end == std::string::npos)
        return false;
    animation = value.substr(i, end - i);
    i = value.find_first_not_of(" \t", end);
    if (i == std::string::npos)
        return false;
    if (timed) {
        const char* p = value.c_str() + i;
        const char* last = value.c_str() + value.size();
        if (*p == '+')
            ++p;
        const std::from_chars_result r = std::from_chars(p, last, time);
        if (r.ec != std::errc())
            return false;
        i = value.find_first_not_of(" \t", size_t(r.ptr - value.c_str()));
        if (i == std::string::npos)
            return false;
    }
    script = value.substr(i);
    return !script.empty();
}

using KEYWORD = BONEDMODELSKELMASTER::KEYWORD;

// Timeline key words of the definition file, the key type each makes, and the error text for a
// key naming an animation that is not defined yet (keys must follow their animation line).
const KEYWORD kKeywords[] = {
    {"OnTime", TLKEY_TIME, "%s> Cannot set RUN or OnTime key because animation doesn't exist (yet): %s - %s"},
    {"run", TLKEY_TIME, "%s> Cannot set RUN or OnTime key because animation doesn't exist (yet): %s - %s"},
    {"OnFrame", TLKEY_TIME, "%s> Cannot set OnFrame key because animation doesn't exist (yet): %s - %s"},
    {"OnEnd", TLKEY_END, "%s> Cannot set OnEnd key because animation doesn't exist (yet): %s - %s"},
    {"OnExit", TLKEY_EXIT, "%s> Cannot set ENDRUN or OnExit key because animation doesn't exist (yet): %s - %s"},
    {"endrun", TLKEY_EXIT, "%s> Cannot set ENDRUN or OnExit key because animation doesn't exist (yet): %s - %s"},
    {"OnAbort", TLKEY_ABORT, "%s> Cannot set OnAbort key because animation doesn't exist (yet): %s - %s"},
    {"OnStop", TLKEY_STOP, "%s> Cannot set OnStop key because animation doesn't exist (yet): %s - %s"},
    {"OnLoop", TLKEY_LOOP, "%s> Cannot set OnLoop key because animation doesn't exist (yet): %s - %s"},
    {"OnFirstLoop", TLKEY_FIRSTLOOP, "%s> Cannot set OnFirstLoop key because animation doesn't exist (yet): %s - %s"},
    {"OnStart", TLKEY_START, "%s> Cannot set OnStart key because animation doesn't exist (yet): %s - %s"},
};

// Opens a data file without the plain loader's end of program on a missing file.
std::unique_ptr<FILELOADER> OpenData(const char* path)
{
    if (!path || !*path || !g_FileSystem || !g_FileSystem->FileExists(path) || !RESOURCEPLUGINS.FILELOADER)
        return nullptr;
    std::unique_ptr<FILELOADER> loader(RESOURCEPLUGINS.FILELOADER());
    if (!loader || !loader->Open(path))
        return nullptr;
    return loader;
}

} // namespace

// Files are authored Z up with the other winding: every load turns roots and flips faces.
BONEDMODELSKELMASTER::BONEDMODELSKELMASTER(const char* shortName, RESOURCEMANAGER* manager_)
    : BONEDMODELMASTER(shortName, manager_)
{
    loadState = 0;
    SkelLoader::SetLoadingMode(LOADING_MODE_ROTATE_ROOTS_X | LOADING_MODE_FLIP_WINDING);
}

// A template destroyed while copies exist still gives back its material uses.
BONEDMODELSKELMASTER::~BONEDMODELSKELMASTER()
{
    if (copiesCreated > 0)
        ERRORLOG::LogError("Destroying BONEDMODELSKELMASTER with references:%d", int(copiesCreated));
    Unload();
    // The last copy gave them back already; only a template destroyed with copies still holds them.
    VSK_ASSERT(!m_dependenciesHeld || copiesCreated > 0, "material uses still held after the last copy went");
    if (m_dependenciesHeld)
        for (RESOURCEMASTER* material : m_dependencies)
            SKINMATERIALS::Get()->Release(material);
    m_dependencies.clear();
}

RESOURCE* BONEDMODELSKELMASTER::CreateNewCopy()
{
    return new BONEDMODELSKELRESOURCE(this);
}

// The materials are taken before the worker starts, so they load alongside.
void BONEDMODELSKELMASTER::OnCopyCreated()
{
    if (copiesCreated != 1 || loadState == kMasterLoading)
        return;
    MarkLoading();
    if (m_dependencies.empty())
        UpdateDependenciesIdList();
    for (RESOURCEMASTER* material : m_dependencies)
        SKINMATERIALS::Get()->Acquire(material);
    m_dependenciesHeld = true;
    QueueBgLoading();
}

// The last copy unloads the model and gives the material uses back.
void BONEDMODELSKELMASTER::OnCopyDeleted()
{
    if (copiesCreated > 0)
        return;
    Unload();
    if (m_dependenciesHeld)
        for (RESOURCEMASTER* material : m_dependencies)
            SKINMATERIALS::Get()->Release(material);
    m_dependenciesHeld = false;
    loadState = 0;
}

void BONEDMODELSKELMASTER::UpdateDependenciesIdList()
{
    m_dependencies.clear();
    const std::string list = GetShadersList();
    size_t start = 0;
    while (start < list.size()) {
        const size_t end = list.find(';', start);
        if (end == std::string::npos)
            break; // every name, the last one too, ends with ';'
        const std::string name = list.substr(start, end - start);
        start = end + 1;
        if (RESOURCEMASTER* material = name.empty() ? nullptr : SKINMATERIALS::Get()->Find(name.c_str()))
            m_dependencies.push_back(material);
    }
}

// Worker thread: one build per load; a second is logged and skipped.
void BONEDMODELSKELMASTER::LoadInBackground()
{
    if (m_built)
        ERRORLOG::LogError("BonedModel already built: %s", ShortName());
    else
        Build();
    loadState = kMasterLoaded;
}

// 1. definition into a fresh core model; 2. tangents; 3. vertex and face totals; 4. render
// buffers; 5. part materials; 6. bounding box.
// On a definition error the half-filled core model goes back to the pool with everything read
// from it, so a later load starts clean.
bool BONEDMODELSKELMASTER::Build()
{
    m_materialsAcquired = true;
    SKELRESOURCESPOOL* pool = Pool();
    if (!pool) {
        ERRORLOG::LogError("%s> No skeletal resources pool", "BONEDMODELSKELMASTER::LoadInBackground");
        return false;
    }
    m_coreModel = new SkelCoreModel(ShortName());
    VISITEDSET visited;
    if (!ProcessConfigFile(GetFullPath().c_str(), visited)) {
        pool->ReleaseCoreModel(m_coreModel);
        m_coreModel = nullptr;
        m_masks.clear();
        m_animIds.clear();
        m_animNames.clear();
        m_animPaths.clear();
        ClearTracks();
        return false;
    }
    // Tangents only for renderers that draw with them; hardware skinning when the renderer has it.
    if (s_rendererCap("CanHandleTangents"))
        AddTangents();
    m_hardware = s_rendererCap("CanDoHardwareSkin");
    m_vertexCount = 0;
    m_faceCount = 0;
    for (int id = 0; id < m_coreModel->GetCoreMeshCount(); ++id) {
        SkelCoreMesh* mesh = m_coreModel->GetCoreMesh(id);
        for (const SkelCoreSubmesh* submesh : mesh ? mesh->GetVectorCoreSubmesh() : std::vector<SkelCoreSubmesh*>()) {
            m_vertexCount += submesh->GetVertexCount();
            m_faceCount += submesh->GetFaceCount();
        }
    }
    if (!s_buildBuffers(*this, m_hardware)) {
        m_hardware = false;
        return false;
    }
    if (!ReadMaterials()) {
        s_releaseBuffers(*this);
        m_hardware = false;
        return false;
    }
    CalculateBoundingBox();
    m_built = true;
    return true;
}

// Software skinning gets one big buffer the processor fills each frame; hardware skinning gets
// the model cut into hardware meshes (with pieces for breaking apart when the template asks).
bool BONEDMODELSKELMASTER::BuildRenderBuffers(bool hardware)
{
    if (!m_renderBuffers)
        m_renderBuffers = std::make_unique<SKINNEDBUFFERS>();
    m_hardwareDrawOrder.clear();
    m_partOffsetsSet = false;
    RENDERER* renderer = RENDERER::Current();
    if (!hardware)
        return m_renderBuffers->BuildProcessor(renderer, m_vertexCount, m_faceCount);
    if (!m_renderBuffers->BuildHardware(renderer, m_coreModel))
        return false;
    // The pieces come from the hardware geometry; without them the model still draws, it only
    // cannot break apart.
    // Pieces need the physics template their bodies are made from.
    if (GetExplosionType() == EXPLOSION_DECOMPOSITION && ResolvePhysicMaster())
        m_renderBuffers->BuildDecomposition();
    return true;
}

// Everything goes: the hardware model reads the core model, which the unload gives back.
void BONEDMODELSKELMASTER::ReleaseRenderBuffers()
{
    m_renderBuffers.reset();
    m_hardwareDrawOrder.clear();
}

// Shared submeshes: the pool's lock keeps two builds from enabling one submesh's tangents at once.
void BONEDMODELSKELMASTER::AddTangents()
{
    std::lock_guard<std::mutex> guard(Pool()->Lock());
    for (int id = 0; id < m_coreModel->GetCoreMeshCount(); ++id) {
        SkelCoreMesh* mesh = m_coreModel->GetCoreMesh(id);
        if (!mesh)
            continue;
        for (SkelCoreSubmesh* submesh : mesh->GetVectorCoreSubmesh())
            if (submesh && !submesh->IsTangentsEnabled(0))
                submesh->EnableTangents(0, true);
    }
}

// Part i takes the material on line i of the ".mat.txt" file beside the definition, until
// "endmats" or the end of the file. Without the file, part 0 takes "default".
bool BONEDMODELSKELMASTER::ReadMaterials()
{
    SKINMATERIALS* materials = SKINMATERIALS::Get();
    // Each part takes the named material (made when missing) and holds a use of it; a transparent
    // material makes the whole model draw as transparent.
    auto take = [&](int part, const char* name) {
        RESOURCEMASTER* material = materials->Find(name);
        if (!material)
            material = materials->Create(name);
        if (!material) {
            ERRORLOG::LogError("Could not create %s!", name);
            return false;
        }
        materials->Acquire(material);
        if (!materials->IsOpaque(material))
            m_allMaterialsOpaque = false;
        m_parts[part] = PARTINFO{material, 0, 0};
        return true;
    };
    std::string path = GetFullPath();
    const size_t dot = path.rfind('.');
    if (dot != std::string::npos)
        path.resize(dot);
    path += ".mat.txt";
    std::unique_ptr<FILELOADER> loader = OpenData(path.c_str());
    if (!loader) {
        ERRORLOG::LogError("Could not load shader file for skel model:%s", GetFullPath().c_str());
        return take(0, "default");
    }
    char line[kMaterialLineCapacity];
    int part = 0;
    bool ok = true;
    while (ok && loader->ReadLine(line, kMaterialLineCapacity)) {
        if (std::strcmp(line, "endmats") == 0)
            break;
        if (!*line)
            continue; // an empty line names nothing
        ok = take(part++, line);
    }
    loader->Close();
    return ok;
}

// One line of the definition file: the key picks the reader; keys that belong to other readers
// are passed over. False only for a line whose failure must stop the load.
bool BONEDMODELSKELMASTER::ReadLineInfo(const char* keyText, const char* valueText, const char* folder, const char* path)
{
    const std::string key = keyText ? keyText : "";
    const std::string value = valueText ? valueText : "";
    const LINE line{value, folder ? folder : "", path ? path : ""};
    if (!m_coreModel || !Pool())
        return true;
    if (key == "skeleton")
        return ReadSkeletonLine(line);
    if (key == "animation")
        return ReadAnimationLine(line);
    if (key == "mesh")
        return ReadMeshLine(line);
    if (key == "mask")
        return ReadMaskLine(line);
    for (const KEYWORD& keyword : kKeywords)
        if (key == keyword.name)
            ReadKeyLine(line, keyword);
    return true; // other keys are not this template's
}

// "skeleton <file>": the one skeleton; a second definition (through an include) is ignored.
bool BONEDMODELSKELMASTER::ReadSkeletonLine(const LINE& line)
{
    if (m_coreModel->GetCoreSkeleton()) {
        ERRORLOG::LogError("%s> Skeleton already loaded for %s. Only one skeleton definition is valid. Check include files",
                           kReadLine, ShortName());
        return true;
    }
    std::string full;
    if (!JoinPath(line.folder, line.value, full, true) || !Pool()->LoadSkeleton(full.c_str(), m_coreModel)) {
        ERRORLOG::LogError("%s> Could not load skeleton:%s", kReadLine, full.c_str());
        return false;
    }
    return true;
}

// name ":" file [":" flag]; the flag asks for the owner actor to hear of the end.
bool BONEDMODELSKELMASTER::ReadAnimationLine(const LINE& line)
{
    std::string fields[3];
    const int count = SplitColons(line.value, fields, 3);
    if (fields[0].size() > kNameLength || fields[1].size() > kMaxDataPath) {
        ERRORLOG::LogError("%s> Animation line too long in %s, skipped", kReadLine, line.path);
        return true;
    }
    std::string full, registered;
    // Tracks are checked against the skeleton they load with: none yet, nothing to check against.
    if (count < 2 || !m_coreModel->GetCoreSkeleton() || !JoinPath(line.folder, fields[1], full, true) ||
        !JoinPath(line.folder, fields[1], registered, false)) {
        ERRORLOG::LogError("%s> Error adding core animation:%s", kReadLine, line.value.c_str());
        return false;
    }
    const int flag = count == 3 ? std::atoi(fields[2].c_str()) : 0;
    const int id = Pool()->LoadAnimation(full.c_str(), registered.c_str(), m_coreModel, m_coreModel->GetCoreSkeleton());
    if (id < 0) {
        ERRORLOG::LogError("%s> Error adding core animation:%s", kReadLine, full.c_str());
        return false;
    }
    m_animIds[fields[0]] = id;
    m_animNames[id] = fields[0];
    m_animPaths[registered] = id;
    AddTrack(id, nullptr, flag != 0);
    return true;
}

// "mesh <file>": the one mesh; later definitions are ignored.
bool BONEDMODELSKELMASTER::ReadMeshLine(const LINE& line)
{
    if (m_coreModel->GetCoreMeshCount() > 0) {
        ERRORLOG::LogError("Already loaded mesh for %s. Only one mesh definition is valid. Check include files.",
                           ShortName());
        return true;
    }
    std::string full;
    if (!JoinPath(line.folder, line.value, full, true) || Pool()->LoadMesh(full.c_str(), m_coreModel) < 0) {
        ERRORLOG::LogError("Could not load mesh:%s", full.c_str());
        return false;
    }
    return true;
}

// "mask <name>:<file>": a bone mask loaded from its own file, stored under the upper-case name.
bool BONEDMODELSKELMASTER::ReadMaskLine(const LINE& line)
{
    std::string fields[2];
    if (SplitColons(line.value, fields, 2) < 2) {
        ERRORLOG::LogError("%s> Mask line without ':' in %s, skipped", kReadLine, line.path);
        return true;
    }
    // The file name stops at the first blank.
    const std::string maskFile = fields[1].substr(0, fields[1].find_first_of(" \t"));
    std::string full;
    if (fields[0].size() > kNameLength || !JoinPath(line.folder, maskFile, full, true)) {
        ERRORLOG::LogError("%s> Mask line too long in %s, skipped", kReadLine, line.path);
        return true;
    }
    return LoadSkelMask(UpperCase(fields[0]).c_str(), full.c_str());
}

// A key of an animation already read; a bad or early line is reported and skipped.
void BONEDMODELSKELMASTER::ReadKeyLine(const LINE& line, const KEYWORD& keyword)
{
    std::string animation, script;
    float time = 0.0f;
    const bool timed = keyword.type == TLKEY_TIME;
    if (!ReadKeyFields(line.value, timed, animation, time, script) || animation.size() > kNameLength) {
        ERRORLOG::LogError("%s> Invalid key line in %s: %s", kReadLine, line.path, keyword.name);
        return;
    }
    const auto found = m_animIds.find(animation);
    if (found == m_animIds.end()) {
        ERRORLOG::LogError(keyword.missing, kReadLine, line.path, animation.c_str());
        return;
    }
    const int id = found->second;
    if (std::strcmp(keyword.name, "OnFrame") == 0) {
        // A frame is one key of the first root bone's track, counted as read from its file.
        SkelCoreAnimation* core = m_coreModel->GetCoreAnimation(id);
        const int keys = core ? Pool()->LoadedRootKeyCount(core) : -1;
        if (keys <= 0) {
            ERRORLOG::LogError("%s> No root track keys for OnFrame key in %s: %s", kReadLine, line.path, animation.c_str());
            return;
        }
        time = core->GetDuration() / float(keys) * time;
    }
    auto record = std::make_unique<TIMELINEKEY>();
    record->type = keyword.type;
    record->time = timed ? time : 0.0f;
    record->script = script.substr(0, kScriptLength);
    AddKey(id, std::move(record));
}

bool BONEDMODELSKELMASTER::LoadSkelMask(const char* name, const char* path)
{
    static const char* const kMethod = "BONEDMODELSKELMASTER::LoadSkelMask";
    if (!m_coreModel) {
        ERRORLOG::LogError("%s>  - No hardware skel model", kMethod);
        return false;
    }
    if (!path || !*path)
        return false;
    const std::string maskName = name ? name : "";
    m_masks.erase(maskName);
    auto mask = std::make_unique<SKELMASKINFO>();
    std::unique_ptr<FILELOADER> loader = OpenData(path);
    if (!loader) {
        ERRORLOG::LogError("%s>  Could not open mask file: %s", kMethod, path);
        return false;
    }
    SkelCoreSkeleton* skeleton = m_coreModel->GetCoreSkeleton();
    const int bones = skeleton ? skeleton->GetCoreBoneCount() : 0;
    mask->mask.initialWeight = 0.0f;
    mask->mask.count = bones;
    mask->mask.weights.assign(size_t(bones), 0.0f);
    SKELMASKINFO* filled = mask.get();
    m_masks[maskName] = std::move(mask);
    // Mask lines are "<bone>:<weight>"; the weight goes to the bone and every bone below it. Lines
    // shorter than three characters are blank or comments; unknown bones are skipped.
    char line[kMaskLineCapacity];
    while (loader->ReadLine(line, kMaskLineCapacity)) {
        if (std::strlen(line) < 3)
            continue;
        char* colon = std::strchr(line, ':');
        if (!colon) {
            ERRORLOG::LogError("%s> Mask line without ':' in %s, skipped", kMethod, path);
            continue;
        }
        *colon = 0;
        const float weight = std::strtof(colon + 1, nullptr);
        int bone = -1;
        if (SkelFindBoneByNameLowercase(line, bone))
            m_coreModel->SetMaskWeightWithDescendants(&filled->mask, bone, weight);
    }
    loader->Close();
    return true;
}

// Bone names compare exactly as the definition files write them.
bool BONEDMODELSKELMASTER::SkelFindBoneByNameLowercase(const char* name, int& id)
{
    static const char* const kMethod = "BONEDMODELSKELMASTER::SkelFindBoneByNameLowercase";
    if (!m_coreModel) {
        ERRORLOG::LogError("%s> core model is invalid!", kMethod);
        return false;
    }
    SkelCoreSkeleton* skeleton = m_coreModel->GetCoreSkeleton();
    if (!skeleton) {
        ERRORLOG::LogError("%s> could not get core Skeleton!", kMethod);
        return false;
    }
    const std::vector<SkelCoreBone*>& bones = skeleton->GetVectorCoreBone();
    for (size_t i = 0; i < bones.size(); ++i) {
        if (bones[i] && bones[i]->GetName() == (name ? name : "")) {
            id = int(i);
            return true;
        }
    }
    return false;
}

int BONEDMODELSKELMASTER::GetAnimId(const char* name)
{
    if (!m_coreModel) {
        ERRORLOG::LogError("BONEDMODELSKELMASTER::GetAnimId - No m_skelCoreModel");
        return -1;
    }
    auto it = m_animIds.find(name ? name : "");
    return it == m_animIds.end() ? -1 : it->second;
}

int BONEDMODELSKELMASTER::GetAnimIdByPath(const char* path)
{
    if (!m_coreModel) {
        ERRORLOG::LogError("BONEDMODELSKELMASTER::GetAnimId - No m_skelCoreModel");
        return -1;
    }
    auto it = m_animPaths.find(path ? path : "");
    return it == m_animPaths.end() ? -1 : it->second;
}

const char* BONEDMODELSKELMASTER::GetAnimName(int id)
{
    if (!m_coreModel) {
        ERRORLOG::LogError("BONEDMODELSKELMASTER::GetAnimName - No m_skelCoreModel");
        return nullptr;
    }
    auto it = m_animNames.find(id);
    return it == m_animNames.end() ? nullptr : it->second.c_str();
}

int BONEDMODELSKELMASTER::GetAnimCount()
{
    return m_coreModel ? m_coreModel->GetCoreAnimationCount() : 0;
}

const char* BONEDMODELSKELMASTER::GetMaskInfoAt(int position)
{
    if (position < 0) {
        ERRORLOG::LogError("Requestes animation index out of bounds");
        return nullptr;
    }
    if (position >= int(m_masks.size()))
        return nullptr;
    auto it = m_masks.begin();
    std::advance(it, position);
    return it->first.c_str();
}

// The information of a part, or an empty record for an unknown part.
PARTINFO BONEDMODELSKELMASTER::GetPartInfo(int part)
{
    const PARTINFO* entry = FindPart(part);
    return entry ? *entry : PARTINFO();
}

const PARTINFO* BONEDMODELSKELMASTER::FindPart(int part) const
{
    auto it = m_parts.find(part);
    return it == m_parts.end() ? nullptr : &it->second;
}

// Where each part's vertices and faces start in the shared buffers, set once the buffers are built.
void BONEDMODELSKELMASTER::SetPartOffsets(const std::vector<std::pair<int, int>>& starts)
{
    m_partOffsetsSet = true;
    for (int part = 0; part < int(starts.size()); ++part) {
        auto it = m_parts.find(part);
        if (it != m_parts.end()) {
            it->second.firstVertex = starts[size_t(part)].first;
            it->second.firstFace = starts[size_t(part)].second;
        }
    }
}

std::vector<int> BONEDMODELSKELMASTER::PriorityOrderList() const
{
    std::vector<int> order(kMaxParts);
    for (int position = 0; position < kMaxParts; ++position)
        order[size_t(position)] = PriorityOrder(position);
    return order;
}

std::vector<int> BONEDMODELSKELMASTER::SubmeshCounts() const
{
    std::vector<int> counts;
    for (int id = 0; m_coreModel && id < m_coreModel->GetCoreMeshCount(); ++id) {
        SkelCoreMesh* mesh = m_coreModel->GetCoreMesh(id);
        counts.push_back(mesh ? mesh->GetCoreSubmeshCount() : 0);
    }
    return counts;
}

const std::vector<int>& BONEDMODELSKELMASTER::HardwareDrawOrder()
{
    SkelHardwareModel* hardware = m_renderBuffers ? m_renderBuffers->HardwareModel() : nullptr;
    if (PriorityListDirty() || (hardware && m_hardwareDrawOrder.empty())) {
        ClearPriorityListDirty();
        m_hardwareDrawOrder.clear();
        if (hardware) {
            const std::vector<int> counts = SubmeshCounts();
            m_hardwareDrawOrder =
                SKINNEDBUFFERS::HardwareDrawOrder(*hardware, PriorityOrderList(), int(counts.size()), counts);
        }
    }
    return m_hardwareDrawOrder;
}

// The number of parts that have a record.
int BONEDMODELSKELMASTER::GetPartCount()
{
    return int(m_parts.size());
}

// Timeline events of a playing animation are sent only while the manager lets them through.
bool BONEDMODELSKELMASTER::IsTrackEnabled(int32_t playId)
{
    auto* models = dynamic_cast<BONEDMODELMANAGER*>(manager);
    return models && models->AreEventsEnabled(playId);
}

// The box of every bone position over every animation, sampled each 0.1 s of a loop on layer 0;
// the library's x is mirrored against the engine's.
void BONEDMODELSKELMASTER::CalculateBoundingBox()
{
    if (GetBoundingBoxMode() != kBoxDetectInGame)
        return;
    if (!m_coreModel) {
        ERRORLOG::LogError(" BONEDMODELDX9MASTER::_CalculateBoundingBox - m_skelCoreModel NULL");
        return;
    }
    // A private model instance plays every animation once; the box is taken over all frames, so any
    // animated pose stays inside it.
    SkelModel model(m_coreModel);
    SkelMixer* mixer = model.GetMixer();
    if (!mixer)
        return;
    VECTOR3 mn(FLT_MAX, FLT_MAX, FLT_MAX);
    VECTOR3 mx(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    bool any = false;
    SkelVector motion;
    for (int id = 0; id < m_coreModel->GetCoreAnimationCount(); ++id) {
        mixer->ClearLayer(false, 0);
        mixer->FadeOutLayerCycles(0.0f, 0);
        mixer->BlendCycle(id, 1.0f, 0.0f, nullptr, 0, true);
        mixer->SetLayerTime(0, 0.0f);
        mixer->UpdateAnimation(0.1f, &motion);
        float before = 0.0f;
        float time = 0.0f;
        do {
            before = mixer->GetLayerTime(0);
            mixer->UpdateAnimation(0.1f, &motion);
            mixer->UpdateSkeleton();
            SkelVector corners[8];
            model.GetBoundingBox(true).ComputePoints(corners);
            for (const SkelVector& c : corners) {
                const VECTOR3 p(-c.x, c.y, c.z);
                mn = VECTOR3(std::min(mn.x, p.x), std::min(mn.y, p.y), std::min(mn.z, p.z));
                mx = VECTOR3(std::max(mx.x, p.x), std::max(mx.y, p.y), std::max(mx.z, p.z));
                any = true;
            }
            mixer->ClearEvents();
            time = mixer->GetLayerTime(0);
            // The loop ends at the layer's wrap (its time stops growing) or its end.
        } while (time < mixer->GetLayerDuration(0) && time > before);
    }
    mixer->ClearLayer(false, 0);
    mixer->ClearEvents();
    if (any)
        SetBoundingBox(mn, mx);
}

// Builds the skeleton from bones given in code (an avatar) instead of from a file: bones are added
// in the given order, roots are turned upright, y and z of translations swap to the library's axes,
// and each bone's bone-space pose comes from the inverse of its bind matrix.
bool BONEDMODELSKELMASTER::SetBones(const BONEENTRY* bones, int count, const int* parents, const int* order,
                                    const BONENAME* names)
{
    // Any earlier load is dropped first.
    Unload();
    m_built = true;
    SKELRESOURCESPOOL* pool = Pool();
    if (!pool || !bones || !order || !names || count < 0)
        return false;
    SkelCoreSkeleton* skeleton = pool->CreateEmptySkeleton();
    m_coreModel = new SkelCoreModel("avatar");
    const SkelQuaternion turn(kRootTurn[0], kRootTurn[1], kRootTurn[2], kRootTurn[3]);
    // Bones in the given order; an order entry outside the list is skipped.
    for (int i = 0; i < count; ++i) {
        const int e = order[i];
        if (e < 0 || e >= count)
            continue;
        const BONEENTRY& entry = bones[e];
        auto* bone = new SkelCoreBone(std::string(names[e], strnlen(names[e], sizeof(BONENAME))));
        SkelVector t(entry.translation[0], entry.translation[1], entry.translation[2]);
        SkelQuaternion r(entry.rotation[0], entry.rotation[1], entry.rotation[2], entry.rotation[3]);
        // A root bone is turned upright; any other takes its parent from the parent table.
        int parent = -1;
        if (entry.parent == BONEENTRY::kRootParent) {
            t.Rotate(turn);
            r *= turn;
        } else if (parents && entry.parent < count) {
            parent = parents[entry.parent];
        }
        bone->SetParentId(parent);
        bone->SetTranslation(SkelVector(t.x, t.z, t.y));
        bone->SetRotation(r);
        // The bone-space pose from the inverse bind matrix.
        MATRIX4 inverse;
        MATRIX4::GetInverse(entry.matrix, inverse);
        const QUATERNION q = QUATERNION::FromMatrix(inverse);
        bone->SetTranslationBoneSpace(SkelVector(inverse.At(3, 0), inverse.At(3, 1), inverse.At(3, 2)));
        bone->SetRotationBoneSpace(SkelQuaternion(q.x, q.y, q.z, q.w));
        bone->SetCoreSkeleton(skeleton);
        // A parent that exists and is not the bone itself records the new bone as its child.
        const int id = skeleton->AddCoreBone(bone);
        if (parent >= 0 && parent < skeleton->GetCoreBoneCount() && parent != id)
            skeleton->GetCoreBone(parent)->AddChildId(id);
    }
    m_coreModel->SetCoreSkeleton(skeleton);
    loadState = kMasterLoaded;
    return true;
}

// Gives back the reference on every part material and forgets the parts.
void BONEDMODELSKELMASTER::ReleasePartMaterials()
{
    for (auto& [part, info] : m_parts)
        if (info.material)
            SKINMATERIALS::Get()->Release(info.material);
    m_parts.clear();
    m_partOffsetsSet = false;
}

void BONEDMODELSKELMASTER::Unload()
{
    StopBgLoading();
    if (!m_built && !m_coreModel && !m_materialsAcquired)
        return;
    s_releaseBuffers(*this);
    m_hardware = false;
    m_masks.clear();
    if (m_coreModel && Pool())
        Pool()->ReleaseCoreModel(m_coreModel);
    m_coreModel = nullptr;
    if (m_materialsAcquired) {
        ReleasePartMaterials();
        m_materialsAcquired = false;
    }
    m_built = false;
    m_allMaterialsOpaque = true;
    m_animIds.clear();
    m_animNames.clear();
    m_animPaths.clear();
    ClearTracks();
}

// The skeletal kind owns the resource pool every skeletal template loads through.
BONEDMODELSKELMANAGER::BONEDMODELSKELMANAGER()
{
    Init();
}

// Templates give their files back before the pool goes.
BONEDMODELSKELMANAGER::~BONEDMODELSKELMANAGER()
{
    for (RESOURCEMASTER* m = firstMaster; m; m = m->nextMaster)
        if (auto* model = dynamic_cast<BONEDMODELSKELMASTER*>(m))
            model->Unload();
    if (SKELRESOURCESPOOL::s_pool == m_pool.get())
        SKELRESOURCESPOOL::s_pool = nullptr;
    m_pool.reset();
}

void BONEDMODELSKELMANAGER::Init()
{
    if (m_pool)
        return;
    m_pool = std::make_unique<SKELRESOURCESPOOL>();
    SKELRESOURCESPOOL::s_pool = m_pool.get();
}

SkelCoreModel* BONEDMODELSKELMANAGER::PrecacheAnimation(SkelCoreModel* model, const char* path, const int* parentIds,
                                                         int boneCount)
{
    SKELRESOURCESPOOL* pool = m_pool.get();
    if (!pool)
        return model;
    if (!model) {
        model = new SkelCoreModel("precache");
        SkelCoreSkeleton* skeleton = pool->CreateEmptySkeleton();
        for (int i = 0; i < boneCount; ++i) {
            auto* bone = new SkelCoreBone("");
            const int parent = parentIds ? parentIds[i] : -1;
            bone->SetParentId(parent);
            bone->SetCoreSkeleton(skeleton);
            const int id = skeleton->AddCoreBone(bone);
            if (parent >= 0 && parent < id)
                skeleton->GetCoreBone(parent)->AddChildId(id);
        }
        model->SetCoreSkeleton(skeleton);
    }
    pool->LoadAnimation(path, path, model, model->GetCoreSkeleton());
    return model;
}

// Gives a core model back to the shared pool.
void BONEDMODELSKELMANAGER::ReleasePrecache(SkelCoreModel* model)
{
    if (m_pool)
        m_pool->ReleaseCoreModel(model);
}

} // namespace vossik
