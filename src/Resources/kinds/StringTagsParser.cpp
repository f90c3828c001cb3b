// Expands the inline tags of a wide text in place. Two kinds are built in: "[:name]" is the
// localised text of that name, "@:expression;" the value of a script expression.
#include "Resources/kinds/StringTagsParser.h"

#include "Resources/files/TextConvert.h"
#include "Resources/kinds/UniStringsManager.h"
#include "Resources/kinds/UniStringsMaster.h"
#include "core/objects/CmdMgr.h"
#include "core/base/ErrorLog.h"
#include "core/objects/SResult.h"
#include "core/objects/ScriptValue.h"
#include "platform/Assert.h"
#include "platform/MainThread.h"

#include <cstdio>
#include <cstring>

namespace vossik {

namespace {

constexpr uint32_t kMaxLength = STRINGTAGSPARSER::kTextCapacity - 1;
constexpr int kMaxKinds = 64;

// The character as UTF-8, for reports.
void Utf8Of(char16_t c, char out[4])
{
    if (c < 0x80) {
        out[0] = char(c);
        out[1] = 0;
    } else if (c < 0x800) {
        out[0] = char(0xC0 | (c >> 6));
        out[1] = char(0x80 | (c & 0x3F));
        out[2] = 0;
    } else {
        out[0] = char(0xE0 | (c >> 12));
        out[1] = char(0x80 | ((c >> 6) & 0x3F));
        out[2] = char(0x80 | (c & 0x3F));
        out[3] = 0;
    }
}

// Copies at most kMaxLength characters and terminates.
void CopyCut(char16_t* dst, const char16_t* src)
{
    uint32_t n = 0;
    while (n < kMaxLength && src[n]) {
        dst[n] = src[n];
        ++n;
    }
    dst[n] = 0;
}

// The localised text of the body's name; an empty body stays empty.
void ExpandLocalised(char16_t* body)
{
    if (!body[0])
        return;
    char name[STRINGTAGSPARSER::kTextCapacity];
    WideToNarrow(body, name);
    // Looked up only: a missing name never makes a template.
    UNISTRINGSMANAGER* strings = UNISTRINGSMANAGER::Instance();
    auto* master = strings ? dynamic_cast<UNISTRINGSMASTER*>(strings->FindMaster(name)) : nullptr;
    CopyCut(body, master ? master->GetText().CStr() : u"[Not Found]");
}

// The value of the body's expression as text; an empty body stays empty.
void ExpandScript(char16_t* body, const SAFEID& context)
{
    if (!body[0])
        return;
    char expression[STRINGTAGSPARSER::kTextCapacity];
    WideToNarrow(body, expression);
    body[0] = 0;
    if (!g_CmdMgr)
        return;
    SRESULT value;
    g_CmdMgr->EvalScriptString(value, GetDefaultScriptType(), expression, context);
    char number[64];
    switch (value.Kind()) {
    case SRKIND::INT:
        std::snprintf(number, sizeof(number), "%d", value.GetInt());
        NarrowToWide(number, body);
        break;
    case SRKIND::FLOAT:
        std::snprintf(number, sizeof(number), "%f", double(value.GetFloat()));
        NarrowToWide(number, body);
        break;
    case SRKIND::UNICODESTRING:
        CopyCut(body, value.GetUnicodeString() ? value.GetUnicodeString() : u"");
        break;
    default:
        ERRORLOG::LogError("Error - Variable in TEXT - Type not supported %s", SRKindName(value.KindCode()));
        break;
    }
}

// Appends a terminated text, cutting at 511.
void Append(char16_t* work, uint32_t& length, const char16_t* text)
{
    for (uint32_t i = 0; text[i] && length < kMaxLength; ++i)
        work[length++] = text[i];
    work[length] = 0;
}

// The tag from p through end gives way to its body, the rest following, cut at 511. Returns
// the position after the body.
uint32_t Splice(char16_t* work, uint32_t& length, uint32_t p, uint32_t end, const char16_t* body)
{
    char16_t rest[STRINGTAGSPARSER::kTextCapacity];
    CopyCut(rest, work + end + 1);
    length = p;
    Append(work, length, body);
    const uint32_t bodyEnd = length;
    Append(work, length, rest);
    return bodyEnd;
}

// The position of c among the first count characters, or -1.
int IndexOf(const char16_t* list, int count, char16_t c)
{
    for (int i = 0; i < count; ++i)
        if (list[i] == c)
            return i;
    return -1;
}

} // namespace

uint32_t WideLength(const char16_t* text)
{
    uint32_t n = 0;
    while (text[n])
        ++n;
    return n;
}

bool STRINGTAGSPARSER::ParseStringTags(char16_t* text, const SAFEID& context)
{
    // Its tags look texts up and run scripts, both the main thread's.
    VSK_ASSERT(OnMainThread(), "string tags were parsed off the main thread");
    // Tags are "[" ... "]", "@" ... ";" and the pairs a derived parser adds; a bounded number of
    // expansions stops a text that keeps expanding.
    static const char* const kMethod = "STRINGTAGSPARSER::ParseStringTags";
    // 1. The tag pairs: the two built-in ones, then the derived parser's (as many of each).
    const char16_t* extraOpen = GetOpenTagChars();
    const char16_t* extraClose = GetCloseTagChars();
    const int a = int(extraOpen ? WideLength(extraOpen) : 0) + 3;
    const int b = int(extraClose ? WideLength(extraClose) : 0) + 3;
    if (a != b) {
        ERRORLOG::LogError("%s> tags count mismatch! %d vs %d", kMethod, a, b);
        return false;
    }
    const int kinds = a - 1;
    if (kinds > kMaxKinds) {
        ERRORLOG::LogError("%s> tags count mismatch! %d vs %d", kMethod, a, kMaxKinds + 1);
        return false;
    }
    char16_t open[kMaxKinds], close[kMaxKinds];
    open[0] = u'[';
    open[1] = u'@';
    close[0] = u']';
    close[1] = u';';
    for (int i = 2; i < kinds; ++i) {
        open[i] = extraOpen[i - 2];
        close[i] = extraClose[i - 2];
    }

    // 2. Prefix, then the text, cut at 511.
    char16_t prefix[kTextCapacity] = {};
    char16_t scratch[kTextCapacity] = {};
    GetPrefixText(prefix, scratch);
    prefix[kMaxLength] = 0;
    char16_t work[kTextCapacity];
    uint32_t length = 0;
    Append(work, length, prefix);
    Append(work, length, text);

    // 3. Each tag from the left: its body read, expanded and spliced in its place. The scan goes on
    // at the tag's start (a localised text may hold tags) or past a script's value.
    int expansions = 0;
    uint32_t p = 0;
    while (p < length) {
        const int kind = IndexOf(open, kinds, work[p]);
        if (kind < 0 || p + 1 >= length || (work[p + 1] != u':' && work[p + 1] != u';')) {
            ++p; // plain text
            continue;
        }
        char16_t body[kTextCapacity] = {};
        uint32_t end = p + 1; // the tag's last character
        if (work[p + 1] == u':') {
            end = p + 2;
            while (end < length && work[end] != close[kind])
                ++end;
            if (end >= length) {
                char c[4];
                Utf8Of(work[p], c);
                ERRORLOG::LogError("tag error, %s: init tag is not closed", c);
                CopyCut(text, work);
                return false;
            }
            std::memcpy(body, work + p + 2, (end - p - 2) * sizeof(char16_t));
        }
        bool rescan = true;
        if (kind <= 1 && body[0] && ++expansions > kMaxExpansions) {
            ERRORLOG::LogError("%s> too many tag expansions", kMethod);
            CopyCut(text, work);
            return false;
        }
        if (kind == 0) {
            ExpandLocalised(body);
        } else if (kind == 1) {
            ExpandScript(body, context);
            rescan = false;
        } else if (!OnTag(kind, body, p)) {
            ERRORLOG::LogError("%s> unhandled tag %d", kMethod, kind);
            CopyCut(text, work);
            return false;
        }
        const uint32_t bodyEnd = Splice(work, length, p, end, body);
        if (!rescan)
            p = bodyEnd;
    }
    // 4. The result back into the caller's buffer.
    CopyCut(text, work);
    return true;
}

} // namespace vossik
