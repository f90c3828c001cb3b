// Handle to an element of a parsed tree; the null handle is the empty node.
#include "Resources/files/XmlNode.h"

#include "core/base/ErrorLog.h"

#include <cstring>

namespace vossik {

// An attribute as written; one without "=value" has no value (hasValue false), which differs
// from an empty value.
struct XMLATTRIBUTE {
    std::u16string name;
    std::u16string value;
    bool hasValue = false;
};

// A raw block kept verbatim: its opening mark, its text and its closing mark.
struct XMLCLEARREC {
    const char16_t* open;
    std::u16string content;
    const char16_t* close;
};

// An element: its name, children, texts, raw blocks and attributes, each in its own list, and
// their interleaving in order. Shared by handles and by its parent, it is freed when the last
// reference goes.
struct XMLNODEREC {
    std::u16string name;
    bool hasName = false;
    bool declaration = false;
    std::vector<XMLNODEREC*> children;
    std::vector<std::u16string> texts;
    std::vector<XMLCLEARREC> clears;
    std::vector<XMLATTRIBUTE> attributes;
    // Each entry is index * 4 + kind: 0 child, 1 attribute, 2 text, 3 raw block.
    std::vector<int32_t> order;
    int32_t references = 1;
};

namespace {

// A block whose text is not parsed: the marks that open and close it.
struct RAWMARK {
    const char16_t* open;
    const char16_t* close;
};

// Tried in this order; the opening mark is compared without regard to ASCII case.
const RAWMARK kRawMarks[] = {
    {u"<![CDATA[", u"]]>"}, {u"<PRE>", u"</PRE>"}, {u"<Script>", u"</Script>"}, {u"<!--", u"-->"}, {u"<!DOCTYPE", u">"},
};

// The tokens of the scanner: the end, a raw block's opening, a quoted string, "/>", "</", "<?",
// "<", "=", ">", and a word (anything else up to a delimiter).
enum TOKENKIND { TK_END, TK_RAW, TK_QUOTED, TK_SHORTCLOSE, TK_ENDTAG, TK_DECL, TK_TAG, TK_EQUALS, TK_CLOSE, TK_WORD };

struct TOKEN {
    TOKENKIND kind = TK_END;
    size_t start = 0; // first character of the token
    size_t end = 0;   // one past its last character (quotes included)
    int raw = -1;     // raw-mark index
};

// Names compare without regard to ASCII case; other characters compare exactly.
char16_t LowerAscii(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c;
}

bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

size_t Length16(const char16_t* s)
{
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

bool EqualsNoCase(const char16_t* a, size_t alen, const char16_t* b, size_t blen)
{
    if (alen != blen)
        return false;
    for (size_t i = 0; i < alen; ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

bool NameIs(const std::u16string& a, const char16_t* b)
{
    return b && EqualsNoCase(a.data(), a.size(), b, Length16(b));
}

// Narrows for the log only: characters past Latin-1 show as '?'.
void WidenAppend(std::string& out, const char16_t* s, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        out += s[i] < 256 ? char(s[i]) : '?';
}

// The five named entities; anything else is reported and kept as written. The search for
// ';' stays inside the text.
std::u16string DecodeEntities(const char16_t* s, size_t n)
{
    static const struct {
        const char16_t* name;
        char16_t value;
    } kNames[] = {{u"lt", u'<'}, {u"gt", u'>'}, {u"amp", u'&'}, {u"apos", u'\''}, {u"quot", u'"'}};
    std::u16string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        if (s[i] != u'&') {
            out += s[i];
            continue;
        }
        size_t semi = i + 1;
        while (semi < n && s[semi] != u';')
            ++semi;
        bool known = false;
        if (semi < n) {
            for (const auto& e : kNames) {
                if (EqualsNoCase(s + i + 1, semi - i - 1, e.name, Length16(e.name))) {
                    out += e.value;
                    i = semi;
                    known = true;
                    break;
                }
            }
        }
        if (!known) {
            std::string shown;
            WidenAppend(shown, s + i + 1, std::min<size_t>(semi - i - 1, 10));
            ERRORLOG::LogError("unknown escape character: '&%s'", shown.c_str());
            out += u'&';
        }
    }
    return out;
}

struct PARSESTATE {
    const char16_t* text = nullptr;
    size_t length = 0;
    size_t pos = 0;
    int error = 0;
    size_t errorPos = 0;
    // A pending end-tag name that closed an inner element without matching it.
    size_t pendingStart = 0;
    size_t pendingLength = 0;
    bool pending = false;
    // The text ended inside an element (not a declaration, which never closes): the file was cut.
    bool cut = false;
    // Arrays grow in this step while this parse runs; each parse has its own.
    size_t growStep = 50;
    int depth = 0;

    bool StartsWithNoCase(size_t at, const char16_t* mark) const
    {
        const size_t m = Length16(mark);
        if (at + m > length)
            return false;
        for (size_t i = 0; i < m; ++i)
            if (LowerAscii(text[at + i]) != LowerAscii(mark[i]))
                return false;
        return true;
    }

    // Error codes (those of XMLRESULTS): 1 an end tag that did not match (noted, not fatal), 4 a tag
    // without a name, 5 a malformed end tag, 7 a raw block or end tag that never closes, 8 an
    // unexpected token or too deep a nesting, 10 an empty text.
    void Fail(int code, size_t at)
    {
        error = code;
        errorPos = at;
    }

    // The next token from pos; blanks before it are skipped. A quoted string stops at its quote; one
    // that meets '<' first is no string, and its quote is read as the start of a word.
    TOKEN Next()
    {
        TOKEN t;
        while (pos < length && IsBlank(text[pos]))
            ++pos;
        t.start = pos;
        if (pos >= length) {
            t.end = pos;
            return t;
        }
        // Raw blocks are tried first, so "<!--" is never read as a tag. Each mark starts with '<':
        // other tokens skip the marks, whose lengths and comparisons were most of a word's time.
        for (int i = 0; text[pos] == u'<' && i < int(sizeof(kRawMarks) / sizeof(kRawMarks[0])); ++i) {
            if (StartsWithNoCase(pos, kRawMarks[i].open)) {
                pos += Length16(kRawMarks[i].open);
                t.kind = TK_RAW;
                t.raw = i;
                t.end = pos;
                return t;
            }
        }
        const char16_t c = text[pos];
        const char16_t d = pos + 1 < length ? text[pos + 1] : 0;
        if (c == u'"' || c == u'\'') {
            size_t q = pos + 1;
            while (q < length && text[q] != c && text[q] != u'<')
                ++q;
            if (q < length && text[q] == c) {
                t.kind = TK_QUOTED;
                t.end = q + 1;
                pos = q + 1;
                while (pos < length && IsBlank(text[pos]))
                    ++pos;
                return t;
            }
        } else if (c == u'/' && d == u'>') {
            return Fixed(t, TK_SHORTCLOSE, 2);
        } else if (c == u'<') {
            if (d == u'/')
                return Fixed(t, TK_ENDTAG, 2);
            if (d == u'?')
                return Fixed(t, TK_DECL, 2);
            return Fixed(t, TK_TAG, 1);
        } else if (c == u'=') {
            return Fixed(t, TK_EQUALS, 1);
        } else if (c == u'>') {
            return Fixed(t, TK_CLOSE, 1);
        }
        // A word: up to a blank (consumed) or '<', '=', '>', "/>" (not consumed).
        t.kind = TK_WORD;
        size_t q = pos + 1;
        while (q < length) {
            const char16_t e = text[q];
            if (IsBlank(e) || e == u'<' || e == u'=' || e == u'>' || (e == u'/' && q + 1 < length && text[q + 1] == u'>'))
                break;
            ++q;
        }
        t.end = q;
        pos = (q < length && IsBlank(text[q])) ? q + 1 : q;
        return t;
    }

    // A token of a fixed length at pos.
    TOKEN Fixed(TOKEN t, TOKENKIND kind, size_t n)
    {
        t.kind = kind;
        pos += n;
        t.end = pos;
        return t;
    }

    // Lists grow by growStep elements at a time rather than doubling: a tree holds many short lists.
    template <class V>
    void Grow(V& v) const
    {
        if (v.size() == v.capacity())
            v.reserve(v.size() + growStep);
    }

    void AddOrder(XMLNODEREC* node, size_t index, int kind) const
    {
        Grow(node->order);
        node->order.push_back(int32_t(index * 4 + size_t(kind)));
    }

    void AddAttribute(XMLNODEREC* node, std::u16string name, const std::u16string* value) const
    {
        if (name.empty())
            return;
        Grow(node->attributes);
        XMLATTRIBUTE a;
        a.name = std::move(name);
        if (value) {
            a.value = *value;
            a.hasValue = true;
        }
        node->attributes.push_back(std::move(a));
        AddOrder(node, node->attributes.size() - 1, 1);
    }

    // A text run, without its trailing blanks (the leading ones were skipped by the scanner); text
    // before an end tag has its entities decoded.
    void AddText(XMLNODEREC* node, size_t start, size_t end, bool decode) const
    {
        while (end > start && IsBlank(text[end - 1]))
            --end;
        if (end <= start)
            return;
        Grow(node->texts);
        node->texts.push_back(decode ? DecodeEntities(text + start, end - start) : std::u16string(text + start, end - start));
        AddOrder(node, node->texts.size() - 1, 2);
    }

    // The element's name, compared without case with as many characters at the start of the
    // pending end-tag name, must be followed there by a delimiter (or the name's end).
    bool MatchesPending(const XMLNODEREC* node) const
    {
        if (!node->hasName || !pending)
            return false;
        const size_t n = node->name.size();
        if (n > pendingLength)
            return false;
        for (size_t i = 0; i < n; ++i)
            if (LowerAscii(node->name[i]) != LowerAscii(text[pendingStart + i]))
                return false;
        if (n == pendingLength)
            return true;
        const char16_t e = text[pendingStart + n];
        return IsBlank(e) || e == u'/' || e == u'<' || e == u'=' || e == u'>';
    }
};

// The lists are trimmed to their size once the element is complete.
void CloseNode(XMLNODEREC* node)
{
    node->children.shrink_to_fit();
    node->texts.shrink_to_fit();
    node->clears.shrink_to_fit();
    node->attributes.shrink_to_fit();
    node->order.shrink_to_fit();
}

bool ParseContent(PARSESTATE& st, XMLNODEREC* node);

// Starts inside the element's start tag.
bool ParseElement(PARSESTATE& st, XMLNODEREC* node)
{
    // The start tag's states: expecting an attribute name (or the tag's end), holding a name (which
    // may stand alone or take "="), or expecting the value after "=". A declaration's closing "?"
    // is not part of its last attribute.
    enum { NONE, HAVE_NAME, HAVE_EQUALS } sub = NONE;
    std::u16string pendingName;
    for (;;) {
        const TOKEN t = st.Next();
        // The text ends inside the start tag: the file was cut (declarations never close).
        if (t.kind == TK_END) {
            st.cut = st.cut || !node->declaration;
            return true;
        }
        if (sub == NONE) {
            if (t.kind == TK_WORD) {
                pendingName.assign(st.text + t.start, t.end - t.start);
                sub = HAVE_NAME;
            } else if (t.kind == TK_CLOSE) {
                return ParseContent(st, node);
            } else if (t.kind == TK_SHORTCLOSE) {
                return true;
            } else {
                st.Fail(8, t.start);
                return false;
            }
        } else if (sub == HAVE_NAME) {
            if (t.kind == TK_WORD) {
                st.AddAttribute(node, pendingName, nullptr);
                pendingName.assign(st.text + t.start, t.end - t.start);
            } else if (t.kind == TK_CLOSE || t.kind == TK_SHORTCLOSE) {
                if (node->declaration && !pendingName.empty() && pendingName.back() == u'?')
                    pendingName.pop_back();
                st.AddAttribute(node, pendingName, nullptr);
                if (t.kind == TK_SHORTCLOSE)
                    return true;
                return ParseContent(st, node);
            } else if (t.kind == TK_EQUALS) {
                sub = HAVE_EQUALS;
            } else {
                st.Fail(8, t.start);
                return false;
            }
        } else {
            if (t.kind != TK_WORD && t.kind != TK_QUOTED) {
                st.Fail(8, t.start);
                return false;
            }
            size_t a = t.start;
            size_t b = t.end;
            if (t.kind == TK_QUOTED) {
                ++a;
                --b;
            }
            if (node->declaration && b > a && st.text[b - 1] == u'?')
                --b;
            const std::u16string value = DecodeEntities(st.text + a, b - a);
            st.AddAttribute(node, pendingName, &value);
            pendingName.clear();
            sub = NONE;
        }
    }
}

// The rest of an end tag "</name>": its name becomes the pending end tag, which closes this
// element when it names it and is handed up to the open elements otherwise (error 1 noted).
// The end tag's name is kept by position in the text; only its start is compared with the open
// element's name (see MatchesPending).
bool ParseEndTag(PARSESTATE& st, XMLNODEREC* node)
{
    const TOKEN name = st.Next();
    if (name.kind != TK_WORD) {
        st.Fail(5, name.start);
        return false;
    }
    const TOKEN close = st.Next();
    if (close.kind != TK_CLOSE) {
        st.Fail(5, close.start);
        return false;
    }
    st.pendingStart = name.start;
    st.pendingLength = name.end - name.start;
    st.pending = true;
    if (st.MatchesPending(node))
        st.pending = false;
    else
        st.error = 1;
    return true;
}

// A raw block (the token is its opening mark): its text up to the closing mark, kept verbatim.
// A block that never finds its closing mark fails the parse with error 7.
bool ReadRawBlock(PARSESTATE& st, XMLNODEREC* node, const TOKEN& t)
{
    const char16_t* closeMark = kRawMarks[t.raw].close;
    const size_t m = Length16(closeMark);
    size_t q = st.pos;
    while (q + m <= st.length && std::memcmp(st.text + q, closeMark, m * sizeof(char16_t)) != 0)
        ++q;
    if (q + m > st.length) {
        st.Fail(7, t.start);
        return false;
    }
    st.Grow(node->clears);
    node->clears.push_back({kRawMarks[t.raw].open, std::u16string(st.text + st.pos, q - st.pos), closeMark});
    st.AddOrder(node, node->clears.size() - 1, 3);
    st.pos = q + m;
    return true;
}

// Starts inside the element's content (the root's whole text). Steps, token by token:
//   1. text words gather into one text run, added when anything else comes;
//   2. a start tag or declaration opens a child, parsed by ParseElement (depth limited), after
//      which a pending end tag for an outer element ends this one too;
//   3. an end tag ends this element (ParseEndTag); a raw block is kept whole (ReadRawBlock);
//   4. the end of the text ends it; a stray '>' or '/>' fails.
bool ParseContent(PARSESTATE& st, XMLNODEREC* node)
{
    bool haveText = false;
    size_t textStart = 0;
    for (;;) {
        const TOKEN t = st.Next();
        switch (t.kind) {
        case TK_WORD:
        case TK_QUOTED:
        case TK_EQUALS:
            if (!haveText) {
                haveText = true;
                textStart = t.start;
            }
            break;
        case TK_END:
            if (haveText)
                st.AddText(node, textStart, t.start, false);
            st.cut = st.cut || (node->hasName && !node->declaration);
            return true;
        case TK_TAG:
        case TK_DECL: {
            if (haveText)
                st.AddText(node, textStart, t.start, false);
            haveText = false;
            const TOKEN name = st.Next();
            if (name.kind != TK_WORD) {
                st.Fail(4, name.start);
                return false;
            }
            if (st.depth >= XMLNODE::kMaxDepth) {
                st.Fail(8, t.start);
                return false;
            }
            auto* child = new XMLNODEREC;
            child->name.assign(st.text + name.start, name.end - name.start);
            child->hasName = true;
            child->declaration = t.kind == TK_DECL;
            st.Grow(node->children);
            node->children.push_back(child);
            st.AddOrder(node, node->children.size() - 1, 0);
            ++st.depth;
            const bool ok = ParseElement(st, child);
            --st.depth;
            CloseNode(child);
            if (!ok)
                return false;
            if (st.pending) {
                if (!node->hasName) {
                    st.Fail(7, st.pendingStart);
                    return false;
                }
                if (st.MatchesPending(node))
                    st.pending = false;
                return true;
            }
            break;
        }
        case TK_ENDTAG:
            if (haveText)
                st.AddText(node, textStart, t.start, true);
            return ParseEndTag(st, node);
        case TK_RAW:
            if (haveText)
                st.AddText(node, textStart, t.start, false);
            haveText = false;
            if (!ReadRawBlock(st, node, t))
                return false;
            break;
        case TK_CLOSE:
        case TK_SHORTCLOSE:
            st.Fail(8, t.start);
            return false;
        }
    }
}

void FreeNode(XMLNODEREC* node);

// Handles and parents each hold a reference; the last one out frees the subtree it alone holds.
void DropReference(XMLNODEREC* node)
{
    if (node && --node->references == 0)
        FreeNode(node);
}

// Every child is referenced by its parent; children outlive it only through handles of their own.
void FreeNode(XMLNODEREC* node)
{
    for (XMLNODEREC* child : node->children)
        DropReference(child);
    delete node;
}

} // namespace

// Handles share the element: a copy adds a reference, a move takes it over.
XMLNODE::XMLNODE(const XMLNODE& other) : m_node(other.m_node)
{
    if (m_node)
        ++m_node->references;
}

XMLNODE& XMLNODE::operator=(XMLNODE&& other) noexcept
{
    if (this != &other) {
        Release();
        m_node = other.m_node;
        other.m_node = nullptr;
    }
    return *this;
}

// A new handle on an element that already has holders.
XMLNODE XMLNODE::Share(XMLNODEREC* node)
{
    if (node)
        ++node->references;
    return XMLNODE(node);
}

void XMLNODE::AssignRef(const XMLNODE& source)
{
    if (m_node == source.m_node)
        return;
    Release();
    m_node = source.m_node;
    if (m_node)
        ++m_node->references;
}

// Gives up the handle's reference; the handle becomes the empty node.
void XMLNODE::Release()
{
    XMLNODEREC* node = m_node;
    m_node = nullptr;
    DropReference(node);
}

XMLNODE XMLNODE::Parse(const char16_t* text, const char16_t* tag, XMLRESULTS* results)
{
    XMLRESULTS local;
    XMLRESULTS& r = results ? *results : local;
    r = XMLRESULTS{};
    if (!text || !text[0]) {
        r.error = 10;
        return XMLNODE();
    }
    PARSESTATE st;
    st.text = text;
    st.length = Length16(text);
    XMLNODE root = Adopt(new XMLNODEREC);
    ParseContent(st, root.m_node);
    CloseNode(root.m_node);
    r.error = st.error;
    r.truncated = st.cut;
    if (st.error != 0 && st.error != 1) {
        r.line = 1;
        r.column = 1;
        for (size_t i = 0; i < st.errorPos && i < st.length; ++i) {
            if (text[i] == u'\n') {
                ++r.line;
                r.column = 1;
            } else {
                ++r.column;
            }
        }
        return XMLNODE();
    }
    if (!tag || !tag[0])
        return root;
    // Declarations hold everything after them, so a non-matching one is searched inside.
    XMLNODEREC* searched = root.m_node;
    size_t i = 0;
    while (i < searched->children.size()) {
        XMLNODEREC* child = searched->children[i];
        if (NameIs(child->name, tag))
            return Share(child);
        if (child->declaration) {
            searched = child;
            i = 0;
            continue;
        }
        ++i;
    }
    return XMLNODE();
}

XMLNODE XMLNODE::FindChild(const char16_t* name, int* position) const
{
    if (!m_node || !name)
        return XMLNODE();
    const auto& kids = m_node->children;
    for (size_t i = position && *position > 0 ? size_t(*position) : 0; i < kids.size(); ++i) {
        if (NameIs(kids[i]->name, name)) {
            if (position)
                *position = int(i + 1);
            return Share(kids[i]);
        }
    }
    return XMLNODE();
}

const char16_t* XMLNODE::GetAttribute(const char16_t* name, int* position) const
{
    if (!m_node || !name)
        return nullptr;
    const auto& atts = m_node->attributes;
    for (size_t i = position && *position > 0 ? size_t(*position) : 0; i < atts.size(); ++i) {
        if (NameIs(atts[i].name, name)) {
            if (position)
                *position = int(i + 1);
            return atts[i].hasValue ? atts[i].value.c_str() : nullptr;
        }
    }
    return nullptr;
}

// The element's text block at index, or null. The accessors below all answer null, zero or an
// empty node for an empty node or an index out of range.
const char16_t* XMLNODE::GetText(int index) const
{
    if (!m_node || index < 0 || size_t(index) >= m_node->texts.size())
        return nullptr;
    return m_node->texts[size_t(index)].c_str();
}

// The first raw block of the element.
XMLCLEAR XMLNODE::GetClear() const
{
    return GetClearAt(0);
}

// The raw block at index with its opening and closing marks.
XMLCLEAR XMLNODE::GetClearAt(int index) const
{
    if (!m_node || index < 0 || size_t(index) >= m_node->clears.size())
        return XMLCLEAR{};
    const XMLCLEARREC& c = m_node->clears[size_t(index)];
    return XMLCLEAR{c.open, c.content.c_str(), c.close};
}

const char16_t* XMLNODE::GetName() const
{
    return m_node && m_node->hasName ? m_node->name.c_str() : nullptr;
}

bool XMLNODE::IsDeclaration() const
{
    return m_node && m_node->declaration;
}

int XMLNODE::ChildCount() const
{
    return m_node ? int(m_node->children.size()) : 0;
}

// A node sharing the child element at index.
XMLNODE XMLNODE::GetChild(int index) const
{
    if (!m_node || index < 0 || size_t(index) >= m_node->children.size())
        return XMLNODE();
    return Share(m_node->children[size_t(index)]);
}

int XMLNODE::TextCount() const
{
    return m_node ? int(m_node->texts.size()) : 0;
}

int XMLNODE::ClearCount() const
{
    return m_node ? int(m_node->clears.size()) : 0;
}

int XMLNODE::AttributeCount() const
{
    return m_node ? int(m_node->attributes.size()) : 0;
}

const char16_t* XMLNODE::GetAttributeName(int index) const
{
    if (!m_node || index < 0 || size_t(index) >= m_node->attributes.size())
        return nullptr;
    return m_node->attributes[size_t(index)].name.c_str();
}

// An attribute written without a value has none (null).
const char16_t* XMLNODE::GetAttributeValue(int index) const
{
    if (!m_node || index < 0 || size_t(index) >= m_node->attributes.size())
        return nullptr;
    const XMLATTRIBUTE& a = m_node->attributes[size_t(index)];
    return a.hasValue ? a.value.c_str() : nullptr;
}

const std::vector<int32_t>* XMLNODE::GetOrder() const
{
    return m_node ? &m_node->order : nullptr;
}

} // namespace vossik
