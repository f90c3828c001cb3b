// The skinned-model template: its copies, bones built from code, the physics template, the material
// priority list and variations.
#include "animation/BonedModel.h"

#include "collision/physics/PhysicManager.h"
#include "collision/physics/PhysicMaster.h"

#include "core/kernel/FrameClock.h"
#include "core/interfaces/IResources.h"
#include "Resources/system/Resources.h"
#include "animation/MotionController.h"
#include "core/kernel/App.h"
#include "core/objects/CmdArgs.h"
#include "core/base/ErrorLog.h"
#include "core/objects/SResult.h"
#include "platform/Assert.h"
#include "platform/MainThread.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vossik {

// The kind's manager of the running registry; main thread only.
BONEDMODELMANAGER* BONEDMODELMANAGER::s_current = nullptr;

// How a model breaks apart: by its bones, or into mesh pieces (decomposition).
const char BONEDMODELMASTER::kExplosionTypeNames[3][kEnumNameField] = {"BONES", "DECOMPOSITION", ""};

// The string rows go through the Key accessors, which pass the text on to the virtual setters.
// Writing a key therefore has the setter's side effects, such as reparsing the draw order.
// ShaderVariations is an array row of kVariations elements, and the empty entry ends the table.
ATTINFO BONEDMODELMASTER::s_attributes[] = {
    VSK_ATT(BONEDMODELMASTER, "RunKeysOnEditor", ATT_BOOL, GetRunKeysOnEditor, SetRunKeysOnEditor),
    VSK_ATT(BONEDMODELMASTER, "ShaderVariations", ATT_STRING, GetShaderVariationsKey, SetShaderVariationsKey, kVariations),
    VSK_ATT(BONEDMODELMASTER, "ShadersPriorityList", ATT_STRING, GetShadersPriorityListKey, SetShadersPriorityListKey),
    VSK_ATT(BONEDMODELMASTER, "ShadersList", ATT_STRING, GetShadersListKey, SetShadersListKey),
    VSK_ATT(BONEDMODELMASTER, "PhysicMaster", ATT_STRING, GetPhysicMasterKey, SetPhysicMasterKey),
    VSK_ATT(BONEDMODELMASTER, "PhysicNoContactTime", ATT_FLOAT, GetPhysicNoContactTime, SetPhysicNoContactTime),
    VSK_ATT(BONEDMODELMASTER, "ExplosionType", ATT_ENUM, GetExplosionType, SetExplosionType, 1, kExplosionTypeNames[0]),
    VSK_ATT(BONEDMODELMASTER, "RagDollScript", ATT_STRING, GetRagDollScriptKey, SetRagDollScriptKey),
    ATTINFO{},
};

// The part priority starts as the identity: part i draws in rank i.
BONEDMODELMASTER::BONEDMODELMASTER(const char* shortName, RESOURCEMANAGER* manager_)
    : ANIMATEDMODELMASTER(shortName, manager_)
{
    // Order and rank are inverses of each other. Filling both completely matters because
    // SetShadersPriorityList may write only some positions, and PriorityOrder and PriorityRank
    // read the arrays without checking the count, which is still 0 here.
    for (int i = 0; i < kMaxParts; ++i) {
        m_priorityOrder[i] = i;
        m_priorityRank[i] = i;
    }
}

BONEDMODELMASTER::~BONEDMODELMASTER() = default;

RESOURCE* BONEDMODELMASTER::CreateNewCopy()
{
    return new BONEDMODELRESOURCE(this);
}

bool BONEDMODELMASTER::CopyFrom(CMDBASE* other)
{
    // The base copy runs for whatever was passed. If the source is not a boned template, or is
    // this one, its answer is the final one.
    const bool copied = ANIMATEDMODELMASTER::CopyFrom(other);
    auto* source = dynamic_cast<BONEDMODELMASTER*>(other);
    if (!source || source == this)
        return copied;
    // Going through the virtual setters keeps derived state right: the draw order is parsed again
    // with this template's own part count, and the physics template counts as unresolved again.
    SetRunKeysOnEditor(source->m_runKeysOnEditor);
    SetShadersPriorityList(source->m_shadersPriorityList.CStr());
    SetShadersList(source->m_shadersList.CStr());
    SetPhysicMaster(source->m_physicMaster.CStr());
    SetPhysicNoContactTime(source->m_physicNoContactTime);
    SetExplosionType(source->m_explosionType);
    SetRagDollScript(source->m_ragDollScript.CStr());
    // Clearing first drops variations the source does not have. The self-copy check above is what
    // keeps this from wiping the texts about to be read.
    m_shaderVariations.clear();
    for (size_t i = 0; i < source->m_shaderVariations.size(); ++i)
        SetShaderVariations(int32_t(i), source->m_shaderVariations[i].CStr());
    return true;
}

