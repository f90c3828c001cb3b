// Reads skeletons, animations, meshes and materials from files (XML or packed by the name's last
// three letters), streams and memory blocks.
#include "animation/skel/io/SkelLoader.h"

#include "animation/skel/base/PackedUnitVector.h"
#include "animation/skel/core/SkelCoreAnimation.h"
#include "animation/skel/core/SkelCoreBone.h"
#include "animation/skel/core/SkelCoreKeyframe.h"
#include "animation/skel/core/SkelCoreMaterial.h"
#include "animation/skel/core/SkelCoreMesh.h"
#include "animation/skel/core/SkelCoreSkeleton.h"
#include "animation/skel/core/SkelCoreSubmesh.h"
#include "animation/skel/core/SkelCoreTrack.h"
#include "animation/skel/io/SkelDataSource.h"
#include "animation/skel/base/SkelError.h"
#include "platform/ByteOrder.h"

#include <atomic>
#include <cctype>
#include <cstring>
#include <fstream>
#include <memory>
#include <utility>

namespace {
// The loading mode flags (root turn, V flip, winding flip) apply to every loader thread alike.
std::atomic<int> g_loadingMode{0};

// File versions this reader takes; older and newer layouts differ in fields it does not know.
constexpr int kMinVersion = 699;
constexpr int kMaxVersion = 1010;

// Smallest records of the packed layouts, used to refuse counts the bytes left cannot hold.
constexpr uint64_t kMinBoneBytes = 4 + 64;
constexpr uint64_t kTrackHeaderBytes = 8;
constexpr uint64_t kKeyframeBytes = 32;
constexpr uint64_t kRootMotionKeyBytes = 16;
constexpr uint64_t kSubmeshHeaderBytes = 24;
constexpr uint64_t kSpringBytes = 16;

// A quarter turn about x: files authored with Z up get their roots turned to the engine's Y up.
const SkelQuaternion kQuarterTurnX(0.70710677f, 0.0f, 0.0f, 0.70710677f);

void LoaderError(int code, int line) { SkelError::SetLastError(code, "loader", line); }

// Whether count records of at least recordBytes each can still be in the source. Checked before
// any reserve, so a lying count costs no memory.
bool Fits(const SkelDataSource& source, int64_t count, uint64_t recordBytes)
{
    return count >= 0 && uint64_t(count) * recordBytes <= source.Remaining();
}

bool ReadMagic(SkelDataSource& source, const char magic[4])
{
    char bytes[4];
    return source.ReadBytes(bytes, 4) && std::memcmp(bytes, magic, 4) == 0;
}

bool ReadVersion(SkelDataSource& source, int& version)
{
    return source.ReadInteger(version) && version >= kMinVersion && version <= kMaxVersion;
}

// Magic and version of a packed file; records 5 or 16 when they are not acceptable.
bool ReadHeader(SkelDataSource& source, const char magic[4], int& version)
{
    if (!ReadMagic(source, magic)) {
        LoaderError(SkelError::SKELERR_BAD_FILE_FORMAT, __LINE__);
        return false;
    }
    if (!ReadVersion(source, version)) {
        LoaderError(SkelError::SKELERR_BAD_VERSION, __LINE__);
        return false;
    }
    return true;
}

// A new pooled object, or null with error 3 when its pool has no room.
template <class T, class... Args>
T* Create(Args&&... args)
{
    T* object = new T(std::forward<Args>(args)...);
    if (!object)
        LoaderError(SkelError::SKELERR_ALLOC_FAILED, __LINE__);
    return object;
}

bool ReadVector(SkelDataSource& source, SkelVector& v)
{
    bool ok = source.ReadFloat(v.x);
    ok &= source.ReadFloat(v.y);
    ok &= source.ReadFloat(v.z);
    return ok;
}

bool ReadQuaternion(SkelDataSource& source, SkelQuaternion& q)
{
    bool ok = source.ReadFloat(q.x);
    ok &= source.ReadFloat(q.y);
    ok &= source.ReadFloat(q.z);
    ok &= source.ReadFloat(q.w);
    return ok;
}

// Turns a root's pose by the quarter turn: the rotation composes with it and the translation is
// rotated by it.
void TurnRoot(SkelVector& translation, SkelQuaternion& rotation)
{
    rotation *= kQuarterTurnX;
    translation.Rotate(kQuarterTurnX);
}

bool ReadU8(SkelDataSource& source, unsigned& value)
{
    uint8_t b = 0;
    const bool ok = source.ReadBytes(&b, 1);
    value = b;
    return ok;
}

bool ReadU16(SkelDataSource& source, unsigned& value)
{
    uint8_t b[2] = {0, 0};
    const bool ok = source.ReadBytes(b, 2);
    value = vossik::LoadLE16(b);
    return ok;
}

// Opens the file and runs the packed reader over it; a missing file records its own error.
template <class T, class Read>
T* LoadFile(const std::string& filename, Read read)
{
    std::ifstream file(filename, std::ios::in | std::ios::binary);
    if (!file.is_open()) {
        SkelError::SetLastError(SkelError::SKELERR_FILE_NOT_FOUND, "loader", __LINE__, filename);
        return nullptr;
    }
    SkelStreamSource source(file);
    return read(source);
}
} // namespace

