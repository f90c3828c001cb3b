#pragma once
// A character's named, typed variables, shared by its tree's leaves, its scripts and the network.
// A variable's position in the list is its identity on the wire, so variables are only ever
// appended, and every peer registers the same ones in the same order. Only the owning peer sets
// values; each set is recorded and WriteChanges sends the changed ones once per frame. The
// blackboard's handle is its character's serial and slot with the blackboard's own handle type,
// so scripts reach it through the character. Main thread only.
#include "core/objects/AttInfo.h"
#include "core/objects/CmdBase.h"
#include "core/objects/CmdInfo.h"
#include "core/text/LiteString.h"
#include "core/objects/RunnerRegistry.h"
#include "core/objects/SafeId.h"
#include "math/Quaternion.h"
#include "math/Vector.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace vossik {

class BITSTREAM;
class IAICHARACTER;
class SRESULT;

// The absorb leaf's record of the spirits it took (the other peers start the same absorptions):
// ten network ids (free ones null), the count in use, a reserved word. 88 bytes on the wire.
struct ABSORBSNETIDS {
    static constexpr int kMaxIds = 10;
    SAFEID ids[kMaxIds];
    int32_t count = 0;
    int32_t reserved = 0;
};

class BLACKBOARD : public CMDBASE {
public:
    VSK_RUNNER_TYPE(s_runner)

    // The value type tags; a typed access must match the stored variable's tag.
    enum VALUETYPE : int32_t { BB_FLOAT = 1, BB_INT, BB_BOOL, BB_VECTOR3, BB_QUATERNION, BB_SAFEID, BB_ABSORBSNETIDS };

    class BlackboardValueBase {
    public:
        virtual ~BlackboardValueBase() = default;
        virtual int32_t GetType() const = 0;
        // False, value unchanged, when the message holds too few bits.
        virtual bool Read(BITSTREAM& message) = 0;
        virtual void Write(BITSTREAM& message) const = 0;
        virtual void ToSRESULT(SRESULT& out) const = 0;
    };
    template <class T> class BlackboardValue;

    // Borrows the owner; computes the owner flag and the handle from it (null: no owner, owner
    // flag from peer 0).
    explicit BLACKBOARD(IAICHARACTER* owner);
    ~BLACKBOARD() override;

    // False, nothing changed, when the name exists (any type).
    template <class T> bool RegisterVariable(const char* name, const T& value);
    // False when this peer is not the owner or no variable of that name and type exists.
    template <class T> bool SetVariable(const char* name, const T& value);
    template <class T> bool GetVariable(const char* name, T& out) const;

    // Index (32 bits) and value of each changed variable, lower index first, then the changes are
    // forgotten; false when none.
    bool WriteChanges(BITSTREAM& message);
    // Applies received entries until fewer than 32 bits remain; false at an index out of range
    // or a value too short (earlier entries stay applied).
    bool ReadChanges(BITSTREAM& message);

    // The script commands. Register and Set take float, bool, vector and rotation values only
    // (another type is reported, false). Get gives the value in its script form; false (reported)
    // when there is no such variable.
    virtual void Register(SRESULT& result, const CMDARGS& args);
    virtual void Set(SRESULT& result, const CMDARGS& args);
    virtual void Get(SRESULT& result, const CMDARGS& args);

    // Whether this peer owns the character: only the owner changes the variables, the others
    // receive them. Recomputed when a peer leaves a network game.
    void UpdateOwnerFlag();
    bool IsOwner() const { return m_isOwner; }
    size_t VariableCount() const { return m_variables.size(); }
    const char* VariableName(size_t index) const { return m_variables[index].name.CStr(); }
    size_t ChangedCount() const { return m_changed.size(); }

