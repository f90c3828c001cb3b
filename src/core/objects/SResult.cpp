// The value passed between scripts, commands and attributes.
// Small kinds (char, int, float, bool) live in the value itself; every other kind lives in a
// reference-counted box that copies of the value share, so passing a value between commands never
// copies its text or vector. The count sits in the 4 bytes before the payload.
#include "core/objects/SResult.h"

#include "core/objects/CmdMgr.h"
#include "core/base/ErrorLog.h"
#include "platform/Assert.h"
#include "platform/MainThread.h"

#include <boost/pool/pool.hpp>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

namespace vossik {

namespace {

// Names of the kinds for the log, in the order of SRKIND.
const char* const kKindNames[kSRKindCount] = {
    "NOTSET", "CHAR", "INT", "STRING", "UNICODESTRING", "FLOAT", "BOOL", "V4",
    "V3",     "V2",   "ANG", "RGB",    "TEXTURE",       "SCRIPT", "SCRIPTEXPRESSION", "SAFEID",
};

// Box: [padding][uint32 count][payload]. Payloads holding pointers start 8 bytes in, the rest 4.
constexpr size_t kSmallOffset = sizeof(uint32_t);
constexpr size_t kWideOffset = 8;
constexpr size_t kTextureBoxSize = kWideOffset + sizeof(TEXTUREVALUE);
constexpr size_t kScriptBoxSize = kWideOffset + sizeof(SCRIPTVALUE);

// Fixed-size boxes come from unlocked pools (main thread only): one for V2 and SAFEID, one for
// V3, one for TEXTURE. First block 32 chunks, each further block twice the last.
struct BOXPOOLS {
    boost::pool<> small{kSmallOffset + sizeof(VECTOR2)};
    boost::pool<> v3{kSmallOffset + sizeof(VECTOR3)};
    boost::pool<> texture{kTextureBoxSize};
};

static_assert(sizeof(VECTOR2) == sizeof(SAFEID), "V2 and SAFEID share one pool");

// Made on first use, released at exit. Values released after that (statics destroyed later)
// find no pools and drop their box.
BOXPOOLS* g_pools = nullptr;

struct BOXPOOLSOWNER {
    ~BOXPOOLSOWNER()
    {
        delete g_pools;
        g_pools = nullptr;
    }
} g_poolsOwner;

BOXPOOLS& Pools()
{
    if (!g_pools) [[unlikely]]
        g_pools = new BOXPOOLS;
    return *g_pools;
}

// The pool a kind's boxes come from, or null for the kinds boxed on the heap.
boost::pool<>* PoolOf(SRKIND kind)
{
    switch (kind) {
    case SRKIND::V2:
    case SRKIND::SAFEID:
        return &Pools().small;
    case SRKIND::V3:
        return &Pools().v3;
    case SRKIND::TEXTURE:
        return &Pools().texture;
    default:
        return nullptr;
    }
}

// Where the payload starts in its box: past the count, or 8 bytes in for payloads that hold
// pointers (so they stay aligned).
size_t OffsetOf(SRKIND kind)
{
    return (kind == SRKIND::TEXTURE || kind == SRKIND::SCRIPT || kind == SRKIND::SCRIPTEXPRESSION) ? kWideOffset
                                                                                                      : kSmallOffset;
}

// The heap size of the boxes of fixed size that have no pool; text boxes are sized by their text.
size_t FixedBoxSize(SRKIND kind)
{
    switch (kind) {
    case SRKIND::V4: return kSmallOffset + sizeof(VECTOR4);
    case SRKIND::ANG: return kSmallOffset + sizeof(QUATERNION);
    case SRKIND::RGB: return kSmallOffset + 3;
    case SRKIND::SCRIPT:
    case SRKIND::SCRIPTEXPRESSION: return kScriptBoxSize;
    default: return 0;
    }
}

// A fresh box with count 1 and a zero-filled payload of `heapBytes` (text kinds) or the
// kind's fixed size; TEXTURE and script payloads are constructed.
void* NewBox(SRKIND kind, size_t heapBytes = 0)
{
    const size_t offset = OffsetOf(kind);
    uint8_t* box;
    size_t size;
    if (boost::pool<>* pool = PoolOf(kind)) {
        VSK_ASSERT(OnMainThread(), "a value was boxed from an unlocked pool off the main thread");
        box = static_cast<uint8_t*>(pool->malloc());
        size = pool->get_requested_size();
    } else {
        size = heapBytes ? offset + heapBytes : FixedBoxSize(kind);
        box = static_cast<uint8_t*>(::operator new(size));
    }
    std::memset(box, 0, size);
    uint8_t* payload = box + offset;
    reinterpret_cast<uint32_t*>(payload)[-1] = 1;
    if (kind == SRKIND::TEXTURE)
        new (payload) TEXTUREVALUE();
    else if (kind == SRKIND::SCRIPT || kind == SRKIND::SCRIPTEXPRESSION)
        new (payload) SCRIPTVALUE();
    return payload;
}

// Destroys the payload and gives the box back to its pool or the heap.
void FreeBox(SRKIND kind, void* payload)
{
    uint8_t* box = static_cast<uint8_t*>(payload) - OffsetOf(kind);
    if (kind == SRKIND::TEXTURE)
        static_cast<TEXTUREVALUE*>(payload)->~TEXTUREVALUE();
    else if (kind == SRKIND::SCRIPT || kind == SRKIND::SCRIPTEXPRESSION)
        static_cast<SCRIPTVALUE*>(payload)->~SCRIPTVALUE();
    if (boost::pool<>* pool = PoolOf(kind)) {
        VSK_ASSERT(OnMainThread(), "a box went back to an unlocked pool off the main thread");
        pool->free(box);
    }
    else
        ::operator delete(box);
}

// Shared defaults handed out for a wrong kind.
const VECTOR2 kZeroV2;
const VECTOR3 kZeroV3;
const VECTOR4 kZeroV4;
const QUATERNION kIdentity;
const SAFEID kInvalidId;
const char16_t kEmptyWide[1] = {};

const TEXTUREVALUE& EmptyTexture()
{
    static const TEXTUREVALUE empty;
    return empty;
}

// A long long to int, saturated.
int ClampToInt(long long v) { return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : int(v)); }

int ParseInt(const char* text) { return ClampToInt(std::strtoll(text, nullptr, 10)); }

// Truncation toward zero; NaN gives 0 and values beyond int32 the nearest limit.
int TruncateToInt(float f)
{
    if (std::isnan(f))
        return 0;
    if (f >= 2147483647.0f)
        return INT_MAX;
    if (f <= -2147483648.0f)
        return INT_MIN;
    return int(f);
}

// The short name of a script language ("lua"), or "" without a command manager.
const char* ShortNameOfScriptType(int32_t type)
{
    return g_CmdMgr ? g_CmdMgr->InterpreterShortName(type) : "";
}

// snprintf into the buffer; the count written, or -1 when the text was cut.
int Finish(int wanted, int size)
{
    if (wanted < 0)
        return -1;
    return wanted >= size ? -1 : wanted;
}

} // namespace

