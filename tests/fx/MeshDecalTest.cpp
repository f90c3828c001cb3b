// Mesh decals on the recording back end: the shared grids against NumPy, the template's table,
// material and copying, frames, facing and spin, the wave deformers against NumPy transcriptions
// of their formulas, border modes, stitching and bad attribute values.
#include "../core/RowText.h"
#include "RibbonWorld.h"

#include "fx/meshes/MeshDecal.h"
#include "platform/Random.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

using namespace vossik;
using vossik_test::RowText;
using namespace ribbontest;

namespace {

// Returns what the shell command writes to its standard output, gathered in blocks of up to 64 KiB
// until the pipe ends. If the pipe can't be opened the result is an empty string. The exit status
// is not part of the result, so a command that fails shows only as empty or short output, and
// callers must test for that.
std::string Run(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[65536];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// The arguments go into the shell command as they are, so the caller has to quote a path itself,
// as OracleError does.
std::string Oracle(const std::string& args)
{
    return Run("/usr/bin/python3 '" VOSSIK_SOURCE_DIR "/tests/fx/meshdecal_oracle.py' " + args);
}

// Fixture for the decal tests: adds a mesh decal manager to the base world's registry and sets a
// frame step of 1/30 s. A test that writes kernel.gameStep keeps that value until it writes
// another, so the tests that mix step lengths set it again before stepping.
class MDECTEST : public RIBBONTEST {
protected:
    void SetUp() override
    {
        // The base goes first because the lines after it use the registry and kernel that the base
        // class provides.
        RIBBONTEST::SetUp();
        decals = new MESHDECALMANAGER();
        registry->AddManager(decals, "MESHDECAL", 0x02);
        kernel.gameStep = 1.0f / 30.0f;
    }
    // A decal template drawn with the material of that name.
    MESHDECALMASTER* DecalTemplate(const char* name, const char* material = "glow")
    {
        // A material is made only when none has that name, so several templates in one test can
        // share "glow".
        if (!shaders->GetMaster(material))
            Material(material);
        auto* t = static_cast<MESHDECALMASTER*>(decals->CreateAndAddMaster(name));
        // A new template takes its own name as its shader and empties it when no material is
        // called that, so the wanted material is set explicitly here.
        t->SetShader(LITESTRING(material));
        return t;
    }
    MESHDECALRESOURCE* Decal(MESHDECALMASTER* t, bool activate = true)
    {
        return Copy<MESHDECALRESOURCE>(t, activate);
    }
    // Runs `steps` steps; after each, every grid point's primary vertex as `step c r x y z`.
    static std::string StepAndRecord(MESHDECALRESOURCE* d, int steps)
    {
        // Nine significant digits are enough to carry a float through text and back unchanged, so
        // the comparison with the oracle sees the values the decal really holds.
        std::ostringstream out;
        out.precision(9);
        for (int s = 0; s < steps; ++s) {
            d->Step();
            // Both loops include their upper limit: n cells have n + 1 grid points along a side,
            // so an 8 x 8 decal writes 81 lines for each step. Rows are the outer loop.
            for (int r = 0; r <= d->rows; ++r)
                for (int c = 0; c <= d->columns; ++c) {
                    const MESHVERTEX& p = d->Point(c, r);
                    out << s << ' ' << c << ' ' << r << ' ' << p.x << ' ' << p.y << ' ' << p.z << '\n';
                }
        }
        return out.str();
    }
    // Largest difference of 150 steps of 1/30 s from the oracle's formulas.
    double OracleError(MESHDECALRESOURCE* d, const std::string& mode, const std::string& params)
    {
        // The mode is part of the file name, so each mode writes its own file, which is removed
        // once the oracle has read it.
        const std::string path = std::string(VOSSIK_BINARY_DIR) + "/tests/meshdecal_" + mode + ".txt";
        {
            // The stream lives in its own block so that it is flushed and closed before the oracle
            // opens the file.
            std::ofstream file(path);
            file.precision(9);
            // Header line for the oracle: mode, cells per side, step length, step count, then the
            // wave's parameters. The 150 here must match the count passed to StepAndRecord below
            // it.
            file << mode << ' ' << d->columns << ' ' << kernel.gameStep << " 150 " << params << '\n';
            file << StepAndRecord(d, 150);
        }
        const std::string out = Oracle("waves '" + path + "'");
        std::remove(path.c_str());
        // No output means that the oracle did not run; 1e9 then makes the caller's tolerance check
        // fail instead of letting it pass on a missing result.
        return out.empty() ? 1e9 : std::stod(out);
    }

    MESHDECALMANAGER* decals = nullptr; // owned by the registry
};

// Checks that the surface has no gaps. Each cell owns four vertices, so a grid point inside the
// decal is stored up to four times, and each copy must equal the point's primary vertex exactly,
// with no tolerance. Stops at the first mismatch and names it in where, which is left untouched
// when all agree.
bool StitchedEverywhere(MESHDECALRESOURCE* d, std::string* where)
{
    const int C = d->columns, R = d->rows;
    for (int i = 0; i < R; ++i)
        for (int k = 0; k < C; ++k)
            for (int corner = 0; corner < 4; ++corner) {
                // Corner numbering within a cell: bit 0 selects the next row and corners 2 and 3
                // lie on the next column. Corner 1 of cell row 2, column 3 is therefore grid point
                // column 3, row 3, and corner 2 is column 4, row 2.
                const int c = k + (corner >= 2 ? 1 : 0), r = i + (corner & 1);
                // Cells are stored row by row with four vertices each: with 8 columns, the cell in
                // row 2, column 3 is cell 19 and owns vertices 76 to 79.
                const MESHVERTEX& v = d->Vertices()[4 * (i * C + k) + corner];
                const MESHVERTEX& p = d->Point(c, r);
                if (v.x != p.x || v.y != p.y || v.z != p.z) {
                    *where = "cell " + std::to_string(i) + "," + std::to_string(k) + " corner " + std::to_string(corner);
                    return false;
                }
            }
    return true;
}

} // namespace

// Compares the three shared grids value by value with the oracle's tables, then checks that a
// decal hands the same counts on to its mesh template.
TEST_F(MDECTEST, GridsEqualTheCornerTableAndDrawTheirCounts)
{
    for (int size = 0; size < 3; ++size) {
        // Size codes 0, 1 and 2 stand for 8, 16 and 32 cells per side.
        const int n = 8 << size;
        SCOPED_TRACE(n);
        const MESHDECALGRID* grid = MESHDECALMANAGER::Grid(size);
        ASSERT_NE(grid, nullptr);
        // The oracle answers with three lines, read below in this order: positions, triangle
        // indices, primary vertices. For n = 8 they hold 256 points, 384 indices and 81 vertex
        // numbers.
        std::istringstream oracle(Oracle("grid " + std::to_string(n)));
        std::string positions, indices, primary;
        std::getline(oracle, positions);
        std::getline(oracle, indices);
        std::getline(oracle, primary);
        std::istringstream pos(positions), idx(indices), prim(primary);
        for (int v = 0; v < 4 * n * n; ++v) {
            float xyz[3];
            for (float& f : xyz) {
                std::string word;
                pos >> word;
                // Each word is parsed straight to float, since the positions are compared for
                // exact equality below.
                f = std::strtof(word.c_str(), nullptr);
            }
            ASSERT_EQ(grid->positions[v].x, xyz[0]) << v;
            ASSERT_EQ(grid->positions[v].y, xyz[1]) << v;
            ASSERT_EQ(grid->positions[v].z, xyz[2]) << v;
        }
        for (int i = 0; i < 6 * n * n; ++i) {
            // Stays -1 when the oracle's line has run out, which no unsigned index can equal, so
            // missing output fails the test.
            int expected = -1;
            idx >> expected;
            ASSERT_EQ(grid->indices[i], expected) << i;
        }
        for (int p = 0; p < (n + 1) * (n + 1); ++p) {
            int expected = -1;
            prim >> expected;
            ASSERT_EQ(grid->primary[p], expected) << p;
        }
    }
    // What a mesh template gets from an 8 x 8 and a 32 x 32 decal.
    const struct {
        // Four vertices and two triangles per cell: 8 x 8 is 64 cells, hence 256 and 128; 32 x 32
        // is 1024 cells, hence 4096 and 2048.
        int32_t size, vertices, triangles;
    } rows[] = {{0, 256, 128}, {2, 4096, 2048}};
    for (const auto& row : rows) {
        MESHDECALMASTER* t = DecalTemplate(("grid" + std::to_string(row.size)).c_str());
        t->SetMeshDecalSize(row.size);
        MESHDECALRESOURCE* d = Decal(t);
        ASSERT_NE(d, nullptr);
        MESHRESOURCE* mesh = d->ResolveMesh();
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->Mesh()->VerticesPerInstance(), row.vertices);
        EXPECT_EQ(mesh->Mesh()->FacesPerInstance(), row.triangles);
        EXPECT_EQ(mesh->vertexData, d->Vertices()) << "the mesh reads the decal's own array";
        // The grid size is part of the mesh template's name, which keeps decals of different sizes
        // out of one template although they share a material.
        EXPECT_NE(std::string(mesh->Mesh()->ShortName()).find(row.size ? "__md32" : "__md8"), std::string::npos);
    }
    EXPECT_EQ(errors.Take(), std::vector<std::string>{});
}

