#pragma once
// Mesh decals ("MDEC"): textured squares of 8 x 8, 16 x 16 or 32 x 32 cells that face the camera
// or spin on their own axes, play flip-book frames from their material and ripple under the
// wave deformers (MeshDecalWaves.cpp). Every cell owns its four corners, so a grid point lives
// in up to four vertices: the deformers move one of them (the primary vertex) and stitching
// copies it to the others, so the grid never tears.
#include "Resources/system/AttachableMaster.h"
#include "Resources/system/AttachableResource.h"
#include "Resources/system/BgLoaderMaster.h"
#include "Resources/system/ResourceManager.h"
#include "core/objects/AttInfo.h"
#include "core/objects/EngineRunners.h"
#include "core/text/LiteString.h"
#include "core/objects/SafeId.h"
#include "math/Quaternion.h"
#include "math/Vector.h"
#include "render/meshes/MeshMaster.h"

#include <cstdint>

namespace vossik {

class MESHDECALRESOURCE;

// One shared grid: positions and indices of every cell, and the primary vertex of every grid
// point (row-major over (C + 1) x (R + 1) points).
struct MESHDECALGRID {
    static constexpr int32_t kMaxSide = 32;
    static constexpr int32_t kMaxVertices = 4 * kMaxSide * kMaxSide;
    static constexpr int32_t kMaxPoints = (kMaxSide + 1) * (kMaxSide + 1);

    int32_t columns = 0, rows = 0;
    VECTOR3 positions[kMaxVertices];
    uint16_t indices[6 * kMaxSide * kMaxSide];
    uint16_t primary[kMaxPoints];

    // Whether the index is whole: sides within 1..kMaxSide, each cell's triangles over its own
    // four vertices, each grid point's primary vertex at the point's rest place, and every
    // cell corner where the primary vertex of its grid point is (the grid does not tear). Checked
    // when a grid is built in the test build; *why names the first fault.
    bool Validate(const char** why = nullptr) const;
};

// The template: 47 attributes, and one use of its material from its first copy to its last.
class MESHDECALMASTER : public ATTACHABLEMASTER, public BGLOADERMASTER {
public:
    enum BORDERMODE : int32_t {
        BORDER_FREE = 0,   // outer corners move as the waves say
        BORDER_FIXED = 1,  // outer corners stay at rest
        BORDER_GROW = 2,   // outer corners move outward only
        BORDER_SHRINK = 3, // outer corners move inward only
    };
    enum DECALSIZE : int32_t {
        SIZE_8x8 = 0,
        SIZE_16x16 = 1,
        SIZE_32x32 = 2,
    };
    // Bits of the flag word, one per boolean attribute.
    enum : uint32_t {
        FLAG_ALWAYSLOOKCAMERA = 1u << 0, // the square faces the camera
        FLAG_NEVERROTATE = 1u << 1,      // facing: the owner's yaw is ignored
        FLAG_SIMULATE3D = 1u << 2,       // facing: rolls with the owner's forward axis on screen
        FLAG_LOOP = 1u << 3,             // the frames repeat
        FLAG_FWBK = 1u << 4,             // the frames play forward, then backward
        FLAG_RANDOMSTARTFRAME = 1u << 5, // each activation starts at a random frame offset
        FLAG_WAVE1ACTIVE = 1u << 6,
        FLAG_WAVE1USEBEAT = 1u << 7,
        FLAG_WAVE2ACTIVE = 1u << 8,
        FLAG_WAVE2USEBEAT = 1u << 9,
        FLAG_WAVEPOINTACTIVE = 1u << 10, // expanding rings
        FLAG_WAVEINZPLANE = 1u << 11,    // rings lift along z instead of pushing outward
        FLAG_WAVEPOINTUSEBEAT = 1u << 12,
        FLAG_WAVESPIRALACTIVE = 1u << 13, // twist
        FLAG_WAVESPIRALINVERT = 1u << 14, // twist strongest at its centre
        FLAG_WAVEDISTORTACTIVE = 1u << 15, // breathing edges
        FLAGS_WAVES = FLAG_WAVE1ACTIVE | FLAG_WAVE2ACTIVE | FLAG_WAVEPOINTACTIVE | FLAG_WAVESPIRALACTIVE |
                      FLAG_WAVEDISTORTACTIVE,
    };

    // Defaults, then Shader set to the template's own name, the box the unit cube, load state 0.
    MESHDECALMASTER(const char* shortName, RESOURCEMANAGER* manager);
    // Stops the load, deletes the copies, then gives the material back.
    ~MESHDECALMASTER() override;
    VSK_RUNNER_TYPE(runner::MESHDECALMASTER)

