#pragma once
#include "core/objects/EngineRunners.h"
#include "core/text/LiteString.h"
#include "core/objects/RunnerRegistry.h"
#include "core/objects/SafeId.h"

#include <cstdint>

namespace vossik {

class CMDARGS;
class SRESULT;

inline constexpr uint32_t kCmdBaseCreated = 0x02;

// The type-id operations of a registered class, from its registry entry.
#define VSK_RUNNER_TYPE(Runner)                                                                                        \
    int32_t GetTypeId() const override { return (Runner).id; }                                                         \
    int32_t GetParentTypeId() const override { return ::vossik::RunnerParentId((Runner).id); }                        \
    const char* GetTypeName() const override { return ::vossik::RunnerTypeName((Runner).id); }

// Root of every scriptable class: a name, a handle, a flag word, and the operations through
// which scripts and data files reach an object: run a command row, read and write attribute rows
// by type code and as text, copy into another object, be created by class id and name.
class CMDBASE {
public:
    CMDBASE() = default;
    CMDBASE(const CMDBASE&) = delete;
    CMDBASE& operator=(const CMDBASE&) = delete;
    virtual ~CMDBASE() = default;

    // Class id, parent class id and type name; every registered class answers with its own.
    virtual int32_t GetTypeId() const;
    virtual int32_t GetParentTypeId() const;
    virtual const char* GetTypeName() const;
    // Calls the row's handler on this object; the argument count was checked by the caller.
    virtual void RunCommand(SRESULT& result, const CMDINFO& row, const CMDARGS& args);
    virtual void SetName(const char* text);

    // The base commands every object has; each answers true unless said otherwise.
    // RunScript(name): runs a script template with this object as its context; whether it ran.
    virtual void RunScript(SRESULT& result, const CMDARGS& args);
    // CleanMyDelays(): cancels the delayed scripts this object queued.
    virtual void CleanMyDelays(SRESULT& result, const CMDARGS& args);
    // InterpolateAtt(name, from, to, seconds) or (name, index, from, to, seconds): interpolates an
    // attribute of this object over seconds of the caller's clock.
    virtual void InterpolateAtt(SRESULT& result, const CMDARGS& args);
    // Exist(path): whether a dotted path resolves from this object.
    virtual void Exist(SRESULT& result, const CMDARGS& args);

    // The class id scripts and managers know the object by (templates: their manager's).
    virtual int32_t GetTypeIdAgain() const { return GetTypeId(); }
    // The object holding this one (the scene for an actor, the actor for a resource).
    virtual CMDBASE* GetMyContext() { return nullptr; }
    // An object found by name among those this one holds.
    virtual CMDBASE* FindObjectInMyContext(const char* name) { return nullptr; }

    // Element `index` as a value, range-checked; an enumeration reads as its name.
    virtual void GetPropValue(SRESULT& result, const ATTINFO& row, int32_t index);
    // Element `index` as a value, not range-checked.
    virtual void GetAttribute(SRESULT& result, const ATTINFO& row, int32_t index);
    // The text form of an element of the named attribute into a 512-byte buffer, at most 511
    // characters; empty for a missing name, an unknown attribute or an index outside it (the last
    // two reported) and for a script.
    virtual void GetShortStringAttribute(char* buffer512, const char* name, int32_t index);
    // Copies the attributes of source; true when done.
    virtual bool CopyFrom(CMDBASE* source) { return true; }
    // Names target (new name, made unique in this object's holder by the first free suffix _001,
    // _002, ...) and lets it copy this object.
    virtual void CopyTo(CMDBASE* target, const char* newName);
    // Runs once after the attributes of a loaded or cloned object are set.
    virtual void OnCreate() { flags |= kCmdBaseCreated; }
    // Sets element `index` from a value of a compatible kind.
    virtual void SetAttribute(const ATTINFO& row, const SRESULT& value, int32_t index);
    // The row of an attribute on classId (-1: this object's class) or its ancestors.
    virtual const ATTINFO* FindAttribute(const char* name, int32_t classId);
    // Data version written into entity files.
    virtual int32_t GetVersion() const { return 0; }

    // Sets an element from its text form (entity files); scriptType is a script attribute's
    // language. Nothing without an object; a null text is the empty text; an index outside the
    // row is reported.
    static void SetAttributeFromText(CMDBASE* object, const ATTINFO& row, int32_t index, int32_t scriptType,
                                     const char* text);
    // The object a dotted path names, starting here: "parent", "my"/"me" (the caller's context)
    // or a name in this object's context; "#." writes a dot that belongs to a name.
    CMDBASE* ResolvePath(const char* path, const SAFEID& callerContext);

    using FACTORY = CMDBASE* (*)();
    // Factory of a class that is neither actor, template nor control. A class id of -1 (a class
    // never registered: a set-up error) is reported and not stored.
    static void RegisterObjectFactory(int32_t classId, FACTORY factory);
    static void ClearObjectFactories();
    // A new object of the class with that name: an actor through the scene's type of that class;
    // a resource template through its manager (named after the class without "MASTER", or an
    // ancestor's), a template already present answered with *alreadyExisted set; an interface
    // template through the manager of the class's name (none when the name is taken); anything
    // else through the registered factories. Null when nothing can make it.
    static CMDBASE* CreateEntity(int32_t classId, const char* name, bool* alreadyExisted = nullptr);
    // A copy of source under its name, created and then given OnCreate; null (reported) on
    // failure, also when the creation gave back an existing object: template names are unique.
    static CMDBASE* Clone(CMDBASE* source);

    const char* GetName() const { return name.CStr(); }
    const LITESTRING& GetNameString() const { return name; }
    void SetNameString(const LITESTRING& text) { SetName(text.Data()); }

    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];

    uint32_t flags = 0;
    LITESTRING name;
    SAFEID id;
    LITESTRING keyName;
};

// The class of objects nested inside templates as attributes; nothing of its own.
class NESTEDCMDBASE : public CMDBASE {
public:
    VSK_RUNNER_TYPE(runner::NESTEDCMDBASE)
};

} // namespace vossik