// The grid's check on a 4 x 3 grid: a triangle over another cell's vertex, a grid point carried
// by the wrong vertex, a torn corner and a side out of range are each named and undone.
TEST_F(MDECTEST, ValidateFindsAGridTornOrMisindexed)
{
    auto grid = std::make_unique<MESHDECALGRID>();
    // Four columns and three rows: with unequal sides a mix-up of rows and columns in the builder
    // or the check can't cancel out.
    MESHDECALMANAGER::BuildGrid(*grid, 4, 3);
    const char* why = nullptr;
    ASSERT_TRUE(grid->Validate(&why)) << why;
    MESHDECALGRID& g = *grid;
    // One kind of damage: brk applies it, Validate must then answer with exactly the text in why,
    // and mend undoes it. All cases work on the same grid, so a mend that restores too little
    // would make the following cases fail for the wrong reason.
    struct CASE {
        const char* why;
        std::function<void()> brk, mend;
    };
    // Originals put back by mend. Index 7 belongs to the second cell, because a cell has six
    // indices, while vertex 0, which replaces it, belongs to the first. Primary 6 is grid point
    // column 1, row 1, because a row has five points.
    const uint16_t index = g.indices[7], primary = g.primary[6];
    // Corner 1 of cell 5, which is row 1, column 1 when a row has four cells.
    const VECTOR3 corner = g.positions[4 * 5 + 1];
    const CASE cases[] = {
        {"a cell's triangle takes another cell's vertex", [&] { g.indices[7] = 0; }, [&] { g.indices[7] = index; }},
        {"a grid point's primary vertex is not at its place", [&] { g.primary[6] = g.primary[7]; },
         [&] { g.primary[6] = primary; }},
        {"a cell's corner is not where its grid point is", [&] { g.positions[4 * 5 + 1].y += 0.01f; },
         [&] { g.positions[4 * 5 + 1] = corner; }},
        {"the grid's sides lie outside 1 to its largest", [&] { g.rows = 0; }, [&] { g.rows = 3; }},
    };
    for (const CASE& c : cases) {
        c.brk();
        EXPECT_FALSE(g.Validate(&why)) << c.why;
        EXPECT_STREQ(why, c.why);
        c.mend();
        // Passing again after the mend proves that the report came from this damage alone.
        EXPECT_TRUE(g.Validate(&why)) << why;
    }
    for (int size = 0; size < 3; ++size)
        EXPECT_TRUE(MESHDECALMANAGER::Grid(size)->Validate(&why)) << why;
}

