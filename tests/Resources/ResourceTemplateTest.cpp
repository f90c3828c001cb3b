/*
 * Exercises a resource registry through gtest, from naming a template to tearing the whole
 * registry down. Tests register managers through the fixture's Add, let a manager make templates,
 * and let templates hand out copies that go back to a pool on Release. Handles, list links,
 * counters and captured error messages are then compared with what the steps so far should have
 * produced. Tests run step by step on one set of objects, so a later expectation often depends on
 * the counts left by earlier lines. The g_events log is shared by the test kinds and is cleared
 * before a step whose exact order of events matters.
 */
#include "ResourceTestKinds.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vossik;
using namespace vossik_test;

namespace {

// Matches by substring, so a test can name only the telling part of a message and ignore what
// surrounds it. An empty list gives false.
bool Contains(const std::vector<std::string>& messages, const std::string& text)
{
    for (const std::string& m : messages)
        if (m.find(text) != std::string::npos)
            return true;
    return false;
}

// Counts by following nextCopy, so it checks the links themselves, independently of the template's
// own counters. A null head gives 0, and the list must end in null or the walk does not stop.
int ListLength(RESOURCE* head)
{
    int n = 0;
    for (; head; head = head->nextCopy)
        ++n;
    return n;
}

// The fixture is a plain base rather than part of the test class, so tests that need a fresh
// registry per case can also create a REGISTRYFIXTURE as a local variable.
struct ResourceTemplates : ::testing::Test, REGISTRYFIXTURE {};

} // namespace

TEST_F(ResourceTemplates, FullNamesAndLookup)
{
    TESTMANAGER* anim = Add("ANIMATION", "ANIM", 0x10, true);
    RESOURCEMASTER* basic = anim->CreateAndAddMaster("basic");
    ASSERT_NE(basic, nullptr);
    EXPECT_STREQ(basic->FullName(), "ANIM:basic");
    EXPECT_STREQ(basic->ShortName(), "basic");
    EXPECT_EQ(basic->id.type, SAFEID_RESOURCEMASTER);

    EXPECT_EQ(anim->FindMaster("ANIM:basic"), basic);
    EXPECT_EQ(anim->FindMaster("basic"), basic);
    EXPECT_EQ(anim->FindMaster("BASIC"), basic); // the table compares without case
    EXPECT_EQ(anim->FindMaster("anim:basic"), nullptr); // tag case differs: "ANIM:anim:basic"
    EXPECT_EQ(anim->FindMaster(""), nullptr);
    EXPECT_EQ(anim->FindMaster(nullptr), nullptr);
    // The tag is put in front of the given text even when that text already looks tagged, so this
    // template is stored as "ANIM:anim:basic". The lookup that returned null a few lines up now
    // finds it.
    RESOURCEMASTER* doubled = anim->CreateAndAddMaster("anim:basic");
    EXPECT_EQ(anim->FindMaster("anim:basic"), doubled);

    RESOURCEMASTER* empty = anim->CreateAndAddMaster("");
    EXPECT_STREQ(empty->FullName(), "ANIM:");

    // A rename has to move the entry in the registry's name table too: the new full name must
    // resolve and the old one must stop resolving.
    basic->SetName("walk");
    EXPECT_STREQ(basic->FullName(), "ANIM:walk");
    EXPECT_STREQ(basic->ShortName(), "walk");
    EXPECT_EQ(registry->FindMasterByName("ANIM:walk"), basic);
    EXPECT_EQ(registry->FindMasterByName("ANIM:basic"), nullptr);
    // An empty new name is ignored, although a template may be created with an empty name as
    // above.
    basic->SetName("");
    EXPECT_STREQ(basic->FullName(), "ANIM:walk");
    EXPECT_STREQ(basic->ShortName(), "walk");

    // Renaming onto another template's name is refused and keeps both.
    ERRORCAPTURE errors;
    // With the tag in front this becomes "ANIM:anim:basic", which belongs to doubled, so basic
    // stays "ANIM:walk" and the table entry still points to doubled.
    basic->SetName("anim:basic");
    EXPECT_STREQ(basic->FullName(), "ANIM:walk");
    EXPECT_EQ(registry->FindMasterByName("ANIM:anim:basic"), doubled);

    // The "next" walk of a manager's templates, in the order added.
    EXPECT_EQ(basic->FindObjectInMyContext("next"), doubled);
    EXPECT_EQ(empty->FindObjectInMyContext("next"), nullptr);
    EXPECT_EQ(basic->GetMyContext(), registry.get());
    EXPECT_EQ(basic->GetTypeIdAgain(), g_testMasterRunner.id);
    EXPECT_EQ(anim->masterCount, 3);
}

