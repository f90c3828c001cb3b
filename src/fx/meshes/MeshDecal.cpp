// Mesh decals ("MDEC"): the kind with its shared cell grids, the template, and copies that face the
// camera or spin, play flip-book frames and draw through a mesh.
#include "fx/meshes/MeshDecal.h"

#include "core/kernel/FrameClock.h"
#include "Resources/system/Resources.h"
#include "Scene/Camera.h"
#include "core/kernel/App.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IRenderer.h"
#include "fx/meshes/FxMeshLink.h"
#include "math/Matrix4.h"
#include "platform/Assert.h"
#include "platform/Random.h"
#include "render/meshes/MeshManager.h"
#include "render/shaders/ShaderMaster.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace vossik {

// Names of the border modes and grid sizes as the template files spell them.
const char MESHDECALMASTER::kBorderModeNames[5][kEnumNameField] = {"FREE", "FIXED", "GROW", "SHRINK", ""};
const char MESHDECALMASTER::kSizeNames[4][kEnumNameField] = {"SIZE_8x8", "SIZE_16x16", "SIZE_32x32", ""};

// One attribute row per template key, named after its getter and setter.
#define VSK_MD(Name, Code, ...) VSK_ATT(MESHDECALMASTER, #Name, Code, Get##Name, Set##Name __VA_OPT__(, ) __VA_ARGS__)
ATTINFO MESHDECALMASTER::s_attributes[] = {
    VSK_MD(Shader, ATT_STRING),
    VSK_MD(AlwaysLookCamera, ATT_BOOL),
    VSK_MD(NeverRotate, ATT_BOOL),
    VSK_MD(Simulate3D, ATT_BOOL),
    VSK_MD(DecalOrderForced, ATT_INT),
    VSK_MD(AnimLen, ATT_FLOAT),
    VSK_MD(StartFrame, ATT_INT),
    VSK_MD(LastFrame, ATT_INT),
    VSK_MD(Loop, ATT_BOOL),
    VSK_MD(FwBk, ATT_BOOL),
    VSK_MD(RandomStartFrame, ATT_BOOL),
    VSK_MD(BorderMode, ATT_ENUM, 1, kBorderModeNames[0]),
    VSK_MD(MeshDecalSize, ATT_ENUM, 1, kSizeNames[0]),
    VSK_MD(Wave1Active, ATT_BOOL),
    VSK_MD(Wave1Amplitude, ATT_V3),
    VSK_MD(Wave1Freq, ATT_V3),
    VSK_MD(Wave1Speed, ATT_V3),
    VSK_MD(Wave1UseBeat, ATT_BOOL),
    VSK_MD(Wave2Active, ATT_BOOL),
    VSK_MD(Wave2Amplitude, ATT_V3),
    VSK_MD(Wave2Freq, ATT_V3),
    VSK_MD(Wave2Speed, ATT_V3),
    VSK_MD(Wave2UseBeat, ATT_BOOL),
    VSK_MD(WavePointActive, ATT_BOOL),
    VSK_MD(RandomTime, ATT_V2),
    VSK_MD(WavePos, ATT_V2),
    VSK_MD(WaveInZPlane, ATT_BOOL),
    VSK_MD(WaveSpeed, ATT_FLOAT),
    VSK_MD(WaveWidth, ATT_FLOAT),
    VSK_MD(WaveDecayTime, ATT_FLOAT),
    VSK_MD(PointAmplitude, ATT_FLOAT),
    VSK_MD(PointDecayToFactor, ATT_FLOAT),
    VSK_MD(PointFrequency, ATT_FLOAT),
    VSK_MD(WavePointUseBeat, ATT_BOOL),
    VSK_MD(WaveSpiralActive, ATT_BOOL),
    VSK_MD(WaveSpiralInvert, ATT_BOOL),
    VSK_MD(WaveSpiralPos, ATT_V2),
    VSK_MD(OuterRimAngle, ATT_FLOAT),
    VSK_MD(SpiralAngleSpeed, ATT_FLOAT),
    VSK_MD(WaveDistortActive, ATT_BOOL),
    VSK_MD(LeftAmplitudeRange, ATT_V2),
    VSK_MD(RightAmplitudeRange, ATT_V2),
    VSK_MD(TopAmplitudeRange, ATT_V2),
    VSK_MD(BottomAmplitudeRange, ATT_V2),
    VSK_MD(DistortTime, ATT_FLOAT),
    VSK_MD(LocalRotation, ATT_ANG),
    VSK_MD(RotationSpeed, ATT_V3),
    ATTINFO{},
};
#undef VSK_MD