// Walks the template's attribute table twice: first against the expected names and default texts
// in table order, then after CopyFrom to see that each row was carried over.
TEST_F(MDECTEST, TemplateRowsDefaultsMaterialAndCopy)
{
    static const char* const kDefaults[47][2] = {
        {"Shader", "'own'"}, {"AlwaysLookCamera", "true"}, {"NeverRotate", "false"}, {"Simulate3D", "false"},
        {"DecalOrderForced", "-1"}, {"AnimLen", "0"}, {"StartFrame", "0"}, {"LastFrame", "0"}, {"Loop", "false"},
        {"FwBk", "false"}, {"RandomStartFrame", "false"}, {"BorderMode", "0"}, {"MeshDecalSize", "0"},
        {"Wave1Active", "false"}, {"Wave1Amplitude", "0,0,0"}, {"Wave1Freq", "1,1,1"}, {"Wave1Speed", "0,0,0"},
        {"Wave1UseBeat", "false"}, {"Wave2Active", "false"}, {"Wave2Amplitude", "0,0,0"}, {"Wave2Freq", "1,1,1"},
        {"Wave2Speed", "0,0,0"}, {"Wave2UseBeat", "false"}, {"WavePointActive", "false"}, {"RandomTime", "0,0"},
        {"WavePos", "0,0"}, {"WaveInZPlane", "false"}, {"WaveSpeed", "0"}, {"WaveWidth", "0.1"},
        {"WaveDecayTime", "0"}, {"PointAmplitude", "0"}, {"PointDecayToFactor", "1"}, {"PointFrequency", "1"},
        {"WavePointUseBeat", "false"}, {"WaveSpiralActive", "false"}, {"WaveSpiralInvert", "false"},
        {"WaveSpiralPos", "0,0"}, {"OuterRimAngle", "0"}, {"SpiralAngleSpeed", "0"}, {"WaveDistortActive", "false"},
        {"LeftAmplitudeRange", "0,0"}, {"RightAmplitudeRange", "0,0"}, {"TopAmplitudeRange", "0,0"},
        {"BottomAmplitudeRange", "0,0"}, {"DistortTime", "1"}, {"LocalRotation", "0,0,0,1"},
        {"RotationSpeed", "0,0,0"},
    };
    // The material has to exist before the template of the same name is made, or the Shader row
    // would come out empty, as the "nomaterial" template below shows.
    Material("own");
    auto* t = static_cast<MESHDECALMASTER*>(decals->CreateAndAddMaster("own"));
    int rows = 0;
    // The table ends at a row without a name. The assertion inside the loop stops a table that has
    // grown before it reads past the 47 expected rows; the count after the loop catches one that
    // has shrunk.
    for (const ATTINFO* row = MESHDECALMASTER::s_attributes; row->name; ++row, ++rows) {
        ASSERT_LT(rows, 47);
        EXPECT_STREQ(row->name, kDefaults[rows][0]);
        EXPECT_EQ(RowText(*row, t), kDefaults[rows][1]) << row->name;
    }
    EXPECT_EQ(rows, 47);
    EXPECT_EQ(runner::MESHDECALMASTER.attributes, MESHDECALMASTER::s_attributes);
    EXPECT_TRUE(t->GetMaterialId().IsSet());
    EXPECT_EQ(t->GetBoundingBoxMin().x, -0.5f);
    EXPECT_EQ(t->GetBoundingBoxMax().z, 0.5f);
    EXPECT_GT(t->BoxRevision(), 0);
    // No copy has been made yet, so nothing is loaded although the material's id is already
    // resolved.
    EXPECT_EQ(t->loadState.load(), 0);
    // A name that names no material is emptied.
    auto* lost = static_cast<MESHDECALMASTER*>(decals->CreateAndAddMaster("nomaterial"));
    EXPECT_STREQ(lost->GetShader().CStr(), "");
    EXPECT_FALSE(lost->GetMaterialId().IsSet());

    // Every row copied: a source with each value away from its default.
    MESHDECALMASTER* source = DecalTemplate("source", "glow");
    source->SetAlwaysLookCamera(false);
    source->SetNeverRotate(true);
    source->SetSimulate3D(true);
    source->SetDecalOrderForced(3);
    source->SetAnimLen(2.5f);
    source->SetStartFrame(2);
    source->SetLastFrame(7);
    source->SetLoop(true);
    source->SetFwBk(true);
    source->SetRandomStartFrame(true);
    source->SetBorderMode(MESHDECALMASTER::BORDER_SHRINK);
    source->SetMeshDecalSize(MESHDECALMASTER::SIZE_16x16);
    source->SetWave1Active(true);
    source->SetWave1Amplitude(VECTOR3(1, 2, 3));
    source->SetWave1Freq(VECTOR3(4, 5, 6));
    source->SetWave1Speed(VECTOR3(7, 8, 9));
    source->SetWave1UseBeat(true);
    source->SetWave2Active(true);
    source->SetWave2Amplitude(VECTOR3(-1, -2, -3));
    source->SetWave2Freq(VECTOR3(-4, -5, -6));
    source->SetWave2Speed(VECTOR3(-7, -8, -9));
    source->SetWave2UseBeat(true);
    source->SetWavePointActive(true);
    source->SetRandomTime(VECTOR2(1, 2));
    source->SetWavePos(VECTOR2(0.25f, -0.25f));
    source->SetWaveInZPlane(true);
    source->SetWaveSpeed(0.5f);
    source->SetWaveWidth(0.3f);
    source->SetWaveDecayTime(4);
    source->SetPointAmplitude(0.2f);
    source->SetPointDecayToFactor(0.5f);
    source->SetPointFrequency(3);
    source->SetWavePointUseBeat(true);
    source->SetWaveSpiralActive(true);
    source->SetWaveSpiralInvert(true);
    source->SetWaveSpiralPos(VECTOR2(0.1f, 0.2f));
    source->SetOuterRimAngle(45);
    source->SetSpiralAngleSpeed(90);
    source->SetWaveDistortActive(true);
    source->SetLeftAmplitudeRange(VECTOR2(0.1f, 0.2f));
    source->SetRightAmplitudeRange(VECTOR2(0.3f, 0.4f));
    source->SetTopAmplitudeRange(VECTOR2(0.5f, 0.6f));
    source->SetBottomAmplitudeRange(VECTOR2(0.7f, 0.8f));
    source->SetDistortTime(2);
    source->SetLocalRotation(QUATERNION::FromAngles(10, 20, 30));
    source->SetRotationSpeed(VECTOR3(0, 0, 90));
    EXPECT_TRUE(t->CopyFrom(source));
    for (const ATTINFO* row = MESHDECALMASTER::s_attributes; row->name; ++row) {
        EXPECT_EQ(RowText(*row, t), RowText(*row, source)) << row->name;
        // Guards the copy check above it: a row whose source value equalled the default would pass
        // even if CopyFrom skipped it. A newly added attribute therefore needs a non-default
        // setter call in the list above.
        EXPECT_NE(RowText(*row, source), kDefaults[row - MESHDECALMASTER::s_attributes][1]) << row->name;
    }
    EXPECT_EQ(t->GetMaterialId(), source->GetMaterialId());
}

