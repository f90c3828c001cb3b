#pragma once
// Colliders on stand-in actors in a stand-in scene, the collision worker and a recording physics
// manager, stepped in the kernel's and the renderer's frame order.
#include "PhysicTestUtil.h"

#include <mutex>
#include <thread>

#include "collision/CPrimitive3Manager.h"
#include "collision/CPrimitive3Master.h"
#include "collision/CPrimitive3Resource.h"
#include "collision/CollisionAsyncTask.h"
#include "collision/CollisionKinds.h"
#include "collision/CollisionListener.h"
#include "collision/CollisionPass.h"
#include "collision/CollisionWorker.h"
#include "Resources/system/IActor.h"
#include "core/interfaces/IScene.h"

namespace vossik::test {

// What happened, in order, from both threads.
struct EVENTLOG {
    void Add(const std::string& e)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(e);
    }
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> out;
        out.swap(events);
        return out;
    }
    std::mutex mutex;
    std::vector<std::string> events;
    std::thread::id mainThread = std::this_thread::get_id();
    std::string Where() const { return std::this_thread::get_id() == mainThread ? "main" : "worker"; }
};

inline EVENTLOG g_log;

class LISTENER : public CMDBASE, public IACTOR, public COLLISIONLISTENER {
public:
    const VECTOR3& GetPos() const override { return position; }
    const QUATERNION& GetRotation() const override { return rotation; }
    const VECTOR3& GetScale() const override { return scale; }
    float GetOpacity() const override { return 1.0f; }
    int32_t GetZSort() const override { return 0; }
    int32_t GetLightMask() const override { return 1; }
    bool IsActive() const override { return true; }
    void MarkBoundingBoxDirty() override {}
    VECTOR3 position;
    QUATERNION rotation;
    VECTOR3 scale{1.0f, 1.0f, 1.0f};

    void OnCollision(COLLISIONPAIR* pair) override
    {
        g_log.Add("deliver " + label);
        pairs.push_back(*pair);
        if (onCollision)
            onCollision(pair);
    }
    std::string label;
    std::vector<COLLISIONPAIR> pairs;
    std::function<void(COLLISIONPAIR*)> onCollision;
};

// Actors by handle, with removals deferred while locked.
class FAKESCENE : public ISCENE {
public:
    LISTENER* Add(const std::string& label)
    {
        auto actor = std::make_unique<LISTENER>();
        actor->label = label;
        actor->id = SAFEID(int32_t(700 + actors.size()), int16_t(actors.size()), SAFEID_ACTOR);
        actors.push_back(std::move(actor));
        return actors.back().get();
    }
    CMDBASE* GetActorBySafeId(const SAFEID& id) override
    {
        if (id.type != SAFEID_ACTOR || id.index < 0 || size_t(id.index) >= actors.size())
            return nullptr;
        CMDBASE* a = actors[size_t(id.index)].get();
        return a && a->id == id ? a : nullptr;
    }
    void Remove(LISTENER* actor)
    {
        if (IsLocked()) {
            deferred.push_back(actor);
            return;
        }
        Delete(actor);
    }
    void Delete(LISTENER* actor)
    {
        g_log.Add("delete " + actor->label);
        actors[size_t(actor->id.index)].reset();
    }
    std::vector<std::unique_ptr<LISTENER>> actors;
    std::vector<LISTENER*> deferred;

protected:
    void FlushDeferredDeletions() override
    {
        for (LISTENER* a : deferred)
            Delete(a);
        deferred.clear();
    }
};

// Logs every world step with the thread it ran on.
class STEPLOGGER : public PHYSICBULLETMANAGER {
public:
    void InsidePhysicUpdate() override
    {
        g_log.Add("step " + g_log.Where());
        PHYSICBULLETMANAGER::InsidePhysicUpdate();
    }
};

class PASSLOGGER : public CollisionAsyncTask {
public:
    void Run() override { g_log.Add("pass " + g_log.Where()); }
};

