// Seeded random creates, removals, renames, locks, unlocks and activations against a plain model
// of the actor table (positions, serials, walk order, names), the active layer and deferred
// deletion.
#include "SceneWorld.h"

#include "platform/Random.h"

#include <deque>
#include <map>
#include <strings.h>

using namespace vossik_test;

namespace {

// One row of the reference table. The slot is -1 while the actor is off, and pending marks an
// actor whose removal waits for the outermost unlock.
struct MODELACTOR {
    SAFEID id;
    std::string name;
    bool active = false;
    int32_t slot = -1;
    bool pending = false;
};

// The reference: vectors and maps, no fixed arrays and no links.
struct MODEL {
    std::vector<MODELACTOR> live;         // in walk order
    std::vector<int16_t> freePositions;   // stack
    int16_t nextPosition = 0;
    // Rises with each creation and is never taken back, so an id stays unique although its
    // position is used again.
    int32_t serial = 0;
    std::vector<int32_t> freeSlots;       // stack
    int32_t highWater = 0;
    int32_t depth = 0;
    // Ids instead of pointers, because the elements of live move whenever one is erased or the
    // vector grows.
    std::vector<SAFEID> deferred;
    // Ids deleted since the last full comparison, which checks that the scene no longer finds them
    // and then empties the list.
    std::vector<SAFEID> dead;

    // The pointer leads into live and is good only until the next create, delete or rename. Null
    // means the id is stale or was never given out.
    MODELACTOR* Get(const SAFEID& id)
    {
        for (MODELACTOR& a : live)
            if (a.id == id)
                return &a;
        return nullptr;
    }
    // Matches without regard to case and lets an empty name match nothing, so any number of actors
    // may be unnamed.
    MODELACTOR* Named(const std::string& name)
    {
        for (MODELACTOR& a : live)
            if (!name.empty() && strcasecmp(a.name.c_str(), name.c_str()) == 0)
                return &a;
        return nullptr;
    }
    // Takes the most recently freed position, or a fresh one when none is free. After three
    // creations and the removal of position 1, the next actor gets position 1 with serial 3, so
    // the old id with serial 1 no longer matches.
    SAFEID Create()
    {
        int16_t position;
        if (!freePositions.empty()) {
            position = freePositions.back();
            freePositions.pop_back();
        } else {
            position = nextPosition++;
        }
        MODELACTOR a;
        a.id = SAFEID(serial++, position, SAFEID_ACTOR);
        live.push_back(a);
        return a.id;
    }
    // Slots follow the same stack rule as positions. With slots 0 and 1 taken and 0 given back,
    // the next activation takes 0 and highWater stays 2. A call that changes nothing returns
    // early; otherwise a slot could be pushed as free twice.
    void SetActive(MODELACTOR& a, bool on)
    {
        if (a.active == on)
            return;
        a.active = on;
        if (on) {
            if (!freeSlots.empty()) {
                a.slot = freeSlots.back();
                freeSlots.pop_back();
            } else {
                a.slot = highWater++;
            }
        } else {
            freeSlots.push_back(a.slot);
            a.slot = -1;
        }
    }
    // The id must not be a reference into live: it is used again after the erase has moved the
    // elements. The slot is not given back here, so callers switch the actor off first.
    void Delete(const SAFEID& id)
    {
        for (size_t i = 0; i < live.size(); ++i)
            if (live[i].id == id) {
                freePositions.push_back(id.index);
                live.erase(live.begin() + long(i));
                dead.push_back(id);
                return;
            }
    }
    void Remove(const SAFEID& id)
    {
        MODELACTOR* a = Get(id);
        if (!a)
            return;
        // The actor goes off the layer at once, even under a lock. Its slot can thus be taken by
        // another actor while its position stays occupied until the unlock.
        SetActive(*a, false);
        if (depth > 0) {
            // A second removal under the same lock adds no second entry, which keeps the list as
            // long as the number of pending actors.
            if (!a->pending)
                deferred.push_back(id);
            a->pending = true;
            return;
        }
        Delete(id);
    }
    // An empty name, or one held by another actor, changes nothing. A successful rename moves the
    // actor to the end of the walk order, even if it gets the name it already has.
    void Rename(const SAFEID& id, const std::string& name)
    {
        MODELACTOR* a = Get(id);
        if (!a || name.empty())
            return;
        MODELACTOR* other = Named(name);
        if (other && other != a)
            return;
        // Copied before the erase, which would leave the pointer on the following element or past
        // the end.
        MODELACTOR moved = *a;
        moved.name = name;
        live.erase(live.begin() + (a - live.data()));
        live.push_back(moved);
    }
    void Unlock()
    {
        // The test for zero comes first, so an unmatched call cannot take the depth below zero.
        // Any depth still above zero after the decrement leaves the list untouched.
        if (depth == 0 || --depth > 0)
            return;
        // The order of this list decides the order in which positions are freed, and with it the
        // ids of the next creations. The scene has to delete in the same order for its ids to
        // agree.
        for (const SAFEID& id : deferred)
            if (MODELACTOR* a = Get(id)) {
                SetActive(*a, false); // activated again while pending
                Delete(id);
            }
        deferred.clear();
    }
};

struct SceneModel : ::testing::Test, SCENEWORLD {
    // Walks the scene and the model side by side, so a difference in order shows at the first
    // actor out of place. A null or mismatched actor ends the comparison, since all later pairs
    // would be shifted as well.
    void Compare(MODEL& model, int step)
    {
        SCOPED_TRACE("step " + std::to_string(step));
        ASSERT_EQ(scene.Actors().Count(), int(model.live.size()));
        ACTOR* walked = scene.Actors().First();
        for (MODELACTOR& m : model.live) {
            ASSERT_NE(walked, nullptr);
            ASSERT_EQ(walked->id, m.id);
            EXPECT_EQ(std::string(walked->GetName() ? walked->GetName() : ""), m.name);
            EXPECT_EQ(walked->IsActive(), m.active);
            // The slot is compared for active actors only; the model's -1 for the others is its
            // own marker.
            if (m.active) {
                EXPECT_EQ(walked->layerSlot, m.slot);
            }
            EXPECT_EQ(walked->IsRemoved(), m.pending);
            // Actors with a pending removal are included: until the outermost unlock they must
            // still be found by id and by name.
            EXPECT_EQ(scene.GetActorBySafeId(m.id), walked);
            if (!m.name.empty()) {
                EXPECT_EQ(scene.FindActor(m.name.c_str()), walked);
            }
            walked = scene.Actors().Next(walked);
        }
        EXPECT_EQ(walked, nullptr);
        for (const SAFEID& id : model.dead)
            ASSERT_EQ(scene.GetActorBySafeId(id), nullptr);
        model.dead.clear();
        EXPECT_EQ(scene.LayerHighWater(), model.highWater);
        EXPECT_EQ(scene.DeferredCount(), int(model.deferred.size()));
        int32_t active = 0;
        for (const MODELACTOR& m : model.live)
            active += m.active ? 1 : 0;
        EXPECT_EQ(scene.ActiveCount(), active);
    }
};

} // namespace