// ---- grids ---------------------------------------------------------------------------------------

void MESHDECALMANAGER::BuildGrid(MESHDECALGRID& grid, int32_t columns, int32_t rows)
{
    if (columns < 1 || rows < 1 || columns > MESHDECALGRID::kMaxSide || rows > MESHDECALGRID::kMaxSide)
        return;
    grid.columns = columns;
    grid.rows = rows;
    const float c = float(columns), r = float(rows);
    for (int32_t i = 0; i < rows; ++i)
        for (int32_t k = 0; k < columns; ++k) {
            // The cell's first vertex and its corners: 0 top-left, 1 bottom-left, 2 top-right, 3 bottom-right.
            const int32_t b = 4 * (i * columns + k);
            const float x0 = 0.5f - float(k) / c, x1 = 0.5f - float(k + 1) / c;
            const float y0 = 0.5f - float(i) / r, y1 = 0.5f - float(i + 1) / r;
            grid.positions[b + 0] = VECTOR3(x0, y0, 0.0f);
            grid.positions[b + 1] = VECTOR3(x0, y1, 0.0f);
            grid.positions[b + 2] = VECTOR3(x1, y0, 0.0f);
            grid.positions[b + 3] = VECTOR3(x1, y1, 0.0f);
            // Two triangles per cell: 0-1-2 and 3-2-1.
            const uint16_t faces[6] = {uint16_t(b), uint16_t(b + 1), uint16_t(b + 2),
                                       uint16_t(b + 3), uint16_t(b + 2), uint16_t(b + 1)};
            for (int j = 0; j < 6; ++j)
                grid.indices[6 * (i * columns + k) + j] = faces[j];
        }
    // The vertex that carries each grid point: corner 0 of the cell below-left of it, or the
    // corner on the last column or row.
    for (int32_t r0 = 0; r0 <= rows; ++r0)
        for (int32_t c0 = 0; c0 <= columns; ++c0) {
            const int32_t cell = (r0 < rows ? r0 : rows - 1) * columns + (c0 < columns ? c0 : columns - 1);
            const int32_t corner = (c0 == columns ? 2 : 0) + (r0 == rows ? 1 : 0);
            grid.primary[r0 * (columns + 1) + c0] = uint16_t(4 * cell + corner);
        }
}

const MESHDECALGRID* MESHDECALMANAGER::Grid(int32_t size)
{
    static MESHDECALGRID grids[3];
    if (size < 0 || size > 2)
        return nullptr;
    MESHDECALGRID& grid = grids[size];
    if (grid.columns == 0) {
        const int32_t side = 8 << size;
        BuildGrid(grid, side, side);
        VSK_ASSERT(grid.Validate(), "a mesh decal grid is built torn");
    }
    return &grid;
}

bool MESHDECALGRID::Validate(const char** why) const
{
    const char* fault = nullptr;
    if (columns < 1 || rows < 1 || columns > kMaxSide || rows > kMaxSide)
        fault = "the grid's sides lie outside 1 to its largest";
    const float c = float(columns), r = float(rows);
    // A grid point's rest place, as BuildGrid works it out.
    const auto rest = [&](int32_t r0, int32_t c0) { return VECTOR3(0.5f - float(c0) / c, 0.5f - float(r0) / r, 0.0f); };
    for (int32_t cell = 0; !fault && cell < columns * rows; ++cell)
        for (int j = 0; j < 6 && !fault; ++j)
            if (indices[6 * cell + j] / 4 != cell)
                fault = "a cell's triangle takes another cell's vertex";
    for (int32_t r0 = 0; !fault && r0 <= rows; ++r0)
        for (int32_t c0 = 0; c0 <= columns && !fault; ++c0) {
            const int32_t vertex = primary[r0 * (columns + 1) + c0];
            if (vertex >= 4 * columns * rows || !(positions[vertex] == rest(r0, c0)))
                fault = "a grid point's primary vertex is not at its place";
        }
    // Corners 0 top-left, 1 bottom-left, 2 top-right, 3 bottom-right of cell (i, k) are the grid
    // points (i, k), (i + 1, k), (i, k + 1) and (i + 1, k + 1).
    for (int32_t i = 0; !fault && i < rows; ++i)
        for (int32_t k = 0; k < columns && !fault; ++k)
            for (int corner = 0; corner < 4 && !fault; ++corner) {
                const int32_t point = (i + (corner & 1)) * (columns + 1) + k + (corner >> 1);
                if (!(positions[4 * (i * columns + k) + corner] == positions[primary[point]]))
                    fault = "a cell's corner is not where its grid point is";
            }
    if (why)
        *why = fault;
    return !fault;
}

