// The linked-list walk behind the Validate() of lists whose links live in their entries: a whole
// list passes, and each way of breaking one is named.
#include "core/base/ListCheck.h"

#include <gtest/gtest.h>

namespace vossik {
namespace {

struct ENTRY {
    ENTRY* next = nullptr;
    ENTRY* prev = nullptr;
    bool listed = true;
};

LISTFAULT Check(const ENTRY* head) { return CheckLinkedList(head, &ENTRY::next, &ENTRY::prev, &ENTRY::listed); }

TEST(ListCheck, NamesEachWayOfBreakingAList)
{
    struct CASE {
        const char* name;
        void (*breakIt)(ENTRY* e);
        LISTFAULT expected;
    };
    const CASE cases[] = {
        {"whole", [](ENTRY*) {}, LISTFAULT::NONE},
        {"a back link skips an entry", [](ENTRY* e) { e[3].prev = &e[1]; }, LISTFAULT::LINKS},
        {"the head has a back link", [](ENTRY* e) { e[0].prev = &e[4]; }, LISTFAULT::LINKS},
        {"an entry not marked", [](ENTRY* e) { e[2].listed = false; }, LISTFAULT::UNMARKED},
        {"the last comes round to the third", [](ENTRY* e) { e[4].next = &e[2]; }, LISTFAULT::CIRCLE},
        {"an entry points at itself", [](ENTRY* e) { e[4].next = &e[4]; }, LISTFAULT::CIRCLE},
    };
    for (const CASE& c : cases) {
        ENTRY e[5];
        for (int i = 0; i < 5; ++i) {
            e[i].next = i < 4 ? &e[i + 1] : nullptr;
            e[i].prev = i > 0 ? &e[i - 1] : nullptr;
        }
        c.breakIt(e);
        EXPECT_EQ(Check(e), c.expected) << c.name;
    }
    EXPECT_EQ(Check(nullptr), LISTFAULT::NONE);
}

} // namespace
} // namespace vossik