void SkelLoader::SetLoadingMode(int mode) { g_loadingMode.store(mode); }
int SkelLoader::GetLoadingMode() { return g_loadingMode.load(); }

bool SkelLoader::HasXmlSuffix(const std::string& filename, const char* tag)
{
    if (filename.size() < 3)
        return false;
    const char* end = filename.c_str() + filename.size() - 3;
    for (int i = 0; i < 3; ++i) {
        if (std::toupper(static_cast<unsigned char>(end[i])) != std::toupper(static_cast<unsigned char>(tag[i])))
            return false;
    }
    return true;
}

// ---- file, stream and memory-block entry points ----

// Each entry point picks the XML or the packed reader by the name, and names the result after the
// file. Streams and memory blocks are always read as packed data.
SkelCoreSkeleton* SkelLoader::LoadCoreSkeleton(const std::string& filename)
{
    if (HasXmlSuffix(filename, "XSF"))
        return LoadXmlCoreSkeleton(filename);
    return LoadFile<SkelCoreSkeleton>(filename, [](SkelDataSource& s) { return LoadCoreSkeletonFromSource(s); });
}

// An animation takes the skeleton its tracks refer to.
SkelCoreAnimation* SkelLoader::LoadCoreAnimation(const std::string& filename, SkelCoreSkeleton* skeleton)
{
    SkelCoreAnimation* animation =
        HasXmlSuffix(filename, "XAF")
            ? LoadXmlCoreAnimation(filename, skeleton)
            : LoadFile<SkelCoreAnimation>(filename,
                                          [skeleton](SkelDataSource& s) { return LoadCoreAnimationFromSource(s, skeleton); });
    if (animation)
        animation->SetFilename(filename);
    return animation;
}

// A mesh.
SkelCoreMesh* SkelLoader::LoadCoreMesh(const std::string& filename)
{
    SkelCoreMesh* mesh = HasXmlSuffix(filename, "XMF")
                             ? LoadXmlCoreMesh(filename)
                             : LoadFile<SkelCoreMesh>(filename, [](SkelDataSource& s) { return LoadCoreMeshFromSource(s); });
    if (mesh)
        mesh->SetFilename(filename);
    return mesh;
}

// A material.
SkelCoreMaterial* SkelLoader::LoadCoreMaterial(const std::string& filename)
{
    SkelCoreMaterial* material =
        HasXmlSuffix(filename, "XRF")
            ? LoadXmlCoreMaterial(filename)
            : LoadFile<SkelCoreMaterial>(filename, [](SkelDataSource& s) { return LoadCoreMaterialFromSource(s); });
    if (material)
        material->SetFilename(filename);
    return material;
}

// The stream forms read packed data from an open stream.
SkelCoreAnimation* SkelLoader::LoadCoreAnimationFromStream(std::istream& in, SkelCoreSkeleton* skeleton)
{
    SkelStreamSource source(in);
    return LoadCoreAnimationFromSource(source, skeleton);
}

