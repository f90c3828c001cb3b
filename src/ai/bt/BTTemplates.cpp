// Behaviour-tree templates: the tree kind ("BHVT") and its node templates read from the tree's
// entity file, grafted trees, and the building of one character's runtime nodes.
#include "ai/bt/BTTemplates.h"

#include "ai/bt/AICharacter.h"
#include "ai/bt/BTLeaf.h"
#include "ai/bt/BTNode.h"
#include "ai/bt/BTRunner.h"
#include "Resources/system/ResourceKinds.h"
#include "Resources/system/Resources.h"
#include "core/objects/EngineRunners.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IResources.h"
#include "core/memory/PoolRegistry.h"
#include "platform/Assert.h"

#include <algorithm>
#include <cstring>

namespace vossik {

namespace {

// Enum names of the node templates' attributes, each list closed by an empty name.
const char kPolicyNames[3][kEnumNameField] = {"Require One", "Require All", ""};
const char kEndPolicyNames[4][kEnumNameField] = {"Until Complete", "Until Fail", "Max Iterations", ""};
const char kForcedValueNames[3][kEnumNameField] = {"Completed", "Failed", ""};

CMDINFO s_noCommands[] = {CMDINFO{}};
ATTINFO s_noAttributes[] = {ATTINFO{}};

// Moves the old template's children into the new one where both can hold children.
// When an editor replaces a node by one of another kind, its subtree moves over: a composite's
// children in order, or its first child into a decorator, or a decorator's child into slot 0.
void AdoptChildren(BTNODEMASTER* to, BTNODEMASTER* from)
{
    if (!to || !from || to == from)
        return;
    auto* toComposite = dynamic_cast<BTCOMPOSITENODEMASTER*>(to);
    auto* toDecorator = dynamic_cast<BTDECORATORNODEMASTER*>(to);
    auto* fromComposite = dynamic_cast<BTCOMPOSITENODEMASTER*>(from);
    auto* fromDecorator = dynamic_cast<BTDECORATORNODEMASTER*>(from);
    if (toComposite && fromComposite) {
        const uint32_t count = fromComposite->ChildCount();
        for (uint32_t i = 0; i < count; ++i)
            toComposite->PlaceChild(int32_t(i), fromComposite->DetachChild(int32_t(i)));
    } else if (toComposite && fromDecorator) {
        toComposite->PlaceChild(0, fromDecorator->DetachChild());
    } else if (toDecorator && fromComposite) {
        toDecorator->PlaceChild(fromComposite->DetachChild(0));
    } else if (toDecorator && fromDecorator) {
        toDecorator->PlaceChild(fromDecorator->DetachChild());
    }
}

// A nested object that is not a node template: reported; one the factories made is deleted
// (actors and templates belong to their scene or manager).
BTNODEMASTER* AsNodeTemplate(CMDBASE* object, const char* where)
{
    if (!object)
        return nullptr;
    if (auto* node = dynamic_cast<BTNODEMASTER*>(object))
        return node;
    ERRORLOG::LogError("%s> %s (%s) is not a behaviour-tree node", where, object->GetName(), object->GetTypeName());
    if (IsKindOf(object->GetTypeId(), runner::NESTEDCMDBASE.id))
        delete object;
    return nullptr;
}

// A deep copy of a node template and its subtree, through the class factories.
BTNODEMASTER* CloneNode(BTNODEMASTER* source)
{
    return source ? AsNodeTemplate(CMDBASE::Clone(source), "BTNODEMASTER::CopyFrom") : nullptr;
}

template <class T>
CMDBASE* MakeTemplate()
{
    return new T();
}

} // namespace

// Each node template is a script class under its parent's, so an entity file can name it and set
// its attributes.
#define VSK_BT_RUNNER(Class, Display, Parent, Attributes)                                                              \
    RUNNERCLASS Class::s_runner{#Class, Display, &Parent, s_noCommands, Attributes}

VSK_BT_RUNNER(BTNODEMASTER, "BTNODEMASTER", runner::NESTEDCMDBASE, s_noAttributes);
VSK_BT_RUNNER(BTCOMPOSITENODEMASTER, "Composite Node", BTNODEMASTER::s_runner, BTCOMPOSITENODEMASTER::s_attributes);
VSK_BT_RUNNER(BTSEQUENCENODEMASTER, "Sequence", BTCOMPOSITENODEMASTER::s_runner, s_noAttributes);
VSK_BT_RUNNER(BTSELECTORNODEMASTER, "Selector", BTCOMPOSITENODEMASTER::s_runner, s_noAttributes);
VSK_BT_RUNNER(BTPARALLELNODEMASTER, "Parallel", BTCOMPOSITENODEMASTER::s_runner, BTPARALLELNODEMASTER::s_attributes);
VSK_BT_RUNNER(BTDECORATORNODEMASTER, "Decorator Node", BTNODEMASTER::s_runner, BTDECORATORNODEMASTER::s_attributes);
VSK_BT_RUNNER(BTTIMERNODEMASTER, "Timer", BTDECORATORNODEMASTER::s_runner, BTTIMERNODEMASTER::s_attributes);
VSK_BT_RUNNER(BTLOOPNODEMASTER, "Loop", BTDECORATORNODEMASTER::s_runner, BTLOOPNODEMASTER::s_attributes);
VSK_BT_RUNNER(BTNEGATENODEMASTER, "Negate", BTDECORATORNODEMASTER::s_runner, s_noAttributes);
VSK_BT_RUNNER(BTRETURNNODEMASTER, "Return", BTDECORATORNODEMASTER::s_runner, BTRETURNNODEMASTER::s_attributes);
VSK_BT_RUNNER(BTLOOKUPNODEMASTER, "Lookup", BTNODEMASTER::s_runner, BTLOOKUPNODEMASTER::s_attributes);
VSK_BT_RUNNER(BTCONDITIONNODEMASTER, "Condition Node", BTNODEMASTER::s_runner, BTCONDITIONNODEMASTER::s_attributes);
VSK_BT_RUNNER(BEHAVIORTREEMASTER, "Behavior Tree", runner::RESOURCEMASTER, BEHAVIORTREEMASTER::s_attributes);
#undef VSK_BT_RUNNER

ATTINFO BTCOMPOSITENODEMASTER::s_attributes[] = {
    MakeAttRow<BTCOMPOSITENODEMASTER, ATT_OBJECT, &BTCOMPOSITENODEMASTER::GetChildObject,
               &BTCOMPOSITENODEMASTER::SetChildObject>("Child", kBTMaxChildren, "BTNODEMASTER"),
    ATTINFO{},
};
ATTINFO BTPARALLELNODEMASTER::s_attributes[] = {
    VSK_ATT(BTPARALLELNODEMASTER, "SuccessPolicy", ATT_ENUM, GetSuccessPolicy, SetSuccessPolicy, 1, kPolicyNames[0]),
    VSK_ATT(BTPARALLELNODEMASTER, "FailurePolicy", ATT_ENUM, GetFailurePolicy, SetFailurePolicy, 1, kPolicyNames[0]),
    ATTINFO{},
};
ATTINFO BTDECORATORNODEMASTER::s_attributes[] = {
    MakeObjectAttRow<BTDECORATORNODEMASTER, &BTDECORATORNODEMASTER::GetChildObject,
                     &BTDECORATORNODEMASTER::SetChildObject, &BTDECORATORNODEMASTER::DetachChildObject>(
        "Child", "BTNODEMASTER"),
    ATTINFO{},
};
ATTINFO BTTIMERNODEMASTER::s_attributes[] = {
    VSK_ATT(BTTIMERNODEMASTER, "TimeRange", ATT_V2, GetTimeRange, SetTimeRange),
    ATTINFO{},
};
ATTINFO BTLOOPNODEMASTER::s_attributes[] = {
    VSK_ATT(BTLOOPNODEMASTER, "MaxIterations", ATT_INT, GetMaxIterations, SetMaxIterations),
    VSK_ATT(BTLOOPNODEMASTER, "ResetOnStart", ATT_BOOL, GetResetOnStart, SetResetOnStart),
    VSK_ATT(BTLOOPNODEMASTER, "EndPolicy", ATT_ENUM, GetEndPolicy, SetEndPolicy, 1, kEndPolicyNames[0]),
    ATTINFO{},
};
ATTINFO BTRETURNNODEMASTER::s_attributes[] = {
    VSK_ATT(BTRETURNNODEMASTER, "ForcedValue", ATT_ENUM, GetForcedValue, SetForcedValue, 1, kForcedValueNames[0]),
    ATTINFO{},
};
ATTINFO BTLOOKUPNODEMASTER::s_attributes[] = {
    VSK_ATT(BTLOOKUPNODEMASTER, "Tree", ATT_STRING, GetTree, SetTree),
    VSK_ATT(BTLOOKUPNODEMASTER, "Key", ATT_STRING, GetKey, SetKey),
    ATTINFO{},
};
ATTINFO BTCONDITIONNODEMASTER::s_attributes[] = {
    VSK_ATT(BTCONDITIONNODEMASTER, "Negate", ATT_BOOL, GetNegate, SetNegate),
    ATTINFO{},
};
ATTINFO BEHAVIORTREEMASTER::s_attributes[] = {
    MakeObjectAttRow<BEHAVIORTREEMASTER, &BEHAVIORTREEMASTER::GetRootObject, &BEHAVIORTREEMASTER::SetRootObject,
                     &BEHAVIORTREEMASTER::DetachRootObject>("Root", "BTNODEMASTER"),
    ATTINFO{},
};

// ---- composites ----

// A composite owns its children; they go with it.
BTCOMPOSITENODEMASTER::~BTCOMPOSITENODEMASTER() { DeleteChildren(); }

// The child array comes from the shared pool of pointer-sized blocks, freed there in one piece.
void BTCOMPOSITENODEMASTER::DeleteChildren()
{
    for (uint32_t i = 0; i < m_childCount; ++i)
        delete m_children[i];
    if (m_children)
        POOLREGISTRY::GetPool(sizeof(BTNODEMASTER*))->ordered_free(m_children, m_childCount);
    m_children = nullptr;
    m_childCount = 0;
}

BTNODEMASTER* BTCOMPOSITENODEMASTER::GetChild(int32_t index) const
{
    return index >= 0 && uint32_t(index) < m_childCount ? m_children[index] : nullptr;
}

BTNODEMASTER* BTCOMPOSITENODEMASTER::DetachChild(int32_t index)
{
    BTNODEMASTER* child = GetChild(index);
    if (child)
        m_children[index] = nullptr;
    return child;
}

void BTCOMPOSITENODEMASTER::PlaceChild(int32_t index, BTNODEMASTER* child)
{
    if (index < 0 || index >= kBTMaxChildren) {
        ERRORLOG::LogError("%s> child index %d of %s out of range", "BTCOMPOSITENODEMASTER::SetChild", index,
                           GetName());
        if (child)
            delete child;
        return;
    }
    if (uint32_t(index) >= m_childCount) {
        const uint32_t count = uint32_t(std::min(index + 1, kBTMaxChildren));
        auto* pool = POOLREGISTRY::GetPool(sizeof(BTNODEMASTER*));
        auto** slots = static_cast<BTNODEMASTER**>(pool->ordered_malloc(count));
        if (!slots) {
            ERRORLOG::LogError("%s> out of memory", "BTCOMPOSITENODEMASTER::SetChild");
            delete child;
            return;
        }
        std::fill(slots, slots + count, nullptr);
        if (m_children) {
            std::copy(m_children, m_children + m_childCount, slots);
            pool->ordered_free(m_children, m_childCount);
        }
        m_children = slots;
        m_childCount = count;
    }
    VSK_ASSERT(m_children && m_childCount <= uint32_t(kBTMaxChildren) && uint32_t(index) < m_childCount,
               "a composite's child array does not cover the slot");
    if (m_children[index] != child)
        delete m_children[index];
    m_children[index] = child;
}

void BTCOMPOSITENODEMASTER::SetChild(int32_t index, BTNODEMASTER* child)
{
    BTNODEMASTER* old = GetChild(index);
    if (old != child && index >= 0 && index < kBTMaxChildren)
        AdoptChildren(child, old);
    PlaceChild(index, child);
}

void BTCOMPOSITENODEMASTER::SetChildObject(int32_t index, CMDBASE* child)
{
    SetChild(index, AsNodeTemplate(child, "BTCOMPOSITENODEMASTER::SetChild"));
}

// A deep copy of the source's children; the source itself is never copied into.
bool BTCOMPOSITENODEMASTER::CopyFrom(CMDBASE* source)
{
    auto* from = dynamic_cast<BTCOMPOSITENODEMASTER*>(source);
    if (!from || from == this)
        return false;
    DeleteChildren();
    for (uint32_t i = 0; i < from->m_childCount; ++i)
        if (from->m_children[i])
            PlaceChild(int32_t(i), CloneNode(from->m_children[i]));
    return true;
}

// Makes the runtime children of a composite's node and queues each with its template, so the
// build makes their children in turn. Templates that make no node (a lookup that finds no tree)
// leave no gap.
void BTCOMPOSITENODEMASTER::CreateChildren(CMDBASE* owner, BTNODE* node, BTBUILD& build)
{
    auto* composite = static_cast<BTCOMPOSITENODE*>(node);
    for (uint32_t i = 0; i < m_childCount; ++i) {
        BTNODEMASTER* master = m_children[i];
        if (!master)
            continue;
        BTNODE* child = master->CreateNode(owner, build);
        if (!child)
            continue; // no empty entries: a composite only counts children it can push
        composite->children.push_back(child);
        build.Queue(child, master);
    }
}

BTNODE* BTSEQUENCENODEMASTER::CreateNode(CMDBASE*, BTBUILD&) { return new BTSEQUENCENODE(); }
BTNODE* BTSELECTORNODEMASTER::CreateNode(CMDBASE*, BTBUILD&) { return new BTSELECTORNODE(); }
BTNODE* BTPARALLELNODEMASTER::CreateNode(CMDBASE*, BTBUILD&) { return new BTPARALLELNODE(this); }

bool BTPARALLELNODEMASTER::CopyFrom(CMDBASE* source)
{
    if (!BTCOMPOSITENODEMASTER::CopyFrom(source))
        return false;
    auto* from = dynamic_cast<BTPARALLELNODEMASTER*>(source);
    if (!from)
        return false;
    SetSuccessPolicy(from->m_successPolicy);
    SetFailurePolicy(from->m_failurePolicy);
    return true;
}

// ---- decorators ----

// A decorator owns its one child.
BTDECORATORNODEMASTER::~BTDECORATORNODEMASTER() { delete m_child; }

BTNODEMASTER* BTDECORATORNODEMASTER::DetachChild()
{
    BTNODEMASTER* child = m_child;
    m_child = nullptr;
    return child;
}

void BTDECORATORNODEMASTER::PlaceChild(BTNODEMASTER* child)
{
    if (m_child != child)
        delete m_child;
    m_child = child;
}

void BTDECORATORNODEMASTER::SetChild(BTNODEMASTER* child)
{
    if (child != m_child)
        AdoptChildren(child, m_child);
    PlaceChild(child);
}

void BTDECORATORNODEMASTER::SetChildObject(CMDBASE* child)
{
    SetChild(AsNodeTemplate(child, "BTDECORATORNODEMASTER::SetChild"));
}

// The copy takes a deep copy of the source's child.
bool BTDECORATORNODEMASTER::CopyFrom(CMDBASE* source)
{
    auto* from = dynamic_cast<BTDECORATORNODEMASTER*>(source);
    if (!from || from == this)
        return false;
    PlaceChild(CloneNode(from->m_child));
    return true;
}

// Makes the runtime child of a decorator's node and queues it.
void BTDECORATORNODEMASTER::CreateChildren(CMDBASE* owner, BTNODE* node, BTBUILD& build)
{
    auto* decorator = static_cast<BTDECORATORNODE*>(node);
    decorator->child = m_child ? m_child->CreateNode(owner, build) : nullptr;
    if (decorator->child)
        build.Queue(decorator->child, m_child);
}

BTNODE* BTTIMERNODEMASTER::CreateNode(CMDBASE*, BTBUILD&) { return new BTTIMERNODE(this); }

bool BTTIMERNODEMASTER::CopyFrom(CMDBASE* source)
{
    auto* from = dynamic_cast<BTTIMERNODEMASTER*>(source);
    if (!from || !BTDECORATORNODEMASTER::CopyFrom(source))
        return false;
    SetTimeRange(from->m_timeRange);
    return true;
}

BTNODE* BTLOOPNODEMASTER::CreateNode(CMDBASE*, BTBUILD&) { return new BTLOOPNODE(this); }

bool BTLOOPNODEMASTER::CopyFrom(CMDBASE* source)
{
    auto* from = dynamic_cast<BTLOOPNODEMASTER*>(source);
    if (!from || !BTDECORATORNODEMASTER::CopyFrom(source))
        return false;
    SetMaxIterations(from->m_maxIterations);
    SetResetOnStart(from->m_resetOnStart);
    SetEndPolicy(from->m_endPolicy);
    return true;
}

BTNODE* BTNEGATENODEMASTER::CreateNode(CMDBASE*, BTBUILD&) { return new BTNEGATENODE(); }
BTNODE* BTRETURNNODEMASTER::CreateNode(CMDBASE*, BTBUILD&) { return new BTRETURNNODE(this); }

bool BTRETURNNODEMASTER::CopyFrom(CMDBASE* source)
{
    auto* from = dynamic_cast<BTRETURNNODEMASTER*>(source);
    if (!from || !BTDECORATORNODEMASTER::CopyFrom(source))
        return false;
    SetForcedValue(from->m_forcedValue);
    return true;
}

// ---- lookup and condition ----

bool BTLOOKUPNODEMASTER::CopyFrom(CMDBASE* source)
{
    auto* from = dynamic_cast<BTLOOKUPNODEMASTER*>(source);
    if (!from)
        return false;
    SetTree(from->m_tree);
    SetKey(from->m_key);
    return true;
}

// A lookup grafts another tree's root here: by the tree's name, or by the value the character
// gives for the key. The build keeps the path of grafted trees; a tree already on the path, or a
// path deeper than kBTMaxGraftDepth, is a cycle and makes no node (logged).
BTNODE* BTLOOKUPNODEMASTER::CreateNode(CMDBASE* owner, BTBUILD& build)
{
    const char* name = m_tree.CStr();
    if (m_tree.Empty() && !m_key.Empty()) {
        auto* character = dynamic_cast<IAICHARACTER*>(owner);
        name = character ? character->FindBehaviorTreeValue(m_key.CStr()) : nullptr;
        if (!name)
            return nullptr;
    }
    BEHAVIORTREEMASTER* tree = BEHAVIORTREEMANAGER::Find(name);
    if (!tree || !tree->GetRoot())
        return nullptr;
    const int32_t depth = build.path ? build.path->depth : 0;
    bool cycle = depth >= kBTMaxGraftDepth;
    for (const BTGRAFT* g = build.path; g && !cycle; g = g->outer)
        cycle = g->tree == tree;
    if (cycle) {
        ERRORLOG::LogError("%s> behaviour tree lookup cycle through %s", "BTLOOKUPNODEMASTER::CreateNode",
                           tree->GetName());
        return nullptr;
    }
    const BTGRAFT* outer = build.path;
    build.grafts.push_back(BTGRAFT{tree, outer, depth + 1});
    build.path = &build.grafts.back();
    BTNODE* node = tree->GetRoot()->CreateNode(owner, build);
    if (node)
        build.Queue(node, tree->GetRoot());
    build.path = outer;
    return node;
}

bool BTCONDITIONNODEMASTER::CopyFrom(CMDBASE* source)
{
    auto* from = dynamic_cast<BTCONDITIONNODEMASTER*>(source);
    if (!from)
        return false;
    SetNegate(from->m_negate);
    return true;
}

// ---- tree ----

BEHAVIORTREEMASTER::~BEHAVIORTREEMASTER()
{
    delete m_root;
    m_root = nullptr;
}

BTNODEMASTER* BEHAVIORTREEMASTER::DetachRoot()
{
    BTNODEMASTER* root = m_root;
    m_root = nullptr;
    return root;
}

void BEHAVIORTREEMASTER::SetRoot(BTNODEMASTER* root)
{
    if (root != m_root) {
        AdoptChildren(root, m_root);
        delete m_root;
    }
    m_root = root;
}

void BEHAVIORTREEMASTER::SetRootObject(CMDBASE* root) { SetRoot(AsNodeTemplate(root, "BEHAVIORTREEMASTER::SetRoot")); }

// A deep copy of the source's tree.
bool BEHAVIORTREEMASTER::CopyFrom(CMDBASE* source)
{
    auto* from = dynamic_cast<BEHAVIORTREEMASTER*>(source);
    if (!from || from == this || !RESOURCEMASTER::CopyFrom(source))
        return false;
    BTNODEMASTER* root = CloneNode(from->m_root);
    delete m_root;
    m_root = root;
    return true;
}

BTRUNNER* BEHAVIORTREEMASTER::Instantiate(CMDBASE* owner)
{
    // Builds a character's runtime tree: the root's node first, then depth first by a stack of
    // (node, template, graft path) until every template has made its children. The runner owns the
    // nodes and the list of action leaves the build gathered. Null for a tree without a root.
    if (!m_root)
        return nullptr;
    BTBUILD build;
    build.grafts.push_back(BTGRAFT{this, nullptr, 0});
    build.path = &build.grafts.back();
    BTNODE* root = m_root->CreateNode(owner, build);
    if (!root)
        return nullptr;
    build.Queue(root, m_root);
    while (!build.pending.empty()) {
        const BTBUILD::PENDING pair = build.pending.back();
        build.pending.pop_back();
        build.path = pair.path;
        pair.master->CreateChildren(owner, pair.node, build);
    }
    auto* runner = new BTRUNNER(dynamic_cast<IAICHARACTER*>(owner), root);
    runner->SetActions(std::move(build.actions));
    return runner;
}

// ---- manager and registration ----

// The class of the tree templates is registered on first use.
RESOURCEMASTER* BEHAVIORTREEMANAGER::CreateMaster(const char* name)
{
    EnsureBTClass(BEHAVIORTREEMASTER::s_runner);
    return new BEHAVIORTREEMASTER(name, this);
}

int32_t BEHAVIORTREEMANAGER::GetTypeId() const { return EnsureBTClass(BEHAVIORTREEMASTER::s_runner); }

BEHAVIORTREEMASTER* BEHAVIORTREEMANAGER::Find(const char* name)
{
    if (!name || !name[0] || !g_Resources)
        return nullptr;
    auto* manager = dynamic_cast<RESOURCEMANAGER*>(g_Resources->FindManager("BEHAVIORTREE"));
    return manager ? dynamic_cast<BEHAVIORTREEMASTER*>(manager->GetMaster(name)) : nullptr;
}

RESOURCEMANAGER* CreateBehaviorTreeManager(const RESOURCEKIND& kind)
{
    auto* manager = new BEHAVIORTREEMANAGER();
    manager->hasTemplateFile = kind.hasTemplateFile;
    if (kind.hasTemplateFile)
        manager->SetTemplateFileName(kind.typeName);
    return manager;
}

int32_t EnsureBTClass(RUNNERCLASS& cls)
{
    const RUNNERREGISTRY& r = g_RunnerRegistry;
    if (cls.id >= 0 && cls.id < r.count && std::strcmp(r.typeName[cls.id], cls.typeName) == 0)
        return cls.id;
    const int32_t existing = FindRunnerByTypeName(cls.typeName);
    if (existing >= 0) {
        cls.id = existing;
        return existing;
    }
    cls.id = kUndefinedClassId;
    RegisterRunner(cls);
    return cls.id;
}

// The node kinds an entity file can nest are made by these factories, by class id.
void RegisterNodeFactories()
{
    CMDBASE::RegisterObjectFactory(BTSEQUENCENODEMASTER::s_runner.id, &MakeTemplate<BTSEQUENCENODEMASTER>);
    CMDBASE::RegisterObjectFactory(BTSELECTORNODEMASTER::s_runner.id, &MakeTemplate<BTSELECTORNODEMASTER>);
    CMDBASE::RegisterObjectFactory(BTPARALLELNODEMASTER::s_runner.id, &MakeTemplate<BTPARALLELNODEMASTER>);
    CMDBASE::RegisterObjectFactory(BTTIMERNODEMASTER::s_runner.id, &MakeTemplate<BTTIMERNODEMASTER>);
    CMDBASE::RegisterObjectFactory(BTLOOPNODEMASTER::s_runner.id, &MakeTemplate<BTLOOPNODEMASTER>);
    CMDBASE::RegisterObjectFactory(BTNEGATENODEMASTER::s_runner.id, &MakeTemplate<BTNEGATENODEMASTER>);
    CMDBASE::RegisterObjectFactory(BTRETURNNODEMASTER::s_runner.id, &MakeTemplate<BTRETURNNODEMASTER>);
    CMDBASE::RegisterObjectFactory(BTLOOKUPNODEMASTER::s_runner.id, &MakeTemplate<BTLOOKUPNODEMASTER>);
}

void RegisterBehaviorTreeClasses()
{
    RUNNERCLASS* const kNodeClasses[] = {
        &BTNODEMASTER::s_runner,          &BTCOMPOSITENODEMASTER::s_runner, &BTSEQUENCENODEMASTER::s_runner,
        &BTSELECTORNODEMASTER::s_runner,  &BTPARALLELNODEMASTER::s_runner,  &BTDECORATORNODEMASTER::s_runner,
        &BTTIMERNODEMASTER::s_runner,     &BTLOOPNODEMASTER::s_runner,      &BTNEGATENODEMASTER::s_runner,
        &BTRETURNNODEMASTER::s_runner,    &BTLOOKUPNODEMASTER::s_runner,    &BTCONDITIONNODEMASTER::s_runner,
    };
    for (RUNNERCLASS* cls : kNodeClasses)
        EnsureBTClass(*cls);
    RegisterLeafClasses();
    EnsureBTClass(BEHAVIORTREEMASTER::s_runner);
    RegisterNodeFactories();
}

} // namespace vossik