void BONEDMODELMASTER::OnEntityLoaded()
{
    ANIMATEDMODELMASTER::OnEntityLoaded();
    ComposeFullPath(*GetFileName() ? GetFileName() : ShortName());
}

bool BONEDMODELMASTER::SetBones(const BONEENTRY*, int, const int*, const int*, const BONENAME*)
{
    ERRORLOG::LogError("BONEDMODELMASTER::SetBones: Not implemented");
    return false;
}

PHYSICMASTER* BONEDMODELMASTER::ResolvePhysicMaster()
{
    PHYSICMANAGER* physics = PHYSICMANAGER::Instance();
    if (!physics || m_physicMaster.CStr()[0] == '\0')
        return nullptr;
    // The lookup runs on each call and its result is not cached; only the flag records whether it
    // succeeded. A master of another class counts as not found.
    auto* master = dynamic_cast<PHYSICMASTER*>(physics->GetMaster(m_physicMaster.CStr()));
    m_physicMasterResolved = master != nullptr;
    return master;
}

// Works in two passes that share one counter, so order and rank stay inverse for each part
// written. With 5 parts, "3, 1 3" gives the order 3, 1, 0, 2, 4 and a count of 5, so part 0 has
// rank 2. With a part count of 0 the same text yields only 3, 1 and a count of 2.
void BONEDMODELMASTER::SetShadersPriorityList(const char* text)
{
    const std::string tokens = text ? text : ""; // the text may be this key's own
    m_shadersPriorityList.Assign(tokens.c_str());
    bool listed[kMaxParts] = {};
    m_priorityCount = 0;
    size_t pos = 0;
    while (pos < tokens.size()) {
        const size_t start = tokens.find_first_not_of(" \n\r\t,", pos);
        if (start == std::string::npos)
            break;
        // The last token has no separator after it, so find_first_of answers npos and the minimum
        // turns that into the end of the text.
        const size_t end = std::min(tokens.find_first_of(" \n\r\t,", start), tokens.size());
        pos = end;
        // A token that does not start with a number parses as 0 and so names part 0. Clamping
        // keeps the index inside the arrays: "-2" becomes 0 and "30" becomes 23.
        long part = std::strtol(tokens.substr(start, end - start).c_str(), nullptr, 10);
        part = part < 0 ? 0 : (part > kMaxParts - 1 ? kMaxParts - 1 : part);
        // Skipping repeats gives each part one rank, and also bounds the count: at most kMaxParts
        // different parts can be added, so the order array cannot overflow.
        if (listed[part])
            continue;
        listed[part] = true;
        m_priorityOrder[m_priorityCount] = int(part);
        m_priorityRank[part] = m_priorityCount;
        ++m_priorityCount;
    }
    const int parts = GetPartCount();
    for (int j = 0; parts >= 1 && j < kMaxParts && j < parts; ++j) {
        if (listed[j])
            continue;
        m_priorityOrder[m_priorityCount] = j;
        m_priorityRank[j] = m_priorityCount;
        ++m_priorityCount;
    }
    // Set even when the new order equals the old one; it stays set until ClearPriorityListDirty.
    m_priorityListDirty = true;
}

void BONEDMODELMASTER::SetShaderVariations(int32_t index, const char* text)
{
    if (index < 0 || index >= kVariations)
        return;
    if (m_shaderVariations.size() < size_t(index) + 1)
        m_shaderVariations.resize(kVariations);
    m_shaderVariations[size_t(index)].Assign(text);
}

