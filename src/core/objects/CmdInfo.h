#pragma once
#include <cstdint>

namespace vossik {

class CMDBASE;
class CMDARGS;
class SRESULT;

// Calls a bound command handler on an object of the row's class (or a subclass).
using CMDHANDLER = void (*)(CMDBASE* object, SRESULT& result, const CMDARGS& args);

inline constexpr int32_t kUnlimitedArgs = 4096;

// One script command of a class: its name, the name's hash (filled at registration), the
// argument count range (maxArgs 4096: no upper limit) and the handler. A table ends with a row
// whose name is null.
struct CMDINFO {
    const char* name = nullptr;
    uint32_t hash = 0;
    int32_t minArgs = 0;
    int32_t maxArgs = 0;
    CMDHANDLER handler = nullptr;
};

// Handler thunk for a member `void C::M(SRESULT&, const CMDARGS&)`; a virtual M is dispatched
// as usual, so overriding the method overrides the command.
template <class C, auto Method>
void CmdThunk(CMDBASE* object, SRESULT& result, const CMDARGS& args)
{
    (static_cast<C*>(object)->*Method)(result, args);
}

// A table row binding Class::Method under the name "Method".
#define VSK_CMD(Class, Method, MinArgs, MaxArgs)                                                                       \
    ::vossik::CMDINFO { #Method, 0, (MinArgs), (MaxArgs), &::vossik::CmdThunk<Class, &Class::Method> }

} // namespace vossik