const char* SRKindName(int32_t kind) { return (kind >= 0 && kind < kSRKindCount) ? kKindNames[kind] : ""; }

uint32_t SRESULT::BoxCount() const { return IsBoxedKind(m_kind) ? Count() : 0; }

void SRESULT::ReleaseBox()
{
    const SRKIND kind = SRKIND(m_kind);
    uint8_t* payload = static_cast<uint8_t*>(m_payload.pointer);
    // A box whose pool is already gone (values destroyed after the pools at exit) is dropped.
    if (kind == SRKIND::V3 || kind == SRKIND::V2 || kind == SRKIND::SAFEID) {
        if (!g_pools)
            return;
        VSK_ASSERT(Count() > 0, "a box released that no value held");
        if (Count() != 1)
            --Count();
        else
            (kind == SRKIND::V3 ? g_pools->v3 : g_pools->small).free(payload - kSmallOffset);
        return;
    }
    if (kind == SRKIND::TEXTURE && !g_pools)
        return;
    VSK_ASSERT(Count() > 0, "a box released that no value held");
    if (Count() == 1)
        FreeBox(kind, payload);
    else
        --Count();
}

template <class T>
void SRESULT::StoreNew(SRKIND kind, T payload)
{
    // Taken by value: the payload may have lain in the box released here.
    Release();
    uint8_t* chunk;
    if constexpr (std::is_same_v<T, VECTOR3>)
        chunk = static_cast<uint8_t*>(Pools().v3.malloc());
    else if constexpr (std::is_same_v<T, VECTOR2> || std::is_same_v<T, SAFEID>)
        chunk = static_cast<uint8_t*>(Pools().small.malloc()); // V2 and SAFEID
    else
        chunk = static_cast<uint8_t*>(::operator new(kSmallOffset + sizeof(T)));
    void* box = chunk + kSmallOffset;
    static_cast<uint32_t*>(box)[-1] = 1;
    new (box) T(payload);
    m_payload.pointer = box;
    m_kind = int32_t(kind);
}