TEST_F(ResourceTemplates, RegistryFindsManagersAndHandles)
{
    TESTMANAGER* tex = Add("TEXTURE", "QKTT", 0x10, false);
    // The second kind gets its own runner because the flag lookups below go by the runner's id and
    // must tell the two kinds apart.
    TESTMANAGER* anim = Add("ANIMATION", "ANIM", 0x10, true, g_otherMasterRunner);
    EXPECT_EQ(registry->ManagerCount(), 2);
    EXPECT_EQ(tex->registryIndex, 0);
    EXPECT_EQ(anim->registryIndex, 1);
    EXPECT_EQ(registry->FindManager("texture"), tex);
    EXPECT_EQ(registry->FindManager("qktt"), tex);
    EXPECT_EQ(registry->FindManager("Animation"), anim);
    // A manager is matched by its whole name or whole tag, ignoring case; a full template name
    // that merely starts with the tag does not count.
    EXPECT_EQ(registry->FindManager("QKTT:wall"), nullptr);
    EXPECT_EQ(registry->FindManager(""), nullptr);
    EXPECT_EQ(registry->GetKindFlags(g_testMasterRunner.id), 0x10u);
    // The base 0x10 gains the bit 4 because this manager has a template file: 0x10 | 4 = 0x14. The
    // texture manager has none and keeps 0x10.
    EXPECT_EQ(registry->GetKindFlags(g_otherMasterRunner.id), 0x14u);

    RESOURCEMASTER* wall = tex->CreateAndAddMaster("wall");
    const SAFEID id = wall->id;
    EXPECT_EQ(registry->GetMasterById(id), wall);
    EXPECT_EQ(GetObjectFromSafeId(id), wall);
    // Index and type are right and only the serial is off by one, so this proves the serial is
    // compared and the index alone is not enough.
    EXPECT_EQ(registry->GetMasterById(SAFEID(id.serial + 1, id.index, id.type)), nullptr);
    EXPECT_EQ(registry->GetMasterById(SAFEID()), nullptr);
    EXPECT_EQ(registry->GetIdByName("QKTT:wall"), id);
    EXPECT_EQ(registry->GetIdByName(""), SAFEID());
    EXPECT_EQ(registry->GetIdByName("nothing:here"), SAFEID());
    RESOURCEMASTER* brick = tex->CreateAndAddMaster("brick");
    // "first" followed by a manager's tag or name gives that manager's first template; "next" then
    // continues from a template. Together they let a caller walk a kind by strings alone.
    EXPECT_EQ(registry->FindObjectInMyContext("firstqktt"), wall);
    EXPECT_EQ(wall->FindObjectInMyContext("next"), brick);
    EXPECT_EQ(registry->FindObjectInMyContext("QKTT:brick"), brick);
    EXPECT_EQ(registry->FindObjectInMyContext("firstANIMATION"), nullptr); // a kind without templates
    {
        // An unknown kind returns null just like an empty one, but it also reports an error, and
        // the message is what separates the two cases.
        ERRORCAPTURE errors;
        EXPECT_EQ(registry->FindObjectInMyContext("firstSOUND"), nullptr);
        EXPECT_EQ(errors.Take(), std::vector<std::string>{
                                     "RESOURCES::FindObjectInMyContext> There is no manager SOUND"});
    }
    tex->UnloadMaster(brick);
    EXPECT_TRUE(tex->UnloadMasterById(id));
    EXPECT_EQ(registry->GetMasterById(id), nullptr); // the slot's handle is dead
    // The first unload cleared the handle, so a repeated unload by the same id finds nothing and
    // returns false instead of touching the freed template.
    EXPECT_FALSE(tex->UnloadMasterById(id));
    EXPECT_EQ(registry->MasterCount(), 0);
}

