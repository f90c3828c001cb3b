// Writes skeletons, animations, meshes and materials to files, XML or packed by the name's last
// three letters. Each save returns true, or false with the reason in SkelError.
#include "animation/skel/io/SkelSaver.h"

#include "animation/skel/base/PackedUnitVector.h"
#include "animation/skel/core/SkelCoreAnimation.h"
#include "animation/skel/core/SkelCoreBone.h"
#include "animation/skel/core/SkelCoreKeyframe.h"
#include "animation/skel/core/SkelCoreMaterial.h"
#include "animation/skel/core/SkelCoreMesh.h"
#include "animation/skel/core/SkelCoreSkeleton.h"
#include "animation/skel/core/SkelCoreTrack.h"
#include "animation/skel/base/SkelError.h"
#include "animation/skel/io/SkelLoader.h"
#include "animation/skel/base/SkelPlatform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace {
// Every packed file is written in the newest layout the loader reads.
constexpr int kVersion = 1010;
// The largest index a two-byte index of the big-endian variant holds.
constexpr uint64_t kMaxWideIndex = 65535;

// Records a save failure under the saver's name; always false.
bool SaverError(int code, const std::string& text, int line)
{
    SkelError::SetLastError(code, "saver", line, text);
    return false;
}

// Opens the file, runs the body and checks the stream once more after closing, so a flush
// that fails at the end is reported rather than taken for success.
template <class Body>
bool SaveFile(const std::string& filename, Body body)
{
    std::ofstream file(filename, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!file.is_open())
        return SaverError(SkelError::SKELERR_CREATE_FILE, filename, __LINE__);
    if (!body(file))
        return false;
    file.close();
    if (file.fail())
        return SaverError(SkelError::SKELERR_WRITE_FILE, filename, __LINE__);
    return true;
}

// The four-byte tag at the head of every packed file.
bool WriteMagic(std::ostream& out, const char* magic) { return SkelPlatform::WriteBytes(out, magic, 4); }

// A vector as three little-endian floats.
void WriteVector(std::ostream& out, const SkelVector& v)
{
    SkelPlatform::WriteFloat(out, v.x);
    SkelPlatform::WriteFloat(out, v.y);
    SkelPlatform::WriteFloat(out, v.z);
}

// A rotation as four little-endian floats: x, y, z, w.
void WriteQuaternion(std::ostream& out, const SkelQuaternion& q)
{
    SkelPlatform::WriteFloat(out, q.x);
    SkelPlatform::WriteFloat(out, q.y);
    SkelPlatform::WriteFloat(out, q.z);
    SkelPlatform::WriteFloat(out, q.w);
}

// Directions in compact files: normalised, then packed into 16 bits.
void WritePacked(std::ostream& out, const SkelVector& v)
{
    SkelVector unit = v;
    unit.Normalize();
    PackedUnitVector packed;
    packed.Encode(unit);
    SkelPlatform::WriteShort(out, packed.GetValue());
}

// Weights 0..1 to 0..65535, truncated; out-of-range and NaN weights clamp to the ends.
uint16_t WeightToU16(float weight)
{
    const double scaled = std::trunc(double(weight) * 65535.0);
    if (!(scaled > 0.0))
        return 0;
    return scaled >= 65535.0 ? uint16_t(65535) : uint16_t(scaled);
}
} // namespace

// ---- skeleton ----

// Packed skeleton: "KSF", version, bone count, then each bone as the loader reads it.
bool SkelSaver::SaveCoreSkeleton(const std::string& filename, SkelCoreSkeleton* skeleton)
{
    if (SkelLoader::HasXmlSuffix(filename, "XSF"))
        return SaveXmlCoreSkeleton(filename, skeleton);
    if (!skeleton)
        return SaverError(SkelError::SKELERR_BAD_HANDLE, filename, __LINE__);
    return SaveFile(filename, [&](std::ostream& out) {
        if (!WriteMagic(out, "KSF") || !SkelPlatform::WriteInteger(out, kVersion)
            || !SkelPlatform::WriteInteger(out, skeleton->GetCoreBoneCount()))
            return SaverError(SkelError::SKELERR_WRITE_FILE, filename, __LINE__);
        for (const SkelCoreBone* bone : skeleton->GetVectorCoreBone()) {
            if (!SaveCoreBone(out, filename, bone))
                return false;
        }
        return true;
    });
}

