#pragma once
#include "core/text/LiteString.h"
#include "core/base/Rgb.h"
#include "core/objects/SafeId.h"
#include "core/objects/ScriptValue.h"
#include "math/Quaternion.h"
#include "math/Vector.h"

#include <cstdint>

namespace vossik {

// The kinds of SRESULT; the codes are part of the script interface.
enum class SRKIND : int32_t {
    NOTSET = 0,
    CHAR = 1,
    INT = 2,
    STRING = 3,
    UNICODESTRING = 4,
    FLOAT = 5,
    BOOL = 6,
    V4 = 7,
    V3 = 8,
    V2 = 9,
    ANG = 10,
    RGB = 11,
    TEXTURE = 12,
    SCRIPT = 13,
    SCRIPTEXPRESSION = 14,
    SAFEID = 15,
};

inline constexpr int32_t kSRKindCount = 16;

// "NOTSET", "CHAR", ... by code; "" for a code outside 0-15.
const char* SRKindName(int32_t kind);

// Payload of the TEXTURE kind: a texture name and an integer its creator gives (a frame).
struct TEXTUREVALUE {
    LITESTRING name;
    int32_t frame = 0;
};

// The value passed between scripts, commands and attributes. CHAR, INT, FLOAT and BOOL live in
// the record; every other kind points at the payload of a reference-counted box that copies
// share (the count sits just before the payload). A box is never written while shared.
// Boxes are not thread-safe: values of boxed kinds stay on the main thread.
class SRESULT {
public:
    SRESULT() { m_payload.pointer = nullptr; }
    // Shares the other's box; a kind code outside 0-15 copies as NOTSET.
    SRESULT(const SRESULT& other) : m_payload(other.m_payload), m_kind(other.m_kind)
    {
        if (IsBoxedKind(m_kind))
            ++Count();
        else if (uint32_t(m_kind) >= uint32_t(kSRKindCount))
            m_kind = int32_t(SRKIND::NOTSET);
    }
    SRESULT(SRESULT&& other) noexcept : m_payload(other.m_payload), m_kind(other.m_kind)
    {
        other.m_payload.pointer = nullptr;
        other.m_kind = int32_t(SRKIND::NOTSET);
    }
    SRESULT& operator=(const SRESULT& other)
    {
        Assign(other);
        return *this;
    }
    SRESULT& operator=(SRESULT&& other) noexcept
    {
        if (this != &other) {
            Release();
            m_payload = other.m_payload;
            m_kind = other.m_kind;
            other.m_payload.pointer = nullptr;
            other.m_kind = int32_t(SRKIND::NOTSET);
        }
        return *this;
    }
    explicit SRESULT(const VECTOR2& v) : SRESULT() { SetV2(v); }
    explicit SRESULT(const VECTOR3& v) : SRESULT() { SetV3(v); }
    explicit SRESULT(const VECTOR4& v) : SRESULT() { SetV4(v); }
    explicit SRESULT(const QUATERNION& q) : SRESULT() { SetANG(q); }
    explicit SRESULT(const RGB& c) : SRESULT() { SetRGB(c); }
    explicit SRESULT(const TEXTUREVALUE& t) : SRESULT() { SetTexture(t.name.CStr(), t.frame); }
    SRESULT(const SCRIPTVALUE& s, SRKIND kind) : SRESULT() { SetScript(s, kind); }
    ~SRESULT()
    {
        if (IsBoxedKind(m_kind))
            ReleaseBox();
    }

    SRKIND Kind() const { return SRKIND(m_kind); }
    int32_t KindCode() const { return m_kind; }
    bool Is(SRKIND k) const { return m_kind == int32_t(k); }
    // Holders of the box; 0 for the kinds held in the record.
    uint32_t BoxCount() const;
    // Address of the boxed payload (null for the kinds held in the record).
    const void* BoxPayload() const { return IsBoxedKind(m_kind) ? m_payload.pointer : nullptr; }

    void Clear();
    void SetChar(int8_t c);
    void SetInt(int32_t v);
    void SetFloat(float v);
    void SetBool(bool v);
    // Names later callers use for the same operations.
    void AssignInt(int32_t v) { SetInt(v); }
    void AssignFloat(float v) { SetFloat(v); }
    void AssignBool(bool v) { SetBool(v); }
    void AssignString(const char* text) { SetString(text); }
    void AssignV2(const VECTOR2& v) { SetV2(v); }
    void Assign(const QUATERNION& q) { SetANG(q); }

