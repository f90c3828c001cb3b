#pragma once
// Behaviour-tree templates: the tree ("BHVT" kind) and its node templates, nested objects of the
// tree's entity file. Templates never run; Instantiate builds a fresh set of runtime nodes for
// one character, depth first through a pending list, so deep trees need no deep recursion.
//
// Replacing a nested template through a setter keeps the old template's subtree under the new
// one where both can hold it (editing changes a node's type without losing its children); the
// old template is then deleted. Templates own their subtrees and must outlive every instance.
#include "Resources/system/ResourceManager.h"
#include "Resources/system/ResourceMaster.h"
#include "core/objects/AttInfo.h"
#include "core/objects/CmdBase.h"
#include "core/objects/CmdInfo.h"
#include "core/text/LiteString.h"
#include "core/objects/RunnerRegistry.h"
#include "math/Vector.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace vossik {

class BEHAVIORTREEMASTER;
struct RESOURCEKIND;
class BTNODE;
class BTNODEMASTER;
class BTRUNNER;
class IAICHARACTER;

inline constexpr int32_t kBTMaxChildren = 100;
// Trees grafted into one another through lookups nest at most this deep.
inline constexpr int32_t kBTMaxGraftDepth = 32;

enum BTPOLICY : int32_t { kBTRequireOne = 0, kBTRequireAll = 1 };
enum BTENDPOLICY : int32_t { kBTUntilComplete = 0, kBTUntilFail = 1, kBTMaxIterations = 2 };
enum BTFORCEDVALUE : int32_t { kBTForceCompleted = 0, kBTForceFailed = 1 };

// One tree on the grafting path of the templates being expanded.
struct BTGRAFT {
    const BEHAVIORTREEMASTER* tree;
    const BTGRAFT* outer;
    int32_t depth;
};

// The state of one instantiation: the pending (node, template) pairs whose children are still
// to be made, the action leaves in creation order, and the grafting path of the template being
// expanded (each pending pair keeps the path it was made under).
struct BTBUILD {
    struct PENDING {
        BTNODE* node;
        BTNODEMASTER* master;
        const BTGRAFT* path;
    };
    void Queue(BTNODE* node, BTNODEMASTER* master) { pending.push_back(PENDING{node, master, path}); }

    std::vector<PENDING> pending;
    std::vector<BTNODE*> actions;
    const BTGRAFT* path = nullptr;
    std::deque<BTGRAFT> grafts; // storage of the path links
};

class BTNODEMASTER : public NESTEDCMDBASE {
public:
    VSK_RUNNER_TYPE(s_runner)
    // The runtime node of this template for one owner; null when none can be made.
    virtual BTNODE* CreateNode(CMDBASE* owner, BTBUILD& build) { return nullptr; }
    // Makes the runtime children of a node this template made and queues each pair.
    virtual void CreateChildren(CMDBASE* owner, BTNODE* node, BTBUILD& build) {}

    static RUNNERCLASS s_runner;
};

// Composites keep pointer slots from the engine's pool, grown on demand to at most 100.
class BTCOMPOSITENODEMASTER : public BTNODEMASTER {
public:
    VSK_RUNNER_TYPE(s_runner)
    ~BTCOMPOSITENODEMASTER() override;
    bool CopyFrom(CMDBASE* source) override;
    void CreateChildren(CMDBASE* owner, BTNODE* node, BTBUILD& build) override;
    // Adopts the old template's children, deletes it, stores the new one. An index of 100 or
    // more is refused (reported; the template is deleted).
    virtual void SetChild(int32_t index, BTNODEMASTER* child);

    // Null at or beyond the child count.
    BTNODEMASTER* GetChild(int32_t index) const;
    // Hands the child over and clears its slot; null at or beyond the child count.
    // The caller owns the child.
    BTNODEMASTER* DetachChild(int32_t index);
    // Stores into the slot (growing the array), deleting a different template held there.
    // The array grows to index + 1 (pool memory, copied over). The child is deleted when the array
    // cannot grow.
    void PlaceChild(int32_t index, BTNODEMASTER* child);
    uint32_t ChildCount() const { return m_childCount; }
    void DeleteChildren();