// Follows the material's use count through the life of a template's copies, then covers a template
// without a material and the manager's Init.
TEST_F(MDECTEST, MaterialHeldFromFirstCopyToLastAndMissingMeshReported)
{
    SHADERMASTER* glow = Material("glow");
    MESHDECALMASTER* t = DecalTemplate("held", "glow");
    // Naming the material in the template only resolves it; the use count rises with the first
    // copy.
    EXPECT_EQ(glow->GetUseCount(), 0);
    // The copy is requested without activation, which shows that making it is enough to acquire
    // the material.
    MESHDECALRESOURCE* d = Decal(t, false);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(t->MaterialAcquired());
    EXPECT_GE(glow->GetUseCount(), 1);
    EXPECT_EQ(t->loadState.load(), kMasterLoaded);
    d->Release();
    // Release gives up the copy and DestroyCopies removes it; with no copy left the template lets
    // go of the material and its load state returns to 0.
    t->DestroyCopies(true);
    EXPECT_FALSE(t->MaterialAcquired());
    EXPECT_EQ(t->loadState.load(), 0);

    // No material: no mesh; the step stops before frames reach the vertices or waves move them.
    auto* bare = static_cast<MESHDECALMASTER*>(decals->CreateAndAddMaster("bare"));
    // The wave is switched on with a clear amplitude so that a step which went on to the deformers
    // would visibly move the point checked below.
    bare->SetWave1Active(true);
    bare->SetWave1Amplitude(VECTOR3(0.3f, 0.3f, 0.3f));
    MESHDECALRESOURCE* lost = Decal(bare);
    ASSERT_NE(lost, nullptr);
    const std::vector<std::string> reported = errors.Take();
    EXPECT_NE(std::find(reported.begin(), reported.end(), "warning! could not create a mesh resource for bare"),
              reported.end());
    lost->Step();
    // Primary vertices are numbered row by row with nine points to a row, so point column 3, row 3
    // is entry 30. It must still be at its rest height.
    EXPECT_EQ(lost->Point(3, 3).y, MESHDECALMANAGER::Grid(0)->positions[lost->Grid()->primary[3 * 9 + 3]].y);
    EXPECT_FALSE(lost->wavesApplied);

    // Init builds the grids and zeroes the beat levels.
    decals->beat[5] = 3.0f;
    // The arrays are dirtied first, as otherwise the zeros checked after Init would prove nothing.
    decals->beatBlocks[1][47] = 2.0f;
    decals->Init();
    EXPECT_EQ(decals->beat[5], 0.0f);
    EXPECT_EQ(decals->beatBlocks[1][47], 0.0f);
    EXPECT_EQ(MESHDECALMANAGER::Grid(2)->columns, 32);
}

// Plays frames 2 to 5, four frames in one second, under each play mode and checks the frame after
// each step, then covers a still decal and the random start offsets.
TEST_F(MDECTEST, FramesPlayLoopBounceAndAreForced)
{
    MESHDECALMASTER* t = DecalTemplate("frames");
    t->SetStartFrame(2);
    t->SetLastFrame(5);
    t->SetAnimLen(1.0f);
    struct CASE {
        const char* what;
        bool loop, fwbk;
        int64_t randomOffset;
        int32_t forced;
        float steps[8];     // dt of each step (0 ends)
        int32_t frames[8];  // frame after each step
    };
    // The first step shows the start frame. In the looping case the 0.5 s step puts the one second
    // animation half way, two of its four frames on, so the second step shows 4. With an offset of
    // 3 the first step shows 2 + 3 = 5 and the second (2 + 3) mod 4 = 1 frame past the start,
    // which is 3. A forced frame of 3 wins over the time.
    const CASE cases[] = {
        {"loop at 0.5 s", true, false, 0, -1, {0.5f, 0.1f}, {2, 4}},
        {"random offset 3 wraps", true, false, 3, -1, {0.5f, 0.1f}, {5, 3}},
        {"forward then back, then stays", false, true, 0, -1, {0.99f, 0.02f, 0.99f, 0.02f, 0.5f}, {2, 5, 5, 2, 2}},
        {"once, stays on the last", false, false, 0, -1, {0.6f, 0.6f, 0.1f}, {2, 5, 5}},
        {"forced", true, false, 0, 3, {0.5f, 0.1f}, {3, 3}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        t->SetLoop(c.loop);
        t->SetFwBk(c.fwbk);
        t->SetDecalOrderForced(c.forced);
        MESHDECALRESOURCE* d = Decal(t);
        ASSERT_NE(d, nullptr);
        // Set by hand because the template's random start is off, which keeps the expected frames
        // fixed.
        d->randomFrameOffset = c.randomOffset;
        // No expected frame is 1, so the case also shows that the specific value does not pick the
        // frame while the template animates or forces one.
        d->SetSpecific(1);
        // Steps that a case does not list are zero-initialised, and a zero ends the case; the
        // bound of 8 covers a full list.
        for (int s = 0; s < 8 && c.steps[s] > 0.0f; ++s) {
            kernel.gameStep = c.steps[s];
            d->Step();
            EXPECT_EQ(d->currentFrame, c.frames[s]) << "step " << s;
        }
        d->Release();
    }
    // Without animation the specific value picks the frame.
    MESHDECALMASTER* plain = DecalTemplate("plain");
    MESHDECALRESOURCE* still = Decal(plain);
    still->SetSpecific(4);
    still->Step();
    EXPECT_EQ(still->currentFrame, 4);
    EXPECT_FALSE(still->animating);

    // Random offsets at activation: seed 1 draws 41, then 18467, over a span of 4.
    MESHDECALMASTER* random = DecalTemplate("random");
    random->SetStartFrame(2);
    random->SetLastFrame(5);
    random->SetAnimLen(1.0f);
    random->SetRandomStartFrame(true);
    // The seed comes right before the two activations because each takes the next draw. Taken
    // modulo 4 the draws 41 and 18467 would give 1 and 3; the expected 0 and 2 fit draws scaled
    // down from a 15-bit range, as 18467 * 4 / 32768 is 2.25.
    SeedRandom(1);
    MESHDECALRESOURCE* first = Decal(random);
    MESHDECALRESOURCE* second = Decal(random);
    EXPECT_EQ(first->randomFrameOffset, 0);
    EXPECT_EQ(second->randomFrameOffset, 2);
}

// Checks how a texture rectangle is spread over the cells, then that a step writes a new one only
// when the frame has changed.
TEST_F(MDECTEST, TextureRectangleFollowsTheFrameOnly)
{
    SHADERMASTER* book = Material("book");
    // Two cells across and two down make a flip book of four frames, so 3 is its last.
    book->SetFlipX(0, 2);
    book->SetFlipY(0, 2);
    MESHDECALMASTER* t = DecalTemplate("pages", "book");
    MESHDECALRESOURCE* d = Decal(t);
    ASSERT_NE(d, nullptr);
    // The order is left, top, right, bottom, as the expected values below show.
    d->SetTextureRect(0.25f, 0.5f, 0.75f, 1.0f);
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 8; ++k) {
            const MESHVERTEX* v = &d->Vertices()[4 * (i * 8 + k)];
            // Each of the eight columns gets an eighth of the rectangle's width: column 2 runs
            // from 0.25 + 0.5 * 2 / 8 = 0.375 to 0.4375. Corners 0 and 1 share the left edge,
            // corners 0 and 2 the top one.
            const float uL = 0.25f + 0.5f * float(k) / 8.0f, uR = 0.25f + 0.5f * float(k + 1) / 8.0f;
            const float vT = 0.5f + 0.5f * float(i) / 8.0f, vB = 0.5f + 0.5f * float(i + 1) / 8.0f;
            ASSERT_FLOAT_EQ(v[0].u, uL);
            ASSERT_FLOAT_EQ(v[1].u, uL);
            ASSERT_FLOAT_EQ(v[2].u, uR);
            ASSERT_FLOAT_EQ(v[3].u, uR);
            ASSERT_FLOAT_EQ(v[0].v, vT);
            ASSERT_FLOAT_EQ(v[2].v, vT);
            ASSERT_FLOAT_EQ(v[1].v, vB);
            ASSERT_FLOAT_EQ(v[3].v, vB);
        }
    // The step applies the frame's rectangle once, and again only when the frame changes.
    book->Acquire();
    // The material returns left, right, top, bottom while the decal keeps left, top, right,
    // bottom, which is why entries 1 and 2 change places in the checks below.
    float cell[4];
    book->GetFlipBookFrameUV(3, cell);
    d->SetSpecific(3);
    d->Step();
    EXPECT_EQ(d->lastFrame, 3);
    EXPECT_EQ(d->rect[0], cell[0]);
    EXPECT_EQ(d->rect[1], cell[2]);
    EXPECT_EQ(d->rect[2], cell[1]);
    EXPECT_EQ(d->rect[3], cell[3]);
    // Vertex 255 is corner 3 of the last cell, the far corner of the decal, so it must carry the
    // rectangle's right edge.
    EXPECT_FLOAT_EQ(d->Vertices()[4 * 63 + 3].u, cell[1]);
    d->rect[0] = -7.0f; // left alone while the frame stays
    d->Step();
    EXPECT_EQ(d->rect[0], -7.0f);
    // A changed frame makes the step write the rectangle again, replacing the marker value.
    d->SetSpecific(2);
    d->Step();
    EXPECT_NE(d->rect[0], -7.0f);
    book->Release();
}

