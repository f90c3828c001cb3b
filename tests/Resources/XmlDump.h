#pragma once
#include "Resources/files/XmlNode.h"
#include "platform/Utf.h"

#include <string>

namespace vossik::test {

// One line per element ("<name k="v" ...>"), its text pieces ("T:..."), its raw blocks
// ("C:..."), its children, then "</>". Declarations are skipped but their children kept.
inline void DumpXml(const XMLNODE& node, std::string& out, bool withClears = true)
{
    const bool element = node.GetName() && !node.IsDeclaration();
    if (element) {
        out += "<" + ToUtf8(node.GetName());
        for (int i = 0; i < node.AttributeCount(); ++i) {
            out += " " + ToUtf8(node.GetAttributeName(i));
            if (const char16_t* v = node.GetAttributeValue(i))
                out += "=\"" + ToUtf8(v) + "\"";
        }
        out += ">\n";
        for (int i = 0; i < node.TextCount(); ++i)
            out += "T:" + ToUtf8(node.GetText(i)) + "\n";
        for (int i = 0; withClears && i < node.ClearCount(); ++i)
            out += "C:" + ToUtf8(node.GetClearAt(i).content) + "\n";
    }
    for (int i = 0; i < node.ChildCount(); ++i)
        DumpXml(node.GetChild(i), out, withClears);
    if (element)
        out += "</>\n";
}

inline std::string DumpXml(const XMLNODE& node, bool withClears = true)
{
    std::string out;
    DumpXml(node, out, withClears);
    return out;
}

} // namespace vossik::test
