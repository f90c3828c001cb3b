#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace vossik {

// The edit box's text in UTF-16 units: the walks over its parts that count, mask, cap and join
// them into the value and the caption. Every walk stops at an end mark (unit 0) and at
// kEditMaxUnits units (GUIEDITBOX::kMaxUnits). Free functions over the caller's strings.
inline constexpr size_t kEditMaxUnits = 511;

// Units of a text up to the end mark, at most kEditMaxUnits; 0 for null.
size_t EditUnitCount(const char16_t* s);
// The number of asterisks that mask a text: one per character, a surrogate pair is one.
size_t EditMaskedLength(std::u16string_view s);
// Appends units to a caption of at most kEditMaxUnits units, up to the first end mark; false
// once it is full or has met an end mark, when nothing more may follow.
bool EditAppendCapped(std::u16string& out, std::u16string_view part);
// Appends asterisks to a caption of at most kEditMaxUnits units, as EditAppendCapped.
bool EditAppendStars(std::u16string& out, size_t count);
// Writes the parts one after the other into 'value' (room for kEditMaxUnits units and the end
// mark), stopping at a part's first end mark or at kEditMaxUnits units, and ends it with an end
// mark; returns the units written.
size_t EditJoinParts(char16_t* value, std::u16string_view a, std::u16string_view b, std::u16string_view c);

} // namespace vossik
