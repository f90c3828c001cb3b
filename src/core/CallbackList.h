#pragma once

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

    void Append(Function fn);
    void Prepend(Function fn);
    void Run() const;
    void Clear();
    bool Empty() const { return m_first == nullptr; }

private:
    struct CALLBACKNODE {
        CALLBACKNODE* previous;
        CALLBACKNODE* next;
        Function function;
    };
    CALLBACKNODE* m_first = nullptr;
    CALLBACKNODE* m_last = nullptr;
};

extern CALLBACKLIST StartupCallbacks;
extern CALLBACKLIST ClassRegistrationCallbacks;
extern CALLBACKLIST ActorTypeCallbacks;
extern CALLBACKLIST ResourceManagerCallbacks;
extern CALLBACKLIST ResourceSetupCallbacks;

} // namespace vossik