const LITESTRING& BONEDMODELMASTER::GetShaderVariationsKey(int32_t index) const
{
    // Static because the function returns a reference, which must outlive the call.
    static const LITESTRING kEmpty;
    if (index < 0 || size_t(index) >= m_shaderVariations.size())
        return kEmpty;
    return m_shaderVariations[size_t(index)];
}

CMDINFO BONEDMODELRESOURCE::s_commands[] = {
    CMDINFO{"SetMotionController", 0, 1, 13, &CmdThunk<BONEDMODELRESOURCE, &BONEDMODELRESOURCE::CmdSetMotionController>},
    CMDINFO{"Explode", 0, 0, 0, &CmdThunk<BONEDMODELRESOURCE, &BONEDMODELRESOURCE::CmdExplode>},
    CMDINFO{"SetExplosion", 0, 3, 3, &CmdThunk<BONEDMODELRESOURCE, &BONEDMODELRESOURCE::CmdSetExplosion>},
    CMDINFO{"RemoveMotionController", 0, 0, 0,
            &CmdThunk<BONEDMODELRESOURCE, &BONEDMODELRESOURCE::CmdRemoveMotionController>},
    CMDINFO{"ChangeMaterial", 0, 2, 2, &CmdThunk<BONEDMODELRESOURCE, &BONEDMODELRESOURCE::CmdChangeMaterial>},
    CMDINFO{},
};

BONEDMODELRESOURCE::BONEDMODELRESOURCE(RESOURCEMASTER* master_) : ANIMATEDMODELRESOURCE(master_) {}

// Defined here, where MOTIONCONTROLLER is a complete type, as the unique_ptr needs that to delete
// it.
BONEDMODELRESOURCE::~BONEDMODELRESOURCE()
{
    // The controller was created with a pointer to this copy, so it goes while all members still
    // exist. Left to member destruction, it would outlive m_controlledBones and the explosion
    // fields, which are declared after it.
    m_controller.reset();
}

CMDBASE* BONEDMODELRESOURCE::FindObjectInMyContext(const char* name)
{
    const char* text = name ? name : "";
    auto* model = dynamic_cast<BONEDMODELMASTER*>(master);
    int part = 0;
    char tail = 0;
    // The trailing %c detects extra characters: "shader3" converts one value and matches, while
    // "shader3x" converts two and is refused.
    if (model && std::sscanf(text, "shader%d%c", &part, &tail) == 1) {
        if (part >= 0 && part < model->GetPartCount())
            return model->GetPartInfo(part).material;
        ERRORLOG::LogError("%s> Invalid shader index", "BONEDMODELRESOURCE::FindObjectInMyContext");
    }
    ERRORLOG::LogError("%s> %s Could not find:%s", "BONEDMODELRESOURCE::FindObjectInMyContext",
                       master ? master->FullName() : "", text);
    return nullptr;
}

void BONEDMODELRESOURCE::Release()
{
    ANIMATEDMODELRESOURCE::Release();
    if (m_exploding)
        EndExplosion();
    m_controller.reset();
}

// The old controller goes first.
bool BONEDMODELRESOURCE::SetMotionController(const char* type, int count, const char* const* texts)
{
    m_controller.reset();
    auto* registry = dynamic_cast<RESOURCES*>(g_Resources);
    CMDBASE* made = registry ? registry->CreateMotionController(type, this) : nullptr;
    // If the object is not a motion controller the cast gives null and the unique_ptr owns
    // nothing, so the object has to be deleted by hand below.
    std::unique_ptr<MOTIONCONTROLLER> controller(dynamic_cast<MOTIONCONTROLLER*>(made));
    if (!controller) {
        if (made)
            delete made;
        return false;
    }
    // The new controller stays in the local pointer until Init succeeds. On failure it is deleted
    // on return, and the copy is left without a controller, since the old one is already gone.
    if (!controller->Init(count, texts)) {
        ERRORLOG::LogError("BONEDMODELRESOURCE::SetMotionController - could not init motion controller type:%s",
                           type ? type : "");
        return false;
    }
    m_controller = std::move(controller);
    return true;
}

void BONEDMODELRESOURCE::RemoveMotionController()
{
    m_controller.reset();
}

void BONEDMODELRESOURCE::Step()
{
    ANIMATEDMODELRESOURCE::Step();
    StepMotionController(KernelClock().gameStep);
}