    // Base part, then all 47 attributes through their setters; false for another class.
    bool CopyFrom(CMDBASE* other) override;
    // First copy: the material is acquired. Last copy gone: released, load state 0.
    void OnCopyCreated() override;
    void OnCopyDeleted() override;
    RESOURCE* CreateNewCopy() override;
    void LoadInBackground() override { loadState = kMasterLoaded; }
    const char* GetLoadName() override { return FullName(); }
    BGLOADINGITEM* GetLoadingItem() override { return LoadingItem(); }

    // ---- attributes, in row order; all but Shader and MeshDecalSize only store ----
    // A name that names no material is emptied.
    virtual void SetShader(const LITESTRING& name);
    virtual void SetAlwaysLookCamera(bool on) { SetFlag(FLAG_ALWAYSLOOKCAMERA, on); }
    virtual void SetNeverRotate(bool on) { SetFlag(FLAG_NEVERROTATE, on); }
    virtual void SetSimulate3D(bool on) { SetFlag(FLAG_SIMULATE3D, on); }
    virtual void SetDecalOrderForced(int32_t frame) { m_decalOrderForced = frame; }
    virtual void SetAnimLen(float seconds) { m_animLen = seconds; }
    virtual void SetStartFrame(int32_t frame) { m_startFrame = frame; }
    virtual void SetLastFrame(int32_t frame) { m_lastFrame = frame; }
    virtual void SetLoop(bool on) { SetFlag(FLAG_LOOP, on); }
    virtual void SetFwBk(bool on) { SetFlag(FLAG_FWBK, on); }
    virtual void SetRandomStartFrame(bool on) { SetFlag(FLAG_RANDOMSTARTFRAME, on); }
    virtual void SetBorderMode(int32_t mode) { m_borderMode = mode; }
    // A size outside 0..2 is refused with a report: copies would have no grid.
    virtual void SetMeshDecalSize(int32_t size);
    virtual void SetWave1Active(bool on) { SetFlag(FLAG_WAVE1ACTIVE, on); }
    virtual void SetWave1Amplitude(const VECTOR3& v) { m_wave1Amplitude = v; }
    virtual void SetWave1Freq(const VECTOR3& v) { m_wave1Freq = v; }
    virtual void SetWave1Speed(const VECTOR3& v) { m_wave1Speed = v; }
    virtual void SetWave1UseBeat(bool on) { SetFlag(FLAG_WAVE1USEBEAT, on); }
    virtual void SetWave2Active(bool on) { SetFlag(FLAG_WAVE2ACTIVE, on); }
    virtual void SetWave2Amplitude(const VECTOR3& v) { m_wave2Amplitude = v; }
    virtual void SetWave2Freq(const VECTOR3& v) { m_wave2Freq = v; }
    virtual void SetWave2Speed(const VECTOR3& v) { m_wave2Speed = v; }
    virtual void SetWave2UseBeat(bool on) { SetFlag(FLAG_WAVE2USEBEAT, on); }
    virtual void SetWavePointActive(bool on) { SetFlag(FLAG_WAVEPOINTACTIVE, on); }
    virtual void SetRandomTime(const VECTOR2& range) { m_randomTime = range; }
    virtual void SetWavePos(const VECTOR2& p) { m_wavePos = p; }
    virtual void SetWaveInZPlane(bool on) { SetFlag(FLAG_WAVEINZPLANE, on); }
    virtual void SetWaveSpeed(float v) { m_waveSpeed = v; }
    virtual void SetWaveWidth(float v) { m_waveWidth = v; }
    virtual void SetWaveDecayTime(float v) { m_waveDecayTime = v; }
    virtual void SetPointAmplitude(float v) { m_pointAmplitude = v; }
    virtual void SetPointDecayToFactor(float v) { m_pointDecayToFactor = v; }
    virtual void SetPointFrequency(float v) { m_pointFrequency = v; }
    virtual void SetWavePointUseBeat(bool on) { SetFlag(FLAG_WAVEPOINTUSEBEAT, on); }
    virtual void SetWaveSpiralActive(bool on) { SetFlag(FLAG_WAVESPIRALACTIVE, on); }
    virtual void SetWaveSpiralInvert(bool on) { SetFlag(FLAG_WAVESPIRALINVERT, on); }
    virtual void SetWaveSpiralPos(const VECTOR2& p) { m_waveSpiralPos = p; }
    virtual void SetOuterRimAngle(float degrees) { m_outerRimAngle = degrees; }
    virtual void SetSpiralAngleSpeed(float degreesPerSecond) { m_spiralAngleSpeed = degreesPerSecond; }
    virtual void SetWaveDistortActive(bool on) { SetFlag(FLAG_WAVEDISTORTACTIVE, on); }
    virtual void SetLeftAmplitudeRange(const VECTOR2& r) { m_edgeRanges[0] = r; }
    virtual void SetRightAmplitudeRange(const VECTOR2& r) { m_edgeRanges[1] = r; }
    virtual void SetTopAmplitudeRange(const VECTOR2& r) { m_edgeRanges[2] = r; }
    virtual void SetBottomAmplitudeRange(const VECTOR2& r) { m_edgeRanges[3] = r; }
    virtual void SetDistortTime(float seconds) { m_distortTime = seconds; }
    virtual void SetLocalRotation(const QUATERNION& q) { m_localRotation = q; }
    virtual void SetRotationSpeed(const VECTOR3& degreesPerSecond) { m_rotationSpeed = degreesPerSecond; }

