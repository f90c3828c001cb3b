// Dumps a Lua function as a Lua 5.1 binary chunk, optionally without debugging information.
#include "core/script/LuaChunkWriter.h"

#include <lua.hpp>

#include <cstdio>
#include <cstring>
#include <vector>

namespace vossik {

namespace {

// A Lua 5.1 header: the signature "\x1bLua", version 0x51, format 0, endianness, and the sizes of
// int, size_t, instruction and number, then the number's integral flag.
constexpr size_t kHeaderSize = 12;
constexpr int kMaxNesting = 200; // the parser's own limit keeps real chunks far below this

// Reads the chunk lua_dump wrote (host byte order and sizes) and writes it again item by item.
class CHUNKREWRITER {
public:
    CHUNKREWRITER(const uint8_t* data, size_t size, LUACHUNKSINK sink, void* user, lua_State* L, bool strip, bool swap)
        : m_data(data), m_size(size), m_sink(sink), m_user(user), m_L(L), m_strip(strip), m_swap(swap)
    {
    }

    // Checks the header is a chunk this build wrote itself (4-byte ints, 4-byte instructions, 8-byte
    // numbers, host byte order), writes it (with the other byte order when swapping), then the main
    // function. A chunk of any other shape is refused as malformed.
    int Run()
    {
        if (m_size < kHeaderSize || memcmp(m_data, LUA_SIGNATURE, 4) != 0 || m_data[4] != 0x51 || m_data[5] != 0)
            return kLuaChunkMalformed;
        m_intSize = m_data[7];
        m_sizeTSize = m_data[8];
        if (m_intSize != 4 || (m_sizeTSize != 4 && m_sizeTSize != 8) || m_data[9] != 4 || m_data[10] != 8 ||
            m_data[6] != HostLittle())
            return kLuaChunkMalformed;
        uint8_t header[kHeaderSize];
        memcpy(header, m_data, kHeaderSize);
        if (m_swap)
            header[6] = uint8_t(!HostLittle());
        m_pos = kHeaderSize;
        Block(header, kHeaderSize);
        if (!Function(0))
            return m_status ? m_status : kLuaChunkMalformed;
        return m_status;
    }

private:
    // 1 on a little-endian host, as the header's endianness byte says it.
    static uint8_t HostLittle()
    {
        const uint16_t probe = 1;
        uint8_t first;
        memcpy(&first, &probe, 1);
        return first;
    }

    // Bytes to the sink; the first sink error stops every later write.
    void Block(const void* p, size_t n)
    {
        if (m_status == 0 && n > 0 && !m_muted)
            m_status = m_sink(m_L, p, n, m_user);
    }

    // n items of `size` bytes; with swap each item is reversed in a scratch copy.
    void Mem(const uint8_t* p, size_t n, size_t size)
    {
        if (!m_swap || size == 1) {
            Block(p, n * size);
            return;
        }
        if (size != 2 && size != 4 && size != 8) {
            printf("error in endian swap, size mismatch: %d!!!\n", int(size));
            Block(p, n * size);
            return;
        }
        m_scratch.assign(p, p + n * size);
        for (size_t i = 0; i < n; ++i)
            for (size_t a = i * size, b = a + size - 1; a < b; ++a, --b)
                std::swap(m_scratch[a], m_scratch[b]);
        Block(m_scratch.data(), m_scratch.size());
    }

    // The next n bytes of the input, or null when fewer are left.
    const uint8_t* Take(size_t n)
    {
        if (n > m_size - m_pos)
            return nullptr;
        const uint8_t* p = m_data + m_pos;
        m_pos += n;
        return p;
    }

    bool Int(int32_t* out = nullptr)
    {
        const uint8_t* p = Take(4);
        if (!p)
            return false;
        if (out)
            memcpy(out, p, 4);
        Mem(p, 1, 4);
        return true;
    }

    // A list's count, refused when negative or when the items could not fit in what is left (each at
    // least itemBytes), so a damaged count cannot make the loops run long.
    bool Count(uint32_t* out, size_t itemBytes)
    {
        int32_t n = 0;
        const uint8_t* p = Take(4);
        if (!p)
            return false;
        memcpy(&n, p, 4);
        if (n < 0 || (itemBytes && size_t(n) > (m_size - m_pos) / itemBytes))
            return false;
        *out = uint32_t(n);
        return true;
    }

    bool Bytes(size_t n)
    {
        const uint8_t* p = Take(n);
        if (!p)
            return false;
        Mem(p, n, 1);
        return true;
    }

    // A string: its size_t length (counting its end byte, 0 for none) then its bytes.
    bool ReadString(const uint8_t** text, uint64_t* length)
    {
        const uint8_t* p = Take(m_sizeTSize);
        if (!p)
            return false;
        uint64_t n = 0;
        if (m_sizeTSize == 8) {
            memcpy(&n, p, 8);
        } else {
            uint32_t n32;
            memcpy(&n32, p, 4);
            n = n32;
        }
        if (n > m_size - m_pos)
            return false;
        *text = m_data + m_pos;
        *length = n;
        m_pos += size_t(n);
        return true;
    }