// Name, pose relative to the parent, bone-space pose, parent id and child ids.
bool SkelSaver::SaveCoreBone(std::ostream& out, const std::string& filename, const SkelCoreBone* bone)
{
    if (!out || !bone)
        return SaverError(SkelError::SKELERR_BAD_HANDLE, filename, __LINE__);
    if (!SkelPlatform::WriteString(out, bone->GetName()))
        return SaverError(SkelError::SKELERR_WRITE_FILE, filename, __LINE__);
    WriteVector(out, bone->GetTranslation());
    WriteQuaternion(out, bone->GetRotation());
    WriteVector(out, bone->GetTranslationBoneSpace());
    WriteQuaternion(out, bone->GetRotationBoneSpace());
    if (!SkelPlatform::WriteInteger(out, bone->GetParentId())
        || !SkelPlatform::WriteInteger(out, int(bone->GetListChildId().size())))
        return SaverError(SkelError::SKELERR_WRITE_FILE, filename, __LINE__);
    for (int child : bone->GetListChildId()) {
        if (!SkelPlatform::WriteInteger(out, child))
            return SaverError(SkelError::SKELERR_WRITE_FILE, filename, __LINE__);
    }
    return true;
}

// ---- animation ----

// Packed animation: "KAF", version, flags, root-motion keys when asked (worked out from the
// skeleton's root now), duration, then the tracks. A saved animation takes the file's name.
bool SkelSaver::SaveCoreAnimation(const std::string& filename, SkelCoreAnimation* animation, int flags,
                                  SkelCoreSkeleton* skeleton)
{
    if (!animation)
        return SaverError(SkelError::SKELERR_BAD_HANDLE, filename, __LINE__);
    // XML animations carry no flags word and no root motion.
    const bool saved = SkelLoader::HasXmlSuffix(filename, "XAF") ? SaveXmlCoreAnimation(filename, animation) : SaveFile(filename, [&](std::ostream& out) {
        if (!WriteMagic(out, "KAF") || !SkelPlatform::WriteInteger(out, kVersion) || !SkelPlatform::WriteInteger(out, flags))
            return SaverError(SkelError::SKELERR_WRITE_FILE, filename, __LINE__);
        if (flags & KAF_ROOT_MOTION) {
            animation->ExtractRootMotion(skeleton, flags);
            SkelPlatform::WriteInteger(out, animation->GetRootMotionKeyCount());
            for (int i = 0; i < animation->GetRootMotionKeyCount(); ++i) {
                const SkelCoreAnimation::RootMotionKey key = animation->GetRootMotionKey(i);
                SkelPlatform::WriteFloat(out, key.time);
                SkelPlatform::WriteFloat(out, key.x);
                SkelPlatform::WriteFloat(out, key.y);
                SkelPlatform::WriteFloat(out, key.z);
            }
        }
        if (!SkelPlatform::WriteFloat(out, animation->GetDuration())
            || !SkelPlatform::WriteInteger(out, int(animation->GetListCoreTrack().size())))
            return SaverError(SkelError::SKELERR_WRITE_FILE, filename, __LINE__);
        for (const SkelCoreTrack* track : animation->GetListCoreTrack()) {
            if (!SaveCoreTrack(out, filename, track))
                return false;
        }
        return true;
    });
    if (saved)
        animation->SetFilename(filename);
    return saved;
}

// A track: bone id, keyframe count, keyframes in time order.
bool SkelSaver::SaveCoreTrack(std::ostream& out, const std::string& filename, const SkelCoreTrack* track)
{
    if (!out || !track)
        return SaverError(SkelError::SKELERR_BAD_HANDLE, filename, __LINE__);
    if (!SkelPlatform::WriteInteger(out, track->GetCoreBoneId())
        || !SkelPlatform::WriteInteger(out, track->GetCoreKeyframeCount()))
        return SaverError(SkelError::SKELERR_WRITE_FILE, filename, __LINE__);
    for (int i = 0; i < track->GetCoreKeyframeCount(); ++i) {
        if (!SaveCoreKeyframe(out, filename, track->GetCoreKeyframe(i)))
            return false;
    }
    return true;
}