    // A null text counts as "".
    void SetString(const char* text);
    void SetUnicodeString(const char16_t* text);
    // A box held by this value alone and of the same kind is overwritten in place.
    void SetV2(const VECTOR2& v)
    {
        if (!Reuse(SRKIND::V2, v))
            StoreNew(SRKIND::V2, v);
    }
    void SetV3(const VECTOR3& v)
    {
        if (!Reuse(SRKIND::V3, v))
            StoreNew(SRKIND::V3, v);
    }
    void SetV4(const VECTOR4& v)
    {
        if (!Reuse(SRKIND::V4, v))
            StoreNew(SRKIND::V4, v);
    }
    void SetANG(const QUATERNION& q)
    {
        if (!Reuse(SRKIND::ANG, q))
            StoreNew(SRKIND::ANG, q);
    }
    void SetRGB(const RGB& c)
    {
        if (!Reuse(SRKIND::RGB, c))
            StoreNew(SRKIND::RGB, c);
    }
    void SetTexture(const char* name, int32_t frame);
    // kind is SCRIPT or SCRIPTEXPRESSION.
    void SetScript(const SCRIPTVALUE& script, SRKIND kind = SRKIND::SCRIPT);
    void SetId(const SAFEID& id)
    {
        if (!Reuse(SRKIND::SAFEID, id))
            StoreNew(SRKIND::SAFEID, id);
    }

    // Shares the other's box (no payload is copied).
    void Assign(const SRESULT& other);

    // Wrong kinds are reported ("SRESULT::GetInt> Error - Wrong value type (%s)") and give the default.
    int8_t GetChar() const;
    int32_t GetInt() const;
    float GetFloat(float fallback = 0.0f) const;
    const char* GetString() const;
    const char16_t* GetUnicodeString() const;
    bool GetBool() const;
    const VECTOR3& GetV3() const;
    const VECTOR4& GetV4() const;
    const VECTOR2& GetV2() const;
    const QUATERNION& GetANG() const;
    RGB GetRGB(const RGB& fallback = RGB()) const;
    const TEXTUREVALUE& GetTexture() const;
    const SCRIPTVALUE& GetScript() const;
    const SCRIPTVALUE& GetScriptExpression() const;
    const SAFEID& GetId() const;

    // The narrow text form, always terminated, at most size - 1 characters. Returns the number
    // of characters written, or -1 when the form was cut to fit or there is no buffer.
    int ToText(char* buffer, int size) const;
    // The wide text form into a 512-unit buffer, at most 511 units.
    void ToWideText(char16_t* buffer512) const;

    // Comparison of any two values. Numbers meet as ints or floats (a CHAR as its signed byte),
    // texts without regard to case. Equals also takes a bool against a number or bool of the same
    // truth, two NOTSETs, and two values of one other kind with equal components (exact float
    // equality). Every other pairing is unequal and unordered.
    static bool Equals(const SRESULT& x, const SRESULT& y);
    static bool Less(const SRESULT& x, const SRESULT& y);
    static bool Greater(const SRESULT& x, const SRESULT& y);

    // STRING, UNICODESTRING and V4 to SAFEID: the kinds held in boxes.
    static bool IsBoxedKind(int32_t kind) { return uint32_t(kind) < 16u && ((0xFF98u >> kind) & 1u); }

private:
    uint32_t& Count() const { return static_cast<uint32_t*>(m_payload.pointer)[-1]; }
    template <class T>
    bool Reuse(SRKIND kind, const T& value)
    {
        if (m_kind != int32_t(kind) || Count() != 1)
            return false;
        *static_cast<T*>(m_payload.pointer) = value;
        return true;
    }
    // Releases the old payload, then stores a plain payload (V2, V3, V4, ANG, RGB, SAFEID) in a new box.
    template <class T>
    void StoreNew(SRKIND kind, T payload);
    void Release()
    {
        if (IsBoxedKind(m_kind))
            ReleaseBox();
        m_payload.pointer = nullptr;
        m_kind = int32_t(SRKIND::NOTSET);
    }
    // Drops this value's hold on its box, freeing the box when it was the last.
    void ReleaseBox();
    void ReportWrongKind(const char* getter) const;

    union {
        void* pointer;
        int32_t i;
        float f;
        int8_t c;
    } m_payload;
    int32_t m_kind = 0;
};

} // namespace vossik
