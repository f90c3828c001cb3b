/*
 * Produces random but well-formed XML text from a seed, as input for tests of an XML parser.
 * Document and Big write the outer frame and call Element, which calls itself for nested elements
 * and takes its names, words and texts from the static helpers. Every choice goes through Pick, so
 * the sequence of calls after seeding determines the document.
 */
#pragma once
#include "platform/Random.h"

#include <string>

namespace vossik::test {

// Seeded well-formed documents without mixed content: nested elements, attribute values
// and leaf texts using all five entities ('>' always escaped), leaf texts without outer
// blanks, comments between elements, sometimes an XML declaration. UTF-8.
class XMLGENERATOR {
public:
    // The object stores nothing itself: the seed goes to the random source that Pick reads, so
    // other draws from that source in between change the documents that follow.
    explicit XMLGENERATOR(uint32_t seed) { SeedRandom(seed); }

    std::string Document(int maxDepth = 5, int maxChildren = 4)
    {
        std::string out;
        if (Pick(2) == 0)
            out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        if (Pick(3) == 0)
            out += "<!-- top " + Word() + " -->\n";
        Element(out, 0, maxDepth, maxChildren);
        out += "\n";
        return out;
    }

    // A document of at least the given size (one root, many children).
    std::string Big(size_t bytes)
    {
        std::string out = "<?xml version=\"1.0\"?>\n<Vossik>\n";
        // Whole elements are added until the size is reached, so the result normally exceeds it.
        // They start at depth 1, as the root is already written.
        while (out.size() < bytes)
            Element(out, 1, 4, 4);
        out += "</Vossik>\n";
        return out;
    }

private:
    // n must be greater than zero; the result runs from 0 to n - 1.
    static int Pick(int n) { return Random15() % n; }

    static std::string Word()
    {
        static const char* const words[] = {"alpha", "b", "c-d", "e.f", "g_h", "Vossik", "object", "p", "x1", "\xC3\xA9t\xC3\xA9", "\xE4\xB8\xAD"};
        return words[Pick(int(sizeof(words) / sizeof(words[0])))];
    }

    static std::string Name()
    {
        static const char* const names[] = {"a", "item", "node_x", "b-c", "d.e", "Vossik", "object", "properties", "p", "Z9"};
        return names[Pick(int(sizeof(names) / sizeof(names[0])))];
    }

    // Text with inner blanks and escapes; never starts or ends with a blank.
    static std::string Text(bool inAttribute, char quote)
    {
        std::string out = Word();
        // Up to four further parts, each ending in a word, so a text has one to five words and
        // cannot end in a blank.
        const int parts = Pick(5);
        for (int i = 0; i < parts; ++i) {
            switch (Pick(9)) {
            case 0: out += " &lt; "; break;
            case 1: out += "&gt;"; break;
            case 2: out += " &amp; "; break;
            case 3: out += "&apos;"; break;
            case 4: out += "&quot;"; break;
            // An unescaped quote of the kind that does not close the value: a double quote inside
            // '...', an apostrophe inside "..." and in leaf texts.
            case 5: out += (inAttribute && quote == '\'') ? "\"" : "'"; break;
            case 6: out += " = / "; break;
            // Covers 7 and 8, which makes a plain blank twice as likely as each other separator.
            default: out += " "; break;
            }
            out += Word();
        }
        return out;
    }

    void Element(std::string& out, int depth, int maxDepth, int maxChildren)
    {
        const std::string name = Name();
        out += std::string(size_t(depth) * 2, ' ') + "<" + name;
        const int atts = Pick(4);
        for (int i = 0; i < atts; ++i) {
            const char quote = Pick(3) == 0 ? '\'' : '"';
            // Numbering the names k0, k1, k2 keeps them unique within the element.
            out += " k" + std::to_string(i) + (Pick(2) ? "=" : " = ") + quote + Text(true, quote) + quote;
        }
        // At the depth limit only the empty and the text form can be chosen, which ends the
        // recursion.
        const int kind = depth >= maxDepth ? Pick(2) : Pick(3);
        if (kind == 0) {
            out += "/>\n";
            return;
        }
        if (kind == 1) {
            out += ">" + Text(false, 0) + "</" + name + ">\n";
            return;
        }
        out += ">\n";
        const int children = 1 + Pick(maxChildren);
        for (int i = 0; i < children; ++i) {
            // The words and separators never put two hyphens next to each other, so the text
            // cannot end the comment early.
            if (Pick(4) == 0)
                out += "<!--" + Text(false, 0) + "-->\n";
            Element(out, depth + 1, maxDepth, maxChildren);
        }
        out += std::string(size_t(depth) * 2, ' ') + "</" + name + ">\n";
    }
};

} // namespace vossik::test