template void SRESULT::StoreNew<VECTOR2>(SRKIND, VECTOR2);
template void SRESULT::StoreNew<VECTOR3>(SRKIND, VECTOR3);
template void SRESULT::StoreNew<VECTOR4>(SRKIND, VECTOR4);
template void SRESULT::StoreNew<QUATERNION>(SRKIND, QUATERNION);
template void SRESULT::StoreNew<RGB>(SRKIND, RGB);
template void SRESULT::StoreNew<SAFEID>(SRKIND, SAFEID);

// Back to NOTSET, with the box released.
void SRESULT::Clear() { Release(); }

void SRESULT::SetChar(int8_t c)
{
    Release();
    m_payload.c = c;
    m_kind = int32_t(SRKIND::CHAR);
}

void SRESULT::SetInt(int32_t v)
{
    Release();
    m_payload.i = v;
    m_kind = int32_t(SRKIND::INT);
}

void SRESULT::SetFloat(float v)
{
    Release();
    m_payload.f = v;
    m_kind = int32_t(SRKIND::FLOAT);
}

void SRESULT::SetBool(bool v)
{
    Release();
    m_payload.pointer = nullptr;
    m_payload.c = v ? 1 : 0;
    m_kind = int32_t(SRKIND::BOOL);
}

void SRESULT::SetString(const char* text)
{
    if (!text)
        text = "";
    const size_t length = std::strlen(text);
    // The text may lie in this value's own box: copy it before the old box goes.
    void* box = NewBox(SRKIND::STRING, length + 1);
    std::memcpy(box, text, length + 1);
    Release();
    m_payload.pointer = box;
    m_kind = int32_t(SRKIND::STRING);
}

void SRESULT::SetUnicodeString(const char16_t* text)
{
    if (!text)
        text = kEmptyWide;
    const size_t length = std::char_traits<char16_t>::length(text);
    void* box = NewBox(SRKIND::UNICODESTRING, 2 * (length + 1));
    std::memcpy(box, text, 2 * (length + 1));
    Release();
    m_payload.pointer = box;
    m_kind = int32_t(SRKIND::UNICODESTRING);
}

void SRESULT::SetTexture(const char* name, int32_t frame)
{
    // The name may lie in this value's payload: a box of another holder or kind is filled
    // before the old one is released.
    const bool reuse = m_kind == int32_t(SRKIND::TEXTURE) && Count() == 1;
    void* box = reuse ? m_payload.pointer : NewBox(SRKIND::TEXTURE);
    auto* t = static_cast<TEXTUREVALUE*>(box);
    t->name.Assign(name);
    t->frame = frame;
    if (!reuse) {
        Release();
        m_payload.pointer = box;
    }
    m_kind = int32_t(SRKIND::TEXTURE);
}

void SRESULT::SetScript(const SCRIPTVALUE& script, SRKIND kind)
{
    if (kind != SRKIND::SCRIPTEXPRESSION)
        kind = SRKIND::SCRIPT;
    const bool reuse = m_kind == int32_t(kind) && Count() == 1;
    void* box = reuse ? m_payload.pointer : NewBox(kind);
    static_cast<SCRIPTVALUE*>(box)->Assign(script);
    if (!reuse) {
        Release();
        m_payload.pointer = box;
    }
    m_kind = int32_t(kind);
}

void SRESULT::Assign(const SRESULT& other)
{
    if (&other == this)
        return;
    const int32_t kind = other.m_kind;
    if (kind < 0 || kind >= kSRKindCount)
        return;
    // Take the new reference before releasing the old, so a shared box outlives the release.
    if (IsBoxedKind(kind))
        ++other.Count();
    Release();
    m_payload = other.m_payload;
    m_kind = kind;
}

// Every getter of a wrong kind logs and answers a neutral value, so a script's mistake never
// stops the command that read it.
void SRESULT::ReportWrongKind(const char* getter) const
{
    ERRORLOG::LogError("%s> Error - Wrong value type (%s)", getter, SRKindName(m_kind));
}

