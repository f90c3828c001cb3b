// libFuzzer target for model instances: the bytes become one or two small core meshes on a
// 4-bone skeleton (any collapse ids and counts, LOD counts, influence bone ids, spring ends,
// texture sets, morph targets of any length, morph animations naming any mesh and target),
// then a script attaches meshes, sets levels and materials, blends morphs, switches collision
// and internal data, updates, and reads every submesh through the renderer interface at any
// stride. Nothing may read or write out of bounds, and every run must leave the pools' live
// counts where they were.
#include "animation/skel/core/SkelCoreBone.h"
#include "animation/skel/core/SkelCoreMaterial.h"
#include "animation/skel/core/SkelCoreMesh.h"
#include "animation/skel/core/SkelCoreModel.h"
#include "animation/skel/core/SkelCoreMorphAnimation.h"
#include "animation/skel/core/SkelCoreSkeleton.h"
#include "animation/skel/core/SkelCoreSubMorphTarget.h"
#include "animation/skel/core/SkelCoreSubmesh.h"
#include "animation/skel/model/SkelMesh.h"
#include "animation/skel/model/SkelModel.h"
#include "animation/skel/model/SkelMorphTargetMixer.h"
#include "animation/skel/model/SkelPhysique.h"
#include "animation/skel/model/SkelRenderer.h"
#include "animation/skel/skeleton/SkelSkeleton.h"
#include "animation/skel/model/SkelSpringSystem.h"
#include "animation/skel/model/SkelSubmesh.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
constexpr int kBones = 4;
// Caps the vertices of a submesh and sizes the buffer in ReadAll. Raising the cap in BuildSubmesh
// alone would let the getters write past that buffer.
constexpr int kMaxVertices = 24;
constexpr int kMaxStride = 256;