    const LITESTRING& GetShader() const { return m_shader; }
    bool GetAlwaysLookCamera() const { return Flag(FLAG_ALWAYSLOOKCAMERA); }
    bool GetNeverRotate() const { return Flag(FLAG_NEVERROTATE); }
    bool GetSimulate3D() const { return Flag(FLAG_SIMULATE3D); }
    int32_t GetDecalOrderForced() const { return m_decalOrderForced; }
    float GetAnimLen() const { return m_animLen; }
    int32_t GetStartFrame() const { return m_startFrame; }
    int32_t GetLastFrame() const { return m_lastFrame; }
    bool GetLoop() const { return Flag(FLAG_LOOP); }
    bool GetFwBk() const { return Flag(FLAG_FWBK); }
    bool GetRandomStartFrame() const { return Flag(FLAG_RANDOMSTARTFRAME); }
    int32_t GetBorderMode() const { return m_borderMode; }
    int32_t GetMeshDecalSize() const { return m_meshDecalSize; }
    bool GetWave1Active() const { return Flag(FLAG_WAVE1ACTIVE); }
    const VECTOR3& GetWave1Amplitude() const { return m_wave1Amplitude; }
    const VECTOR3& GetWave1Freq() const { return m_wave1Freq; }
    const VECTOR3& GetWave1Speed() const { return m_wave1Speed; }
    bool GetWave1UseBeat() const { return Flag(FLAG_WAVE1USEBEAT); }
    bool GetWave2Active() const { return Flag(FLAG_WAVE2ACTIVE); }
    const VECTOR3& GetWave2Amplitude() const { return m_wave2Amplitude; }
    const VECTOR3& GetWave2Freq() const { return m_wave2Freq; }
    const VECTOR3& GetWave2Speed() const { return m_wave2Speed; }
    bool GetWave2UseBeat() const { return Flag(FLAG_WAVE2USEBEAT); }
    bool GetWavePointActive() const { return Flag(FLAG_WAVEPOINTACTIVE); }
    const VECTOR2& GetRandomTime() const { return m_randomTime; }
    const VECTOR2& GetWavePos() const { return m_wavePos; }
    bool GetWaveInZPlane() const { return Flag(FLAG_WAVEINZPLANE); }
    float GetWaveSpeed() const { return m_waveSpeed; }
    float GetWaveWidth() const { return m_waveWidth; }
    float GetWaveDecayTime() const { return m_waveDecayTime; }
    float GetPointAmplitude() const { return m_pointAmplitude; }
    float GetPointDecayToFactor() const { return m_pointDecayToFactor; }
    float GetPointFrequency() const { return m_pointFrequency; }
    bool GetWavePointUseBeat() const { return Flag(FLAG_WAVEPOINTUSEBEAT); }
    bool GetWaveSpiralActive() const { return Flag(FLAG_WAVESPIRALACTIVE); }
    bool GetWaveSpiralInvert() const { return Flag(FLAG_WAVESPIRALINVERT); }
    const VECTOR2& GetWaveSpiralPos() const { return m_waveSpiralPos; }
    float GetOuterRimAngle() const { return m_outerRimAngle; }
    float GetSpiralAngleSpeed() const { return m_spiralAngleSpeed; }
    bool GetWaveDistortActive() const { return Flag(FLAG_WAVEDISTORTACTIVE); }
    const VECTOR2& GetLeftAmplitudeRange() const { return m_edgeRanges[0]; }
    const VECTOR2& GetRightAmplitudeRange() const { return m_edgeRanges[1]; }
    const VECTOR2& GetTopAmplitudeRange() const { return m_edgeRanges[2]; }
    const VECTOR2& GetBottomAmplitudeRange() const { return m_edgeRanges[3]; }
    float GetDistortTime() const { return m_distortTime; }
    const QUATERNION& GetLocalRotation() const { return m_localRotation; }
    const VECTOR3& GetRotationSpeed() const { return m_rotationSpeed; }