int8_t SRESULT::GetChar() const
{
    if (m_kind == int32_t(SRKIND::CHAR))
        return m_payload.c;
    ReportWrongKind("SRESULT::GetChar");
    return 0;
}

// Ints read from ints, decimal texts, floats (truncated toward zero, saturated) and bools.
int32_t SRESULT::GetInt() const
{
    switch (SRKIND(m_kind)) {
    case SRKIND::INT: return m_payload.i;
    case SRKIND::STRING: return ParseInt(static_cast<const char*>(m_payload.pointer));
    case SRKIND::FLOAT: return TruncateToInt(m_payload.f);
    case SRKIND::BOOL: return m_payload.c ? 1 : 0;
    default: ReportWrongKind("SRESULT::GetInt"); return 0;
    }
}

// Floats read from ints, texts, floats and bools; other kinds give the fallback.
float SRESULT::GetFloat(float fallback) const
{
    switch (SRKIND(m_kind)) {
    case SRKIND::INT: return float(m_payload.i);
    case SRKIND::STRING: return float(std::strtod(static_cast<const char*>(m_payload.pointer), nullptr));
    case SRKIND::FLOAT: return m_payload.f;
    case SRKIND::BOOL: return m_payload.c ? 1.0f : 0.0f;
    default: ReportWrongKind("SRESULT::GetFloat"); return fallback;
    }
}

const char* SRESULT::GetString() const
{
    if (m_kind == int32_t(SRKIND::STRING))
        return static_cast<const char*>(m_payload.pointer);
    ReportWrongKind("SRESULT::GetString");
    return "";
}

const char16_t* SRESULT::GetUnicodeString() const
{
    if (m_kind == int32_t(SRKIND::UNICODESTRING))
        return static_cast<const char16_t*>(m_payload.pointer);
    ReportWrongKind("SRESULT::GetUnicodeString");
    return kEmptyWide;
}

// Bools read from chars, bools, ints, decimal texts and floats (non-zero is true).
bool SRESULT::GetBool() const
{
    switch (SRKIND(m_kind)) {
    case SRKIND::CHAR:
    case SRKIND::BOOL: return m_payload.c != 0;
    case SRKIND::INT: return m_payload.i != 0;
    case SRKIND::STRING: return std::strtoll(static_cast<const char*>(m_payload.pointer), nullptr, 10) != 0;
    case SRKIND::FLOAT: return m_payload.f != 0.0f; // NaN counts as true
    default: ReportWrongKind("SRESULT::GetBool"); return false;
    }
}