void MESHDECALMANAGER::Init()
{
    for (int32_t size = 0; size < 3; ++size)
        Grid(size);
    for (float& b : beat)
        b = 0.0f;
    for (auto& block : beatBlocks)
        for (float& b : block)
            b = 0.0f;
}

// ---- template ------------------------------------------------------------------------------------

MESHDECALMASTER::MESHDECALMASTER(const char* shortName, RESOURCEMANAGER* manager) : ATTACHABLEMASTER(shortName, manager)
{
    SetShader(LITESTRING(ShortName()));
    SetBoundingBox(VECTOR3(-0.5f, -0.5f, -0.5f), VECTOR3(0.5f, 0.5f, 0.5f));
    loadState = 0;
}

MESHDECALMASTER::~MESHDECALMASTER()
{
    StopBgLoading();
    DestroyCopies(true);
    if (m_materialAcquired)
        ReleaseMaterial();
}

bool MESHDECALMASTER::CopyFrom(CMDBASE* other)
{
    if (!ATTACHABLEMASTER::CopyFrom(other))
        return false;
    auto* source = dynamic_cast<MESHDECALMASTER*>(other);
    if (!source)
        return false;
    if (source == this)
        return true;
    // Every row holds a single value: copy it through its getter and setter, by type.
    for (const ATTINFO* row = s_attributes; row->name; ++row) {
        switch (row->type) {
        case ATT_INT:
        case ATT_ENUM: row->setter.i(this, 0, row->getter.i(source, 0)); break;
        case ATT_BOOL: row->setter.b(this, 0, row->getter.b(source, 0)); break;
        case ATT_FLOAT: row->setter.f(this, 0, row->getter.f(source, 0)); break;
        case ATT_STRING: row->setter.s(this, 0, row->getter.s(source, 0)); break;
        case ATT_V2: row->setter.v2(this, 0, row->getter.v2(source, 0)); break;
        case ATT_V3: row->setter.v3(this, 0, row->getter.v3(source, 0)); break;
        case ATT_ANG: row->setter.ang(this, 0, row->getter.ang(source, 0)); break;
        default: break;
        }
    }
    return true;
}

RESOURCE* MESHDECALMASTER::CreateNewCopy()
{
    return new MESHDECALRESOURCE(this);
}

void MESHDECALMASTER::SetShader(const LITESTRING& name)
{
    const bool held = m_materialAcquired;
    if (held && std::strcmp(name.CStr(), m_shader.CStr()) != 0)
        ReleaseMaterial();
    if (&name != &m_shader)
        m_shader.Assign(name.CStr());
    m_material = FindMaterialId(m_shader.CStr());
    if (!m_material.IsSet())
        m_shader.Assign("");
    if (held && !m_materialAcquired && m_material.IsSet())
        AcquireMaterial();
}

void MESHDECALMASTER::SetMeshDecalSize(int32_t size)
{
    if (size < SIZE_8x8 || size > SIZE_32x32) {
        ERRORLOG::LogError("%s> size %d is not one of 0 (8x8), 1 (16x16), 2 (32x32) for %s",
                           "MESHDECALMASTER::SetMeshDecalSize", size, ShortName());
        return;
    }
    m_meshDecalSize = size;
}

void MESHDECALMASTER::OnCopyCreated()
{
    if (copiesCreated == 1)
        AcquireMaterial();
}

void MESHDECALMASTER::OnCopyDeleted()
{
    if (copiesCreated > 0)
        return;
    ReleaseMaterial();
    loadState = 0;
}

// The material (and its textures) are held while copies exist.
void MESHDECALMASTER::AcquireMaterial()
{
    if (AcquireFxMaterial(m_material, *this, *this))
        m_materialAcquired = true;
}

void MESHDECALMASTER::ReleaseMaterial()
{
    ReleaseFxMaterial(m_material, m_materialAcquired);
}