    // Takes a custom handle type for blackboards, whose handles carry the character's serial and
    // index (0, reported, once all ten are taken).
    static void RegisterSafeIdType();
    // The blackboard of the live AI character whose actor handle has the handle's serial and slot;
    // null when there is none.
    static CMDBASE* ResolveSafeId(const SAFEID* id);
    static int16_t SafeIdType() { return s_safeIdType; }

    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    struct NAMEDVALUE {
        LITESTRING name;
        std::unique_ptr<BlackboardValueBase> value;
    };
    template <class T> BlackboardValue<T>* FindVariable(const char* name, int32_t* index) const;
    int32_t FindName(const char* name) const;
    void MarkChanged(int32_t index, BlackboardValueBase* value);

    std::vector<NAMEDVALUE> m_variables;
    // Sorted by index, then value address; each pair once.
    std::vector<std::pair<int32_t, BlackboardValueBase*>> m_changed;
    bool m_isOwner = false;
    IAICHARACTER* m_owner = nullptr;

    static int16_t s_safeIdType;
};

template <class T> struct BBTRAITS;
#define VSK_BBTRAITS(Type, Tag)                                                                                        \
    template <> struct BBTRAITS<Type> {                                                                                \
        static constexpr int32_t kType = BLACKBOARD::Tag;                                                             \
        static void Write(BITSTREAM& m, const Type& v);                                                                \
        static bool Read(BITSTREAM& m, Type& v);                                                                       \
        static void ToSRESULT(SRESULT& out, const Type& v);                                                            \
    };
VSK_BBTRAITS(float, BB_FLOAT)
VSK_BBTRAITS(int32_t, BB_INT)
VSK_BBTRAITS(bool, BB_BOOL)
VSK_BBTRAITS(VECTOR3, BB_VECTOR3)
VSK_BBTRAITS(QUATERNION, BB_QUATERNION)
VSK_BBTRAITS(SAFEID, BB_SAFEID)
VSK_BBTRAITS(ABSORBSNETIDS, BB_ABSORBSNETIDS)
#undef VSK_BBTRAITS

template <class T>
class BLACKBOARD::BlackboardValue : public BLACKBOARD::BlackboardValueBase {
public:
    explicit BlackboardValue(const T& v) : value(v) {}
    int32_t GetType() const override { return BBTRAITS<T>::kType; }
    bool Read(BITSTREAM& message) override { return BBTRAITS<T>::Read(message, value); }
    void Write(BITSTREAM& message) const override { BBTRAITS<T>::Write(message, value); }
    void ToSRESULT(SRESULT& out) const override { BBTRAITS<T>::ToSRESULT(out, value); }

    T value;
};

template <class T>
BLACKBOARD::BlackboardValue<T>* BLACKBOARD::FindVariable(const char* name, int32_t* index) const
{
    const int32_t at = FindName(name);
    if (at < 0 || m_variables[size_t(at)].value->GetType() != BBTRAITS<T>::kType)
        return nullptr;
    if (index)
        *index = at;
    return static_cast<BlackboardValue<T>*>(m_variables[size_t(at)].value.get());
}

template <class T>
bool BLACKBOARD::RegisterVariable(const char* name, const T& value)
{
    if (!name || FindName(name) >= 0)
        return false;
    m_variables.push_back(NAMEDVALUE{LITESTRING(name), std::make_unique<BlackboardValue<T>>(value)});
    return true;
}

template <class T>
bool BLACKBOARD::SetVariable(const char* name, const T& value)
{
    int32_t index = -1;
    BlackboardValue<T>* found = m_isOwner ? FindVariable<T>(name, &index) : nullptr;
    if (!found)
        return false;
    found->value = value;
    MarkChanged(index, found);
    return true;
}

template <class T>
bool BLACKBOARD::GetVariable(const char* name, T& out) const
{
    const BlackboardValue<T>* found = FindVariable<T>(name, nullptr);
    if (!found)
        return false;
    out = found->value;
    return true;
}

// Registers the blackboard class unless already registered (so again after a registry reset),
// and takes its handle type once for the process.
void RegisterBlackboardClass();

} // namespace vossik
