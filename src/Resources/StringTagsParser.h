#pragma once
#include <cstdint>

namespace vossik {

// The interface an inline-tag parser of wide texts calls back: what a tag does, the text put
// before the parsed text and the characters that open and close a tag. Without tag
// characters no tag is parsed.
class STRINGTAGSPARSER {
public:
    virtual ~STRINGTAGSPARSER() = default;
    virtual bool OnTag(int32_t tagIndex, const char16_t* text, void* extra) { return true; }
    virtual void GetPrefixText(char16_t* out, void* buffer) {}
    virtual const char16_t* GetOpenTagChars() { return nullptr; }
    virtual const char16_t* GetCloseTagChars() { return nullptr; }
};

} // namespace vossik