class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Done() const { return m_at >= m_size; }
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    // Low byte first, then read as signed: FF FF gives -1 and 00 80 gives -32768.
    int Int16() { return int(int16_t(uint16_t(Byte()) | uint16_t(Byte()) << 8)); }
    int32_t Int()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(Byte()) << (8 * i);
        return int32_t(v);
    }
    // Small values most of the time, any bit pattern (NaN, infinities) otherwise.
    float Float()
    {
        // Below 220 the byte maps to about -3.44 to 3.41 in steps of 1/32, with 110 giving 0. From
        // 220 up, the next four bytes are the bits of the float.
        const uint8_t kind = Byte();
        if (kind < 220)
            return float(int(kind) - 110) / 32.0f;
        const uint32_t bits = uint32_t(Int());
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    // A braced list is evaluated left to right, so x, y and z take the input's values in that
    // order.
    SkelVector Vector() { return {Float(), Float(), Float()}; }
    // A small count most of the time, any value otherwise.
    int SmallOrAny()
    {
        // Below 240 the result is -1 to 6: 0 gives -1, 9 gives 0. From 240 up, four more bytes
        // give any 32-bit value.
        const uint8_t b = Byte();
        return b < 240 ? int(b % 8) - 1 : Int();
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// Builds a fixed chain of four bones, each the parent of the next. The caller takes ownership.
SkelCoreSkeleton* BuildSkeleton()
{
    auto* skeleton = new SkelCoreSkeleton;
    for (int i = 0; i < kBones; ++i) {
        auto* bone = new SkelCoreBone("bone" + std::to_string(i));
        // Bone 0 gets parent -1, which marks it as the root.
        bone->SetParentId(i - 1);
        bone->SetTranslation({0, 1, 0});
        bone->SetRotation({0, 0, 0.1f * float(i), 1});
        bone->SetCoreSkeleton(skeleton);
        skeleton->AddCoreBone(bone);
    }
    // A second pass adds the child links, matching the parent ids set above. Both directions are
    // in place before CalculateState runs.
    for (int i = 1; i < kBones; ++i)
        skeleton->GetCoreBone(i - 1)->AddChildId(i);
    skeleton->CalculateState();
    return skeleton;
}

SkelCoreSubmesh* BuildSubmesh(Bytes& in)
{
    const int vertexCount = in.Byte() % (kMaxVertices + 1);
    const int setCount = in.Byte() % 3;
    const int faceCount = in.Byte() % 24;
    const int springCount = in.Byte() % 4;
    auto* submesh = new SkelCoreSubmesh;
    // Sizes the arrays that the loops below walk and fill, so it has to come first.
    submesh->Reserve(vertexCount, setCount, faceCount, springCount);
    submesh->SetLodCount(in.Int16());
    submesh->SetCoreMaterialThreadId(in.Byte() % 3);
    for (SkelCoreSubmesh::Vertex& vertex : submesh->GetVectorVertex()) {
        vertex.position = in.Vector();
        vertex.normal = in.Vector();
        vertex.collapseId = in.Int16();
        vertex.faceCollapseCount = in.SmallOrAny();
        const int influences = in.Byte() % 5;
        // The remainder keeps the sign of the byte, so bone ids run from -5 to 5 while the
        // skeleton has 0 to 3: byte FF gives -1, and 5 is past the last bone.
        for (int k = 0; k < influences; ++k)
            vertex.vectorInfluence.push_back({int(int8_t(in.Byte())) % 6, in.Float()});
    }
    for (auto& set : submesh->GetVectorVectorTextureCoordinate()) {
        for (auto& tc : set)
            tc = {in.Float(), in.Float()};
    }
    for (auto& property : submesh->GetVectorPhysicalProperty())
        property.weight = in.Float();
    for (auto& spring : submesh->GetVectorSpring())
        spring = {{int(int8_t(in.Byte())), int(int8_t(in.Byte()))}, 0.0f, in.Float()};
    for (auto& face : submesh->GetVectorFace()) {
        // The usual range is 0 to 31 against at most 24 vertices, so a corner may name a missing
        // vertex even without the 16-bit branch.
        for (uint16_t& id : face.vertexId)
            id = in.Byte() < 230 ? uint16_t(in.Byte() % 32) : uint16_t(in.Int16());
    }
    const int targets = in.Byte() % 3;
    for (int t = 0; t < targets; ++t) {
        auto* target = new SkelCoreSubMorphTarget;
        // In a submesh with no vertices the count can come out as -1, so Reserve also gets a
        // negative size.
        target->Reserve(vertexCount - in.Byte() % 2); // now and then one short
        for (auto& blend : target->GetVectorBlendVertex())
            blend = {in.Vector(), in.Vector()};
        submesh->AddCoreSubMorphTarget(target);
    }
    // Tangents are asked for only when set 0 exists. Without sets the test stops early and takes
    // no byte from the input.
    if (setCount > 0 && (in.Byte() & 1))
        submesh->EnableTangents(0, true);
    return submesh;
}

SkelCoreModel* BuildCore(Bytes& in)
{
    auto* core = new SkelCoreModel("fuzz");
    core->SetCoreSkeleton(BuildSkeleton());
    const int meshCount = 1 + in.Byte() % 2;
    for (int m = 0; m < meshCount; ++m) {
        auto* mesh = new SkelCoreMesh;
        const int submeshCount = 1 + in.Byte() % 2;
        for (int s = 0; s < submeshCount; ++s)
            mesh->AddCoreSubmesh(BuildSubmesh(in));
        core->AddCoreMesh(mesh);
    }
    const int animations = in.Byte() % 3;
    for (int a = 0; a < animations; ++a) {
        auto* animation = new SkelCoreMorphAnimation;
        const int pairs = in.Byte() % 4;
        // Both ids run from -3 to 3, while there are at most two meshes and two targets per
        // submesh, so many pairs name nothing.
        for (int p = 0; p < pairs; ++p)
            animation->AddMorphTarget(int(int8_t(in.Byte())) % 4, int(int8_t(in.Byte())) % 4);
        core->AddCoreMorphAnimation(animation);
    }
    auto* material = new SkelCoreMaterial;
    material->Reserve(1);
    core->AddCoreMaterial(material);
    // Only thread 0 is created, and it is given material 0 in set 0. Submeshes carry thread ids 0
    // to 2, so ids 1 and 2 find no thread.
    core->CreateCoreMaterialThread(0);
    core->SetCoreMaterialId(0, 0, 0);
    return core;
}

// Every getter of every selectable submesh into a buffer large enough for any stride.
void ReadAll(Bytes& in, SkelRenderer& renderer)
{
    // Holds 25 * 256 = 6400 bytes. With 24 vertices and the largest stride, 255, the last vertex
    // starts at 23 * 255 = 5865, which leaves 535 bytes for its data.
    static std::vector<float> buffer(size_t(kMaxVertices + 1) * kMaxStride / sizeof(float));
    // Room for 64 faces; BuildSubmesh makes at most 23. Raising its limit past 64 needs a larger
    // buffer here.
    static std::vector<uint16_t> faces(3 * 64);
    renderer.BeginRendering();
    // Both loops run from -1 up to and including the count, so selection is tried just outside
    // each end. GetSubmeshCount is therefore called with invalid mesh ids as well.
    for (int m = -1; m <= renderer.GetMeshCount(); ++m) {
        for (int s = -1; s <= renderer.GetSubmeshCount(m); ++s) {
            if (!renderer.SelectMeshSubmesh(m, s))
                continue;
            // Any stride the buffer holds for every vertex, or a negative one (the default).
            const int stride = in.Byte() < 200 ? in.Byte() % kMaxStride : -int(in.Byte());
            // -1 to 2, while a submesh has at most two sets, so both ends are out of range.
            const int set = int(in.Byte() % 4) - 1;
            renderer.GetFaces(faces.data());
            renderer.GetVertices(buffer.data(), stride);
            renderer.GetNormals(buffer.data(), stride);
            renderer.GetVerticesAndNormals(buffer.data(), stride);
            renderer.GetTangentSpaces(set, buffer.data(), stride);
            renderer.GetTextureCoordinates(set, buffer.data(), stride);
            // The second argument here is not the stride but a small number from -1 to 3, read
            // from its own byte.
            renderer.GetVerticesNormalsAndTexCoords(buffer.data(), int(in.Byte() % 5) - 1);
            renderer.GetAmbientColor();
            renderer.GetShininess();
            renderer.GetMapUserData(int(in.Byte() % 3) - 1);
            renderer.IsTangentsEnabled(set);
        }
    }
    renderer.EndRendering();
}

void Run(Bytes& in, SkelModel& model)
{
    const int attaches = 1 + in.Byte() % 3;
    // Ids run from -1 to 2 against one or two core meshes, so an attach may fail or repeat a mesh
    // already attached.
    for (int a = 0; a < attaches; ++a)
        model.AttachMesh(int(in.Byte() % 4) - 1);
    // Each pass reads at least the operation byte, so the loop ends with the input.
    while (!in.Done()) {
        switch (in.Byte() % 10) {
        case 0: model.SetLodLevel(in.Float()); break;
        case 1: model.SetMaterialSet(int(in.Byte() % 3) - 1); break;
        case 2: model.GetMorphTargetMixer()->Blend(int(in.Byte() % 4) - 1, in.Float(), in.Float()); break;
        case 3: model.GetMorphTargetMixer()->Clear(int(in.Byte() % 4) - 1, in.Float()); break;
        case 4: model.GetSpringSystem()->SetCollisionDetection(in.Byte() & 1); break;
        case 5: model.DisableInternalData(); break;
        case 6: model.DetachMesh(int(in.Byte() % 4) - 1); break;
        case 7: {
            // The mesh may be missing, because the id is out of range or the mesh was detached,
            // and so may the submesh; each is tested before use.
            SkelMesh* mesh = model.GetMesh(int(in.Byte() % 3) - 1);
            SkelSubmesh* submesh = mesh ? mesh->GetSubmesh(int(in.Byte() % 3) - 1) : nullptr;
            if (submesh)
                submesh->EnableTangents(int(in.Byte() % 4) - 1, in.Byte() & 1);
            break;
        }
        case 8: model.GetSkeleton()->CalculateBoundingBoxes(); break;
        default: model.Update(in.Float()); break;
        }
        // Reads everything after each operation, so a bad state shows up next to the step that
        // caused it. The strides and sets come from the same input, between the operations.
        ReadAll(in, *model.GetRenderer());
    }
    model.GetBoundingBox(true);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Taken before anything is built, so the check at the end counts only what this input left
    // behind.
    const long baseline = Skel::LiveObjectCount();
    {
        Bytes in(data, size);
        SkelCoreModel* core = BuildCore(in);
        {
            // The inner scope destroys the model before the core it was made from is deleted. Both
            // are gone before the live count is compared.
            SkelModel model(core);
            Run(in, model);
        }
        delete core;
    }
    if (Skel::LiveObjectCount() != baseline)
        std::abort();
    return 0;
}
