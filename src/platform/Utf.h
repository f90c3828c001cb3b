#pragma once
#include <string>
#include <string_view>

// UTF-16 <-> UTF-8 conversion. Malformed input (lone surrogates, bad or overlong UTF-8
// sequences, code points past U+10FFFF) comes out as U+FFFD, one per bad unit or sequence.
namespace vossik {

std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);

} // namespace vossik