// Kind flags decide whether a missing template is made on demand.
TEST_F(ResourceTemplates, GetMasterIdCreatesOnlyWhereTheKindAllows)
{
    // The flags are the base plus 4 for a template file. In these cases bit 4 stops creation
    // unless 0x20 is set as well: 0x02 | 4 = 0x06 refuses, 0x22 | 4 = 0x26 creates. Without bit 4
    // creation goes ahead, whether or not 0x10 is set.
    struct CASE {
        bool templateFile;
        uint32_t base;
        bool creates;
    } const cases[] = {
        {true, 0x10, false},  // 0x14: template file, no on-demand creation
        {true, 0x02, false},  // 0x06
        {true, 0x22, true},   // 0x26: on demand although there is a template file
        {false, 0x10, true},  // 0x10: no template file (textures)
        {false, 0x00, true},  // 0x00
    };
    for (const CASE& c : cases) {
        // A new registry per case keeps the counts at 0 or 1 and lets the same kind name be
        // registered again.
        REGISTRYFIXTURE local;
        TESTMANAGER* m = local.Add("KIND", "KIND", c.base, c.templateFile);
        const SAFEID id = m->GetMasterId("missing");
        SCOPED_TRACE(c.base | (c.templateFile ? 4u : 0u));
        EXPECT_EQ(id.IsSet(), c.creates);
        EXPECT_EQ(m->masterCount, c.creates ? 1 : 0);
        EXPECT_EQ(local.registry->MasterCount(), c.creates ? 1 : 0);
        EXPECT_EQ(m->GetMaster("missing") != nullptr, c.creates);
        if (c.creates) {
            EXPECT_EQ(m->GetMasterId("KIND:missing"), id); // found, not made again
            EXPECT_EQ(m->masterCount, 1);
        }
    }
    TESTMANAGER* m = Add("KIND", "KIND", 0x10, false);
    // An empty name yields an unset handle even for a kind that creates on demand.
    EXPECT_EQ(m->GetMasterId(""), SAFEID());
    // One call makes the template, since this kind creates on demand, and then acquires a copy
    // from it, which is why the copy is already in use and has a handle.
    RESOURCE* copy = m->GetResource("fresh");
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->InUse());
    EXPECT_EQ(copy->id.type, SAFEID_RESOURCE);
    EXPECT_EQ(registry->GetResourceById(copy->id), copy);
    EXPECT_EQ(GetObjectFromSafeId(copy->id), copy);
    EXPECT_EQ(FindMasterInManager("fresh", m), copy->master);
    // The full name leads to the template just made, so a second copy comes from the same template
    // and copiesInUse becomes 2.
    RESOURCE* second = registry->GetResourceByName("KIND:fresh");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, copy);
    EXPECT_EQ(copy->master->copiesInUse, 2);
    copy->Release();
    second->Release();
}

// Follows one pool through its whole life. The deleted counter adds up over the steps: 1 from the
// first trim, 2 from the second, 1 free copy from DestroyCopies(false) and the held copy from
// DestroyCopies(true), which makes 5.
TEST_F(ResourceTemplates, CopyPoolSequence)
{
    TESTMANAGER* m = Add("KIND", "KIND", 0x10, true);
    auto* master = static_cast<TESTMASTER*>(m->CreateAndAddMaster("pool"));
    master->CreateCopy();
    EXPECT_EQ(g_events, (std::vector<std::string>{"create master pool", "new copy pool"}));
    EXPECT_EQ(master->copiesCreated, 1);
    EXPECT_EQ(master->created, 1);
    RESOURCE* first = master->firstFree;
    // A pooled copy has no handle; it gets one on AcquireCopy and loses it on Release.
    EXPECT_FALSE(first->id.IsSet());

    RESOURCE* a = master->AcquireCopy();
    RESOURCE* b = master->AcquireCopy();
    ASSERT_TRUE(a && b);
    // The pool is used first, so a is the copy made above. The pool is then empty and b has to be
    // newly made, which raises copiesCreated to 2.
    EXPECT_EQ(a, first);
    EXPECT_NE(a, b);
    EXPECT_EQ(master->copiesCreated, 2);
    EXPECT_EQ(master->copiesInUse, 2);
    EXPECT_EQ(master->created, 2);
    EXPECT_EQ(ListLength(master->firstInUse), 2);
    EXPECT_EQ(ListLength(master->firstFree), 0);
    EXPECT_EQ(a->id.type, SAFEID_RESOURCE);
    EXPECT_EQ(b->id.type, SAFEID_RESOURCE);
    EXPECT_NE(a->id.serial, b->id.serial);
    EXPECT_EQ(registry->CopyCount(), 2);
    // OnCreate ran once, before the first copy.
    EXPECT_EQ(std::count(g_events.begin(), g_events.end(), "create master pool"), 1);

    const SAFEID oldA = a->id;
    a->Release();
    EXPECT_EQ(a->id, SAFEID());
    EXPECT_FALSE(a->InUse());
    EXPECT_EQ(registry->GetResourceById(oldA), nullptr);
    a->Release(); // not in use: nothing
    EXPECT_EQ(master->copiesInUse, 1);
    EXPECT_EQ(ListLength(master->firstFree), 1);
    RESOURCE* again = master->AcquireCopy();
    EXPECT_EQ(again, a); // pooled, no new copy
    EXPECT_EQ(master->copiesCreated, 2);
    // The object is the same but its handle is new, so a handle kept from the earlier use cannot
    // reach the copy's next user.
    EXPECT_NE(again->id, oldA);
    again->Release();
    b->Release();
    EXPECT_EQ(master->copiesInUse, 0);
    EXPECT_EQ(ListLength(master->firstFree), 2);
    EXPECT_EQ(registry->CopyCount(), 0);

    // Two free, none in use: the first free copy is kept.
    RESOURCE* head = master->firstFree;
    master->TrimCopies();
    EXPECT_EQ(master->copiesCreated, 1);
    EXPECT_EQ(master->firstFree, head);
    EXPECT_EQ(master->deleted, 1);
    master->TrimCopies(); // a single copy stays
    EXPECT_EQ(master->copiesCreated, 1);

    // One in use and two free: both free copies go.
    RESOURCE* held = master->AcquireCopy();
    master->CreateCopy();
    master->CreateCopy();
    EXPECT_EQ(master->copiesCreated, 3);
    master->TrimCopies();
    EXPECT_EQ(master->copiesCreated, 1);
    EXPECT_EQ(master->firstFree, nullptr);
    EXPECT_EQ(master->firstInUse, held);
    EXPECT_EQ(master->deleted, 3);

    // Without release the copy in use survives; with it everything goes.
    master->CreateCopy();
    master->DestroyCopies(false);
    EXPECT_EQ(master->copiesCreated, 1);
    EXPECT_TRUE(held->InUse());
    // Made active so that DestroyCopies(true) must also take the copy out of the manager's active
    // list, not just out of the template's lists.
    held->SetActive(true);
    master->DestroyCopies(true);
    EXPECT_EQ(master->copiesCreated, 0);
    EXPECT_EQ(master->copiesInUse, 0);
    EXPECT_EQ(master->firstInUse, nullptr);
    EXPECT_EQ(m->firstActive, nullptr);
    EXPECT_EQ(m->activeCount, 0);
    EXPECT_EQ(registry->CopyCount(), 0);
    EXPECT_EQ(master->deleted, 5);
}