// ---- copy ----------------------------------------------------------------------------------------

MESHDECALRESOURCE::MESHDECALRESOURCE(MESHDECALMASTER* master) : ATTACHABLERESOURCE(master), m_decal(master)
{
    // The template's setter keeps the size valid; a grid is always there.
    // The copy's grid and the counts that follow from it.
    const int32_t size = master->GetMeshDecalSize();
    m_grid = MESHDECALMANAGER::Grid(size);
    VSK_ASSERT(m_grid, "a mesh decal template holds a size no grid has");
    if (!m_grid)
        m_grid = MESHDECALMANAGER::Grid(MESHDECALMASTER::SIZE_8x8);
    columns = m_grid->columns;
    rows = m_grid->rows;
    cellCount = columns * rows;
    vertexCount = 4 * cellCount;
    triangleCount = 2 * cellCount;
    // Every vertex starts white at the origin, then takes its rest place on the grid.
    for (MESHVERTEX& v : vertices)
        v = MESHVERTEX{0.0f, 0.0f, 0.0f, 0xFFFFFFFFu, 0.0f, 0.0f};
    ResetVertices();
    ResetWavePoints();
    animLen = master->GetAnimLen();
}

MESHDECALRESOURCE::~MESHDECALRESOURCE()
{
    ReleaseMesh();
}

void MESHDECALRESOURCE::ResetVertices()
{
    const VECTOR3* rest = m_grid->positions;
    for (int32_t i = 0; i < vertexCount; ++i) {
        vertices[i].x = rest[i].x;
        vertices[i].y = rest[i].y;
        vertices[i].z = rest[i].z;
    }
}

void MESHDECALRESOURCE::OnAcquire()
{
    ATTACHABLERESOURCE::OnAcquire();
    localRotation = m_decal->GetLocalRotation();
}

void MESHDECALRESOURCE::OnActivate()
{
    // A flip-book with a length starts at its first frame, forwards, from a random frame when asked.
    if (animLen > 0.0f) {
        animating = true;
        animTime = 0.0f;
        backwards = false;
        randomFrameOffset = 0;
        const int64_t start = m_decal->GetStartFrame(), last = m_decal->GetLastFrame();
        if (m_decal->GetRandomStartFrame() && last > start)
            randomFrameOffset = int64_t(double(Random15()) / 32768.0 * double(last - start + 1));
    } else {
        animating = false;
    }
    // The orientation is written anew and the frame is set on the first step.
    dirty |= DIRTY_ROTATION;
    lastFrame = -1;
    CreateMesh();
}

void MESHDECALRESOURCE::Deactivate()
{
    ReleaseMesh();
}

void MESHDECALRESOURCE::SetZSort(int32_t z)
{
    if (z == zSort)
        return;
    ATTACHABLERESOURCE::SetZSort(z);
    if (Active())
        ReleaseMesh();
    FindMeshMaster();
    if (Active())
        CreateMesh();
}

bool MESHDECALRESOURCE::EnsureMeshMaster()
{
    if (meshMasterResolved)
        return true;
    RESOURCES* registry = RESOURCES::Instance();
    if (registry && registry->GetMasterById(m_decal->GetMaterialId())) {
        FindMeshMaster();
        meshMasterResolved = true;
    }
    return true;
}

void MESHDECALRESOURCE::FindMeshMaster()
{
    // By the copy's own grid, which a later size on the template does not change.
    const char* name = "";
    switch (columns) {
    case 8: name = "__md8"; break;
    case 16: name = "__md16"; break;
    case 32: name = "__md32"; break;
    default:
        ERRORLOG::LogError("Switch used with default value in %d %s: undefined behavior", __LINE__, "MeshDecal");
        break;
    }
    MESHMANAGER* meshes = MESHMANAGER::Find();
    meshMasterId = meshes ? meshes->GetMeshMaster(m_decal->GetMaterialId(), zSort, 0, name) : SAFEID();
}

// A mesh from the mesh template, filled with the grid's vertices and triangles.
void MESHDECALRESOURCE::CreateMesh()
{
    ReleaseMesh();
    EnsureMeshMaster();
    MESHRESOURCE* mesh = TakeFxMesh(meshMasterId);
    if (!mesh) {
        FindMeshMaster();
        mesh = TakeFxMesh(meshMasterId);
    }
    // Without a mesh the copy draws nothing.
    if (!mesh) {
        ERRORLOG::LogError("warning! could not create a mesh resource for %s", m_decal->ShortName());
        return;
    }
    mesh->SetVertexData(vertices, vertexCount, m_grid->indices, triangleCount);
    StartFxMesh(*mesh);
    dirty = 0xFF;
    meshId = mesh->id;
}