// Checks the rotation sent to the mesh in each orientation mode, building the expected one from
// the camera's own vectors. The parts share one template and one copy, so each relies on the flags
// the part before it left set.
TEST_F(MDECTEST, FacingTheCameraRollingAndSpinning)
{
    MESHDECALMASTER* t = DecalTemplate("facing");
    // A tilted camera keeps its axes off the world's, so code that used world up instead of the
    // camera's would fail.
    camera->SetAng(QUATERNION::FromAngles(20, 10, 0));
    camera->UpdateMatrices(true);
    const VECTOR3 forward = camera->GetForwardVector(), up = camera->GetUpVector();
    const VECTOR3 dir = forward * -1.0f;
    MESHDECALRESOURCE* d = Decal(t);
    ASSERT_NE(d, nullptr);
    MESHRESOURCE* mesh = d->ResolveMesh();
    ASSERT_NE(mesh, nullptr);
    // A quaternion and its negative are the same rotation, so the absolute value of the dot
    // product is compared with 1.
    const auto same = [](const QUATERNION& a, const QUATERNION& b) {
        const float s = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
        return std::fabs(std::fabs(s) - 1.0f) < 1e-5f;
    };
    d->Step();
    EXPECT_TRUE(same(mesh->orientation, QUATERNION::FromDirection(dir, up)));
    // The owner's yaw of 30 turns the up vector about the view axis; NeverRotate ignores it.
    d->SetRotation(QUATERNION::FromAngles(30, 0, 0));
    d->Step();
    VECTOR3 turned;
    MATRIX4 m;
    m.RotationAxisNormalized(dir, 30.0f);
    MATRIX4::TransformPoint(turned, up, m);
    const QUATERNION yawed = mesh->orientation;
    EXPECT_TRUE(same(yawed, QUATERNION::FromDirection(dir, turned)));
    // Confirms that the expected vector really is 30 degrees away from up; the check after it
    // makes sure that the rolled and unrolled results can be told apart.
    EXPECT_NEAR(VECTOR3::Dot(turned, up), std::cos(30.0f * 3.14159265f / 180.0f), 1e-5f);
    EXPECT_FALSE(same(yawed, QUATERNION::FromDirection(dir, up)));
    t->SetNeverRotate(true);
    d->Step();
    EXPECT_TRUE(same(mesh->orientation, QUATERNION::FromDirection(dir, up)));

    // Simulate3D: the owner's forward seen along the camera's own right turns by 0, along its up
    // by -90; along the view axis nothing is sent.
    t->SetSimulate3D(true);
    const QUATERNION camRot = camera->rotation;
    const struct {
        VECTOR3 axis;
        float turn;
    } rolls[] = {{camRot.GetRight(), 0.0f}, {camRot.GetUp(), -90.0f}};
    for (const auto& roll : rolls) {
        // The cross product supplies an up vector at right angles to the owner's forward. It can't
        // vanish here, since the camera's right and up are both perpendicular to dir.
        d->SetRotation(QUATERNION::FromDirection(roll.axis, roll.axis.IsZero() ? up : VECTOR3::Cross(roll.axis, dir)));
        d->Step();
        MATRIX4 r;
        r.RotationAxisNormalized(dir, roll.turn);
        VECTOR3 u;
        MATRIX4::TransformPoint(u, up, r);
        EXPECT_TRUE(same(mesh->orientation, QUATERNION::FromDirection(dir, u))) << roll.turn;
    }
    camera->SetAng(QUATERNION());
    camera->UpdateMatrices(true);
    // All zeros is no rotation, so it serves as a marker: if the step sent anything, the value
    // would change.
    mesh->orientation = QUATERNION(0, 0, 0, 0);
    d->SetRotation(QUATERNION());
    d->Step();
    EXPECT_EQ(mesh->orientation, QUATERNION(0, 0, 0, 0)) << "forward along the view: nothing sent";

    // Not facing: local rotation, then the copy's; RotationSpeed z 90 turns 90 degrees a second.
    t->SetAlwaysLookCamera(false);
    t->SetSimulate3D(false);
    t->SetRotationSpeed(VECTOR3(0, 0, 90));
    d->SetRotation(QUATERNION::FromAngles(40, 0, 0));
    // The spin accumulates in the copy, so it starts from no rotation here.
    d->localRotation = QUATERNION();
    kernel.gameStep = 0.25f;
    // Four steps of 0.25 s at 90 degrees a second add up to a quarter turn.
    for (int s = 0; s < 4; ++s)
        d->Step();
    QUATERNION expected = QUATERNION::FromAngles(40, 0, 0);
    expected.PreMultiply(QUATERNION::FromAngles(0, 0, 90));
    EXPECT_TRUE(same(mesh->orientation, expected));
    EXPECT_NEAR(d->localRotation.GetRoll(), 90.0f, 1e-3f);
    // Opacity reaches the mesh as its override alpha.
    d->SetOpacity(0.5f);
    d->Step();
    // 0.5 * 255 is 127.5, and the fraction is dropped.
    EXPECT_EQ(mesh->alpha, 127);
    EXPECT_TRUE(mesh->colorOverride);
}