    // The attribute row's setter: only node templates are taken.
    void SetChildObject(int32_t index, CMDBASE* child);
    CMDBASE* GetChildObject(int32_t index) { return GetChild(index); }

    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    uint32_t m_childCount = 0;
    BTNODEMASTER** m_children = nullptr; // pooled, null until the first child is set
};

class BTSEQUENCENODEMASTER : public BTCOMPOSITENODEMASTER {
public:
    VSK_RUNNER_TYPE(s_runner)
    BTNODE* CreateNode(CMDBASE* owner, BTBUILD& build) override;
    static RUNNERCLASS s_runner;
};

class BTSELECTORNODEMASTER : public BTCOMPOSITENODEMASTER {
public:
    VSK_RUNNER_TYPE(s_runner)
    BTNODE* CreateNode(CMDBASE* owner, BTBUILD& build) override;
    static RUNNERCLASS s_runner;
};

class BTPARALLELNODEMASTER : public BTCOMPOSITENODEMASTER {
public:
    VSK_RUNNER_TYPE(s_runner)
    BTNODE* CreateNode(CMDBASE* owner, BTBUILD& build) override;
    bool CopyFrom(CMDBASE* source) override;
    virtual void SetSuccessPolicy(int32_t v) { m_successPolicy = v; }
    virtual void SetFailurePolicy(int32_t v) { m_failurePolicy = v; }
    int32_t GetSuccessPolicy() const { return m_successPolicy; }
    int32_t GetFailurePolicy() const { return m_failurePolicy; }

    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    int32_t m_successPolicy = kBTRequireOne;
    int32_t m_failurePolicy = kBTRequireOne;
};

class BTDECORATORNODEMASTER : public BTNODEMASTER {
public:
    VSK_RUNNER_TYPE(s_runner)
    ~BTDECORATORNODEMASTER() override;
    bool CopyFrom(CMDBASE* source) override;
    void CreateChildren(CMDBASE* owner, BTNODE* node, BTBUILD& build) override;
    // Adopts the old child's children, deletes it, stores the new one.
    virtual void SetChild(BTNODEMASTER* child);

    BTNODEMASTER* GetChild() const { return m_child; }
    BTNODEMASTER* DetachChild();
    // Stores the child, deleting a different one held before.
    void PlaceChild(BTNODEMASTER* child);

    void SetChildObject(CMDBASE* child);
    CMDBASE* GetChildObject() { return m_child; }
    CMDBASE* DetachChildObject() { return DetachChild(); }

    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    BTNODEMASTER* m_child = nullptr;
};

class BTTIMERNODEMASTER : public BTDECORATORNODEMASTER {
public:
    VSK_RUNNER_TYPE(s_runner)
    BTNODE* CreateNode(CMDBASE* owner, BTBUILD& build) override;
    bool CopyFrom(CMDBASE* source) override;
    virtual void SetTimeRange(const VECTOR2& v) { m_timeRange = v; }
    const VECTOR2& GetTimeRange() const { return m_timeRange; }

    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    VECTOR2 m_timeRange{1.0f, 0.0f};
};

class BTLOOPNODEMASTER : public BTDECORATORNODEMASTER {
public:
    VSK_RUNNER_TYPE(s_runner)
    BTNODE* CreateNode(CMDBASE* owner, BTBUILD& build) override;
    bool CopyFrom(CMDBASE* source) override;
    virtual void SetMaxIterations(int32_t v) { m_maxIterations = v; }
    virtual void SetResetOnStart(bool v) { m_resetOnStart = v; }
    virtual void SetEndPolicy(int32_t v) { m_endPolicy = v; }
    int32_t GetMaxIterations() const { return m_maxIterations; }
    bool GetResetOnStart() const { return m_resetOnStart; }
    int32_t GetEndPolicy() const { return m_endPolicy; }

    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    int32_t m_maxIterations = -1;
    int32_t m_endPolicy = kBTMaxIterations;
    bool m_resetOnStart = true;
};