// Time, translation, rotation: 32 bytes, as the loader reads them in one piece.
bool SkelSaver::SaveCoreKeyframe(std::ostream& out, const std::string& filename, const SkelCoreKeyframe* keyframe)
{
    if (!out || !keyframe)
        return SaverError(SkelError::SKELERR_BAD_HANDLE, filename, __LINE__);
    SkelPlatform::WriteFloat(out, keyframe->GetTime());
    WriteVector(out, keyframe->GetTranslation());
    WriteQuaternion(out, keyframe->GetRotation());
    if (!out)
        return SaverError(SkelError::SKELERR_WRITE_FILE, filename, __LINE__);
    return true;
}

// ---- material ----

// Packed material: "KRF", version, three RGBA colours, shininess, then the map file names.
bool SkelSaver::SaveCoreMaterial(const std::string& filename, SkelCoreMaterial* material)
{
    if (!material)
        return SaverError(SkelError::SKELERR_BAD_HANDLE, filename, __LINE__);
    const bool saved = SkelLoader::HasXmlSuffix(filename, "XRF") ? SaveXmlCoreMaterial(filename, material) : SaveFile(filename, [&](std::ostream& out) {
        if (!WriteMagic(out, "KRF") || !SkelPlatform::WriteInteger(out, kVersion))
            return SaverError(SkelError::SKELERR_WRITE_FILE, filename, __LINE__);
        for (const SkelCoreMaterial::Color* c :
             {&material->GetAmbientColor(), &material->GetDiffuseColor(), &material->GetSpecularColor()}) {
            const uint8_t bytes[4] = {c->red, c->green, c->blue, c->alpha};
            SkelPlatform::WriteBytes(out, bytes, 4);
        }
        SkelPlatform::WriteFloat(out, material->GetShininess());
        if (!out || !SkelPlatform::WriteInteger(out, material->GetMapCount()))
            return SaverError(SkelError::SKELERR_WRITE_FILE, filename, __LINE__);
        for (const SkelCoreMaterial::Map& map : material->GetVectorMap()) {
            if (!SkelPlatform::WriteString(out, map.strFilename))
                return SaverError(SkelError::SKELERR_WRITE_FILE, filename, __LINE__);
        }
        return true;
    });
    if (saved)
        material->SetFilename(filename);
    return saved;
}

// ---- mesh ----

