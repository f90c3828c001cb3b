#pragma once
#include <cstddef>

namespace vossik {

// A list of functions without arguments, run in the order added; an owner may put its own
// entry in front. Platform layers and the game register themselves through these lists.
class CALLBACKLIST {
public:
    using Function = void (*)();

    CALLBACKLIST() = default;
    CALLBACKLIST(const CALLBACKLIST&) = delete;
    CALLBACKLIST& operator=(const CALLBACKLIST&) = delete;
    ~CALLBACKLIST() { Clear(); }

    // None of these may be called from an entry while the list runs.
    void Append(Function fn);
    void Prepend(Function fn);
    void Run() const;
    void Clear();
    bool Empty() const { return m_first == nullptr; }
    size_t Count() const { return m_count; }

    // Walks the links both ways: each node's previous is the one before it, the ends have no
    // neighbours outside, and both walks meet the count. False (with a reason) when not.
    bool Validate(const char** why = nullptr) const;

protected: // the links, for the tests that break them
    struct CALLBACKNODE {
        CALLBACKNODE* previous;
        CALLBACKNODE* next;
        Function function;
    };
    CALLBACKNODE* m_first = nullptr;
    CALLBACKNODE* m_last = nullptr;
    size_t m_count = 0;
    mutable bool m_running = false;
};

extern CALLBACKLIST StartupCallbacks;
extern CALLBACKLIST ClassRegistrationCallbacks;
extern CALLBACKLIST ActorTypeCallbacks;
extern CALLBACKLIST ResourceManagerCallbacks;
extern CALLBACKLIST ResourceSetupCallbacks;

} // namespace vossik