    void WriteString(const uint8_t* text, uint64_t length)
    {
        uint8_t sizeField[8] = {};
        if (m_sizeTSize == 8) {
            memcpy(sizeField, &length, 8);
        } else {
            const uint32_t n32 = uint32_t(length);
            memcpy(sizeField, &n32, 4);
        }
        Mem(sizeField, 1, m_sizeTSize);
        Block(text, size_t(length));
    }

    bool String()
    {
        const uint8_t* text;
        uint64_t length;
        if (!ReadString(&text, &length))
            return false;
        WriteString(text, length);
        return true;
    }

    // A counted list the strip option drops: its count is written as 0 and its items skipped.
    template <class ITEM>
    bool Debug(size_t minItemBytes, ITEM item)
    {
        uint32_t n;
        if (!Count(&n, minItemBytes))
            return false;
        const uint32_t written = m_strip ? 0 : n;
        Mem(reinterpret_cast<const uint8_t*>(&written), 1, 4);
        const bool saved = m_muted;
        m_muted = m_muted || m_strip;
        bool ok = true;
        for (uint32_t i = 0; i < n && ok; ++i)
            ok = item();
        m_muted = saved;
        return ok;
    }

    // One function of the chunk, copied field by field:
    //   1. its source name (empty when stripped), lines, sizes;
    //   2. its code, then its constants by type;
    //   3. its nested functions, recursively (nesting bounded);
    //   4. its debugging information, dropped when stripped.
    bool Function(int depth)
    {
        if (depth > kMaxNesting)
            return false;
        // 1. Source name.
        const uint8_t* text;
        uint64_t length;
        if (!ReadString(&text, &length))
            return false;
        if (m_strip)
            WriteString(nullptr, 0);
        else
            WriteString(text, length);
        if (!Int() || !Int() || !Bytes(4))
            return false;
        uint32_t n;
        if (!Count(&n, 4))
            return false;
        Mem(reinterpret_cast<const uint8_t*>(&n), 1, 4);
        const uint8_t* code = Take(size_t(n) * 4);
        if (!code)
            return false;
        Mem(code, n, 4);
        if (!Count(&n, 1))
            return false;
        Mem(reinterpret_cast<const uint8_t*>(&n), 1, 4);
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* type = Take(1);
            if (!type)
                return false;
            Block(type, 1);
            switch (*type) {
            case LUA_TNIL: break;
            case LUA_TBOOLEAN:
                if (!Bytes(1))
                    return false;
                break;
            case LUA_TNUMBER: {
                const uint8_t* num = Take(8);
                if (!num)
                    return false;
                Mem(num, 1, 8);
                break;
            }
            case LUA_TSTRING:
                if (!String())
                    return false;
                break;
            default: return false;
            }
        }
        if (!Count(&n, 1))
            return false;
        Mem(reinterpret_cast<const uint8_t*>(&n), 1, 4);
        for (uint32_t i = 0; i < n; ++i)
            if (!Function(depth + 1))
                return false;
        // 4. Line information, local variables, upvalue names.
        if (!Debug(4, [&] { return Int(); }))
            return false;
        if (!Debug(m_sizeTSize + 8, [&] { return String() && Int() && Int(); }))
            return false;
        return Debug(m_sizeTSize, [&] { return String(); });
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    LUACHUNKSINK m_sink;
    void* m_user;
    lua_State* m_L;
    bool m_strip;
    bool m_swap;
    bool m_muted = false; // debug items under strip: parsed, not written
    int m_status = 0;
    int m_intSize = 4;
    size_t m_sizeTSize = 8;
    std::vector<uint8_t> m_scratch;
};

// Gathers lua_dump's output, which is then rewritten.
int CollectDump(lua_State*, const void* p, size_t n, void* user)
{
    auto* out = static_cast<std::vector<uint8_t>*>(user);
    const auto* b = static_cast<const uint8_t*>(p);
    out->insert(out->end(), b, b + n);
    return 0;
}

} // namespace

// Copies a chunk to the sink, stripped of debugging information and byte-swapped on request; 0 or
// the sink's or the parser's error.
int RewriteLuaChunk(const uint8_t* chunk, size_t size, LUACHUNKSINK sink, void* user, lua_State* L, bool strip,
                    bool swap)
{
    CHUNKREWRITER w(chunk, size, sink, user, L, strip, swap);
    return w.Run();
}

int DumpLuaChunk(lua_State* L, LUACHUNKSINK sink, void* user, bool strip, bool swap)
{
    std::vector<uint8_t> plain;
    const int top = lua_gettop(L);
    const int status = lua_dump(L, &CollectDump, &plain);
    lua_settop(L, top);
    if (status != 0)
        return status;
    return RewriteLuaChunk(plain.data(), plain.size(), sink, user, L, strip, swap);
}

} // namespace vossik