// Runs each deformer alone on a 16 x 16 decal for 150 steps, which is 5 s, and bounds its largest
// difference from the oracle's version of the same formula.
TEST_F(MDECTEST, WavesFollowTheirFormulas)
{
    // One deformer: set configures the template and params hands the same numbers to the oracle.
    // The two must be changed together, with the values kept in the order in which the oracle
    // reads them.
    struct CASE {
        const char* mode;
        std::function<void(MESHDECALMASTER*)> set;
        std::string params;
    };
    const CASE cases[] = {
        {"sine",
         [](MESHDECALMASTER* t) {
             t->SetWave1Active(true);
             t->SetWave1Amplitude(VECTOR3(0.1f, 0.05f, 0.2f));
             t->SetWave1Freq(VECTOR3(2, 1, 0.5f));
             t->SetWave1Speed(VECTOR3(90, 45, -30));
         },
         "0.1 0.05 0.2 2 1 0.5 90 45 -30"},
        {"rings",
         [](MESHDECALMASTER* t) {
             t->SetWavePointActive(true);
             t->SetWavePos(VECTOR2(0.1f, -0.2f));
             t->SetWaveSpeed(0.4f);
             t->SetWaveWidth(0.2f);
             t->SetWaveDecayTime(0.0f);
             t->SetPointAmplitude(0.05f);
             t->SetPointDecayToFactor(0.5f);
             t->SetPointFrequency(1.5f);
         },
         "0.1 -0.2 0.4 0.2 0 0.05 0.5 1.5"},
        {"ringsz",
         [](MESHDECALMASTER* t) {
             t->SetWavePointActive(true);
             t->SetWaveInZPlane(true);
             t->SetWavePos(VECTOR2(0.0f, 0.0f));
             t->SetWaveSpeed(0.5f);
             t->SetWaveWidth(0.25f);
             t->SetWaveDecayTime(1.5f);
             t->SetPointAmplitude(0.1f);
             t->SetPointDecayToFactor(2.0f);
             t->SetPointFrequency(1.0f);
         },
         "0 0 0.5 0.25 1.5 0.1 2 1"},
        {"twist",
         [](MESHDECALMASTER* t) {
             t->SetWaveSpiralActive(true);
             t->SetOuterRimAngle(-30);
             t->SetSpiralAngleSpeed(40);
             t->SetWaveSpiralPos(VECTOR2(0.1f, 0.0f));
         },
         "-30 40 0.1 0"},
        {"twistinv",
         [](MESHDECALMASTER* t) {
             t->SetWaveSpiralActive(true);
             t->SetWaveSpiralInvert(true);
             t->SetOuterRimAngle(45);
             t->SetSpiralAngleSpeed(60);
             t->SetWaveSpiralPos(VECTOR2(0.0f, 0.2f));
         },
         "45 60 0 0.2"},
        {"distort",
         [](MESHDECALMASTER* t) {
             t->SetWaveDistortActive(true);
             t->SetLeftAmplitudeRange(VECTOR2(0.0f, 0.2f));
             t->SetRightAmplitudeRange(VECTOR2(0.1f, 0.15f));
             t->SetTopAmplitudeRange(VECTOR2(-0.1f, 0.1f));
             t->SetBottomAmplitudeRange(VECTOR2(0.05f, 0.3f));
             t->SetDistortTime(1.3f);
         },
         "0 0.2 0.1 0.15 -0.1 0.1 0.05 0.3 1.3"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.mode);
        MESHDECALMASTER* t = DecalTemplate(c.mode);
        t->SetMeshDecalSize(MESHDECALMASTER::SIZE_16x16);
        c.set(t);
        MESHDECALRESOURCE* d = Decal(t);
        ASSERT_NE(d, nullptr);
        // The tolerance leaves room for float rounding over the 150 steps; a missing oracle gives
        // 1e9 and fails here.
        EXPECT_LT(OracleError(d, c.mode, c.params), 1e-5);
    }
}

// Covers the limit of 32 rings, rings that never end, the moment at which a moving ring ends, and
// rings that wait for a beat.
TEST_F(MDECTEST, RingEdgeCasesAndBeat)
{
    MESHDECALMASTER* t = DecalTemplate("rings");
    t->SetWavePointActive(true);
    MESHDECALRESOURCE* d = Decal(t);
    ASSERT_NE(d, nullptr);
    // A 33rd ring while 32 run is not started.
    for (int i = 0; i < 32; ++i)
        EXPECT_TRUE(d->AddWavePoint(0.0f, 0.1f, 0.0f, 0.1f, 1.0f, 1.0f, VECTOR2()));
    // All 32 places are taken, so the call must return false and leave the running rings alone.
    EXPECT_FALSE(d->AddWavePoint(0.0f, 0.1f, 0.0f, 0.1f, 1.0f, 1.0f, VECTOR2()));
    EXPECT_EQ(d->ringCount, 32);
    // Speed 0 and no decay: they never end (1000 s of steps).
    kernel.gameStep = 10.0f;
    for (int s = 0; s < 100; ++s)
        d->Step();
    // The template's own ring starts stay on during these steps, so the count also shows that they
    // never push it past 32.
    EXPECT_EQ(d->ringCount, 32);
    // Decay 0, speed 1 from (0, 0): limit 0.2 + sqrt(1 + 1); ends once the inner edge passed it.
    MESHDECALRESOURCE* e = Decal(t);
    // Puts the template's next own ring far into the future, so that only the ring added below is
    // counted.
    e->nextRing = 1e9f;
    e->AddWavePoint(1.0f, 0.2f, 0.0f, 0.1f, 1.0f, 1.0f, VECTOR2());
    const float limit = 0.2f + std::sqrt(2.0f);
    EXPECT_FLOAT_EQ(e->rings[0].limit, limit);
    kernel.gameStep = 0.1f;
    int steps = 0;
    // The cap on steps turns a ring that never ends into a failed check instead of an endless
    // loop.
    while (e->ringCount > 0 && steps < 1000) {
        e->Step();
        ++steps;
    }
    // After n steps the inner edge is at 0.1 * n - 0.2. The limit is about 1.614: step 18 gives
    // 1.6, still inside, and step 19 gives 1.7, so the two checks together allow only 19 steps.
    // The 1e-4 absorbs the rounding of the summed time.
    EXPECT_LE((steps - 1) * 0.1f - 0.2f, limit + 1e-4f) << "alive while the inner edge is inside";
    EXPECT_GT(steps * 0.1f - 0.2f, limit - 1e-4f) << "ends once it passed";
    // Beat-started rings: the levels stay 0, so none starts.
    t->SetWavePointUseBeat(true);
    MESHDECALRESOURCE* b = Decal(t);
    for (int s = 0; s < 100; ++s)
        b->Step();
    EXPECT_EQ(b->ringCount, 0);
    EXPECT_EQ(decals->beat[4] + decals->beat[5] + decals->beat[6] + decals->beat[7], 0.0f);
}

