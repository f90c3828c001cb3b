#pragma once
#include "core/objects/SafeId.h"

#include <cstdint>
#include <memory>
#include <vector>

class SkelCoreModel;
class SkelHardwareModel;
class SkelQuaternion;
class SkelSkeleton;
class SkelVector;

namespace vossik {

class RENDERER;
class SKINDECOMPOSITION;
struct BONEMODELPART;
struct MATRIX4;
struct RenderFace;

// The render geometry a skinned template shares with all its instances: one vertex and one face
// buffer in the renderer's tables. Hardware path: bind-pose vertices (80 bytes: position,
// weights, matrix indices, normal, tangent, one texture set) cut into hardware meshes once and
// mirrored into the engine's space (x negated). Processor path: empty buffers of the model's
// counts that instances fill each draw.
class SKINNEDBUFFERS {
public:
    static constexpr int kHardwareStride = 80;
    static constexpr int kPositionOffset = 0;
    static constexpr int kWeightOffset = 12;
    static constexpr int kMatrixIndexOffset = 28;
    static constexpr int kNormalOffset = 44;
    static constexpr int kTangentOffset = 56;
    static constexpr int kTexCoordOffset = 72;
    // Tangent components this close to 0 are stored as 0.
    static constexpr float kTangentSnap = 0.0001f;

    SKINNEDBUFFERS();
    ~SKINNEDBUFFERS();
    SKINNEDBUFFERS(const SKINNEDBUFFERS&) = delete;
    SKINNEDBUFFERS& operator=(const SKINNEDBUFFERS&) = delete;

    // Cuts the core model into hardware meshes of at most the renderer's "MaxSkinMatrix" bones
    // (1..48) and uploads them. Needs "CanHandleTangents". Any failure is reported, releases what
    // was made and answers false.
    bool BuildHardware(RENDERER* renderer, SkelCoreModel* core);
    // Buffers for the counts; true without a renderer (nothing to draw into). With tangents the
    // vertices are 48 bytes, else 32.
    bool BuildProcessor(RENDERER* renderer, int vertexCount, int faceCount);
    // Gives the buffers back; the hardware model stays until the next build.
    void Release();

    // For the decomposition into pieces: the uploaded hardware geometry converted to `format`, its
    // faces, and one part per hardware mesh (faces, bones; vertex count the whole model's). False,
    // reported, without a hardware build or when the buffers cannot be read.
    bool CopyData(int32_t format, std::vector<uint8_t>& vertices, std::vector<RenderFace>& faces,
                  std::vector<BONEMODELPART>& parts);
    // Cuts the hardware geometry into rigid per-bone pieces in their own vertex buffer.
    bool BuildDecomposition();
    const SKINDECOMPOSITION* Decomposition() const { return m_decomposition.get(); }
    const SAFEID& DecompositionBufferId() const { return m_decompositionBuffer; }

    bool IsBuilt() const { return m_built; }
    bool IsHardware() const { return m_hardware; }
    const SAFEID& VertexBufferId() const { return m_vertexBuffer; }
    const SAFEID& FaceBufferId() const { return m_faceBuffer; }
    int VertexCount() const { return m_vertexCount; }
    int FaceCount() const { return m_faceCount; }
    int VertexFormat() const { return m_vertexFormat; }
    SkelHardwareModel* HardwareModel() const { return m_hardwareModel.get(); }

    // A bone's skin matrix for the mirrored buffer vertices (row vectors): the bone-space
    // rotation with the entries that mix x with y or z negated, translation row (-tx, ty, tz, 1).
    static void BoneSkinMatrix(const SkelQuaternion& rotation, const SkelVector& translation, MATRIX4& out);
    // The selected hardware mesh's matrices from the skeleton, at most `capacity`; the count.
    static int SkinMatrices(const SkelHardwareModel& model, const SkelSkeleton* skeleton, MATRIX4* out, int capacity);

    // Hardware meshes in draw order for a part priority order (positions 0.. of the parts):
    // per core mesh from the last, the parts from the last priority position to the first, so
    // the part listed first draws last; meshes of parts not listed follow in index order.
    static std::vector<int> HardwareDrawOrder(const SkelHardwareModel& model, const std::vector<int>& priorityOrder,
                                              int coreMeshCount, const std::vector<int>& submeshCounts);
    // The processor path's part at position k of a mesh of `submeshCount` parts: the priority
    // order's entry, the last part when that lies outside the mesh.
    static int ProcessorPart(const std::vector<int>& priorityOrder, int position, int submeshCount);

    // The greatest vertex and face counts any template reached on the hardware path.
    static int MaxHardwareVertexCount();
    static int MaxHardwareFaceCount();

private:
    bool CreateBuffers(const char* method, int32_t format, int vertexSize, int faceSize);

    RENDERER* m_renderer = nullptr;
    std::unique_ptr<SkelHardwareModel> m_hardwareModel;
    std::unique_ptr<SKINDECOMPOSITION> m_decomposition;
    SAFEID m_decompositionBuffer;
    SAFEID m_vertexBuffer;
    SAFEID m_faceBuffer;
    bool m_built = false;
    bool m_hardware = false;
    int m_vertexCount = 0;
    int m_faceCount = 0;
    int32_t m_vertexFormat = 0;
};

} // namespace vossik
