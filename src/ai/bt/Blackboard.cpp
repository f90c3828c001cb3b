// A character's blackboard: named, typed variables shared by its tree, its scripts and the network,
// with the changed ones written to and read from the peers.
#include "ai/bt/Blackboard.h"

#include "ai/bt/AICharacter.h"
#include "Scene/net/BitStream.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/CmdMgr.h"
#include "core/objects/EngineRunners.h"
#include "core/base/ErrorLog.h"
#include "core/objects/SResult.h"

#include <algorithm>
#include <cstring>

namespace vossik {

// Holds the variables in registration order and moves values between C++ code, scripts and the
// network. A successful set stores the value and passes it to MarkChanged; WriteChanges later
// drains that list, and ReadChanges on a receiving peer writes straight into the variables without
// marking them, so received values are not sent on. Script handles take the reverse path of the
// constructor: it stamps the character's serial and index with the blackboard id type, and
// ResolveSafeId swaps the actor type back in to find the character. RegisterBlackboardClass
// therefore has to run before the first blackboard is built.
int16_t BLACKBOARD::s_safeIdType = 0;

// Script commands: Register(name, value) creates a variable of the value's type, Set(name, value)
// changes it (owner only), Get(name) reads it.
CMDINFO BLACKBOARD::s_commands[] = {
    VSK_CMD(BLACKBOARD, Register, 2, 2),
    VSK_CMD(BLACKBOARD, Set, 2, 2),
    VSK_CMD(BLACKBOARD, Get, 1, 1),
    CMDINFO{},
};
ATTINFO BLACKBOARD::s_attributes[] = {ATTINFO{}};
RUNNERCLASS BLACKBOARD::s_runner{"BLACKBOARD", "Blackboard", &runner::CMDBASE, BLACKBOARD::s_commands,
                                 BLACKBOARD::s_attributes};

// ---- value encodings ----

// Each value type's network form and script form: floats, ints and bools as themselves, vectors
// as three floats, rotations compressed, ids as id references.
void BBTRAITS<float>::Write(BITSTREAM& m, const float& v) { m.WriteFloat(v); }
bool BBTRAITS<float>::Read(BITSTREAM& m, float& v) { return m.ReadFloat(v); }
void BBTRAITS<float>::ToSRESULT(SRESULT& out, const float& v) { out.SetFloat(v); }

void BBTRAITS<int32_t>::Write(BITSTREAM& m, const int32_t& v) { m.WriteInt32(v); }
bool BBTRAITS<int32_t>::Read(BITSTREAM& m, int32_t& v) { return m.ReadInt32(v); }
void BBTRAITS<int32_t>::ToSRESULT(SRESULT& out, const int32_t& v) { out.SetInt(v); }

void BBTRAITS<bool>::Write(BITSTREAM& m, const bool& v) { m.WriteBool(v); }
bool BBTRAITS<bool>::Read(BITSTREAM& m, bool& v) { return m.ReadBool(v); }
void BBTRAITS<bool>::ToSRESULT(SRESULT& out, const bool& v) { out.SetBool(v); }

void BBTRAITS<VECTOR3>::Write(BITSTREAM& m, const VECTOR3& v) { m.WriteVector3(v); }
bool BBTRAITS<VECTOR3>::Read(BITSTREAM& m, VECTOR3& v)
{
    // Three 32-bit floats make 96 bits; testing them together refuses a short message before any
    // component is written.
    if (m.BitsLeft() < 96)
        return false;
    return m.ReadVector3(v);
}
void BBTRAITS<VECTOR3>::ToSRESULT(SRESULT& out, const VECTOR3& v) { out.SetV3(v); }

void BBTRAITS<QUATERNION>::Write(BITSTREAM& m, const QUATERNION& v) { m.WriteCompressedQuaternion(v.x, v.y, v.z, v.w); }
bool BBTRAITS<QUATERNION>::Read(BITSTREAM& m, QUATERNION& v)
{
    // Decoding goes into a copy, so a read that fails partway leaves the stored rotation as it
    // was.
    QUATERNION q = v;
    if (!m.ReadCompressedQuaternion(q.x, q.y, q.z, q.w))
        return false;
    v = q;
    return true;
}
void BBTRAITS<QUATERNION>::ToSRESULT(SRESULT& out, const QUATERNION& v) { out.SetANG(v); }

void BBTRAITS<SAFEID>::Write(BITSTREAM& m, const SAFEID& v) { m.WriteSafeIdRef(v); }
bool BBTRAITS<SAFEID>::Read(BITSTREAM& m, SAFEID& v)
{
    if (m.BitsLeft() < 64)
        return false;
    return m.ReadSafeId(v);
}
void BBTRAITS<SAFEID>::ToSRESULT(SRESULT& out, const SAFEID& v) { out.SetId(v); }

// The record's bytes as they lie. A count outside 0-10 from a peer would index past the ids: held.
void BBTRAITS<ABSORBSNETIDS>::Write(BITSTREAM& m, const ABSORBSNETIDS& v)
{
    // All ten slots are written whatever the count is, which keeps the record at a fixed 10 * 8 +
    // 4 + 4 = 88 bytes, the size Read tests for.
    for (const SAFEID& id : v.ids)
        m.WriteSafeIdRef(id);
    m.WriteInt32(v.count);
    m.WriteInt32(v.reserved);
}
bool BBTRAITS<ABSORBSNETIDS>::Read(BITSTREAM& m, ABSORBSNETIDS& v)
{
    // This one test covers the whole record of 704 bits, which is why the results of the single
    // reads below are not looked at.
    if (m.BitsLeft() < 88 * 8)
        return false;
    ABSORBSNETIDS r;
    for (SAFEID& id : r.ids)
        m.ReadSafeId(id);
    m.ReadInt32(r.count);
    m.ReadInt32(r.reserved);
    r.count = std::clamp(r.count, 0, int32_t(ABSORBSNETIDS::kMaxIds));
    v = r;
    return true;
}
// No script form.
void BBTRAITS<ABSORBSNETIDS>::ToSRESULT(SRESULT& out, const ABSORBSNETIDS&) { out.SetBool(false); }

// ---- blackboard ----

// The blackboard takes its character's id under its own id type, so scripts can address it.
BLACKBOARD::BLACKBOARD(IAICHARACTER* owner) : m_owner(owner)
{
    UpdateOwnerFlag();
    CMDBASE* character = owner ? owner->AsObject() : nullptr;
    if (character)
        id = SAFEID(character->id.serial, character->id.index, s_safeIdType);
    SetName("blackboard");
}

BLACKBOARD::~BLACKBOARD() = default;

// Without an owner the character counts as peer 0's. The result is cached, so a change of owner or
// of the local peer index shows only after another call.
void BLACKBOARD::UpdateOwnerFlag() { m_isOwner = (m_owner ? m_owner->GetOwnerPeer() : 0) == LocalPeerIndex(); }

// The variable's index by exact name, or -1.
int32_t BLACKBOARD::FindName(const char* name) const
{
    // A null name is simply not found. Names are unique because RegisterVariable refuses one that
    // exists, so the first match is the only one.
    if (!name)
        return -1;
    for (size_t i = 0; i < m_variables.size(); ++i)
        if (std::strcmp(m_variables[i].name.CStr(), name) == 0)
            return int32_t(i);
    return -1;
}

// Remembers a changed variable once, in index order, for the next WriteChanges.
void BLACKBOARD::MarkChanged(int32_t index, BlackboardValueBase* value)
{
    const std::pair<int32_t, BlackboardValueBase*> entry{index, value};
    // The list stays sorted, so a binary search finds either the entry or its place: marking 4, 1,
    // 4 leaves 1, 4. The end test must come before the dereference.
    auto at = std::lower_bound(m_changed.begin(), m_changed.end(), entry);
    if (at == m_changed.end() || *at != entry)
        m_changed.insert(at, entry);
}

bool BLACKBOARD::WriteChanges(BITSTREAM& message)
{
    if (m_changed.empty())
        return false;
    // Values are fetched now, not when they were set, so a variable set twice since the last call
    // goes out once with its latest value. The stored pointers survive later registrations, since
    // growing m_variables moves the owning pointers and not the values.
    for (const auto& [index, value] : m_changed) {
        message.WriteInt32(index);
        value->Write(message);
    }
    // Once cleared, these changes cannot be written again, so this one message has to serve every
    // peer.
    m_changed.clear();
    return true;
}

bool BLACKBOARD::ReadChanges(BITSTREAM& message)
{
    // No entry count is sent; a remainder under 32 bits cannot hold an index and is taken as the
    // end.
    while (message.BitsLeft() >= 32) {
        int32_t index = -1;
        message.ReadInt32(index);
        // The wire carries no type, so an unknown index leaves the length of its value unknown and
        // nothing after it can be decoded.
        if (index < 0 || size_t(index) >= m_variables.size())
            return false;
        // The local variable's type decides how many bits are consumed, so a different
        // registration order would misread this entry and those after it.
        if (!m_variables[size_t(index)].value->Read(message))
            return false;
    }
    return true;
}

namespace {
const char* NameArg(const CMDARGS& args)
{
    // Argument 1 is the name and 2 the value; a missing name becomes "" so that comparing and
    // logging always get a string.
    const char* name = args.ArgText(1);
    return name ? name : "";
}
} // namespace

void BLACKBOARD::Register(SRESULT& result, const CMDARGS& args)
{
    const char* name = NameArg(args);
    const SRESULT& value = args.Arg(2);
    // The argument's kind fixes the variable's type for good, as later typed access must match it.
    // Ints take the default branch, although C++ code can register them.
    switch (value.Kind()) {
    case SRKIND::FLOAT: RegisterVariable(name, value.GetFloat()); break;
    case SRKIND::BOOL: RegisterVariable(name, value.GetBool()); break;
    case SRKIND::V3: RegisterVariable(name, value.GetV3()); break;
    case SRKIND::ANG: RegisterVariable(name, value.GetANG()); break;
    default:
        ERRORLOG::LogError("Sorry, variables of type %s cannot be registered in the blackboard",
                           SRKindName(value.KindCode()));
        result.SetBool(false);
        return;
    }
    result.SetBool(true);
}

void BLACKBOARD::Set(SRESULT& result, const CMDARGS& args)
{
    const char* name = NameArg(args);
    // SetVariable also refuses a non-owner, but silently; testing here gives the script a logged
    // reason.
    if (!m_isOwner) {
        ERRORLOG::LogError("Can't set variable %s. We're not the owner.", name);
        result.SetBool(false);
        return;
    }
    const SRESULT& value = args.Arg(2);
    switch (value.Kind()) {
    case SRKIND::FLOAT: SetVariable(name, value.GetFloat()); break;
    case SRKIND::BOOL: SetVariable(name, value.GetBool()); break;
    case SRKIND::V3: SetVariable(name, value.GetV3()); break;
    case SRKIND::ANG: SetVariable(name, value.GetANG()); break;
    default:
        ERRORLOG::LogError("Sorry, variables of type %s cannot be set", SRKindName(value.KindCode()));
        result.SetBool(false);
        return;
    }
    result.SetBool(true);
}

void BLACKBOARD::Get(SRESULT& result, const CMDARGS& args)
{
    const char* name = NameArg(args);
    const int32_t at = FindName(name);
    if (at < 0) {
        ERRORLOG::LogError("Variable %s is not in the blackboard", name);
        result.SetBool(false);
        return;
    }
    // The virtual call picks the script form, so Get needs no switch on type and also serves types
    // that scripts cannot register. It works on peers that are not the owner.
    m_variables[size_t(at)].value->ToSRESULT(result);
}

void BLACKBOARD::RegisterSafeIdType() { s_safeIdType = CMDMGR::RegisterCustomSafeIdType(&BLACKBOARD::ResolveSafeId); }

CMDBASE* BLACKBOARD::ResolveSafeId(const SAFEID* handle)
{
    // The unsigned cast lets one comparison reject both ends: an index of -1 becomes 65535 and
    // fails like 6000 does.
    if (!handle || uint16_t(handle->index) >= 6000)
        return nullptr;
    const SAFEID actorId(handle->serial, handle->index, SAFEID_ACTOR);
    CMDBASE* actor = GetObjectFromSafeId(actorId);
    // Comparing the full id rejects an object whose serial differs from the handle's, even if it
    // sits in the same slot.
    if (!actor || actor->id != actorId)
        return nullptr;
    auto* character = dynamic_cast<IAICHARACTER*>(actor);
    return character ? character->GetBlackboard() : nullptr;
}

void RegisterBlackboardClass()
{
    const RUNNERREGISTRY& r = g_RunnerRegistry;
    const RUNNERCLASS& cls = BLACKBOARD::s_runner;
    // An id in range is not enough: after a registry reset the same number may belong to another
    // class, so the name is compared too. The range tests come first because they guard the array
    // access.
    if (cls.id >= 0 && cls.id < r.count && std::strcmp(r.typeName[cls.id], cls.typeName) == 0)
        return;
    BLACKBOARD::s_runner.id = kUndefinedClassId;
    RegisterRunner(BLACKBOARD::s_runner);
    // The resolver table is process-wide: a registry reset keeps the type taken before.
    if (BLACKBOARD::SafeIdType() == 0)
        BLACKBOARD::RegisterSafeIdType();
}

} // namespace vossik
