#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class SkelCoreAnimation;
class SkelCoreMesh;
class SkelCoreModel;
class SkelCoreSkeleton;

namespace vossik {

// The process-wide cache of skeletons, animations and meshes that skinned-model templates share,
// keyed by file path. Each object holds one reference for the pool and one per core model that
// uses it; the last model to give it back destroys it and its entry. One lock guards the
// entries and every reference change made through the pool: every call takes it, from loader
// threads or the main thread.
class SKELRESOURCESPOOL {
public:
    enum KIND : int32_t {
        KIND_ANIMATION = 1,
        KIND_MESH = 2,
        KIND_SKELETON = 3,
    };

    SKELRESOURCESPOOL() = default;
    SKELRESOURCESPOOL(const SKELRESOURCESPOOL&) = delete;
    SKELRESOURCESPOOL& operator=(const SKELRESOURCESPOOL&) = delete;
    // Reports entries still held, then destroys their objects.
    ~SKELRESOURCESPOOL();

    // Load or share the file and hand the model one reference. False, -1 or null without an
    // object (empty path, missing or bad file). A shared animation has its loop closed once,
    // under the lock, before any model sees it.
    bool LoadSkeleton(const char* path, SkelCoreModel* model);
    int LoadAnimation(const char* path, const char* registeredName, SkelCoreModel* model, SkelCoreSkeleton* skeleton);
    int LoadMesh(const char* path, SkelCoreModel* model);
    // A new empty skeleton for bones built in code, with the pool's reference under the empty
    // path, so its release works as a loaded one's.
    SkelCoreSkeleton* CreateEmptySkeleton();
    // Gives back every object the model holds, destroys the model.
    void ReleaseCoreModel(SkelCoreModel* model);

    // The key count of the animation's track for the first root bone of the skeleton it was
    // loaded against, as read from its file (before its loop was closed); -1 when it has no
    // such track or is not in the pool.
    int LoadedRootKeyCount(const SkelCoreAnimation* animation) const;

    int EntryCount() const;
    // The pool's lock, for work on shared objects outside the loads (tangents).
    std::mutex& Lock() const { return m_lock; }

    // Published by the skinned-model manager's Init, cleared by its destructor.
    static SKELRESOURCESPOOL* s_pool;

private:
    struct ENTRY {
        std::string path;
        void* object = nullptr;
        KIND kind = KIND_ANIMATION;
        int rootKeyCount = -1;
    };

    // Lock held: the entry's object, or null.
    ENTRY* Find(const std::string& path, KIND kind);
    // Lock held: reads the whole file; false when it cannot be opened or is empty.
    static bool ReadFile(const char* path, std::vector<uint8_t>& bytes);
    // Lock held: whether giving back the model's references leaves only the pool's, so the
    // object goes with the model. Fewer references than that is a bookkeeping error: reported,
    // the entry dropped, and the model's release frees the object.
    bool CheckRemove(void* object, int referenceCount, int modelUses);
    void EraseEntry(void* object);
    static void Destroy(ENTRY& entry);

    std::vector<ENTRY> m_entries;
    mutable std::mutex m_lock; // guards m_entries: loader threads share skeletons and animations
};

} // namespace vossik