// Handles come from a table of fixed size, so this test holds copies until it is full and checks
// that a refused acquire leaves the counts usable.
TEST_F(ResourceTemplates, AFullCopyTableRefusesTheCopyInsteadOfHandingOutOneWithoutHandle)
{
    TESTMANAGER* m = Add("KIND", "KIND", 0x10, true);
    RESOURCEMASTER* master = m->CreateAndAddMaster("many");
    std::vector<RESOURCE*> held;
    for (int i = 0; i < kResourceTableCapacity; ++i) {
        RESOURCE* copy = master->AcquireCopy();
        ASSERT_NE(copy, nullptr) << i;
        held.push_back(copy);
    }
    ERRORCAPTURE errors;
    // The first refused acquire makes one copy beyond the capacity and leaves it in the pool. The
    // second round finds that copy there, so repeated refusals do not grow the pool: copiesCreated
    // stays at capacity + 1.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(master->AcquireCopy(), nullptr);
        EXPECT_EQ(master->copiesInUse, kResourceTableCapacity);
        EXPECT_TRUE(Contains(errors.Take(), "RESOURCEMASTER::AcquireCopy> no copy of KIND:many: the copy table is full"));
    }
    EXPECT_EQ(master->copiesCreated, kResourceTableCapacity + 1) << "the refused copy waits in the pool";
    held.back()->Release();
    // Dropped from the vector because the closing loop releases what is in it, and this pointer
    // may no longer stand for a copy the test holds.
    held.pop_back();
    RESOURCE* again = master->AcquireCopy();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->id.IsSet());
    held.push_back(again);
    for (RESOURCE* copy : held)
        copy->Release();
    EXPECT_EQ(master->copiesInUse, 0);
    EXPECT_EQ(registry->CopyCount(), 0);
}

TEST_F(ResourceTemplates, ActiveCopiesLeaveTheManagerListOnRelease)
{
    TESTMANAGER* m = Add("KIND", "KIND", 0x10, true);
    RESOURCEMASTER* master = m->CreateAndAddMaster("act");
    auto* a = static_cast<TESTCOPY*>(master->AcquireCopy());
    auto* b = static_cast<TESTCOPY*>(master->AcquireCopy());
    a->SetActive(true);
    a->SetActive(true); // already active: listed once
    b->SetActive(true);
    EXPECT_EQ(m->activeCount, 2);
    // Activation appends at the tail, so the list order is the order of activation: a first, b
    // last.
    EXPECT_EQ(m->firstActive, a);
    EXPECT_EQ(m->lastActive, b);
    EXPECT_EQ(a->flags & (kCopyActive | kCopyInUse | kCopyListed), kCopyActive | kCopyInUse | kCopyListed);
    a->Release();
    // Release deactivates an active copy itself, so the caller need not call SetActive(false)
    // first. The deactivation is counted once.
    EXPECT_EQ(a->deactivations, 1);
    EXPECT_EQ(a->flags & (kCopyActive | kCopyInUse | kCopyListed), 0u);
    EXPECT_EQ(m->activeCount, 1);
    EXPECT_EQ(m->firstActive, b);
    // With the head gone, b becomes both first and last, so its back link has to be cleared.
    EXPECT_EQ(b->prevActive, nullptr);
    b->SetActive(false);
    EXPECT_EQ(b->deactivations, 1);
    EXPECT_EQ(m->activeCount, 0);
    EXPECT_EQ(m->lastActive, nullptr);
    EXPECT_TRUE(b->InUse());
    b->Release();
    EXPECT_EQ(b->deactivations, 1); // not active any more: no second deactivation
}