    bool Flag(uint32_t bit) const { return (m_flags & bit) != 0; }
    uint32_t Flags() const { return m_flags; }
    // The range of edge e: 0 left (x = -0.5), 1 right, 2 top (y = +0.5), 3 bottom.
    const VECTOR2& EdgeRange(int e) const { return m_edgeRanges[e]; }
    const SAFEID& GetMaterialId() const { return m_material; }
    bool MaterialAcquired() const { return m_materialAcquired; }

    static ATTINFO s_attributes[];
    static const char kBorderModeNames[5][kEnumNameField];
    static const char kSizeNames[4][kEnumNameField];

private:
    void SetFlag(uint32_t bit, bool on) { m_flags = on ? (m_flags | bit) : (m_flags & ~bit); }
    void AcquireMaterial();
    void ReleaseMaterial();

    bool m_materialAcquired = false;
    QUATERNION m_localRotation;
    VECTOR3 m_wave1Amplitude;
    VECTOR3 m_wave1Freq{1.0f, 1.0f, 1.0f};
    VECTOR3 m_wave1Speed;
    VECTOR3 m_wave2Amplitude;
    VECTOR3 m_wave2Freq{1.0f, 1.0f, 1.0f};
    VECTOR3 m_wave2Speed;
    VECTOR3 m_rotationSpeed;
    VECTOR2 m_randomTime;
    VECTOR2 m_wavePos;
    VECTOR2 m_waveSpiralPos;
    VECTOR2 m_edgeRanges[4];
    LITESTRING m_shader;
    int32_t m_decalOrderForced = -1;
    float m_animLen = 0.0f;
    int32_t m_startFrame = 0;
    int32_t m_lastFrame = 0;
    int32_t m_borderMode = BORDER_FREE;
    int32_t m_meshDecalSize = SIZE_8x8;
    float m_waveSpeed = 0.0f;
    float m_waveWidth = 0.1f;
    float m_waveDecayTime = 0.0f;
    float m_pointAmplitude = 0.0f;
    float m_pointDecayToFactor = 1.0f;
    float m_pointFrequency = 1.0f;
    float m_outerRimAngle = 0.0f;
    float m_spiralAngleSpeed = 0.0f;
    float m_distortTime = 1.0f;
    uint32_t m_flags = FLAG_ALWAYSLOOKCAMERA;
    SAFEID m_material;
};

// One expanding ring of the decal's fixed table.
struct MESHDECALRING {
    bool active = false;
    float x = 0.0f, y = 0.0f; // centre in grid units
    float age = 0.0f;         // seconds
    float speed = 0.0f, width = 0.0f, decayTime = 0.0f, amplitude = 0.0f, frequency = 0.0f, decayTo = 0.0f;
    float limit = 0.0f; // the inner edge past this ends the ring
};

// A decal copy: its own 4096 vertices (no allocation while it lives), read in place by the mesh
// instance that draws it. Main thread only.
class MESHDECALRESOURCE : public ATTACHABLERESOURCE {
public:
    static constexpr int32_t kMaxVertices = MESHDECALGRID::kMaxVertices;
    static constexpr int32_t kMaxRings = 32;
    // Mesh instance change words.
    static constexpr int32_t MESH_POSITIONS = 1;
    static constexpr int32_t MESH_UVS = 4;

    explicit MESHDECALRESOURCE(MESHDECALMASTER* master);
    ~MESHDECALRESOURCE() override;

    // Base reset, then the template's local rotation.
    void OnAcquire() override;
    // Frame animation armed, rotation marked changed, the frame applied again, the mesh made.
    void OnActivate() override;
    void Deactivate() override;
    // Frames, spin, placement and orientation on the mesh, texture rectangle, waves.
    void Step() override;
    // The actor's specific value picks the frame.
    void SetSpecific(int32_t value) override { currentFrame = value; }
    // A new z re-picks the mesh template (and recreates the mesh while active).
    void SetZSort(int32_t z) override;
    using ATTACHABLERESOURCE::SetPosition;
    using ATTACHABLERESOURCE::SetScale;

