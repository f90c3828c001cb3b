#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vossik {

// Parse outcome: code 0 none, 1 end tag closed unmatched elements (tree still returned),
// 4 '<' without a name, 5 bad end tag, 7 unmatched end tag or unclosed raw block,
// 8 token not allowed where it stands (also nesting past the limit), 10 no text.
struct XMLRESULTS {
    int32_t error = 0;
    int32_t line = 0;
    int32_t column = 0;
    // The text ended while an element other than a declaration was still open; the tree keeps
    // what was read, and the error code does not say so.
    bool truncated = false;
};

// A raw block (comment, CDATA, doctype...) kept as written: its marks and its content.
struct XMLCLEAR {
    const char16_t* open = nullptr;
    const char16_t* content = nullptr;
    const char16_t* close = nullptr;
};

struct XMLNODEREC;

// Handle to an element of a parsed tree; the null handle is the empty node. Handles count
// references: copies add one, destruction drops one, and a tree lives while any handle into
// it does (a node whose parent goes away keeps its own subtree).
class XMLNODE {
public:
    static constexpr int kMaxDepth = 1000;

    XMLNODE() = default;
    XMLNODE(const XMLNODE& other);
    XMLNODE(XMLNODE&& other) noexcept : m_node(other.m_node) { other.m_node = nullptr; }
    XMLNODE& operator=(const XMLNODE& other)
    {
        AssignRef(other);
        return *this;
    }
    XMLNODE& operator=(XMLNODE&& other) noexcept;
    ~XMLNODE() { Release(); }

    // With a non-empty tag: the first element of that name, looking inside declarations;
    // the empty node when there is none. Without: the root holding the top-level content.
    // On a fatal error the results hold its code and its 1-based line and column, and the empty
    // node is returned.
    static XMLNODE Parse(const char16_t* text, const char16_t* tag = nullptr, XMLRESULTS* results = nullptr);
    static XMLNODE Parse(const std::u16string& text, const char16_t* tag = nullptr, XMLRESULTS* results = nullptr)
    {
        return Parse(text.c_str(), tag, results);
    }

    // Child/attribute lookups compare names without regard to ASCII case; the position, when
    // given, is where the search starts and is left past the hit.
    XMLNODE FindChild(const char16_t* name, int* position = nullptr) const;
    // Null for a missing attribute and for one written without '='.
    const char16_t* GetAttribute(const char16_t* name, int* position = nullptr) const;
    const char16_t* GetText(int index) const;
    XMLCLEAR GetClear() const;
    bool IsEmpty() const { return m_node == nullptr; }

    void AssignRef(const XMLNODE& source);
    void Release();

    // Inspection of the tree (dumps, tests): name null for the root.
    const char16_t* GetName() const;
    bool IsDeclaration() const;
    int ChildCount() const;
    XMLNODE GetChild(int index) const;
    int TextCount() const;
    int ClearCount() const;
    XMLCLEAR GetClearAt(int index) const;
    int AttributeCount() const;
    const char16_t* GetAttributeName(int index) const;
    const char16_t* GetAttributeValue(int index) const;
    // One entry per child, attribute, text and raw block in document order: index * 4 + kind
    // (0 child, 1 attribute, 2 text, 3 raw block).
    const std::vector<int32_t>* GetOrder() const;

private:
    explicit XMLNODE(XMLNODEREC* node) : m_node(node) {}
    static XMLNODE Adopt(XMLNODEREC* node) { return XMLNODE(node); }
    static XMLNODE Share(XMLNODEREC* node);

    XMLNODEREC* m_node = nullptr;
};

} // namespace vossik