// The controller writes bone matrices, which the copy draws with instead of the mixer's pose.
void BONEDMODELRESOURCE::StepMotionController(float dt)
{
    if (!m_controller)
        return;
    m_controller->Step(dt);
    // This copies the matrices, so ControlledBones does not point into the controller, which can
    // be deleted at any time.
    m_controlledBones = m_controller->boneMatrices;
}

void BONEDMODELRESOURCE::SetExplosion(const VECTOR3& pointOrDirection, float force, int32_t mode)
{
    m_explosionPoint = pointOrDirection;
    m_explosionForce = force;
    m_explosionMode = mode;
}

void BONEDMODELRESOURCE::CmdSetMotionController(SRESULT& result, const CMDARGS& args)
{
    const char* texts[12] = {};
    std::string kept[12];
    int count = 0;
    // Argument 1 is the controller type, so the texts start at 2.
    for (uint32_t n = 2; n < args.count && count < 12; ++n)
        kept[count++] = args.ArgText(n); // the text buffer is shared: keep a copy
    for (int i = 0; i < count; ++i)
        texts[i] = kept[i].c_str();
    const std::string type = args.ArgText(1);
    result.SetBool(SetMotionController(type.c_str(), count, texts));
}

bool BONEDMODELRESOURCE::Explode(const VECTOR3& pointOrDirection, float force, int32_t mode)
{
    if (!Active() || IsExploding())
        return false;
    // BuildExplotion takes no arguments, so the values must be stored before it runs. They stay
    // stored even if it answers false.
    SetExplosion(pointOrDirection, force, mode);
    return BuildExplotion();
}

void BONEDMODELRESOURCE::CmdExplode(SRESULT& result, const CMDARGS&)
{
    // Passes the stored values back in, so Explode simply stores them over themselves.
    result.SetBool(Explode(m_explosionPoint, m_explosionForce, m_explosionMode));
}

void BONEDMODELRESOURCE::CmdSetExplosion(SRESULT& result, const CMDARGS& args)
{
    VECTOR3 point;
    float force = 0.0f;
    int32_t mode = 0;
    args.GetV3Arg(1, point);
    args.GetFloatArg(2, force);
    args.GetIntArg(3, mode);
    SetExplosion(point, force, mode);
    result.SetBool(true);
}

void BONEDMODELRESOURCE::CmdRemoveMotionController(SRESULT& result, const CMDARGS&)
{
    RemoveMotionController();
    result.SetBool(true);
}

void BONEDMODELRESOURCE::CmdChangeMaterial(SRESULT& result, const CMDARGS& args)
{
    // Both names are copied into strings because ArgText reuses one buffer, and the second call
    // would overwrite the first text.
    const std::string from = args.ArgText(1);
    const std::string to = args.ArgText(2);
    result.SetBool(ChangeMaterial(from.c_str(), to.c_str()));
}

bool BONEDMODELMANAGER::SetEventsEnabled(int32_t playId, bool enabled)
{
    VSK_ASSERT(OnMainThread(), "a play's events switched off the main thread");
    // Looks the play up with find, because operator[] would add an entry for an unknown or already
    // ended play.
    auto it = m_events.find(playId);
    if (it == m_events.end())
        return false;
    it->second = enabled;
    return true;
}

bool BONEDMODELMANAGER::AreEventsEnabled(int32_t playId) const
{
    auto it = m_events.find(playId);
    return it != m_events.end() && it->second;
}

void BONEDMODELMANAGER::DropPhysics(RESOURCEMASTER* model)
{
    if (!model)
        return;
    // Walks only the template's copies in use. Copies that are not boned models are passed over,
    // and controllers that do not use physics keep running.
    for (RESOURCE* copy = model->firstInUse; copy; copy = copy->nextCopy) {
        auto* boned = dynamic_cast<BONEDMODELRESOURCE*>(copy);
        if (!boned)
            continue;
        // An explosion and a controller are checked separately, as one copy can have both.
        if (boned->IsExploding())
            boned->EndExplosion();
        if (boned->GetMotionController() && boned->GetMotionController()->UsesPhysics())
            boned->RemoveMotionController();
    }
}

} // namespace vossik