// Three forms: XML by the name, the big-endian variant for the other platform (its own name ends
// in "w"), or the packed form the loader reads. Every submesh must exist before anything is
// written.
bool SkelSaver::SaveCoreMesh(const std::string& filename, SkelCoreMesh* mesh, int flags)
{
    // 1. A mesh whose submeshes all exist.
    if (!mesh)
        return SaverError(SkelError::SKELERR_BAD_HANDLE, filename, __LINE__);
    const auto& submeshes = mesh->GetVectorCoreSubmesh();
    for (const SkelCoreSubmesh* submesh : submeshes) {
        if (!submesh)
            return SaverError(SkelError::SKELERR_INTERNAL, filename, __LINE__);
    }
    // 2. The form the name or the flags ask for: XML, the big-endian layout (checked first against
    // its 16-bit limits), or the packed one.
    bool saved;
    if (SkelLoader::HasXmlSuffix(filename, "XMF")) {
        saved = SaveXmlCoreMesh(filename, mesh);
    } else if (flags & KMF_BIG_ENDIAN) {
        const std::string lettered = filename + "w";
        // Every face must index its own submesh, each list's corner count must fit 16 bits, every
        // pooled vertex must be reachable by a 16-bit index, and every submesh must have the
        // first one's number of texture coordinate sets.
        uint64_t vertexTotal = 0;
        for (const SkelCoreSubmesh* submesh : submeshes) {
            if (uint64_t(submesh->GetFaceCount()) * 3 > 65535)
                return SaverError(SkelError::SKELERR_INTERNAL, lettered, __LINE__);
            vertexTotal += uint64_t(submesh->GetVertexCount());
            if (vertexTotal > kMaxWideIndex + 1)
                return SaverError(SkelError::SKELERR_INTERNAL, lettered, __LINE__);
            if (submesh->GetVectorVectorTextureCoordinate().size()
                != submeshes[0]->GetVectorVectorTextureCoordinate().size())
                return SaverError(SkelError::SKELERR_INTERNAL, lettered, __LINE__);
            for (const SkelCoreSubmesh::Face& face : submesh->GetVectorFace()) {
                for (uint16_t index : face.vertexId) {
                    if (int(index) >= submesh->GetVertexCount())
                        return SaverError(SkelError::SKELERR_INTERNAL, lettered, __LINE__);
                }
            }
        }
        saved = SaveFile(lettered, [&](std::ostream& out) {
            if (flags & KMF_VARIANT_HEADER) {
                if (!SkelPlatform::WriteBytes(out, "KMFw", 4) || !SkelPlatform::WriteIntegerBigEndian(out, kVersion)
                    || !SkelPlatform::WriteIntegerBigEndian(out, flags))
                    return SaverError(SkelError::SKELERR_WRITE_FILE, lettered, __LINE__);
            }
            if (!SkelPlatform::WriteIntegerBigEndian(out, int(submeshes.size())))
                return SaverError(SkelError::SKELERR_WRITE_FILE, lettered, __LINE__);
            return SaveCoreMeshBigEndian(out, lettered, submeshes, flags);
        });
    } else {
        // Tangents are written from set 0, which must cover every vertex.
        if (flags & KMF_TANGENTS) {
            for (const SkelCoreSubmesh* submesh : submeshes) {
                const auto& sets = submesh->GetVectorVectorTangentSpace();
                if (sets.empty() || int(sets[0].size()) != submesh->GetVertexCount())
                    return SaverError(SkelError::SKELERR_INTERNAL, filename, __LINE__);
            }
        }
        // The compact form keeps a vertex's influence count and each bone id in one byte.
        if (flags & KMF_COMPACT) {
            for (const SkelCoreSubmesh* submesh : submeshes) {
                for (const SkelCoreSubmesh::Vertex& vertex : submesh->GetVectorVertex()) {
                    if (vertex.vectorInfluence.size() > 255)
                        return SaverError(SkelError::SKELERR_INTERNAL, filename, __LINE__);
                    for (const auto& influence : vertex.vectorInfluence) {
                        if (influence.boneId < 0 || influence.boneId > 255)
                            return SaverError(SkelError::SKELERR_INTERNAL, filename, __LINE__);
                    }
                }
            }
        }
        saved = SaveFile(filename, [&](std::ostream& out) {
            if (!WriteMagic(out, "KMF") || !SkelPlatform::WriteInteger(out, kVersion) || !SkelPlatform::WriteInteger(out, flags))
                return SaverError(SkelError::SKELERR_WRITE_FILE, filename, __LINE__);
            if (flags & KMF_COMPACT)
                PackedUnitVector::BuildScaleTable();
            if (!SkelPlatform::WriteInteger(out, int(submeshes.size())))
                return SaverError(SkelError::SKELERR_WRITE_FILE, filename, __LINE__);
            for (const SkelCoreSubmesh* submesh : submeshes) {
                if (!SaveCoreSubmesh(out, filename, submesh, flags))
                    return false;
            }
            return true;
        });
    }
    // 3. A saved mesh remembers its file.
    if (saved)
        mesh->SetFilename(filename);
    return saved;
}

