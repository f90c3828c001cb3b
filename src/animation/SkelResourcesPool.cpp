// The process-wide cache of skeletons, animations and meshes that skinned-model templates share,
// keyed by file path.
#include "animation/SkelResourcesPool.h"

#include "Resources/files/FileLoader.h"
#include "animation/skel/core/SkelCoreAnimation.h"
#include "animation/skel/core/SkelCoreMesh.h"
#include "animation/skel/core/SkelCoreModel.h"
#include "animation/skel/core/SkelCoreSkeleton.h"
#include "animation/skel/core/SkelCoreTrack.h"
#include "animation/skel/io/SkelLoader.h"
#include "animation/skel/mixer/SkelMixer.h"
#include "core/kernel/App.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IFileSystem.h"
#include "platform/Assert.h"

#include <memory>

namespace vossik {

// Set by the skeletal model kind; null before it starts and after it goes.
SKELRESOURCESPOOL* SKELRESOURCESPOOL::s_pool = nullptr;

namespace {

// The library's reference count of a pooled object.
template <class T>
int ReferencesOf(void* object)
{
    return static_cast<T*>(object)->GetReferenceCount();
}

int ReferenceCount(void* object, SKELRESOURCESPOOL::KIND kind)
{
    switch (kind) {
    case SKELRESOURCESPOOL::KIND_ANIMATION: return ReferencesOf<SkelCoreAnimation>(object);
    case SKELRESOURCESPOOL::KIND_MESH: return ReferencesOf<SkelCoreMesh>(object);
    case SKELRESOURCESPOOL::KIND_SKELETON: return ReferencesOf<SkelCoreSkeleton>(object);
    }
    return 0;
}

// The key count of the animation's track for the skeleton's first root bone; -1 when none.
int RootKeyCount(SkelCoreAnimation* animation, SkelCoreSkeleton* skeleton)
{
    if (!skeleton || skeleton->GetListRootCoreBoneId().empty())
        return -1;
    const SkelCoreTrack* track = animation->GetCoreTrack(skeleton->GetListRootCoreBoneId().front());
    return track ? track->GetCoreKeyframeCount() : -1;
}

} // namespace

// Objects still pooled at the end belong to templates that were never unloaded; they are freed
// with a warning.
SKELRESOURCESPOOL::~SKELRESOURCESPOOL()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_entries.empty())
        ERRORLOG::LogError("%s> Calling resources pool destructor but there's still %d resources in the pool",
                           "SKELRESOURCESPOOL::~SKELRESOURCESPOOL", int(m_entries.size()));
    for (ENTRY& entry : m_entries)
        Destroy(entry);
    m_entries.clear();
}

void SKELRESOURCESPOOL::Destroy(ENTRY& entry)
{
    switch (entry.kind) {
    case KIND_ANIMATION: delete static_cast<SkelCoreAnimation*>(entry.object); break;
    case KIND_MESH: delete static_cast<SkelCoreMesh*>(entry.object); break;
    case KIND_SKELETON: delete static_cast<SkelCoreSkeleton*>(entry.object); break;
    }
    entry.object = nullptr;
}

SKELRESOURCESPOOL::ENTRY* SKELRESOURCESPOOL::Find(const std::string& path, KIND kind)
{
    for (ENTRY& entry : m_entries)
        if (entry.path == path && entry.kind == kind)
            return &entry;
    return nullptr;
}

bool SKELRESOURCESPOOL::ReadFile(const char* path, std::vector<uint8_t>& bytes)
{
    // The plain-file loader ends the program on a missing file: ask the file system first.
    if (!g_FileSystem || !g_FileSystem->FileExists(path) || !RESOURCEPLUGINS.FILELOADER)
        return false;
    std::unique_ptr<FILELOADER> loader(RESOURCEPLUGINS.FILELOADER());
    if (!loader || !loader->Open(path))
        return false;
    const int size = loader->GetSize();
    const uint8_t* data = size > 0 ? loader->GetData() : nullptr;
    if (data)
        bytes.assign(data, data + size);
    loader->Close();
    return data != nullptr;
}

bool SKELRESOURCESPOOL::LoadSkeleton(const char* path, SkelCoreModel* model)
{
    if (!path || !*path)
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    SkelCoreSkeleton* skeleton = nullptr;
    if (ENTRY* entry = Find(path, KIND_SKELETON)) {
        skeleton = static_cast<SkelCoreSkeleton*>(entry->object);
    } else {
        std::vector<uint8_t> bytes;
        if (ReadFile(path, bytes))
            skeleton = SkelLoader::LoadCoreSkeletonFromBuffer(bytes.data(), bytes.size());
        if (!skeleton)
            return false;
        skeleton->IncRef();
        m_entries.push_back({path, skeleton, KIND_SKELETON, -1});
    }
    if (model)
        model->SetCoreSkeleton(skeleton); // the model's reference
    return true;
}