// Each broken link is put back before the next case, so the teardown frees a whole pool.
TEST_F(ResourceTemplates, ValidateFindsBrokenCopyListsAndChains)
{
    TESTMANAGER* m = Add("KIND", "KIND", 0x10, true);
    RESOURCEMASTER* master = m->CreateAndAddMaster("links");
    m->CreateAndAddMaster("second");
    auto* a = static_cast<TESTCOPY*>(master->AcquireCopy());
    auto* b = static_cast<TESTCOPY*>(master->AcquireCopy());
    // Leaves two copies in use and one free. The free one is needed by the case that gives
    // firstFree a foreign template, and the count cases break the sum 2 + 1 = 3.
    master->CreateCopy();
    a->SetActive(true);
    b->SetActive(true);
    ASSERT_TRUE(master->Validate());
    ASSERT_TRUE(m->Validate());

    ERRORCAPTURE errors;
    struct Case {
        const char* name;
        std::function<void()> breakIt, mendIt;
    };
    // These pointers are taken while the lists are whole, because the mending steps need them to
    // restore what the breaking steps change.
    RESOURCE* inUseSecond = master->firstInUse->nextCopy;
    RESOURCEMASTER* secondMaster = m->firstMaster->nextMaster;
    const Case templateCases[] = {
        {"back link", [&] { inUseSecond->prevCopy = nullptr; }, [&] { inUseSecond->prevCopy = master->firstInUse; }},
        {"in-use count", [&] { ++master->copiesInUse; }, [&] { --master->copiesInUse; }},
        {"made count", [&] { --master->copiesCreated; }, [&] { ++master->copiesCreated; }},
        {"copy of another template", [&] { master->firstFree->master = secondMaster; },
         [&] { master->firstFree->master = master; }},
    };
    for (const Case& c : templateCases) {
        c.breakIt();
        // Starts as null for each case, so a reason left by an earlier case cannot pass for this
        // one.
        const char* why = nullptr;
        // EXPECT rather than ASSERT matters here: a failed ASSERT would leave the function before
        // mendIt runs, and the teardown would meet a broken list.
        EXPECT_FALSE(master->Validate(&why)) << c.name;
        EXPECT_NE(why, nullptr) << c.name;
        c.mendIt();
        // Validating again after mending shows that the lists are whole, so a failure in the next
        // case comes from that case alone.
        EXPECT_TRUE(master->Validate()) << c.name;
    }
    const Case managerCases[] = {
        {"template back link", [&] { secondMaster->prevMaster = nullptr; },
         [&] { secondMaster->prevMaster = m->firstMaster; }},
        {"last template", [&] { m->lastMaster = m->firstMaster; }, [&] { m->lastMaster = secondMaster; }},
        {"template count", [&] { ++m->masterCount; }, [&] { --m->masterCount; }},
        {"active back link", [&] { b->prevActive = b; }, [&] { b->prevActive = a; }},
        {"active copy not marked listed", [&] { a->flags &= ~kCopyListed; }, [&] { a->flags |= kCopyListed; }},
        {"active loop", [&] { b->nextActive = a; }, [&] { b->nextActive = nullptr; }},
    };
    for (const Case& c : managerCases) {
        c.breakIt();
        const char* why = nullptr;
        EXPECT_FALSE(m->Validate(&why)) << c.name;
        EXPECT_NE(why, nullptr) << c.name;
        c.mendIt();
        EXPECT_TRUE(m->Validate()) << c.name;
    }
    EXPECT_TRUE(Contains(errors.Take(), "Validate>"));
    a->Release();
    b->Release();
}