// One submesh in the packed layout the loader reads:
//   1. the header counts;
//   2. per vertex: position, normal, tangent, collapse data, texture coordinates,
//      influences and, with springs, the spring weight;
//   3. the springs;
//   4. the faces (16-bit indices when compact).
// Any failed write records a write error and stops.
bool SkelSaver::SaveCoreSubmesh(std::ostream& out, const std::string& filename, const SkelCoreSubmesh* submesh, int flags)
{
    if (!out || !submesh)
        return SaverError(SkelError::SKELERR_BAD_HANDLE, filename, __LINE__);
    const bool compact = (flags & KMF_COMPACT) != 0;
    const bool tangents = (flags & KMF_TANGENTS) != 0;
    const auto& vertices = submesh->GetVectorVertex();
    const auto& sets = submesh->GetVectorVectorTextureCoordinate();
    const auto& properties = submesh->GetVectorPhysicalProperty();
    const int springCount = submesh->GetSpringCount();
    SkelPlatform::WriteInteger(out, submesh->GetCoreMaterialThreadId());
    SkelPlatform::WriteInteger(out, int(vertices.size()));
    SkelPlatform::WriteInteger(out, submesh->GetFaceCount());
    SkelPlatform::WriteInteger(out, submesh->GetLodCount());
    SkelPlatform::WriteInteger(out, springCount);
    SkelPlatform::WriteInteger(out, int(sets.size()));
    if (!out)
        return SaverError(SkelError::SKELERR_WRITE_FILE, filename, __LINE__);

    for (size_t v = 0; v < vertices.size(); ++v) {
        const SkelCoreSubmesh::Vertex& vertex = vertices[v];
        WriteVector(out, vertex.position);
        if (compact)
            WritePacked(out, vertex.normal);
        else
            WriteVector(out, vertex.normal);
        if (tangents) {
            const SkelVector& tangent = submesh->GetVectorVectorTangentSpace()[0][v].tangent;
            if (compact)
                WritePacked(out, tangent);
            else
                WriteVector(out, tangent);
        }
        SkelPlatform::WriteInteger(out, vertex.collapseId);
        SkelPlatform::WriteInteger(out, vertex.faceCollapseCount);
        for (const auto& set : sets) {
            const SkelCoreSubmesh::TextureCoordinate tc = v < set.size() ? set[v] : SkelCoreSubmesh::TextureCoordinate();
            SkelPlatform::WriteFloat(out, tc.u);
            SkelPlatform::WriteFloat(out, tc.v);
            if (!out)
                return SaverError(SkelError::SKELERR_WRITE_FILE, filename, __LINE__);
        }
        const int influenceCount = int(vertex.vectorInfluence.size());
        if (compact) {
            const uint8_t count = uint8_t(influenceCount);
            if (!SkelPlatform::WriteBytes(out, &count, 1))
                return SaverError(SkelError::SKELERR_WRITE_FILE, filename, __LINE__);
        } else {
            SkelPlatform::WriteInteger(out, influenceCount);
        }
        for (const auto& influence : vertex.vectorInfluence) {
            if (compact) {
                const uint8_t bone = uint8_t(influence.boneId);
                SkelPlatform::WriteBytes(out, &bone, 1);
                SkelPlatform::WriteShort(out, WeightToU16(influence.weight));
            } else {
                SkelPlatform::WriteInteger(out, influence.boneId);
                SkelPlatform::WriteFloat(out, influence.weight);
            }
        }
        if (!out)
            return SaverError(SkelError::SKELERR_WRITE_FILE, filename, __LINE__);
        if (springCount > 0) {
            SkelPlatform::WriteFloat(out, v < properties.size() ? properties[v].weight : 0.0f);
            if (!out)
                return SaverError(SkelError::SKELERR_WRITE_FILE, filename, __LINE__);
        }
    }
    for (const SkelCoreSubmesh::Spring& spring : submesh->GetVectorSpring()) {
        SkelPlatform::WriteInteger(out, spring.vertexId[0]);
        SkelPlatform::WriteInteger(out, spring.vertexId[1]);
        SkelPlatform::WriteFloat(out, spring.springCoefficient);
        SkelPlatform::WriteFloat(out, spring.idleLength);
        if (!out)
            return SaverError(SkelError::SKELERR_WRITE_FILE, filename, __LINE__);
    }
    for (const SkelCoreSubmesh::Face& face : submesh->GetVectorFace()) {
        for (uint16_t index : face.vertexId) {
            if (compact)
                SkelPlatform::WriteShort(out, index);
            else
                SkelPlatform::WriteInteger(out, index);
        }
        if (!out)
            return SaverError(SkelError::SKELERR_WRITE_FILE, filename, __LINE__);
    }
    return true;
}