MESHRESOURCE* MESHDECALRESOURCE::ResolveMesh() const
{
    return ResolveFxMesh(meshId);
}

void MESHDECALRESOURCE::ReleaseMesh()
{
    ReleaseFxMesh(meshId);
}

// Spread cell by cell over the grid.
void MESHDECALRESOURCE::SetTextureRect(float u0, float v0, float u1, float v1)
{
    rect[0] = u0, rect[1] = v0, rect[2] = u1, rect[3] = v1;
    const float c = float(columns), r = float(rows);
    for (int32_t i = 0; i < rows; ++i) {
        const float vTop = v0 + (v1 - v0) * float(i) / r;
        const float vBottom = v0 + (v1 - v0) * float(i + 1) / r;
        for (int32_t k = 0; k < columns; ++k) {
            const float uLeft = u0 + (u1 - u0) * float(k) / c;
            const float uRight = u0 + (u1 - u0) * float(k + 1) / c;
            MESHVERTEX* v = &vertices[4 * (i * columns + k)];
            v[0].u = uLeft, v[0].v = vTop;
            v[1].u = uLeft, v[1].v = vBottom;
            v[2].u = uRight, v[2].v = vTop;
            v[3].u = uRight, v[3].v = vBottom;
        }
    }
    if (MESHRESOURCE* mesh = ResolveMesh())
        mesh->MarkChanged(MESH_UVS);
    lastFrame = currentFrame;
}

// Advances the flip-book: the frame follows the share of the length played, forwards or back.
void MESHDECALRESOURCE::StepFrames(float dt)
{
    const int64_t start = m_decal->GetStartFrame(), last = m_decal->GetLastFrame();
    // 64 bits: the frame attributes may span the whole int range.
    const int64_t span = last - start + 1;
    double passed = double(span) * double(animTime) / double(animLen);
    if (!(passed > 0.0))
        passed = 0.0;
    if (passed > double(span > 0 ? span : 0))
        passed = double(span > 0 ? span : 0);
    const int64_t offset = int64_t(passed);
    int64_t frame = backwards ? last - offset : start + offset;
    frame = frame < start ? start : frame > last ? last : frame;
    // A random start shifts the frame and wraps it back into the range.
    if (randomFrameOffset > 0) {
        frame += randomFrameOffset;
        if (frame > last)
            frame -= span;
    }
    currentFrame = int32_t(frame < INT32_MIN ? INT32_MIN : frame > INT32_MAX ? INT32_MAX : frame);
    // Past the length: forth-and-back turns around, a loop starts again, else it stops at its end.
    animTime += dt;
    if (!(animTime > animLen))
        return;
    if (m_decal->GetFwBk()) {
        if (!backwards) {
            animTime -= animLen;
            backwards = true;
        } else if (m_decal->GetLoop()) {
            animTime -= animLen;
            backwards = false;
        } else {
            currentFrame = int32_t(start);
            animating = false;
        }
    } else if (m_decal->GetLoop()) {
        animTime -= animLen;
    } else {
        currentFrame = int32_t(last);
        animating = false;
    }
}