SkelCoreMaterial* SkelLoader::LoadCoreMaterialFromStream(std::istream& in)
{
    SkelStreamSource source(in);
    return LoadCoreMaterialFromSource(source);
}

SkelCoreMesh* SkelLoader::LoadCoreMeshFromStream(std::istream& in)
{
    SkelStreamSource source(in);
    return LoadCoreMeshFromSource(source);
}

SkelCoreSkeleton* SkelLoader::LoadCoreSkeletonFromStream(std::istream& in)
{
    SkelStreamSource source(in);
    return LoadCoreSkeletonFromSource(source);
}

// The buffer forms read packed data from a block in memory the caller keeps.
SkelCoreAnimation* SkelLoader::LoadCoreAnimationFromBuffer(const void* block, size_t size, SkelCoreSkeleton* skeleton)
{
    SkelBufferSource source(block, size);
    return LoadCoreAnimationFromSource(source, skeleton);
}

SkelCoreMaterial* SkelLoader::LoadCoreMaterialFromBuffer(const void* block, size_t size)
{
    SkelBufferSource source(block, size);
    return LoadCoreMaterialFromSource(source);
}

SkelCoreMesh* SkelLoader::LoadCoreMeshFromBuffer(const void* block, size_t size)
{
    SkelBufferSource source(block, size);
    return LoadCoreMeshFromSource(source);
}

SkelCoreSkeleton* SkelLoader::LoadCoreSkeletonFromBuffer(const void* block, size_t size)
{
    SkelBufferSource source(block, size);
    return LoadCoreSkeletonFromSource(source);
}

// ---- skeleton ----

// Packed skeleton: "KSF", version, bone count, then the bones in id order. Every parent and child
// id must name a bone of this file, or the whole skeleton is refused.
SkelCoreSkeleton* SkelLoader::LoadCoreSkeletonFromSource(SkelDataSource& source)
{
    int version = 0;
    if (!ReadHeader(source, "KSF", version))
        return nullptr;
    int count = 0;
    if (!source.ReadInteger(count) || count <= 0 || !Fits(source, count, kMinBoneBytes)) {
        LoaderError(SkelError::SKELERR_BAD_FILE_FORMAT, __LINE__);
        return nullptr;
    }
    SkelCoreSkeleton* skeleton = Create<SkelCoreSkeleton>();
    if (!skeleton)
        return nullptr;
    for (int i = 0; i < count; ++i) {
        SkelCoreBone* bone = LoadCoreBone(source);
        if (!bone) {
            delete skeleton;
            return nullptr;
        }
        bone->SetCoreSkeleton(skeleton);
        skeleton->AddCoreBone(bone);
        // The state walk and everything after it rely on the links naming bones of this file.
        bool linksOk = bone->GetParentId() >= -1 && bone->GetParentId() < count;
        for (int child : bone->GetListChildId())
            linksOk = linksOk && child >= 0 && child < count;
        if (!linksOk) {
            delete skeleton;
            LoaderError(SkelError::SKELERR_BAD_FILE_FORMAT, __LINE__);
            return nullptr;
        }
    }
    // The absolute poses of every bone, from the roots down.
    skeleton->CalculateState();
    return skeleton;
}