// The index of an exact (u, v) pair in the list, or -1.
int SkelSaver::FindTextureCoordinate(const std::vector<SkelCoreSubmesh::TextureCoordinate>& list, float u, float v)
{
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].u == u && list[i].v == v)
            return int(i);
    }
    return -1;
}

namespace {
// A display-list index: one byte, or two big-endian bytes when the table is too big for one.
void WriteIndex(std::ostream& out, int index, bool wide)
{
    if (wide) {
        SkelPlatform::WriteShortBigEndian(out, uint16_t(index));
    } else {
        const uint8_t b = uint8_t(index);
        SkelPlatform::WriteBytes(out, &b, 1);
    }
}

// Display lists are padded to whole 32-byte blocks, as the other platform's reader expects.
void Pad32(std::ostream& out, int64_t length)
{
    static const char zeros[32] = {};
    const int64_t padded = (length + 31) / 32 * 32;
    SkelPlatform::WriteBytes(out, zeros, int(padded - length));
}
} // namespace

// The big-endian mesh variant, all submeshes in one vertex table:
//   1. gather the distinct texture coordinates of every submesh (every submesh must have
//      the same number of sets);
//   2. write the counts, then all positions, all normals and the distinct coordinates;
//   3. write the influences after their total byte count;
//   4. write display list set A (position, normal, coordinates per corner) and, with the
//      variant header, set B (position only), each after its offset table.
bool SkelSaver::SaveCoreMeshBigEndian(std::ostream& out, const std::string& filename,
                                      const std::vector<SkelCoreSubmesh*>& submeshes, int flags)
{
    const int submeshCount = int(submeshes.size());
    std::vector<int> vertexBase(submeshCount, 0);
    int vertexTotal = 0;
    const int setCount = submeshes.empty() ? 0 : int(submeshes[0]->GetVectorVectorTextureCoordinate().size());
    std::vector<SkelCoreSubmesh::TextureCoordinate> unique;
    // uniqueIndex[s][m][v]: position of that vertex's pair in the unique list.
    std::vector<std::vector<std::vector<int>>> uniqueIndex(submeshCount);
    for (int s = 0; s < submeshCount; ++s) {
        const SkelCoreSubmesh* submesh = submeshes[s];
        vertexBase[s] = vertexTotal;
        vertexTotal += submesh->GetVertexCount();
        const auto& sets = submesh->GetVectorVectorTextureCoordinate();
        if (int(sets.size()) != setCount) // refused before the file was opened; kept for direct calls
            return SaverError(SkelError::SKELERR_INTERNAL, filename, __LINE__);
        uniqueIndex[s].resize(setCount);
        for (int m = 0; m < setCount; ++m) {
            for (int v = 0; v < submesh->GetVertexCount(); ++v) {
                const SkelCoreSubmesh::TextureCoordinate tc =
                    v < int(sets[m].size()) ? sets[m][v] : SkelCoreSubmesh::TextureCoordinate();
                int index = FindTextureCoordinate(unique, tc.u, tc.v);
                if (index < 0) {
                    index = int(unique.size());
                    unique.push_back(tc);
                }
                uniqueIndex[s][m].push_back(index);
            }
        }
    }
    // A table a 16-bit index cannot reach is refused before anything of the body is written.
    if (uint64_t(vertexTotal) > kMaxWideIndex + 1 || unique.size() > kMaxWideIndex + 1)
        return SaverError(SkelError::SKELERR_INTERNAL, filename, __LINE__);
    // Counts, then positions, normals and the distinct uv pairs, all big-endian floats.
    const int uniqueCount = int(unique.size());
    SkelPlatform::WriteIntegerBigEndian(out, vertexTotal);
    SkelPlatform::WriteIntegerBigEndian(out, setCount);
    SkelPlatform::WriteIntegerBigEndian(out, uniqueCount);
    for (const SkelCoreSubmesh* submesh : submeshes) {
        for (const auto& vertex : submesh->GetVectorVertex()) {
            SkelPlatform::WriteFloatBigEndian(out, vertex.position.x);
            SkelPlatform::WriteFloatBigEndian(out, vertex.position.y);
            SkelPlatform::WriteFloatBigEndian(out, vertex.position.z);
        }
    }
    for (const SkelCoreSubmesh* submesh : submeshes) {
        for (const auto& vertex : submesh->GetVectorVertex()) {
            SkelPlatform::WriteFloatBigEndian(out, vertex.normal.x);
            SkelPlatform::WriteFloatBigEndian(out, vertex.normal.y);
            SkelPlatform::WriteFloatBigEndian(out, vertex.normal.z);
        }
    }
    for (const auto& tc : unique) {
        SkelPlatform::WriteFloatBigEndian(out, tc.u);
        SkelPlatform::WriteFloatBigEndian(out, tc.v);
    }
    int64_t influenceBytes = 0;
    for (const SkelCoreSubmesh* submesh : submeshes) {
        for (const auto& vertex : submesh->GetVectorVertex())
            influenceBytes += 4 + 8 * int64_t(vertex.vectorInfluence.size());
    }
    SkelPlatform::WriteIntegerBigEndian(out, int(influenceBytes));
    for (const SkelCoreSubmesh* submesh : submeshes) {
        for (const auto& vertex : submesh->GetVectorVertex()) {
            SkelPlatform::WriteIntegerBigEndian(out, int(vertex.vectorInfluence.size()));
            for (const auto& influence : vertex.vectorInfluence) {
                SkelPlatform::WriteIntegerBigEndian(out, influence.boneId);
                SkelPlatform::WriteFloatBigEndian(out, influence.weight);
            }
        }
    }

    // Indices are one byte while every table has fewer than 255 entries, else two.
    const bool wideVertex = vertexTotal >= 255;
    const bool wideCoordinate = uniqueCount >= 255;
    const int vertexBytes = wideVertex ? 2 : 1;
    const int coordinateBytes = wideCoordinate ? 2 : 1;
    auto roundUp = [](int64_t n) { return (n + 31) / 32 * 32; };
    // Offsets of each submesh's list in the two list sets, each rounded up to 32 bytes.
    std::vector<int64_t> offsetA(submeshCount + 1, 0), offsetB(submeshCount + 1, 0);
    for (int s = 0; s < submeshCount; ++s) {
        const int64_t corners = 3 * int64_t(submeshes[s]->GetFaceCount());
        offsetA[s + 1] = offsetA[s] + roundUp(3 + corners * 2 * vertexBytes + corners * setCount * coordinateBytes);
        offsetB[s + 1] = offsetB[s] + roundUp(3 + corners * vertexBytes);
    }
    // List set A names position, normal and texture coordinates per corner; set B the
    // position only. Corners go first, third, second.
    static const int kCornerOrder[3] = {0, 2, 1};
    auto writeLists = [&](const std::vector<int64_t>& offsets, bool full) {
        for (int64_t offset : offsets)
            SkelPlatform::WriteIntegerBigEndian(out, int(offset));
        for (int s = 0; s < submeshCount; ++s) {
            const SkelCoreSubmesh* submesh = submeshes[s];
            // 0x90: the draw-triangles command of the display list, then the corner count.
            const uint8_t command = 0x90;
            SkelPlatform::WriteBytes(out, &command, 1);
            SkelPlatform::WriteShortBigEndian(out, uint16_t(3 * submesh->GetFaceCount()));
            for (const auto& face : submesh->GetVectorFace()) {
                for (int corner : kCornerOrder) {
                    const int local = face.vertexId[corner];
                    WriteIndex(out, vertexBase[s] + local, wideVertex);
                    if (!full)
                        continue;
                    WriteIndex(out, vertexBase[s] + local, wideVertex);
                    for (int m = 0; m < setCount; ++m)
                        WriteIndex(out, uniqueIndex[s][m][local], wideCoordinate);
                }
            }
            const int cornerBytes = full ? 2 * vertexBytes + setCount * coordinateBytes : vertexBytes;
            Pad32(out, 3 + 3 * int64_t(submesh->GetFaceCount()) * cornerBytes);
        }
    };
    writeLists(offsetA, true);
    if (flags & KMF_VARIANT_HEADER)
        writeLists(offsetB, false);
    return true;
}
