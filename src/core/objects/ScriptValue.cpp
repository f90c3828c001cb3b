// A script held by an object or a value: its compiled form (a heap copy), its source text and the
// interpreter (script type) that runs it.
#include "core/objects/ScriptValue.h"

#include <cstring>
#include <utility>

namespace vossik {

namespace {
// The language a script without one is run in; set by SetDefaultInterpreter.
int32_t g_defaultScriptType = 0;
} // namespace

int32_t GetDefaultScriptType() { return g_defaultScriptType; }
void SetDefaultScriptType(int32_t type) { g_defaultScriptType = type; }

SCRIPTVALUE::SCRIPTVALUE() : scriptType(g_defaultScriptType) {}

SCRIPTVALUE::SCRIPTVALUE(const SCRIPTVALUE& other) : scriptType(g_defaultScriptType) { Assign(other); }

SCRIPTVALUE::SCRIPTVALUE(SCRIPTVALUE&& other) noexcept
    : code(other.code), codeSize(other.codeSize), source(std::move(other.source)), scriptType(other.scriptType)
{
    other.code = nullptr;
    other.codeSize = 0;
}

SCRIPTVALUE& SCRIPTVALUE::operator=(const SCRIPTVALUE& other)
{
    Assign(other);
    return *this;
}

SCRIPTVALUE::~SCRIPTVALUE() { Clear(); }

void SCRIPTVALUE::Assign(const SCRIPTVALUE& other)
{
    if (this == &other)
        return;
    scriptType = other.IsEmpty() ? g_defaultScriptType : other.scriptType;
    source.Assign(other.source.Data());
    SetCompiled(other.code, other.codeSize);
}

void SCRIPTVALUE::Clear()
{
    SetCompiled(nullptr, 0);
    source.Clear();
}

// The copy is made before the old bytes go: they may be the same buffer.
void SCRIPTVALUE::SetCompiled(const uint8_t* bytes, uint32_t size)
{
    uint8_t* copy = nullptr;
    if (bytes && size) {
        copy = new uint8_t[size];
        std::memcpy(copy, bytes, size);
    }
    delete[] code;
    code = copy;
    codeSize = copy ? size : 0;
}

namespace {
SCRIPTVALUE& EmptyScript()
{
    static SCRIPTVALUE empty;
    return empty;
}
SCRIPTVALUE& EmptyExpression()
{
    static SCRIPTVALUE empty;
    return empty;
}
} // namespace

const SCRIPTVALUE& EmptyScriptValue() { return EmptyScript(); }
const SCRIPTVALUE& EmptyScriptExpressionValue() { return EmptyExpression(); }

// The empty values take a new default language (after SetDefaultInterpreter).
void ResetEmptyScriptValues(int32_t type)
{
    for (SCRIPTVALUE* v : {&EmptyScript(), &EmptyExpression()}) {
        v->Clear();
        v->scriptType = type;
    }
}

SCRIPTVALUE MakeScriptValue(const char* text, int32_t type)
{
    SCRIPTVALUE v;
    v.SetSource(text);
    v.scriptType = (text && text[0]) ? type : g_defaultScriptType;
    return v;
}

} // namespace vossik