TEST_F(SceneModel, HundredThousandRandomOperations)
{
    // A fixed seed repeats the same sequence of operations, so the step number of a failure is
    // enough to reach it again.
    SeedRandom(20261212);
    MODEL model;
    std::vector<SAFEID> known; // live and dead ids, so stale handles are tried too
    // "alpha" and "ALPHA" collide only if the scene compares names without case, and the empty
    // string exercises the refused rename.
    const char* const names[] = {"", "alpha", "ALPHA", "beta", "Gamma", "delta", "e", "f", "g", "h"};
    // Half the picks come from the newest ids, so the same actor is often hit twice in one lock.
    auto pick = [&]() -> SAFEID {
        // Guards the modulo below against an empty list; the default id then stands for an actor
        // that does not exist.
        if (known.empty())
            return SAFEID();
        const size_t span = (Random15() & 1) ? std::min<size_t>(known.size(), 8) : known.size();
        // Counts back from the newest id. With 5 ids known and a draw of 7, 7 % 5 is 2 and the
        // pick is known[2].
        return known[known.size() - 1 - size_t(Random15()) % span];
    };
    for (int step = 0; step < 100000; ++step) {
        const int op = Random15() % 100;
        // Once 3000 actors live, a draw below 25 falls through to the next branch and removes one
        // instead. The table thus hovers near that size rather than growing on.
        if (op < 25 && model.live.size() < 3000) {
            LOGACTOR* a = Make();
            ASSERT_NE(a, nullptr);
            const SAFEID expected = model.Create();
            ASSERT_EQ(a->id, expected);
            known.push_back(a->id);
        } else if (op < 40) {
            const SAFEID id = pick();
            scene.RemoveActorById(id);
            model.Remove(id);
        } else if (op < 55) {
            const SAFEID id = pick();
            const char* name = names[Random15() % 10];
            if (ACTOR* a = scene.GetActor(id))
                a->SetName(name);
            model.Rename(id, name);
        } else if (op < 62) {
            if (model.depth < 3) {
                scene.Lock();
                ++model.depth;
            }
        } else if (op < 70) {
            // An unmatched unlock is skipped, because it stops a build with asserts on.
            if (model.depth > 0) {
                scene.Unlock();
                model.Unlock();
            }
        } else {
            const SAFEID id = pick();
            const bool on = (Random15() & 1) != 0;
            if (ACTOR* a = scene.GetActor(id))
                a->SetActive(on);
            if (MODELACTOR* m = model.Get(id))
                model.SetActive(*m, on);
        }
        // Drops the 4000 oldest ids. Actors among them that still live are no longer picked, but
        // they stay in the model and are compared.
        if (known.size() > 8000)
            known.erase(known.begin(), known.begin() + 4000);
        // The counts after every operation; the whole table now and then.
        ASSERT_EQ(scene.Actors().Count(), int(model.live.size())) << step;
        ASSERT_EQ(scene.DeferredCount(), int(model.deferred.size())) << step;
        ASSERT_EQ(scene.LayerHighWater(), model.highWater) << step;
        if (step % 997 == 0)
            Compare(model, step);
        // A failed ASSERT inside Compare returns from Compare alone. Without this check the loop
        // would go on with a scene and a model that have parted.
        if (HasFatalFailure())
            return;
    }
    // Up to three locks can still be open. Closing them flushes the deferred deletions, so the
    // last comparison sees those too.
    while (model.depth > 0) {
        scene.Unlock();
        model.Unlock();
    }
    Compare(model, 100000);
}
