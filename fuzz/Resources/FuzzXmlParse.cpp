/*
 * Parses the input text twice, without a tag name and then with "Vossik", and reads each resulting
 * tree to its leaves.
 */
#include "Resources/files/XmlNode.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using vossik::XMLNODE;
using vossik::XMLRESULTS;

namespace {

// Touches every part of the tree so that a bad record shows up.
size_t Walk(const XMLNODE& node, int depth)
{
    // The root is depth 0, so a node at kMaxDepth + 1 still passes and the next level down aborts.
    if (depth > XMLNODE::kMaxDepth + 1)
        std::abort();
    size_t n = 1;
    for (int i = 0; i < node.AttributeCount(); ++i) {
        n += std::char_traits<char16_t>::length(node.GetAttributeName(i));
        // An attribute can have a null value, which length must not be given.
        if (const char16_t* v = node.GetAttributeValue(i))
            n += std::char_traits<char16_t>::length(v);
    }
    for (int i = 0; i < node.TextCount(); ++i)
        n += std::char_traits<char16_t>::length(node.GetText(i));
    for (int i = 0; i < node.ClearCount(); ++i)
        n += std::char_traits<char16_t>::length(node.GetClearAt(i).content);
    for (int i = 0; i < node.ChildCount(); ++i)
        n += Walk(node.GetChild(i), depth + 1);
    return n;
}

} // namespace

// The bytes are UTF-16 little-endian text (cut at a zero unit).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::u16string text;
    // An odd last byte is dropped: 5 bytes give two units, and 41 00 becomes 0x0041.
    for (size_t i = 0; i + 1 < size; i += 2)
        text += char16_t(data[i] | (data[i + 1] << 8));
    XMLRESULTS r;
    XMLNODE root = XMLNODE::Parse(text, nullptr, &r);
    // Codes 0, 1 and 10 demand nothing of the tree; others need an empty root and a position
    // counted from 1.
    if (r.error != 0 && r.error != 1 && r.error != 10) {
        if (!root.IsEmpty() || r.line < 1 || r.column < 1)
            std::abort();
    }
    Walk(root, 0);
    XMLNODE tagged = XMLNODE::Parse(text, u"Vossik", nullptr);
    // Released before the second walk, so tagged must not depend on root's tree.
    root.Release();
    Walk(tagged, 0);
    return 0;
}