// A decal that does not face the camera turns with the copy and its local spin.
void MESHDECALRESOURCE::Orient(MESHRESOURCE& mesh)
{
    if (!m_decal->GetAlwaysLookCamera()) {
        const VECTOR3& spin = m_decal->GetRotationSpeed();
        if ((dirty & DIRTY_ROTATION) || !spin.IsZero() || localRotation.w != 1.0f) {
            dirty &= uint8_t(~DIRTY_ROTATION);
            QUATERNION q = rotation;
            q.PreMultiply(localRotation);
            mesh.SetOrientation(q);
        }
        return;
    }
    // A camera-facing decal looks back along the camera's view, rolled by the turn below.
    auto* camera = g_Renderer ? dynamic_cast<CAMERA*>(g_Renderer->GetActiveCamera()) : nullptr;
    if (!camera)
        return;
    const VECTOR3 dir = camera->GetForwardVector() * -1.0f;
    VECTOR3 up = camera->GetUpVector();
    float turn = 0.0f;
    if (m_decal->GetSimulate3D()) {
        // The owner's forward axis as the camera sees it.
        MATRIX4 view;
        camera->rotation.GetMatrix(view);
        view.Transpose();
        VECTOR3 v;
        MATRIX4::TransformPoint(v, rotation.GetForward(), view);
        v.z = 0.0f;
        if (v.IsZero())
            return;
        v.Normalize();
        turn = -std::atan2(v.y, v.x) * (180.0f / std::numbers::pi_v<float>);
    } else {
        // Otherwise it rolls by the copy's yaw, unless the template forbids rotation.
        const float yaw = rotation.GetYaw();
        if (yaw != 0.0f && !m_decal->GetNeverRotate())
            turn = yaw;
    }
    // The up vector is rolled around the view direction by the turn (degrees).
    if (turn != 0.0f || m_decal->GetSimulate3D()) {
        MATRIX4 roll;
        roll.RotationAxisNormalized(dir, turn);
        MATRIX4::TransformPoint(up, up, roll);
    }
    mesh.SetOrientation(QUATERNION::FromDirection(dir, up));
}

void MESHDECALRESOURCE::Step()
{
    ATTACHABLERESOURCE::Step();
    if (!Active())
        return;
    // Frames and spin first, then the mesh takes the changed transform parts.
    const float dt = KernelClock().gameStep;
    if (animating)
        StepFrames(dt);
    const VECTOR3& spin = m_decal->GetRotationSpeed();
    if (!spin.IsZero())
        localRotation = QUATERNION::Multiply(QUATERNION::FromAngles(spin.x * dt, spin.y * dt, spin.z * dt), localRotation);
    MESHRESOURCE* mesh = ResolveMesh();
    if (!mesh)
        return;
    if (dirty & DIRTY_POSITION) {
        dirty &= uint8_t(~DIRTY_POSITION);
        mesh->SetPosition(position);
    }
    if (dirty & DIRTY_SCALE) {
        dirty &= uint8_t(~DIRTY_SCALE);
        mesh->SetScale(scale);
    }
    Orient(*mesh);
    if (dirty & DIRTY_OPACITY) {
        dirty = 0;
        mesh->SetOpacity(opacity);
    }
    // A forced frame overrides the flip-book.
    if (m_decal->GetDecalOrderForced() >= 0)
        currentFrame = m_decal->GetDecalOrderForced();
    // A new frame takes its texture rectangle from the material's flip-book.
    if (currentFrame != lastFrame) {
        RESOURCES* registry = RESOURCES::Instance();
        if (auto* material =
                registry ? dynamic_cast<SHADERMASTER*>(registry->GetMasterById(m_decal->GetMaterialId())) : nullptr) {
            float uv[4];
            material->GetFlipBookFrameUV(currentFrame, uv);
            SetTextureRect(uv[0], uv[2], uv[1], uv[3]);
        }
    }
    // Active waves start from the rest grid each step, then the border mode and the stitching.
    const uint32_t waves = m_decal->Flags() & MESHDECALMASTER::FLAGS_WAVES;
    if (waves) {
        ResetVertices();
        wavesApplied = true;
        if (waves & MESHDECALMASTER::FLAG_WAVE1ACTIVE)
            ApplyWave1(dt);
        if (waves & MESHDECALMASTER::FLAG_WAVE2ACTIVE)
            ApplyWave2(dt);
        if (waves & MESHDECALMASTER::FLAG_WAVEPOINTACTIVE)
            ApplyWavePoints(dt);
        if (waves & MESHDECALMASTER::FLAG_WAVESPIRALACTIVE)
            ApplySpiral(dt);
        if (waves & MESHDECALMASTER::FLAG_WAVEDISTORTACTIVE)
            ApplyDistort(dt);
        ApplyBorderMode();
        StitchVertices();
        mesh->MarkChanged(MESH_POSITIONS);
    // Waves switched off put the grid back once.
    } else if (wavesApplied) {
        ResetVertices();
        wavesApplied = false;
        mesh->MarkChanged(MESH_POSITIONS);
    }
}

float MESHDECALRESOURCE::BeatLevel(int a) const
{
    auto* manager = dynamic_cast<MESHDECALMANAGER*>(m_decal->manager);
    return manager ? 0.5f * (manager->beat[a] + manager->beat[a + 1]) : 0.0f;
}

} // namespace vossik
