#pragma once
// The short text of one element of an attribute row already at hand: what
// CMDBASE::GetShortStringAttribute writes for the row its name finds, without the search through
// the class's tables by name (a caller walking every row of a class paid that search per element).
#include <cstdint>

namespace vossik {

class CMDBASE;
struct ATTINFO;

// Element index of the row into a 512-byte buffer; an index outside the row reads as empty text.
void GetShortStringOfRow(CMDBASE* object, char* buffer512, const ATTINFO& row, int32_t index);

} // namespace vossik
