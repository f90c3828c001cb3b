#pragma once
// What every behaviour-tree leaf shares. A leaf is a template class (BTACTION_xMASTER or
// BTCONDITION_xMASTER, a nested object of a tree file) and a runtime node class made from it for
// one character:
//   class BTACTION_FOO : public BTACTIONMIXIN<BTACTION_FOO, BTACTION_FOOMASTER> { ... };
//   class BTACTION_FOOMASTER : public BTLEAFMASTER<BTACTION_FOO, BTACTION_FOOMASTER> { ... };
// The template builds the node only for a character (anything else is reported and gets no
// node), gives an action the next action index and appends it to the instance's action list.
// A condition answers in its start step, inverted when the template's Negate is set.
#include "ai/bt/AICharacter.h"
#include "ai/bt/BTNode.h"
#include "ai/bt/BTTemplates.h"
#include "core/base/ErrorLog.h"

#include <type_traits>
#include <typeinfo>

namespace vossik {

// One row of the leaf catalogue, in registration order. cls is null until the leaf is built.
struct BTLEAFROW {
    const char* typeName;
    const char* displayName;
    bool isAction;
    RUNNERCLASS* cls;
    CMDBASE::FACTORY factory;
};

inline constexpr int kBTLeafCount = 31;
extern BTLEAFROW g_BTLeafCatalogue[kBTLeafCount];

// Registers the class (display name, father, tables; a missing father is reported and
// registration goes on) and its factory. The father is BTNODEMASTER for actions,
// BTCONDITIONNODEMASTER for conditions, given by cls.parent.
int32_t RegisterLeafClass(RUNNERCLASS& cls, CMDBASE::FACTORY factory);
// Every built leaf of the catalogue, in its order.
void RegisterLeafClasses();
// The display name without its "Action: " or "Condition: " prefix.
const char* LeafShortName(int32_t classId);
// "Leaves of type %s can only be applied to actors of type SHOOTER".
void ReportLeafOwner(int32_t classId);
// Copies the class's own attribute rows from source through the setters.
void CopyOwnAttributes(CMDBASE* target, CMDBASE* source, int32_t classId);

// The common action start: marks the action started; the work is in OnStep, which the runner
// calls right after in the same frame.
template <class NODE, class MASTER>
class BTACTIONMIXIN : public BTACTIONNODE {
public:
    BTSTATUS OnStart() override
    {
        started = 1;
        return BT_RUNNING;
    }

    MASTER* master = nullptr;
    IAICHARACTER* owner = nullptr;
};

template <class NODE, class MASTER>
class BTCONDITIONMIXIN : public BTNODE {
public:
    BTSTATUS OnStart() override
    {
        bool answer = static_cast<NODE*>(this)->Evaluate();
        if (master->GetNegate())
            answer = !answer;
        return answer ? BT_COMPLETED : BT_FAILED;
    }
    BTSTATUS OnStep(BTRUNNER&, float) override { return BT_NONE; }

    MASTER* master = nullptr;
    IAICHARACTER* owner = nullptr;
};

template <class NODE, class MASTER>
inline constexpr bool kBTIsAction = std::is_base_of_v<BTACTIONNODE, NODE>;

// The template side of a leaf; BASE is BTNODEMASTER for actions, BTCONDITIONNODEMASTER for
// conditions. NODE may define Init() for its own state.
template <class NODE, class MASTER,
          class BASE = std::conditional_t<kBTIsAction<NODE, MASTER>, BTNODEMASTER, BTCONDITIONNODEMASTER>>
class BTLEAFMASTER : public BASE {
public:
    BTNODE* CreateNode(CMDBASE* owner, BTBUILD& build) override
    {
        auto* character = dynamic_cast<IAICHARACTER*>(owner);
        if (!character) {
            ReportLeafOwner(this->GetTypeId());
            return nullptr;
        }
        auto* node = new NODE();
        node->master = static_cast<MASTER*>(this);
        node->owner = character;
        if constexpr (requires { node->Init(); })
            node->Init();
        if constexpr (kBTIsAction<NODE, MASTER>) {
            node->actionIndex = uint8_t(build.actions.size());
            build.actions.push_back(node);
        }
        return node;
    }

    bool CopyFrom(CMDBASE* source) override
    {
        const bool ownRows = MASTER::s_runner.attributes && MASTER::s_runner.attributes[0].type != ATT_END;
        if constexpr (!kBTIsAction<NODE, MASTER>) {
            if (!BTCONDITIONNODEMASTER::CopyFrom(source))
                return false;
        } else if (!ownRows) {
            return true;
        }
        if (!ownRows)
            return true;
        if (!source || typeid(*source) != typeid(*this))
            return false;
        CopyOwnAttributes(this, source, this->GetTypeId());
        return true;
    }
};

} // namespace vossik