// A bone: name, translation and rotation relative to its parent, the inverse bind pose in bone
// space, parent id (-1 for a root), then the child count and child ids.
SkelCoreBone* SkelLoader::LoadCoreBone(SkelDataSource& source)
{
    if (!source.Ok()) {
        source.SetError();
        return nullptr;
    }
    // The fields in file order.
    std::string name;
    SkelVector translation, translationBoneSpace;
    SkelQuaternion rotation, rotationBoneSpace;
    int parentId = 0;
    source.ReadString(name);
    ReadVector(source, translation);
    ReadQuaternion(source, rotation);
    ReadVector(source, translationBoneSpace);
    ReadQuaternion(source, rotationBoneSpace);
    source.ReadInteger(parentId);
    // With the rotate-roots mode a root bone is turned upright.
    if ((GetLoadingMode() & LOADING_MODE_ROTATE_ROOTS_X) && parentId == -1)
        TurnRoot(translation, rotation);
    if (!source.Ok()) {
        source.SetError();
        return nullptr;
    }
    // The bone takes its pose and parent, then its children.
    SkelCoreBone* bone = Create<SkelCoreBone>(name);
    if (!bone)
        return nullptr;
    bone->SetParentId(parentId);
    bone->SetTranslation(translation);
    bone->SetRotation(rotation);
    bone->SetTranslationBoneSpace(translationBoneSpace);
    bone->SetRotationBoneSpace(rotationBoneSpace);
    // The child list, checked against what the data can still hold.
    int childCount = 0;
    if (!source.ReadInteger(childCount) || childCount < 0 || !Fits(source, childCount, 4)) {
        delete bone;
        LoaderError(SkelError::SKELERR_BAD_FILE_FORMAT, __LINE__);
        return nullptr;
    }
    for (int i = 0; i < childCount; ++i) {
        int childId = 0;
        if (!source.ReadInteger(childId) || childId < 0) {
            delete bone;
            LoaderError(SkelError::SKELERR_BAD_FILE_FORMAT, __LINE__);
            return nullptr;
        }
        bone->AddChildId(childId);
    }
    return bone;
}

// ---- animation ----

// Packed animation: "KAF", version, flags (newer versions), root-motion keys when flag 1 is set,
// duration in seconds (must be positive), then the tracks.
SkelCoreAnimation* SkelLoader::LoadCoreAnimationFromSource(SkelDataSource& source, SkelCoreSkeleton* skeleton)
{
    int version = 0;
    if (!ReadHeader(source, "KAF", version))
        return nullptr;
    SkelCoreAnimation* animation = Create<SkelCoreAnimation>();
    if (!animation)
        return nullptr;
    auto fail = [animation](int code, int line) {
        delete animation;
        LoaderError(code, line);
        return nullptr;
    };
    // Newer versions carry flags; flag 1 adds the root-motion keys.
    int flags = 0;
    if (SkelVersionHasFlags(version))
        source.ReadInteger(flags);
    if (SkelTestFlag(flags, 1)) {
        int count = 0;
        source.ReadInteger(count);
        if (count > 0 && !Fits(source, count, kRootMotionKeyBytes))
            return fail(SkelError::SKELERR_BAD_FILE_FORMAT, __LINE__);
        for (int i = 0; i < count; ++i) {
            SkelCoreAnimation::RootMotionKey key;
            source.ReadFloat(key.time);
            source.ReadFloat(key.x);
            source.ReadFloat(key.y);
            source.ReadFloat(key.z);
            animation->AddRootMotionKey(key);
        }
    }
    float duration = 0.0f;
    if (!source.ReadFloat(duration))
        return fail(SkelError::SKELERR_BAD_FILE_FORMAT, __LINE__);
    if (!(duration > 0.0f))
        return fail(SkelError::SKELERR_BAD_DURATION, __LINE__);
    animation->SetDuration(duration);
    // At least one track, each with at least one keyframe.
    int trackCount = 0;
    if (!source.ReadInteger(trackCount) || trackCount <= 0
        || !Fits(source, trackCount, kTrackHeaderBytes + kKeyframeBytes))
        return fail(SkelError::SKELERR_BAD_FILE_FORMAT, __LINE__);
    for (int i = 0; i < trackCount; ++i) {
        SkelCoreTrack* track = LoadCoreTrack(source, skeleton);
        if (!track) {
            delete animation;
            return nullptr;
        }
        animation->AddCoreTrack(track);
    }
    return animation;
}