#define VSK_BOXED_GETTER(Type, Method, Kind, Default)                                                                  \
    const Type& SRESULT::Method() const                                                                                \
    {                                                                                                                  \
        if (m_kind == int32_t(SRKIND::Kind))                                                                           \
            return *static_cast<const Type*>(m_payload.pointer);                                                       \
        ReportWrongKind("SRESULT::" #Method);                                                                          \
        return Default;                                                                                                \
    }

VSK_BOXED_GETTER(VECTOR3, GetV3, V3, kZeroV3)
VSK_BOXED_GETTER(VECTOR4, GetV4, V4, kZeroV4)
VSK_BOXED_GETTER(VECTOR2, GetV2, V2, kZeroV2)
VSK_BOXED_GETTER(QUATERNION, GetANG, ANG, kIdentity)
VSK_BOXED_GETTER(TEXTUREVALUE, GetTexture, TEXTURE, EmptyTexture())
VSK_BOXED_GETTER(SCRIPTVALUE, GetScript, SCRIPT, EmptyScriptValue())
VSK_BOXED_GETTER(SCRIPTVALUE, GetScriptExpression, SCRIPTEXPRESSION, EmptyScriptExpressionValue())
VSK_BOXED_GETTER(SAFEID, GetId, SAFEID, kInvalidId)
#undef VSK_BOXED_GETTER

// Colours have no neutral value: the caller gives the one it wants back.
RGB SRESULT::GetRGB(const RGB& fallback) const
{
    if (m_kind == int32_t(SRKIND::RGB))
        return *static_cast<const RGB*>(m_payload.pointer);
    ReportWrongKind("SRESULT::GetRGB");
    return fallback;
}

// Steps:
//   1. no buffer: -1;
//   2. by kind: characters, numbers, booleans, texts (wide ones narrowed unit by unit),
//      vectors and angles, colours, textures with their frame, scripts with their language,
//      handles; other kinds give the empty text;
//   3. the length (Finish: -1 when snprintf had to cut).
int SRESULT::ToText(char* buffer, int size) const
{
    if (!buffer || size <= 0)
        return -1;
    const void* p = m_payload.pointer;
    int n;
    switch (SRKIND(m_kind)) {
    case SRKIND::CHAR: n = std::snprintf(buffer, size, "%c", m_payload.c); break;
    case SRKIND::INT: n = std::snprintf(buffer, size, "%d", m_payload.i); break;
    case SRKIND::STRING: n = std::snprintf(buffer, size, "%s", static_cast<const char*>(p)); break;
    case SRKIND::UNICODESTRING: {
        // Narrowed unit by unit: below 256 as the byte, others as '?'.
        const char16_t* w = static_cast<const char16_t*>(p);
        int i = 0;
        for (; w[i] && i < size - 1; ++i)
            buffer[i] = w[i] < 256 ? char(w[i]) : '?';
        buffer[i] = 0;
        return w[i] ? -1 : i;
    }
    case SRKIND::FLOAT: n = std::snprintf(buffer, size, "%f", double(m_payload.f)); break;
    case SRKIND::BOOL: n = std::snprintf(buffer, size, "%s", m_payload.c ? "true" : "false"); break;
    case SRKIND::V4: {
        const VECTOR4& v = *static_cast<const VECTOR4*>(p);
        n = std::snprintf(buffer, size, "%f %f %f %f", double(v.x), double(v.y), double(v.z), double(v.w));
        break;
    }
    case SRKIND::V3: {
        const VECTOR3& v = *static_cast<const VECTOR3*>(p);
        n = std::snprintf(buffer, size, "%f %f %f", double(v.x), double(v.y), double(v.z));
        break;
    }
    case SRKIND::V2: {
        const VECTOR2& v = *static_cast<const VECTOR2*>(p);
        n = std::snprintf(buffer, size, "%f %f", double(v.x), double(v.y));
        break;
    }
    case SRKIND::ANG: {
        const YAWPITCHROLL a = static_cast<const QUATERNION*>(p)->GetAngles();
        n = std::snprintf(buffer, size, "%f %f %f", double(a.yaw), double(a.pitch), double(a.roll));
        break;
    }
    case SRKIND::RGB: {
        const RGB& c = *static_cast<const RGB*>(p);
        n = std::snprintf(buffer, size, "%d %d %d", c.r, c.g, c.b);
        break;
    }
    case SRKIND::TEXTURE: {
        const TEXTUREVALUE& t = *static_cast<const TEXTUREVALUE*>(p);
        n = std::snprintf(buffer, size, "%s %d", t.name.CStr(), t.frame);
        break;
    }
    case SRKIND::SCRIPT:
    case SRKIND::SCRIPTEXPRESSION: {
        const SCRIPTVALUE& s = *static_cast<const SCRIPTVALUE*>(p);
        n = std::snprintf(buffer, size, "%s %s", ShortNameOfScriptType(s.scriptType), s.source.CStr());
        break;
    }
    case SRKIND::SAFEID: {
        const SAFEID& id = *static_cast<const SAFEID*>(p);
        n = std::snprintf(buffer, size, "%d %d", id.index, id.serial);
        break;
    }
    default: buffer[0] = 0; return 0;
    }
    return Finish(n, size);
}

void SRESULT::ToWideText(char16_t* buffer512) const
{
    constexpr int kUnits = 512;
    if (m_kind == int32_t(SRKIND::UNICODESTRING)) {
        const char16_t* w = static_cast<const char16_t*>(m_payload.pointer);
        int i = 0;
        for (; w[i] && i < kUnits - 1; ++i)
            buffer512[i] = w[i];
        buffer512[i] = 0;
        return;
    }
    // Every other form is plain bytes: the narrow form widened byte by byte.
    char narrow[kUnits];
    ToText(narrow, kUnits);
    int i = 0;
    for (; narrow[i]; ++i)
        buffer512[i] = char16_t(static_cast<unsigned char>(narrow[i]));
    buffer512[i] = 0;
}

} // namespace vossik