struct PASSFIXTURE : PHYSICFIXTURE<STEPLOGGER> {
    PASSFIXTURE()
    {
        static const bool registered = [] {
            InstallCollisionKinds();
            LoadRunnersInformation();
            return true;
        }();
        (void)registered;
        COLLISIONWORKER::Install();
        previousScene = g_Scene;
        g_Scene = &scene;
        colliders = new CPRIMITIVE3MANAGER();
        registry->AddManager(colliders, "CPRIMITIVE3", 0x02);
        EnableWorld();
        g_log.Take();
        g_log.mainThread = std::this_thread::get_id();
    }
    ~PASSFIXTURE()
    {
        logger.reset();
        registry.reset();
        g_Scene = previousScene;
        COLLISIONWORKER::s_failThreadCreation = false;
        COLLISIONWORKER::s_shutdownLimitMs = 10000;
    }
    CPRIMITIVE3MASTER* Shape(const char* name, int type, int32_t group, int32_t mask, bool registered = true)
    {
        auto* m = static_cast<CPRIMITIVE3MASTER*>(colliders->CreateAndAddMaster(name));
        m->SetPrimitiveType(type);
        m->SetCollisionGroup(group);
        m->SetCollisionMask(mask);
        m->SetRegisterInManager(registered);
        return m;
    }
    CPRIMITIVE3RESOURCE* Place(CPRIMITIVE3MASTER* m, const VECTOR3& p, LISTENER* owner, float size = 1.0f)
    {
        // Owners stay at the origin: the copy's offset places it.
        auto* c = static_cast<CPRIMITIVE3RESOURCE*>(m->AcquireCopy());
        if (owner) {
            c->AttachToActor(owner->id);
            c->SetOffsetPosition(p);
            c->SetOffsetScale(VECTOR3(size, size, size));
        } else {
            c->SetPosition(p);
            c->SetScale(VECTOR3(size, size, size));
        }
        c->SetActive(true);
        return c;
    }
    void LogPasses() { logger = std::make_unique<PASSLOGGER>(); }
    // Actor "a" hears of the touching collider of actor "b"; b hears of nothing. Returns a.
    LISTENER* HearingPair()
    {
        LISTENER* a = scene.Add("a");
        Place(Shape("A", CPRIMITIVE3::kSphere, 1, 1), VECTOR3(0, 0, 0), a);
        Place(Shape("B", CPRIMITIVE3::kSphere, 1, 0), VECTOR3(0.5f, 0, 0), scene.Add("b"));
        return a;
    }
    // A dynamic sphere body at a place, so that physics steps have something to step.
    PHYSICLINK* Ball(const VECTOR3& at = VECTOR3())
    {
        if (!manager->GetMaster("ball"))
            Master("ball", 1.0f);
        PHYSICLINK* link = manager->GetNewLink("ball");
        PHYSICPART part;
        part.kind = kShapeSphere;
        part.size = VECTOR3(0.5f, 0, 0);
        MATRIX4 start;
        start.At(3, 0) = at.x, start.At(3, 1) = at.y, start.At(3, 2) = at.z;
        return manager->SetUpLink(link, 1, &part, start, nullptr) ? link : nullptr;
    }

    // One frame as the kernel runs it: physics, the registry's step and the delivery after it,
    // then the drawing with the worker beside it (unless the renderer draws nothing).
    void Frame(float step, bool renders = true)
    {
        kernel.gameStep = step;
        manager->PrePhysicUpdate();
        manager->PhysicStep();
        registry->Update();
        COLLISIONWORKER::DeliverPairs();
        if (!renders)
            return;
        // Logged before the wake: the worker's lines come after it, before the delivery.
        g_log.Add("render");
        const bool woke = COLLISIONWORKER::WakeForFrame(step);
        if (COLLISIONWORKER::AwaitForFrame(woke))
            COLLISIONWORKER::DeliverPairs();
    }

    FAKESCENE scene;
    ISCENE* previousScene = nullptr;
    CPRIMITIVE3MANAGER* colliders = nullptr;
    std::unique_ptr<PASSLOGGER> logger;
};

} // namespace vossik::test