TEST_F(ResourceTemplates, FailuresAreReported)
{
    ERRORCAPTURE errors;
    // The last argument gives a manager that makes no copies. The single failed acquire below then
    // leaves several messages, and both counters must stay at 0.
    TESTMANAGER* none = Add("NOCOPIES", "NOCP", 0x10, true, g_testMasterRunner, false);
    RESOURCEMASTER* master = none->CreateAndAddMaster("lonely");
    EXPECT_EQ(master->AcquireCopy(), nullptr);
    std::vector<std::string> messages = errors.Take();
    EXPECT_TRUE(Contains(messages, "ERROR! trying to create a copy of lonely (NOCOPIES), this resource type should "
                                   "NOT have copies (or there is sth wrong defined in the declarations)"));
    EXPECT_TRUE(Contains(messages, "RESOURCEMASTER::CreateCopy> could not create copy for NOCP:lonely"));
    EXPECT_TRUE(Contains(messages, "ERROR!! - not unused copies for resource lonely"));
    EXPECT_EQ(master->copiesCreated, 0);
    EXPECT_EQ(master->copiesInUse, 0);

    TESTMANAGER* m = Add("KIND", "KIND", 0x10, true, g_otherMasterRunner);
    RESOURCEMASTER* loading = m->CreateAndAddMaster("slow");
    loading->MarkLoading();
    EXPECT_FALSE(registry->allLoaded);
    // A copy is handed out even though its template is still loading. It counts as in use but is
    // not ready, and an error is reported.
    RESOURCE* copy = loading->AcquireCopy();
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->IsReady());
    EXPECT_TRUE(copy->InUse());
    EXPECT_TRUE(Contains(errors.Take(), "A COPY OF MASTER KIND:slow WAS NOT READY AND ALSO NOT QUEUED TO BE LOADED!!!"));
    // Only the template's state changes, yet the copy turns ready, so IsReady depends on the
    // template.
    loading->loadState = kMasterLoaded;
    EXPECT_TRUE(copy->IsReady());

    // A copy deleted while in use is released first, and leaves its template's lists.
    copy->SetActive(true);
    // Saved before the delete, since the copy's own field cannot be read afterwards.
    const SAFEID id = copy->id;
    delete copy;
    EXPECT_TRUE(Contains(errors.Take(), "ERROR!!! - deleting used copy of slow!!!"));
    EXPECT_EQ(registry->GetResourceById(id), nullptr);
    EXPECT_EQ(registry->CopyCount(), 0);
    EXPECT_EQ(loading->copiesInUse, 0);
    EXPECT_EQ(loading->copiesCreated, 0);
    EXPECT_EQ(loading->firstFree, nullptr);
    EXPECT_EQ(m->activeCount, 0);

    // The same for a free copy deleted by its holder.
    loading->CreateCopy();
    loading->CreateCopy();
    // Read before the head is deleted; it must then become the new head with a null back link.
    RESOURCE* second = loading->firstFree->nextCopy;
    delete loading->firstFree;
    EXPECT_EQ(loading->copiesCreated, 1);
    EXPECT_EQ(loading->firstFree, second);
    EXPECT_EQ(second->prevCopy, nullptr);

    // A copy its kind would not give back is still freed with its template, and unregistered.
    auto* stuck = static_cast<TESTCOPY*>(loading->AcquireCopy());
    // This copy stays in use when asked to release, so unloading the template must report it, free
    // it anyway and still clear its table entry and its place in the active list.
    stuck->holdOnRelease = true;
    stuck->SetActive(true);
    EXPECT_EQ(registry->CopyCount(), 1);
    m->UnloadMaster(loading);
    EXPECT_TRUE(Contains(errors.Take(), "ERROR!!! - deleting used copy of slow!!!"));
    EXPECT_EQ(registry->CopyCount(), 0);
    EXPECT_EQ(m->activeCount, 0);
    EXPECT_EQ(m->masterCount, 0);
}

// Runs the same update with copies stepped before the templates and then after them. In both
// passes the copies go in activation order.
TEST_F(ResourceTemplates, UpdateStepsCopiesAndTemplatesInOrder)
{
    for (bool after : {false, true}) {
        REGISTRYFIXTURE local;
        TESTMANAGER* m = local.Add("KIND", "KIND", 0x10, true);
        m->stepCopiesAfterMasters = after;
        RESOURCEMASTER* master = m->CreateAndAddMaster("t");
        auto* a = static_cast<TESTCOPY*>(master->AcquireCopy());
        auto* b = static_cast<TESTCOPY*>(master->AcquireCopy());
        auto* c = static_cast<TESTCOPY*>(master->AcquireCopy());
        a->label = "a";
        b->label = "b";
        c->label = "c";
        // The walk has to survive b unlinking itself: c must still be stepped in the same update,
        // and only the next update leaves b out.
        b->releaseInStep = true; // leaves the list during its own step
        for (TESTCOPY* x : {a, b, c})
            x->SetActive(true);
        // Drops the events logged while the template and copies were made, because the whole log
        // is compared below.
        g_events.clear();
        m->Update();
        const std::vector<std::string> copies{"step copy a", "step copy b", "step copy c"};
        std::vector<std::string> expected;
        if (!after)
            expected = copies;
        expected.push_back("step master t");
        if (after)
            expected.insert(expected.end(), copies.begin(), copies.end());
        EXPECT_EQ(g_events, expected) << after;
        EXPECT_EQ(m->activeCount, 2);
        EXPECT_FALSE(b->InUse());
        g_events.clear();
        m->Update();
        EXPECT_EQ(std::count(g_events.begin(), g_events.end(), "step copy b"), 0);
        a->Release();
        c->Release();
    }
}