// Three parts: edges held still by a DistortTime of 0, the direction in which each border mode
// lets the rim move, and the decal's surface staying closed with all waves on and returning to
// rest with them off.
TEST_F(MDECTEST, BorderModesStitchingAndRest)
{
    // DistortTime 0 holds the edges at the middle of their ranges.
    MESHDECALMASTER* still = DecalTemplate("still");
    still->SetWaveDistortActive(true);
    still->SetDistortTime(0.0f);
    still->SetLeftAmplitudeRange(VECTOR2(0.1f, 0.3f));
    MESHDECALRESOURCE* s = Decal(still);
    // Several steps are taken to show that the value is held and does not drift: (0.1 + 0.3) / 2
    // is 0.2 each time.
    for (int i = 0; i < 5; ++i) {
        s->Step();
        EXPECT_NEAR(s->edges[0], 0.2f, 1e-6f);
    }
    // The middle of the x = -0.5 edge sits out by the left amplitude; the corners stay.
    EXPECT_NEAR(s->Point(8, 4).x, -0.5f - 0.2f, 1e-6f);
    EXPECT_EQ(s->Point(8, 0).x, -0.5f);
    EXPECT_EQ(s->Point(8, 8).y, -0.5f);

    // A y sine under each border mode: the top (row 0) and bottom (row R) rows.
    struct CASE {
        int32_t mode;
        float amplitude;
        // expected top y and bottom y relation to rest: 0 equal, +1 above or equal, -1 below or equal
        int top, bottom;
    };
    // FIXED keeps both rows exactly at rest. GROW only lets them move outward, so the top stays at
    // or above 0.5 and the bottom at or below -0.5; SHRINK is the reverse.
    const CASE cases[] = {
        {MESHDECALMASTER::BORDER_FIXED, 0.2f, 0, 0},
        {MESHDECALMASTER::BORDER_GROW, 0.2f, +1, -1},
        {MESHDECALMASTER::BORDER_SHRINK, 0.2f, -1, +1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.mode);
        MESHDECALMASTER* t = DecalTemplate(("border" + std::to_string(c.mode)).c_str());
        t->SetBorderMode(c.mode);
        t->SetWave1Active(true);
        // Only the first component of the amplitude is set, and it is the points' y that moves.
        t->SetWave1Amplitude(VECTOR3(c.amplitude, 0, 0));
        t->SetWave1Speed(VECTOR3(37, 0, 0));
        MESHDECALRESOURCE* d = Decal(t);
        // The bounds below would also hold for a wave that did nothing, so these flags record that
        // the inside moved and that the top row moved exactly when its mode allows it.
        bool innerMoved = false, topMoved = false;
        for (int step = 0; step < 40; ++step) {
            d->Step();
            for (int col = 0; col <= 8; ++col) {
                const float top = d->Point(col, 0).y, bottom = d->Point(col, 8).y;
                if (c.top == 0)
                    EXPECT_EQ(top, 0.5f);
                else if (c.top > 0)
                    EXPECT_GE(top, 0.5f);
                else
                    EXPECT_LE(top, 0.5f);
                if (c.bottom == 0)
                    EXPECT_EQ(bottom, -0.5f);
                else if (c.bottom > 0)
                    EXPECT_GE(bottom, -0.5f);
                else
                    EXPECT_LE(bottom, -0.5f);
                topMoved |= top != 0.5f;
                // Row 4 of 8 lies at y = 0 when at rest, so any other value is the wave's doing.
                innerMoved |= d->Point(col, 4).y != 0.0f;
            }
        }
        EXPECT_TRUE(innerMoved);
        EXPECT_EQ(topMoved, c.top != 0);
    }

    // Every wave on, all sizes: every corner sits on its point's primary vertex; all off: flat.
    for (int size = 0; size < 3; ++size) {
        SCOPED_TRACE(size);
        MESHDECALMASTER* t = DecalTemplate(("all" + std::to_string(size)).c_str());
        t->SetMeshDecalSize(size);
        t->SetWave1Active(true);
        t->SetWave1Amplitude(VECTOR3(0.05f, 0.05f, 0.05f));
        t->SetWave2Active(true);
        t->SetWave2Amplitude(VECTOR3(0.02f, 0.03f, 0.01f));
        t->SetWave2Speed(VECTOR3(10, 20, 30));
        t->SetWavePointActive(true);
        t->SetWaveSpeed(0.5f);
        t->SetPointAmplitude(0.05f);
        // Ring starts 0.1 to 0.3 s apart fall well inside the 2 s of stepping, so rings are
        // running during the stitching checks; the count after the loop confirms it.
        t->SetRandomTime(VECTOR2(0.1f, 0.3f));
        t->SetWaveSpiralActive(true);
        t->SetOuterRimAngle(20);
        t->SetSpiralAngleSpeed(30);
        t->SetWaveDistortActive(true);
        t->SetTopAmplitudeRange(VECTOR2(0.0f, 0.1f));
        MESHDECALRESOURCE* d = Decal(t);
        std::string where;
        for (int step = 0; step < 60; ++step) {
            d->Step();
            // Checked after each step, because a tear may show in one phase of the waves and close
            // again in the next.
            ASSERT_TRUE(StitchedEverywhere(d, &where)) << where << " step " << step;
        }
        EXPECT_GT(d->ringCount, 0);
        t->SetWave1Active(false);
        t->SetWave2Active(false);
        t->SetWavePointActive(false);
        t->SetWaveSpiralActive(false);
        t->SetWaveDistortActive(false);
        // A single step must bring back the exact rest positions, which holds only if deformation
        // starts from the grid each time and leaves nothing behind in the vertices.
        d->Step();
        const MESHDECALGRID* g = MESHDECALMANAGER::Grid(size);
        for (int v = 0; v < d->vertexCount; ++v) {
            ASSERT_EQ(d->Vertices()[v].x, g->positions[v].x) << v;
            ASSERT_EQ(d->Vertices()[v].y, g->positions[v].y) << v;
            ASSERT_EQ(d->Vertices()[v].z, 0.0f) << v;
        }
    }
}

