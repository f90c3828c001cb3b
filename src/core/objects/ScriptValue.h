#pragma once
#include "core/text/LiteString.h"

#include <cstdint>

namespace vossik {

// A script held by an object or a value: its compiled form (a heap copy), its source text and the
// interpreter (script type) that runs it.
class SCRIPTVALUE {
public:
    // Empty, with the process-wide default script type.
    SCRIPTVALUE();
    // As Assign.
    SCRIPTVALUE(const SCRIPTVALUE& other);
    // Takes the compiled form over; the source keeps none.
    SCRIPTVALUE(SCRIPTVALUE&& other) noexcept;
    SCRIPTVALUE& operator=(const SCRIPTVALUE& other);
    ~SCRIPTVALUE();

    // Copies text and compiled form; the type is the source's when the source holds a script,
    // else the default script type.
    void Assign(const SCRIPTVALUE& other);
    // Frees compiled form and text; the type stays.
    void Clear();
    // A heap copy of exactly size bytes when both are non-zero, else no compiled form.
    void SetCompiled(const uint8_t* bytes, uint32_t size);
    void SetSource(const char* text) { source.Assign(text); }

    // No compiled form and no (or an empty) text: owners skip running it.
    bool IsEmpty() const { return !code && source.Empty(); }

    uint8_t* code = nullptr;
    uint32_t codeSize = 0;
    LITESTRING source;
    int32_t scriptType;
};

// The type new script values take: 0 before start-up, then Lua (1) or what SetDefaultInterpreter chose.
int32_t GetDefaultScriptType();
void SetDefaultScriptType(int32_t type);

// The shared empty script values: the one a missing script falls back to (SRESULT::GetScript of
// a wrong kind, script attributes) and the one SRESULT::GetScriptExpression gives. Start-up resets
// both to the default type it sets.
const SCRIPTVALUE& EmptyScriptValue();
const SCRIPTVALUE& EmptyScriptExpressionValue();
void ResetEmptyScriptValues(int32_t type);

// Source text = text, no compiled form; the type given when the text is non-empty, else the default.
SCRIPTVALUE MakeScriptValue(const char* text, int32_t type);

} // namespace vossik