TEST_F(ResourceTemplates, AllLoadedRules)
{
    TESTMANAGER* stepping = Add("STEP", "STEP", 0x10, true);
    TESTMANAGER* quiet = Add("QUIET", "QUIT", 0x10, true, g_otherMasterRunner);
    // A manager without template steps may skip looking at its templates, while the stepping one
    // looks at them on each update here. The rest of the test plays these two behaviours against
    // each other.
    quiet->wantsMasterStep = false;
    RESOURCEMASTER* s = stepping->CreateAndAddMaster("s");
    RESOURCEMASTER* q = quiet->CreateAndAddMaster("q");
    // Sets the field directly, unlike MarkLoading, which would also clear the registry's allLoaded
    // flag.
    s->loadState = kMasterLoading;
    q->loadState = kMasterLoading;
    registry->Update();
    EXPECT_FALSE(stepping->allLoaded);
    EXPECT_FALSE(quiet->allLoaded);
    EXPECT_FALSE(registry->allLoaded);
    s->loadState = kMasterLoaded;
    registry->Update();
    EXPECT_TRUE(stepping->allLoaded);
    EXPECT_FALSE(quiet->allLoaded);
    // Without template steps, once the registry's flag is set the manager looks no further.
    registry->allLoaded = true;
    registry->Update();
    // The template q is still loading here; quiet reports true only because the registry's flag
    // made it stop looking.
    EXPECT_TRUE(quiet->allLoaded);
    s->loadState = kMasterLoading;
    registry->Update();
    EXPECT_FALSE(stepping->allLoaded);
    EXPECT_TRUE(quiet->allLoaded);
    // A fresh load clears the flag: the quiet manager looks at its templates again.
    q->MarkLoading();
    EXPECT_FALSE(registry->allLoaded);
    registry->Update();
    EXPECT_FALSE(quiet->allLoaded);
    // Uses kMasterReady for one template and kMasterLoaded for the other, to show that both states
    // count as loaded.
    s->loadState = kMasterReady;
    q->loadState = kMasterLoaded;
    registry->Update();
    EXPECT_TRUE(quiet->allLoaded);
    EXPECT_TRUE(stepping->allLoaded);
}

// The prefix acts as a folder: "lvl/a" removes "lvl/a/x" and "LVL/A/y", ignoring case, but keeps
// "lvl/ab" and the template named exactly "lvl/a". Two of the four remain, and the chain must join
// them.
TEST_F(ResourceTemplates, UnloadByPrefix)
{
    TESTMANAGER* m = Add("ANIMATION", "ANIM", 0x10, true);
    RESOURCEMASTER* keep = m->CreateAndAddMaster("lvl/ab");
    m->CreateAndAddMaster("lvl/a/x")->CreateCopy();
    m->CreateAndAddMaster("LVL/A/y");
    RESOURCEMASTER* other = m->CreateAndAddMaster("lvl/a");
    m->UnloadMastersByPrefix("lvl/a");
    EXPECT_EQ(m->masterCount, 2);
    EXPECT_EQ(m->firstMaster, keep);
    EXPECT_EQ(m->lastMaster, other);
    EXPECT_EQ(registry->MasterCount(), 2);
    EXPECT_EQ(m->FindMaster("lvl/a/x"), nullptr);
    EXPECT_EQ(m->FindMaster("LVL/A/y"), nullptr);
    registry->UnloadMastersByPrefix("LVL"); // every kind with a template file
    EXPECT_EQ(m->masterCount, 0);
    EXPECT_EQ(m->firstMaster, nullptr);
    EXPECT_EQ(registry->MasterCount(), 0);
    TESTMANAGER* empty = Add("EMPTY", "EMPT", 0x10, true, g_otherMasterRunner);
    empty->UnloadMastersByPrefix("lvl");
    EXPECT_EQ(empty->masterCount, 0);
}

TEST_F(ResourceTemplates, BonedModelResourceOnlyFromTheSkinnedModelManager)
{
    EXPECT_EQ(GetBonedModelResource(SAFEID(0, 0, SAFEID_RESOURCE)), nullptr); // no such manager yet
    TESTMANAGER* boned = Add("BONEDMODEL", "BNMD", 0x02, true);
    TESTMANAGER* other = Add("PARTICLEEMITTER", "PAEM", 0x02, true, g_otherMasterRunner);
    RESOURCEMASTER* model = boned->CreateAndAddMaster("hero");
    RESOURCEMASTER* effect = other->CreateAndAddMaster("spark");

    // A template's id acquires a new copy, which the caller has to release; a copy's id, as
    // checked below, returns that same copy.
    RESOURCE* fromTemplate = GetBonedModelResource(model->id);
    ASSERT_NE(fromTemplate, nullptr);
    EXPECT_EQ(fromTemplate->master, model);
    EXPECT_TRUE(fromTemplate->InUse());
    EXPECT_EQ(GetBonedModelResource(fromTemplate->id), fromTemplate);

    RESOURCE* spark = effect->AcquireCopy();
    EXPECT_EQ(GetBonedModelResource(spark->id), nullptr);
    EXPECT_EQ(GetBonedModelResource(effect->id), nullptr);
    EXPECT_EQ(effect->copiesInUse, 1); // nothing acquired for a refused template
    // Same serial and index as a valid copy with only the type changed, so the refusal must come
    // from the type.
    const SAFEID actorId(fromTemplate->id.serial, fromTemplate->id.index, SAFEID_ACTOR);
    EXPECT_EQ(GetBonedModelResource(actorId), nullptr);
    EXPECT_EQ(GetBonedModelResource(SAFEID()), nullptr);
    const SAFEID stale = fromTemplate->id;
    fromTemplate->Release();
    EXPECT_EQ(GetBonedModelResource(stale), nullptr);
    spark->Release();
}