// Feeds out of range, reversed, infinite and NaN settings to the template and runs the decal for 4
// s, checking vertices, messages and the frame.
TEST_F(MDECTEST, BadValuesNeverCrashOrLeaveTheGrid)
{
    // A size outside 0..2 is refused and the stored one kept.
    MESHDECALMASTER* sized = DecalTemplate("sized");
    sized->SetMeshDecalSize(MESHDECALMASTER::SIZE_16x16);
    // Drops earlier messages so that the count below is exactly one for each refused size.
    errors.Take();
    sized->SetMeshDecalSize(5);
    sized->SetMeshDecalSize(-1);
    EXPECT_EQ(sized->GetMeshDecalSize(), MESHDECALMASTER::SIZE_16x16);
    EXPECT_EQ(errors.Take().size(), 2u);
    // The twist with no largest angle leaves the grid as it is (no division by 0).
    MESHDECALMASTER* flat = DecalTemplate("flat");
    flat->SetWaveSpiralActive(true);
    flat->SetSpiralAngleSpeed(90);
    MESHDECALRESOURCE* f = Decal(flat);
    for (int i = 0; i < 10; ++i)
        f->Step();
    for (int v = 0; v < f->vertexCount; ++v)
        ASSERT_EQ(f->Vertices()[v].x, MESHDECALMANAGER::Grid(0)->positions[v].x) << v;

    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // One bad setting. Where finite is false the vertices may become NaN and are not looked at;
    // the case then asks only that the steps finish and the frame stays in range. A message is the
    // start of the first report expected while stepping, null where none is asked for.
    struct CASE {
        const char* what;
        std::function<void(MESHDECALMASTER*)> set;
        bool finite; // every vertex stays finite
        const char* message;
    };
    const CASE cases[] = {
        {"frames at the int limits",
         [](MESHDECALMASTER* t) {
             // This span covers 2 to the power 32 frames, which no 32-bit integer can hold, and
             // playing forward and back doubles it.
             t->SetStartFrame(INT_MIN);
             t->SetLastFrame(INT_MAX);
             t->SetAnimLen(1.0f);
             t->SetRandomStartFrame(true);
             t->SetLoop(true);
             t->SetFwBk(true);
         },
         true, nullptr},
        {"frames reversed", [](MESHDECALMASTER* t) { t->SetStartFrame(INT_MAX), t->SetLastFrame(INT_MIN), t->SetAnimLen(1.0f); }, true, nullptr},
        {"AnimLen NaN", [nan](MESHDECALMASTER* t) { t->SetAnimLen(nan); }, true, nullptr},
        {"AnimLen tiny", [](MESHDECALMASTER* t) { t->SetAnimLen(1e-30f), t->SetLastFrame(9), t->SetLoop(true); }, true, nullptr},
        {"DistortTime -1", [](MESHDECALMASTER* t) { t->SetWaveDistortActive(true), t->SetDistortTime(-1.0f); }, true, nullptr},
        {"WaveWidth 0",
         [](MESHDECALMASTER* t) {
             t->SetWavePointActive(true), t->SetWaveWidth(0.0f), t->SetWaveSpeed(1.0f), t->SetPointAmplitude(1.0f);
             // The very short start times keep new rings coming throughout the run, so the zero
             // width is used again and again.
             t->SetRandomTime(VECTOR2(0.01f, 0.02f));
         },
         true, nullptr},
        {"SpiralAngleSpeed infinite",
         [inf](MESHDECALMASTER* t) { t->SetWaveSpiralActive(true), t->SetOuterRimAngle(30), t->SetSpiralAngleSpeed(inf); },
         true, nullptr},
        {"PointFrequency NaN",
         [nan](MESHDECALMASTER* t) { t->SetWavePointActive(true), t->SetWaveSpeed(1.0f), t->SetPointFrequency(nan); },
         false, nullptr},
        {"BorderMode 7",
         [](MESHDECALMASTER* t) { t->SetBorderMode(7), t->SetWave1Active(true); },
         true, "Switch used with default value in"},
    };
    int n = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh name for each case gives a fresh template, so no bad value carries over to the
        // next one.
        MESHDECALMASTER* t = DecalTemplate(("bad" + std::to_string(n++)).c_str());
        t->SetMeshDecalSize(MESHDECALMASTER::SIZE_32x32);
        c.set(t);
        MESHDECALRESOURCE* d = Decal(t);
        ASSERT_NE(d, nullptr);
        // Messages from making the template and setting its values are dropped; those checked
        // below come from the steps.
        errors.Take();
        kernel.gameStep = 1.0f / 30.0f;
        for (int s = 0; s < 120; ++s)
            d->Step();
        // One more step with no time passing, as when the game stands still.
        kernel.gameStep = 0.0f;
        d->Step();
        if (c.finite)
            for (int v = 0; v < d->vertexCount; ++v) {
                const MESHVERTEX& p = d->Vertices()[v];
                ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << v;
            }
        const std::vector<std::string> reported = errors.Take();
        if (c.message) {
            ASSERT_FALSE(reported.empty());
            // Searching backwards from position 0 can match only at the very start, so this tests
            // for a prefix.
            EXPECT_EQ(reported[0].rfind(c.message, 0), 0u) << reported[0];
            EXPECT_NE(reported[0].find("MeshDecal"), std::string::npos);
        }
        // The smaller of the two is used because the start lies above the last frame in the
        // reversed case.
        EXPECT_GE(d->currentFrame, std::min(t->GetStartFrame(), t->GetLastFrame()));
        d->Release();
    }
}

// Puts 17 decals of the largest size on one material, so that they share a mesh template, and
// checks how many of them a single Render draws.
TEST_F(MDECTEST, SixteenLargeDecalsFillOneMeshTemplateTheSeventeenthIsReported)
{
    // 16 x 4096 vertices reach the 16-bit index limit of one template: the 16th is already left out.
    MESHDECALMASTER* t = DecalTemplate("large");
    t->SetMeshDecalSize(MESHDECALMASTER::SIZE_32x32);
    std::vector<MESHDECALRESOURCE*> all;
    for (int i = 0; i < 17; ++i) {
        all.push_back(Decal(t));
        ASSERT_NE(all.back(), nullptr);
        all.back()->Step();
    }
    MESHMASTER* mesh = all[0]->ResolveMesh()->Mesh();
    for (MESHDECALRESOURCE* d : all)
        EXPECT_EQ(d->ResolveMesh()->Mesh(), mesh);
    // Only the messages of the Render call are to be counted.
    errors.Take();
    mesh->Render();
    // Fifteen decals make 61440 vertices; a sixteenth would bring the total to 65536, so it and
    // the seventeenth are left out.
    EXPECT_EQ(mesh->TotalVertices(), 15 * 4096);
    const std::vector<std::string> reported = errors.Take();
    // Both omitted decals are covered by one message that gives the count, not by one message
    // each.
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported[0].find("2 of 17 instances left out"), std::string::npos) << reported[0];
}