// A track: the bone id, the keyframe count, then the keyframes in time order.
SkelCoreTrack* SkelLoader::LoadCoreTrack(SkelDataSource& source, SkelCoreSkeleton* skeleton)
{
    if (!source.Ok()) {
        source.SetError();
        return nullptr;
    }
    int boneId = 0;
    if (!source.ReadInteger(boneId) || boneId < 0) {
        LoaderError(SkelError::SKELERR_BAD_FILE_FORMAT, __LINE__);
        return nullptr;
    }
    SkelCoreTrack* track = Create<SkelCoreTrack>();
    if (!track)
        return nullptr;
    track->SetCoreBoneId(boneId);
    int count = 0;
    if (!source.ReadInteger(count) || count <= 0 || !Fits(source, count, kKeyframeBytes)) {
        delete track;
        LoaderError(SkelError::SKELERR_BAD_FILE_FORMAT, __LINE__);
        return nullptr;
    }
    track->Reserve(count);
    // Keys of a root bone of the given skeleton are turned; a bone the skeleton lacks is not.
    bool turn = false;
    if ((GetLoadingMode() & LOADING_MODE_ROTATE_ROOTS_X) && skeleton) {
        const auto& bones = skeleton->GetVectorCoreBone();
        turn = boneId < int(bones.size()) && bones[boneId] && bones[boneId]->GetParentId() == -1;
    }
    for (int i = 0; i < count; ++i) {
        SkelCoreKeyframe* keyframe = LoadCoreKeyframe(source);
        if (!keyframe) {
            delete track;
            return nullptr;
        }
        if (turn) {
            SkelVector t = keyframe->GetTranslation();
            SkelQuaternion r = keyframe->GetRotation();
            TurnRoot(t, r);
            keyframe->SetTranslation(t);
            keyframe->SetRotation(r);
        }
        track->AddCoreKeyframe(keyframe);
    }
    return track;
}

// A keyframe: time in seconds, translation, rotation (x, y, z, w), all little-endian floats.
SkelCoreKeyframe* SkelLoader::LoadCoreKeyframe(SkelDataSource& source)
{
    if (!source.Ok()) {
        source.SetError();
        return nullptr;
    }
    // One read for the whole 32-byte record: keyframes are most of an animation file.
    uint8_t record[32];
    source.ReadBytes(record, 32);
    auto at = [&record](int i) { return vossik::BitsToFloat(vossik::LoadLE32(record + 4 * i)); };
    const float time = at(0);
    const SkelVector translation(at(1), at(2), at(3));
    const SkelQuaternion rotation(at(4), at(5), at(6), at(7));
    if (!source.Ok()) {
        source.SetError();
        return nullptr;
    }
    SkelCoreKeyframe* keyframe = Create<SkelCoreKeyframe>();
    if (!keyframe)
        return nullptr;
    keyframe->SetTime(time);
    keyframe->SetTranslation(translation);
    keyframe->SetRotation(rotation);
    return keyframe;
}

// ---- mesh ----

// Packed mesh: "KMF", version, flags (compact encoding, tangents), submesh count, submeshes. The
// vertex pool is given back after the load, as meshes are loaded one at a time.
SkelCoreMesh* SkelLoader::LoadCoreMeshFromSource(SkelDataSource& source)
{
    int version = 0;
    if (!ReadHeader(source, "KMF", version))
        return nullptr;
    int flags = 0;
    if (SkelVersionHasFlags(version))
        source.ReadInteger(flags);
    if (flags & KMF_COMPACT)
        PackedUnitVector::BuildScaleTable();
    int count = 0;
    if (!source.ReadInteger(count) || (count > 0 && !Fits(source, count, kSubmeshHeaderBytes))) {
        LoaderError(SkelError::SKELERR_BAD_FILE_FORMAT, __LINE__);
        return nullptr;
    }
    std::unique_ptr<SkelCoreMesh> mesh(Create<SkelCoreMesh>());
    if (!mesh)
        return nullptr;
    for (int i = 0; i < count; ++i) {
        SkelCoreSubmesh* submesh = LoadCoreSubmesh(source, flags);
        if (!submesh)
            return nullptr;
        mesh->AddCoreSubmesh(submesh);
    }
    SkelCoreSubmesh::Vertex::ReleaseMemory();
    return mesh.release();
}

