#pragma once
#include "core/objects/SafeId.h"

#include <cstdint>

namespace vossik {

// Expands the inline tags of a wide text in place. Two kinds are built in: "[:name]" is the
// localised text of that name, "@:expression;" the value of a script expression. A derived class
// adds kinds by naming more opening and closing characters and handling them in OnTag.
// Main thread only; no state of its own.
class STRINGTAGSPARSER {
public:
    static constexpr int kTextCapacity = 512; // wide characters, terminator included
    static constexpr int kMaxExpansions = 256; // localised and script expansions per call

    virtual ~STRINGTAGSPARSER() = default;
    // A tag of a derived kind (2 and up): body512 holds the tag body and receives the
    // replacement; position is the tag's opening character in the text. False: refused.
    virtual bool OnTag(int32_t kind, char16_t* body512, uint32_t position) { return true; }
    // Text put before the parsed text; both buffers arrive empty.
    virtual void GetPrefixText(char16_t* prefix512, char16_t* scratch512) {}
    // The derived kinds' opening and closing characters, or null.
    virtual const char16_t* GetOpenTagChars() { return nullptr; }
    virtual const char16_t* GetCloseTagChars() { return nullptr; }

    // Puts the prefix before the text and expands every tag, cutting at 511 characters. A
    // localised text is scanned again (it may hold tags); a script value is not, so a name a
    // script returns stays text. False after a reported error; the text keeps what was done.
    bool ParseStringTags(char16_t* text512, const SAFEID& context);
};

// Length of a terminated wide text.
uint32_t WideLength(const char16_t* text);

} // namespace vossik