// The animation of a path, loaded once against the skeleton given, its loop closed before anyone
// shares it; the key count of its root track is kept for OnFrame keys. The model gets it under the
// registered name; answers its id there.
int SKELRESOURCESPOOL::LoadAnimation(const char* path, const char* registeredName, SkelCoreModel* model,
                                     SkelCoreSkeleton* skeleton)
{
    if (!path || !*path)
        return -1;
    std::lock_guard<std::mutex> guard(m_lock);
    SkelCoreAnimation* animation = nullptr;
    if (ENTRY* entry = Find(path, KIND_ANIMATION)) {
        animation = static_cast<SkelCoreAnimation*>(entry->object);
        VSK_ASSERT(animation->IsLoopClosed(), "a pooled animation shared before its loop was closed");
    } else {
        std::vector<uint8_t> bytes;
        if (ReadFile(path, bytes))
            animation = SkelLoader::LoadCoreAnimationFromBuffer(bytes.data(), bytes.size(), skeleton);
        if (!animation)
            return -1;
        const int rootKeys = RootKeyCount(animation, skeleton);
        // Closed before it is shared, so no model ever writes to it.
        SkelMixer::CloseAnimationLoop(animation);
        animation->IncRef();
        m_entries.push_back({path, animation, KIND_ANIMATION, rootKeys});
    }
    if (!model)
        return -1;
    const int id = model->AddCoreAnimation(animation);
    model->AddAnimationName(registeredName ? registeredName : path, id);
    return id;
}

// The mesh of a path, loaded once and shared; answers its id in the model.
int SKELRESOURCESPOOL::LoadMesh(const char* path, SkelCoreModel* model)
{
    if (!path || !*path)
        return -1;
    std::lock_guard<std::mutex> guard(m_lock);
    SkelCoreMesh* mesh = nullptr;
    if (ENTRY* entry = Find(path, KIND_MESH)) {
        mesh = static_cast<SkelCoreMesh*>(entry->object);
    } else {
        std::vector<uint8_t> bytes;
        if (ReadFile(path, bytes))
            mesh = SkelLoader::LoadCoreMeshFromBuffer(bytes.data(), bytes.size());
        if (!mesh)
            return -1;
        mesh->IncRef();
        m_entries.push_back({path, mesh, KIND_MESH, -1});
    }
    return model ? model->AddCoreMesh(mesh) : -1;
}

SkelCoreSkeleton* SKELRESOURCESPOOL::CreateEmptySkeleton()
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto* skeleton = new SkelCoreSkeleton();
    skeleton->IncRef();
    m_entries.push_back({"", skeleton, KIND_SKELETON, -1});
    return skeleton;
}

bool SKELRESOURCESPOOL::CheckRemove(void* object, int referenceCount, int modelUses)
{
    if (referenceCount - modelUses <= 0) {
        ERRORLOG::LogError("%s> SKEL UNLOAD ERROR (must be at least one reference for POOL and one for an active model)",
                           "SKELRESOURCESPOOL::CheckRemove");
        // The model's release destroys it: only the entry is left to forget.
        EraseEntry(object);
        return false;
    }
    return referenceCount - modelUses <= 1;
}

void SKELRESOURCESPOOL::EraseEntry(void* object)
{
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].object == object) {
            m_entries.erase(m_entries.begin() + std::ptrdiff_t(i));
            return;
        }
    }
}

void SKELRESOURCESPOOL::ReleaseCoreModel(SkelCoreModel* model)
{
    if (!model)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    // Decide, object by object, whether the model is its last user; the model's destructor
    // then drops its references, and the objects it was last to use leave with their entries.
    struct HELD {
        void* object;
        KIND kind;
    };
    std::vector<HELD> held;
    for (int id = 0; id < model->GetCoreMeshCount(); ++id)
        if (SkelCoreMesh* mesh = model->GetCoreMesh(id))
            held.push_back({mesh, KIND_MESH});
    for (int id = 0; id < model->GetCoreAnimationCount(); ++id)
        if (SkelCoreAnimation* animation = model->GetCoreAnimation(id))
            held.push_back({animation, KIND_ANIMATION});
    if (SkelCoreSkeleton* skeleton = model->GetCoreSkeleton())
        held.push_back({skeleton, KIND_SKELETON});

    // One model may hold an object more than once: count its references together.
    std::vector<HELD> unique;
    std::vector<int> uses;
    for (const HELD& h : held) {
        size_t i = 0;
        while (i < unique.size() && unique[i].object != h.object)
            ++i;
        if (i == unique.size()) {
            unique.push_back(h);
            uses.push_back(0);
        }
        ++uses[i];
    }
    std::vector<HELD> last;
    for (size_t i = 0; i < unique.size(); ++i)
        if (CheckRemove(unique[i].object, ReferenceCount(unique[i].object, unique[i].kind), uses[i]))
            last.push_back(unique[i]);
    delete model;
    for (const HELD& h : last) {
        bool found = false;
        for (size_t i = 0; i < m_entries.size() && !found; ++i) {
            if (m_entries[i].object != h.object)
                continue;
            found = true;
            Destroy(m_entries[i]);
            m_entries.erase(m_entries.begin() + std::ptrdiff_t(i));
        }
        if (!found)
            ERRORLOG::LogError("%s> SKEL UNLOAD ERROR (cannot find referenced resource)", "SKELRESOURCESPOOL::CheckRemove");
    }
}

int SKELRESOURCESPOOL::LoadedRootKeyCount(const SkelCoreAnimation* animation) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (const ENTRY& entry : m_entries)
        if (entry.object == animation && entry.kind == KIND_ANIMATION)
            return entry.rootKeyCount;
    return -1;
}

int SKELRESOURCESPOOL::EntryCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return int(m_entries.size());
}

} // namespace vossik