namespace {

// The layout of one packed submesh, from the file's flags and the submesh's header.
struct SubmeshLayout {
    bool compact = false;  // 16-bit packed directions, 8-bit influence counts, 16-bit indices
    bool tangents = false; // one tangent per vertex follows its normal
    int mode = 0;          // the loading mode (V inverted, winding flipped)
    int vertexCount = 0, faceCount = 0, springCount = 0, setCount = 0;
};

// Each reader below returns false with the reason recorded: a short read marks the source
// failed, a value out of range records a bad file format.

// Compact files store unit directions in 16 bits; they are renormalised after decoding.
void ReadDirection(SkelDataSource& source, bool compact, SkelVector& v)
{
    if (compact) {
        unsigned packed = 0;
        ReadU16(source, packed);
        PackedUnitVector(uint16_t(packed)).Decode(v);
        v.Normalize();
    } else {
        ReadVector(source, v);
    }
}

// Influences: count, then (bone, weight) pairs; compact files use one byte for the count and the
// bone and 16 bits for the weight (0..65535 meaning 0..1).
bool ReadInfluences(SkelDataSource& source, bool compact, SkelCoreSubmesh::Vertex& vertex)
{
    int influenceCount = 0;
    if (compact) {
        unsigned count = 0;
        if (!ReadU8(source, count)) {
            source.SetError();
            return false;
        }
        influenceCount = int(count);
    } else {
        if (!source.ReadInteger(influenceCount)) {
            source.SetError();
            return false;
        }
        if (influenceCount < 0 || !Fits(source, influenceCount, 8)) {
            LoaderError(SkelError::SKELERR_BAD_FILE_FORMAT, __LINE__);
            return false;
        }
    }
    vertex.vectorInfluence.resize(size_t(influenceCount));
    for (auto& influence : vertex.vectorInfluence) {
        if (compact) {
            unsigned bone = 0, weight = 0;
            ReadU8(source, bone);
            ReadU16(source, weight);
            influence.boneId = int(bone);
            influence.weight = float(double(weight) / 65535.0);
        } else {
            source.ReadInteger(influence.boneId);
            source.ReadFloat(influence.weight);
        }
    }
    if (!source.Ok()) {
        source.SetError();
        return false;
    }
    return true;
}

// Per vertex: position, normal, tangent, collapse data, texture coordinates, influences and,
// with springs, its spring weight.
bool ReadVertices(SkelDataSource& source, const SubmeshLayout& layout, SkelCoreSubmesh& submesh)
{
    for (int v = 0; v < layout.vertexCount; ++v) {
        SkelCoreSubmesh::Vertex vertex;
        ReadVector(source, vertex.position);
        ReadDirection(source, layout.compact, vertex.normal);
        // A mesh with tangents keeps them in tangent set 0, sized for every vertex.
        if (layout.tangents) {
            auto& enabled = submesh.GetVectorTangentsEnabled();
            auto& sets = submesh.GetVectorVectorTangentSpace();
            enabled.assign(1, true);
            sets.resize(1);
            sets[0].resize(size_t(layout.vertexCount));
            SkelCoreSubmesh::TangentSpace& tangent = sets[0][v];
            ReadDirection(source, layout.compact, tangent.tangent);
            tangent.crossFactor = 1.0f;
        }
        source.ReadInteger(vertex.collapseId);
        source.ReadInteger(vertex.faceCollapseCount);
        if (!source.Ok()) {
            source.SetError();
            return false;
        }
        // One texture coordinate per map set, flipped in v when the loading mode asks.
        for (int m = 0; m < layout.setCount; ++m) {
            SkelCoreSubmesh::TextureCoordinate tc;
            source.ReadFloat(tc.u);
            source.ReadFloat(tc.v);
            if (layout.mode & LOADING_MODE_INVERT_V)
                tc.v = 1.0f - tc.v;
            if (!source.Ok()) {
                source.SetError();
                return false;
            }
            submesh.SetTextureCoordinate(v, m, tc);
        }
        if (!ReadInfluences(source, layout.compact, vertex))
            return false;
        submesh.SetVertex(v, vertex);
        // Meshes with springs give each vertex a spring weight.
        if (layout.springCount > 0) {
            SkelCoreSubmesh::PhysicalProperty property;
            source.ReadFloat(property.weight);
            if (!source.Ok()) {
                source.SetError();
                return false;
            }
            submesh.SetPhysicalProperty(v, property);
        }
    }
    return true;
}

// Both ends of every spring must name a vertex.
bool ReadSprings(SkelDataSource& source, const SubmeshLayout& layout, SkelCoreSubmesh& submesh)
{
    for (int i = 0; i < layout.springCount; ++i) {
        SkelCoreSubmesh::Spring spring;
        source.ReadInteger(spring.vertexId[0]);
        source.ReadInteger(spring.vertexId[1]);
        source.ReadFloat(spring.springCoefficient);
        source.ReadFloat(spring.idleLength);
        if (!source.Ok()) {
            source.SetError();
            return false;
        }
        for (int end : spring.vertexId) {
            if (end < 0 || end >= layout.vertexCount) {
                LoaderError(SkelError::SKELERR_BAD_FILE_FORMAT, __LINE__);
                return false;
            }
        }
        submesh.SetSpring(i, spring);
    }
    return true;
}

// Every corner must name a vertex (and fit 16 bits). The first face decides the winding: when
// its normal points along its first vertex's normal, every face's last two corners swap.
bool ReadFaces(SkelDataSource& source, const SubmeshLayout& layout, SkelCoreSubmesh& submesh)
{
    bool swap = false;
    const auto& vertices = submesh.GetVectorVertex();
    for (int i = 0; i < layout.faceCount; ++i) {
        int index[3] = {0, 0, 0};
        // Compact files store corners as 16-bit values, others as 32-bit integers.
        for (int& corner : index) {
            if (layout.compact) {
                unsigned value = 0;
                ReadU16(source, value);
                corner = int(value);
            } else {
                source.ReadInteger(corner);
                if (corner > 65535) {
                    LoaderError(SkelError::SKELERR_BAD_FILE_FORMAT, __LINE__);
                    return false;
                }
            }
        }
        if (!source.Ok()) {
            source.SetError();
            return false;
        }
        for (int corner : index) {
            if (corner < 0 || corner >= layout.vertexCount) {
                LoaderError(SkelError::SKELERR_BAD_FILE_FORMAT, __LINE__);
                return false;
            }
        }
        // The first face's normal, from its corners, sets the winding for all.
        if (i == 0) {
            const SkelVector& p = vertices[index[0]].position;
            const SkelVector& q = vertices[index[1]].position;
            const SkelVector& r = vertices[index[2]].position;
            const SkelVector cross = SkelVector::Cross(SkelVector::Difference(p, q), SkelVector::Difference(r, q));
            const float length = cross.Length();
            if (length > 0.0f) {
                const SkelVector c = SkelVector::Quotient(cross, length);
                swap = SkelVector::Dot(c, vertices[index[0]].normal) > 0.0f;
            }
        }
        if (swap)
            std::swap(index[1], index[2]);
        // The flip-winding mode swaps once more.
        if (layout.mode & LOADING_MODE_FLIP_WINDING)
            std::swap(index[1], index[2]);
        SkelCoreSubmesh::Face face;
        for (int c = 0; c < 3; ++c)
            face.vertexId[c] = uint16_t(index[c]);
        submesh.SetFace(i, face);
    }
    return true;
}

} // namespace

