#pragma once
// Runtime nodes of a behaviour-tree instance: one set per character, made once from the tree's
// templates and reused every time a parent pushes them again, so each node re-arms its state in
// OnStart. Nodes do not own their children: the runner deletes every node of its instance.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vossik {

class BTRUNNER;
class BTPARALLELNODEMASTER;
class BTTIMERNODEMASTER;
class BTLOOPNODEMASTER;
class BTRETURNNODEMASTER;

enum BTSTATUS : int32_t {
    BT_NONE = 1,       // not started: a frame in this state is (re)started when next stepped
    BT_COMPLETED = 2,  // finished with success
    BT_FAILED = 4,     // finished with failure
    BT_RUNNING = 8,    // active: step again next pass
    BT_SUSPENDED = 16, // waiting for a child the node pushed
};

// A status's name for the logs: "NONE", "COMPLETED", ...; "<invalid status>" for any other value.
const char* BTStatusName(int32_t status);
// No bit other than COMPLETED and FAILED set.
inline bool BTIsFinished(int32_t status) { return (status & ~(BT_COMPLETED | BT_FAILED)) == 0; }

class BTNODE {
public:
    BTNODE() = default;
    BTNODE(const BTNODE&) = delete;
    BTNODE& operator=(const BTNODE&) = delete;
    virtual ~BTNODE() = default;

    virtual BTSTATUS OnStart() { return BT_FAILED; }
    virtual BTSTATUS OnStep(BTRUNNER& runner, float dt) { return BT_NONE; }
    virtual void OnEnd() {}
    virtual void OnChildFinished(BTNODE* child, BTSTATUS status) {}
    // Appends the node's children (non-null ones) to the list.
    virtual void CollectChildren(std::vector<BTNODE*>& out) {}
    virtual bool IsAction() const { return false; }
};

// Base of every action leaf: its position in the instance's action list (what the network
// names it by) and whether its start step ran.
class BTACTIONNODE : public BTNODE {
public:
    bool IsAction() const override { return true; }

    uint8_t actionIndex = 0;
    uint8_t started = 0;
};

// Sequence, selector and parallel: ordered children. A child template that makes no node (a
// lookup that grafted nothing) leaves no entry, so every entry is pushable.
class BTCOMPOSITENODE : public BTNODE {
public:
    void CollectChildren(std::vector<BTNODE*>& out) override;

    std::vector<BTNODE*> children;
    BTSTATUS result = BT_NONE;
    size_t cursor = 0;
};

class BTSEQUENCENODE : public BTCOMPOSITENODE {
public:
    BTSTATUS OnStart() override;
    BTSTATUS OnStep(BTRUNNER& runner, float dt) override;
    void OnChildFinished(BTNODE* child, BTSTATUS status) override;
};

class BTSELECTORNODE : public BTSEQUENCENODE {
public:
    void OnChildFinished(BTNODE* child, BTSTATUS status) override;
};

class BTPARALLELNODE : public BTCOMPOSITENODE {
public:
    explicit BTPARALLELNODE(const BTPARALLELNODEMASTER* master_) : master(master_) {}
    BTSTATUS OnStart() override;
    // Done: ends every descendant frame still queued, then reports the result.
    BTSTATUS OnStep(BTRUNNER& runner, float dt) override;
    void OnChildFinished(BTNODE* child, BTSTATUS status) override;

    bool childrenPushed = false;
    int32_t finishedCount = 0;
    const BTPARALLELNODEMASTER* master;
};

// The one-child family.
class BTDECORATORNODE : public BTNODE {
public:
    void CollectChildren(std::vector<BTNODE*>& out) override;

    BTSTATUS status = BT_NONE;
    BTNODE* child = nullptr;
};

class BTTIMERNODE : public BTDECORATORNODE {
public:
    explicit BTTIMERNODE(const BTTIMERNODEMASTER* master_) : master(master_) {}
    // Draws the delay from the template's range with the program's generator.
    // An empty range gives its lower bound.
    BTSTATUS OnStart() override;
    BTSTATUS OnStep(BTRUNNER& runner, float dt) override;
    void OnChildFinished(BTNODE* child, BTSTATUS status) override;

    float remaining = 0.0f;
    const BTTIMERNODEMASTER* master;
};

class BTLOOPNODE : public BTDECORATORNODE {
public:
    explicit BTLOOPNODE(const BTLOOPNODEMASTER* master_);
    BTSTATUS OnStart() override;
    // Starts the child at most once per game frame (the kernel's frame counter).
    BTSTATUS OnStep(BTRUNNER& runner, float dt) override;
    void OnChildFinished(BTNODE* child, BTSTATUS status) override;

    int32_t lastStartFrame = -1;
    int32_t remaining; // negative: without limit
    const BTLOOPNODEMASTER* master;
};

class BTNEGATENODE : public BTDECORATORNODE {
public:
    BTSTATUS OnStart() override;
    BTSTATUS OnStep(BTRUNNER& runner, float dt) override;
    void OnChildFinished(BTNODE* child, BTSTATUS status) override;
};

class BTRETURNNODE : public BTNEGATENODE {
public:
    explicit BTRETURNNODE(const BTRETURNNODEMASTER* master_) : master(master_) {}
    BTSTATUS OnStart() override;
    void OnChildFinished(BTNODE* child, BTSTATUS status) override;

    const BTRETURNNODEMASTER* master;
};

} // namespace vossik