    // Picks the mesh template once the template's material resolves; true always.
    virtual bool EnsureMeshMaster();
    virtual void SetScale2D(const VECTOR2& s) { SetScale(s.x, s.y, 1.0f); }
    virtual void SetScale2D(float x, float y) { SetScale(x, y, 1.0f); }
    virtual VECTOR2 GetScale2D() const { return VECTOR2(scale.x, scale.y); }

    void FindMeshMaster();
    void CreateMesh();
    void ReleaseMesh();
    MESHRESOURCE* ResolveMesh() const;
    // Texture coordinates of every corner from the rectangle (first u, first v, last u, last v).
    void SetTextureRect(float u0, float v0, float u1, float v1);
    // Positions back to the grid's.
    void ResetVertices();
    // Rings cleared, the ring timer drawn (the first ring waits one interval), twist and edges at
    // their starting values, clocks 0.
    void ResetWavePoints();

    // ---- deformers, on the primary vertices; MeshDecalWaves.cpp ----
    void ApplyWave1(float dt);
    void ApplyWave2(float dt);
    void ApplyWavePoints(float dt);
    void ApplySpiral(float dt);
    void ApplyDistort(float dt);
    void ApplyBorderMode();
    void StitchVertices();
    // Starts a ring at the centre in the first free slot; false when all 32 run. The ring lives
    // until its inner edge has passed the grid (or its decay time ends).
    bool AddWavePoint(float speed, float width, float decayTime, float amplitude, float decayTo, float frequency,
                      const VECTOR2& centre);

    MESHDECALMASTER* Decal() const { return m_decal; }
    const MESHVERTEX* Vertices() const { return vertices; }
    const MESHDECALGRID* Grid() const { return m_grid; }
    // The primary vertex of grid point (c, r).
    MESHVERTEX& Point(int32_t c, int32_t r) { return vertices[m_grid->primary[r * (columns + 1) + c]]; }

    MESHVERTEX vertices[kMaxVertices];
    bool meshMasterResolved = false;
    int32_t currentFrame = 0;
    int32_t lastFrame = -1; // last frame whose rectangle was applied
    float rect[4] = {0.0f, 0.0f, 1.0f, 1.0f}; // first u, first v, last u, last v
    int64_t randomFrameOffset = 0;
    bool animating = false;
    float animTime = 0.0f;
    bool backwards = false;
    float animLen = 0.0f;
    QUATERNION localRotation;
    int32_t columns = 0, rows = 0, cellCount = 0, vertexCount = 0, triangleCount = 0;
    bool wavesApplied = false;
    // Wave state.
    float waveClock[2] = {};
    MESHDECALRING rings[kMaxRings];
    int32_t ringCount = 0;
    float nextRing = 0.0f; // seconds to the next ring
    float twistAngle = 0.0f;
    bool twistGrowing = false;
    float edges[4] = {}; // current bulge of the left, right, top, bottom edges
    float breathClock = 0.0f;
    SAFEID meshId;
    SAFEID meshMasterId;

private:
    void StepFrames(float dt);
    void Orient(MESHRESOURCE& mesh);
    void ApplySine(const VECTOR3& amplitude, const VECTOR3& freq, const VECTOR3& speed, bool useBeat, float& clock,
                   float dt);
    // Mean of beat levels a and a + 1 of the manager (0 without one).
    float BeatLevel(int a) const;

    MESHDECALMASTER* m_decal;
    const MESHDECALGRID* m_grid = nullptr;
};

// The mesh decal kind: the three shared grids and the beat levels, which nothing sets.
class MESHDECALMANAGER : public RESOURCEMANAGER {
public:
    const char* GetTypeCode() const override { return "MDEC"; }
    int32_t GetTypeId() const override { return runner::MESHDECALMASTER.id; }
    RESOURCEMASTER* CreateMaster(const char* name) override { return new MESHDECALMASTER(name, this); }
    // Builds the grids of 8, 16 and 32 cells a side; the beat levels become 0.
    void Init() override;

    // The grid of a size (0: 8, 1: 16, 2: 32), built on first use; null for another size.
    static const MESHDECALGRID* Grid(int32_t size);
    // Fills a grid of C columns and R rows (both 1..32, else the grid is left) by the corner
    // table: a unit square centred on the origin, x and y running from +0.5 down to -0.5, each
    // cell with four vertices of its own and two triangles.
    static void BuildGrid(MESHDECALGRID& grid, int32_t columns, int32_t rows);

    float beat[8] = {};
    float beatBlocks[2][48] = {};
};

} // namespace vossik