// One submesh of a packed mesh file:
//   1. the header counts, each refused unless the bytes left can hold it at the smallest
//      record sizes;
//   2. the vertices (ReadVertices);
//   3. the springs (ReadSprings);
//   4. the faces, in the winding the first face asks for (ReadFaces).
// On any failure the half-read submesh is freed and null returned.
SkelCoreSubmesh* SkelLoader::LoadCoreSubmesh(SkelDataSource& source, int flags)
{
    if (!source.Ok()) {
        source.SetError();
        return nullptr;
    }
    SubmeshLayout layout;
    layout.compact = (flags & KMF_COMPACT) != 0;
    layout.tangents = (flags & KMF_TANGENTS) != 0;
    layout.mode = GetLoadingMode();
    // Header: material thread, vertex count, face count, level-of-detail count, spring count and
    // texture coordinate set count.
    int materialThreadId = 0, lodCount = 0;
    source.ReadInteger(materialThreadId);
    source.ReadInteger(layout.vertexCount);
    source.ReadInteger(layout.faceCount);
    source.ReadInteger(lodCount);
    source.ReadInteger(layout.springCount);
    source.ReadInteger(layout.setCount);
    if (!source.Ok()) {
        source.SetError();
        return nullptr;
    }
    const int vertexCount = layout.vertexCount, faceCount = layout.faceCount;
    const int springCount = layout.springCount, setCount = layout.setCount;
    // The smallest bytes one vertex can take in this layout, for the size check below.
    const uint64_t directionBytes = layout.compact ? 2 : 12;
    const uint64_t vertexBytes = 12 + directionBytes + (layout.tangents ? directionBytes : 0) + 8
                                 + 8 * uint64_t(setCount < 0 ? 0 : setCount) + (layout.compact ? 1 : 4)
                                 + (springCount > 0 ? 4 : 0);
    if (vertexCount < 0 || faceCount < 0 || springCount < 0 || setCount < 0 || !Fits(source, setCount, 8)
        || uint64_t(vertexCount) * vertexBytes + uint64_t(springCount) * kSpringBytes
                   + uint64_t(faceCount) * (layout.compact ? 6 : 12)
               > source.Remaining()) {
        LoaderError(SkelError::SKELERR_BAD_FILE_FORMAT, __LINE__);
        return nullptr;
    }
    std::unique_ptr<SkelCoreSubmesh> submesh(Create<SkelCoreSubmesh>());
    if (!submesh)
        return nullptr;
    submesh->SetLodCount(lodCount);
    submesh->SetCoreMaterialThreadId(materialThreadId);
    if (!submesh->Reserve(vertexCount, setCount, faceCount, springCount)) {
        LoaderError(SkelError::SKELERR_ALLOC_FAILED, __LINE__);
        return nullptr;
    }
    for (int i = 0; i < setCount; ++i)
        submesh->EnableTangents(i, false);
    if (!ReadVertices(source, layout, *submesh) || !ReadSprings(source, layout, *submesh)
        || !ReadFaces(source, layout, *submesh))
        return nullptr;
    return submesh.release();
}