TEST_F(ResourceTemplates, StartUpLoadingWalksTheManagers)
{
    // Static so that the lambda below can use it without a capture. It therefore outlives one run
    // of the test and is cleared first.
    static std::vector<std::string> reads;
    reads.clear();
    // Stands in for the file reader and records what was asked for, with "-" for a null binary
    // extension. It succeeds only for ".qxr", so the ".qxru" attempt fails and the second read of
    // the string table can be seen.
    RESOURCEMANAGER::s_entityReader = [](const char* path, const char* xml, const char* binary) {
        reads.push_back(std::string(path) + xml + (binary ? binary : "-"));
        return std::string(xml) == ".qxr";
    };
    TESTMANAGER* a = Add("A", "AAAA", 0x10, true);
    a->SetTemplateFileName("Actors");
    TESTMANAGER* none = Add("B", "BBBB", 0x10, false, g_otherMasterRunner);
    TESTMANAGER* strings = Add("UNISTRINGS", "UNIS", 0x10, true, g_testMasterRunner);
    strings->SetTemplateFileName("unistrings");
    auto* allLoaded = static_cast<TESTMASTER*>(a->CreateAndAddMaster("x"));
    (void)none;
    EXPECT_EQ(registry->NextManagerIndex(), 0);
    // Each call handles one manager, in the order added, and the file name is lowered: "Actors" is
    // read as "actors".
    registry->LoadNextManager();
    EXPECT_EQ(reads, (std::vector<std::string>{"data/templates/actors.qxr.qbr"}));
    registry->LoadNextManager(); // no template file: nothing read
    EXPECT_FALSE(registry->startupLoadingFinished);
    g_events.clear();
    registry->LoadNextManager();
    // This one call made two reads: ".qxru" without a binary form, then ".qxr" with ".qbr" after
    // the first returned false.
    EXPECT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[1], "data/templates/unistrings.qxru-");
    EXPECT_EQ(reads[2], "data/templates/unistrings.qxr.qbr");
    EXPECT_TRUE(registry->startupLoadingFinished);
    EXPECT_EQ(registry->NextManagerIndex(), 3);
    // Past the last manager the call does nothing, so extra calls cause no further reads.
    registry->LoadNextManager();
    EXPECT_EQ(reads.size(), 3u);
    (void)allLoaded;
    // The reader is a static member and would otherwise stay installed for tests that run later.
    RESOURCEMANAGER::s_entityReader = nullptr;
}

TEST_F(ResourceTemplates, EntityCreationGoesThroughTheKindsManager)
{
    TESTMANAGER* m = Add("TESTKIND", "TKND", 0x10, true);
    // Starts as true so that the false expected below must have been written by CreateEntity.
    bool existed = true;
    CMDBASE* made = CMDBASE::CreateEntity(g_testMasterRunner.id, "fromfile", &existed);
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(existed);
    EXPECT_EQ(made, m->FindMaster("fromfile"));
    EXPECT_STREQ(static_cast<RESOURCEMASTER*>(made)->FullName(), "TKND:fromfile");
    EXPECT_EQ(CMDBASE::CreateEntity(g_testMasterRunner.id, "FROMFILE", &existed), made);
    EXPECT_TRUE(existed);
}

TEST_F(ResourceTemplates, TearDownFreesEverythingAndClearsTheKindsVariable)
{
    RESOURCEMANAGER* variable = nullptr;
    // Built by hand instead of through Add, because the address of the kind's variable has to be
    // passed to AddManager. The registry frees the manager later, so the test does not delete it.
    auto* m = new TESTMANAGER("KIND", g_testMasterRunner, true);
    ASSERT_TRUE(registry->AddManager(m, "KIND", 0x10, &variable));
    EXPECT_EQ(variable, m);
    RESOURCEMASTER* master = m->CreateAndAddMaster("busy");
    // Sets up one active copy, one that is in use but not active, and one free copy, so the
    // teardown meets the three states together.
    master->AcquireCopy()->SetActive(true);
    master->AcquireCopy();
    master->CreateCopy();
    ERRORCAPTURE errors;
    // From here m, master and the copies are gone; only the local variable and the captured errors
    // may still be looked at.
    registry.reset();
    EXPECT_EQ(variable, nullptr);
    EXPECT_TRUE(errors.Take().empty()); // copies released before deletion, tables empty
}