class BTNEGATENODEMASTER : public BTDECORATORNODEMASTER {
public:
    VSK_RUNNER_TYPE(s_runner)
    BTNODE* CreateNode(CMDBASE* owner, BTBUILD& build) override;
    static RUNNERCLASS s_runner;
};

class BTRETURNNODEMASTER : public BTDECORATORNODEMASTER {
public:
    VSK_RUNNER_TYPE(s_runner)
    BTNODE* CreateNode(CMDBASE* owner, BTBUILD& build) override;
    bool CopyFrom(CMDBASE* source) override;
    virtual void SetForcedValue(int32_t v) { m_forcedValue = v; }
    int32_t GetForcedValue() const { return m_forcedValue; }

    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    int32_t m_forcedValue = kBTForceCompleted;
};

// Grafts another tree: the one named by Tree, or, with Tree empty, the one the owner's template
// pairs with Key. It makes no node of its own.
class BTLOOKUPNODEMASTER : public BTNODEMASTER {
public:
    VSK_RUNNER_TYPE(s_runner)
    BTNODE* CreateNode(CMDBASE* owner, BTBUILD& build) override;
    bool CopyFrom(CMDBASE* source) override;
    virtual void SetTree(const LITESTRING& v) { m_tree = v; }
    virtual void SetKey(const LITESTRING& v) { m_key = v; }
    const LITESTRING& GetTree() const { return m_tree; }
    const LITESTRING& GetKey() const { return m_key; }

    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    LITESTRING m_tree;
    LITESTRING m_key;
};

// Base of every condition template.
class BTCONDITIONNODEMASTER : public BTNODEMASTER {
public:
    VSK_RUNNER_TYPE(s_runner)
    bool CopyFrom(CMDBASE* source) override;
    virtual void SetNegate(bool v) { m_negate = v; }
    bool GetNegate() const { return m_negate; }

    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    bool m_negate = false;
};

class BEHAVIORTREEMASTER : public RESOURCEMASTER {
public:
    static constexpr const char* kTag = "BHVT";
    VSK_RUNNER_TYPE(s_runner)
    using RESOURCEMASTER::RESOURCEMASTER;
    // Deletes the root template, then the copies.
    ~BEHAVIORTREEMASTER() override;
    bool CopyFrom(CMDBASE* source) override;
    // Adopts the old root's children, deletes it, stores the new one.
    virtual void SetRoot(BTNODEMASTER* root);

    BTNODEMASTER* GetRoot() const { return m_root; }
    BTNODEMASTER* DetachRoot();
    void SetRootObject(CMDBASE* root);
    CMDBASE* GetRootObject() { return m_root; }
    CMDBASE* DetachRootObject() { return DetachRoot(); }

    // One instance for the owner (a character, reached through IAICHARACTER); null without a
    // root or when the root makes no node. The caller owns the runner.
    BTRUNNER* Instantiate(CMDBASE* owner);

    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    BTNODEMASTER* m_root = nullptr;
};

// The manager of the "BEHAVIORTREE" kind; trees are found by plain name.
class BEHAVIORTREEMANAGER : public RESOURCEMANAGER {
public:
    RESOURCEMASTER* CreateMaster(const char* name) override;
    const char* GetTypeCode() const override { return BEHAVIORTREEMASTER::kTag; }
    int32_t GetTypeId() const override;
    // The tree of that name in the current registry's behaviour-tree manager; null when none.
    static BEHAVIORTREEMASTER* Find(const char* name);
};

// Registers the node template classes, the leaf classes of the catalogue and the tree's (each
// one the registry does not hold under its id), then the node factories, which need their ids;
// a class-registration callback. Safe to call again after the registry was reset.
void RegisterBehaviorTreeClasses();
// Registers the factories of the concrete node templates in their order.
void RegisterNodeFactories();
// The class's id, registering it when the registry does not hold it under that id; a class
// another copy of the name registered is found by name, and its id taken.
int32_t EnsureBTClass(RUNNERCLASS& cls);
// The manager factory of the "BEHAVIORTREE" kind: the manager reads its trees from the kind's
// template file when the kind has one.
RESOURCEMANAGER* CreateBehaviorTreeManager(const RESOURCEKIND& kind);

} // namespace vossik