// ---- material ----

// Packed material: "KRF", version, ambient, diffuse and specular colours (RGBA bytes), shininess,
// then the map count and one file name per map.
SkelCoreMaterial* SkelLoader::LoadCoreMaterialFromSource(SkelDataSource& source)
{
    int version = 0;
    if (!ReadHeader(source, "KRF", version))
        return nullptr;
    SkelCoreMaterial* material = Create<SkelCoreMaterial>();
    if (!material)
        return nullptr;
    auto fail = [material](int code, int line) {
        delete material;
        LoaderError(code, line);
        return nullptr;
    };
    // Ambient, diffuse and specular colours, then the shininess.
    uint8_t colours[3][4] = {};
    for (auto& colour : colours)
        source.ReadBytes(colour, 4);
    float shininess = 0.0f;
    source.ReadFloat(shininess);
    if (!source.Ok()) {
        delete material;
        source.SetError();
        return nullptr;
    }
    auto toColor = [](const uint8_t* b) { return SkelCoreMaterial::Color{b[0], b[1], b[2], b[3]}; };
    material->SetAmbientColor(toColor(colours[0]));
    material->SetDiffuseColor(toColor(colours[1]));
    material->SetSpecularColor(toColor(colours[2]));
    material->SetShininess(shininess);
    // Each map is a file name.
    int mapCount = 0;
    if (!source.ReadInteger(mapCount) || mapCount < 0 || !Fits(source, mapCount, 4))
        return fail(SkelError::SKELERR_BAD_FILE_FORMAT, __LINE__);
    if (!material->Reserve(mapCount))
        return fail(SkelError::SKELERR_ALLOC_FAILED, __LINE__);
    for (int i = 0; i < mapCount; ++i) {
        SkelCoreMaterial::Map map;
        source.ReadString(map.strFilename);
        if (!source.Ok())
            return fail(SkelError::SKELERR_BAD_FILE_FORMAT, __LINE__);
        material->SetMap(i, map);
    }
    return material;
}
