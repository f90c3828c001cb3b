#pragma once
#include <cstddef>
#include <cstdint>

struct lua_State;

namespace vossik {

// Block sink of the chunk writer: same contract as lua_Writer (0 to go on).
using LUACHUNKSINK = int (*)(lua_State* L, const void* block, size_t size, void* user);

// Dumps the Lua function at the top of L's stack as a Lua 5.1 binary chunk. strip leaves out
// every piece of debugging information; swap writes each multi-byte scalar with its bytes reversed
// (byte-order byte 0). Answers 0, or the first non-zero status of the sink, after which the sink
// gets no more blocks. The stack is left as it was.
int DumpLuaChunk(lua_State* L, LUACHUNKSINK sink, void* user, bool strip, bool swap);

// The same over a chunk already in memory (native byte order, as lua_dump writes it). A chunk
// that does not parse answers kLuaChunkMalformed without reaching the sink past its header.
inline constexpr int kLuaChunkMalformed = -1;
int RewriteLuaChunk(const uint8_t* chunk, size_t size, LUACHUNKSINK sink, void* user, lua_State* L, bool strip,
                    bool swap);

} // namespace vossik
