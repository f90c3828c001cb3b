// The static mesh file through RenderVertexModelMASTER::LoadModel: refusals and corrupt files,
// byte orders, formats and tangents, packed vectors, faces, parts, names, tags, bounds, pieces.
#include "RvmTestFixture.h"

#include "render/meshes/Tangents.h"

#include <cmath>
#include <sstream>

namespace rvmtest {
namespace {

using RVMFILETEST = RVMTEST;

// ---- packed unit vectors ----

TEST(RvmUnitVectors, NamedCodesAndEveryCodeAgainstThePythonDecoder)
{
    // The directions are given unnormalised as whole-number steps and each must point the right
    // way rather than have unit length. The pair 0x0000 and 0x2000 differs in one bit and pins
    // that bit as the sign of z.
    struct CASE {
        uint16_t code;
        VECTOR3 along;
    } cases[] = {
        {0x0000, {0, 0, 1}}, {0x2000, {0, 0, -1}}, {0x0001, {0, 1, 125}}, {0x1FFF, {64, 0, 62}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.code);
        // The expected direction is normalised here because the table holds only proportions: {64,
        // 0, 62} has a length of about 89.1, while the decoder answers with a unit vector.
        const VECTOR3 v = UnpackUnitVector16(c.code), e = c.along.GetNormalized();
        EXPECT_NEAR(v.x, e.x, 1e-6f);
        EXPECT_NEAR(v.y, e.y, 1e-6f);
        EXPECT_NEAR(v.z, e.z, 1e-6f);
    }
    const std::string table = ReadFixture("unit16.bin");
    // Three floats for each of the 65536 codes make 12 bytes a record. This has to be an ASSERT,
    // since a shorter table would send the memcpy below past its end.
    ASSERT_EQ(table.size(), 65536u * 12u);
    int wrong = 0;
    for (uint32_t code = 0; code < 65536; ++code) {
        float e[3];
        std::memcpy(e, table.data() + code * 12, 12);
        const VECTOR3 v = UnpackUnitVector16(uint16_t(code));
        // The comparisons are written as "within tolerance" and then negated, so a NaN component
        // counts as a mismatch. The length is checked as well as the three components.
        const bool same = std::fabs(v.x - e[0]) <= 1e-6f && std::fabs(v.y - e[1]) <= 1e-6f &&
                          std::fabs(v.z - e[2]) <= 1e-6f && std::fabs(v.Length() - 1.0f) <= 1e-6f;
        // The short circuit makes wrong grow only on a mismatch. The first four are printed in
        // full and the rest are only counted, so a broken decoder gives a readable log and still
        // fails on the total.
        if (!same && ++wrong < 5)
            ADD_FAILURE() << "code " << code << ": " << v.x << " " << v.y << " " << v.z;
    }
    EXPECT_EQ(wrong, 0);
}

// ---- refusals ----

TEST_F(RVMFILETEST, RefusalsReportBuildNothingAndAnswerFalse)
{
    // Each row pairs the message that must come with one that must not, so a file refused by a
    // different check than the intended one fails the test even though LoadModel still answers
    // false.
    struct CASE {
        const char* fixture; // installed as data/art/<fixture>.rvm; null installs nothing
        const char* fileName;
        const char* message;
        const char* absent; // a message that must not come
    } cases[] = {
        {nullptr, "ab", "RenderVertexModelMASTER::LoadModel> Name too small!", "Could not load"},
        {nullptr, "missing.rvm", "RenderVertexModelMASTER::LoadModel> Could not load:data/art/missing.rvm", "version"},
        {"empty", "empty.rvm", "RenderVertexModelMASTER::LoadModel> Could not load render vertex model version (RVMP:",
         "Corrupt"},
        {"header_zero", "header_zero.rvm",
         "RenderVertexModelMASTER::LoadModel> vertex or faces count is less or equal to 0 vertexCount:0 faceCount:0",
         "only for another platform"},
        {"other_platform", "other_platform.rvm", "RVM: data/art/other_platform.rvm - only for another platform",
         "Corrupt"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.fileName);
        if (c.fixture)
            Install(c.fixture);
        RenderVertexModelMASTER* t = Template(std::string("t_") + c.fileName);
        // Taking the messages here discards those left by the setup, so the list taken after
        // LoadModel holds only what that call reported.
        errors.Take();
        EXPECT_FALSE(t->LoadModel(c.fileName));
        const auto messages = errors.Take();
        EXPECT_TRUE(Has(messages, c.message)) << (messages.empty() ? "" : messages[0]);
        EXPECT_FALSE(Has(messages, c.absent));
        EXPECT_EQ(t->GetMesh(), nullptr);
        EXPECT_EQ(shaders->masterCount, 0);
    }
    // A second load of a loaded template.
    bool ok = false;
    // A loaded template must refuse another load, even of the same file, and leave what it has
    // alone. The mesh pointer is kept to show that the refused call neither released nor rebuilt
    // the mesh.
    RenderVertexModelMASTER* t = Load("quad_le", 0, &ok);
    ASSERT_TRUE(ok);
    RenderMesh* mesh = t->GetMesh();
    errors.Take();
    EXPECT_FALSE(t->LoadModel("quad_le.rvm"));
    EXPECT_TRUE(Has(errors.Take(), "RenderVertexModelMASTER::LoadModel> RenderVertexModel already loaded: RVMP:quad_le"));
    EXPECT_EQ(t->GetMesh(), mesh);
}

// The damage lies in different blocks of the file, some of them read after others have been
// accepted. Wherever the load stops, the template must show no mesh, no material ids and no corner
// buffer, and the manager no new material.
TEST_F(RVMFILETEST, CorruptFilesAreRefusedWhole)
{
    const char* fixtures[] = {
        "bad_face_index",   "bad_strip_index",   "bad_shader_count",       "bad_name_negative",
        "bad_name_long",    "bad_packed_format", "bad_piece_count",        "bad_corner_piece",
        "bad_corner_extra_piece", "bad_corner_source", "bad_corner_extra", "bad_corner_face",
    };
    for (const char* f : fixtures) {
        SCOPED_TRACE(f);
        // Starts as true so that the check after Load proves the refusal was really written into
        // it.
        bool ok = true;
        RenderVertexModelMASTER* t = Load(f, 1, &ok);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(Has(errors.Take(), std::string("> Corrupt render vertex model: data/art/") + f + ".rvm"));
        EXPECT_EQ(t->GetMesh(), nullptr);
        EXPECT_TRUE(t->GetShaderIds().empty());
        EXPECT_FALSE(t->GetDestructibleVertexBuffer().IsSet());
        EXPECT_EQ(shaders->masterCount, 0) << "no material is made for a refused file";
    }
}

// Indices are checked many at a time with a tail: an index past the vertices is found in every
// lane group and in the tail, in either byte order, and the largest valid index passes.
TEST_F(RVMFILETEST, AnIndexPastTheVerticesIsFoundWhereverItLies)
{
    bool ok = false;
    // The undamaged file must load without a message first, so that the refusals below can be put
    // down to the one bad index and not to the size or layout of the file.
    Load("many_faces", 1, &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(errors.Take().empty());
    // Eight positions in two byte orders give sixteen files, each with its own template. The
    // suffix _be picks the big-endian one.
    for (int at : {0, 13, 40, 50, 71, 95, 96, 119})
        for (const char* order : {"", "_be"}) {
            const std::string f = "bad_face_index_at_" + std::to_string(at) + order;
            SCOPED_TRACE(f);
            RenderVertexModelMASTER* t = Load(f, 1, &ok);
            EXPECT_FALSE(ok);
            EXPECT_TRUE(Has(errors.Take(), "> Corrupt render vertex model: data/art/" + f + ".rvm"));
            EXPECT_EQ(t->GetMesh(), nullptr);
        }
}

TEST_F(RVMFILETEST, TruncationAtEveryBlockBoundaryIsRefused)
{
    // Each line of the list is a fixture name followed by byte offsets into that fixture, read
    // until the fields run out.
    std::istringstream lines(ReadFixture("boundaries.txt"));
    std::string line;
    int cuts = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        const std::string whole = ReadFixture(name + ".rvm");
        // Offsets 1 and 100 are tried for every fixture on top of the listed ones; the first
        // leaves a file of a single byte.
        std::vector<size_t> offsets{1, 100};
        for (size_t at; fields >> at;)
            offsets.push_back(at);
        for (size_t at : offsets) {
            // Cutting at the offset ends the file exactly where the next block would start, and
            // cutting one byte later leaves a block that has begun but cannot be read. Both must
            // be refused.
            for (size_t cut : {at, at + 1}) {
                // A cut at or past the end would write the whole file, which is valid and would
                // load. For a file of 200 bytes, offset 199 gives the cut at 199 and skips the one
                // at 200.
                if (cut >= whole.size())
                    continue;
                SCOPED_TRACE(name + " cut at " + std::to_string(cut));
                // The cut is part of the name, so each shortened file goes with a template of its
                // own and the message can be matched to it.
                const std::string file = name + "_cut" + std::to_string(cut);
                Write("data/art/" + file + ".rvm", whole.substr(0, cut));
                RenderVertexModelMASTER* t = Template(file);
                errors.Take();
                EXPECT_FALSE(t->LoadModel((file + ".rvm").c_str()));
                EXPECT_TRUE(Has(errors.Take(), "> Corrupt render vertex model: data/art/" + file + ".rvm"));
                EXPECT_EQ(t->GetMesh(), nullptr);
                ++cuts;
            }
        }
    }
    // Guards against an empty list of boundaries, with which the loops would run no check and the
    // test would pass.
    EXPECT_GT(cuts, 20);
}

// ---- byte orders, formats and tangents ----

// What a file's vertices must become: the Python writer's vertices (after its own Y/Z exchange)
// converted to the target format, with tangents from the faces when the format gained them.
std::string ExpectedVertices(const std::string& fixture, int32_t from, int32_t to, const std::vector<RenderFace>& faces)
{
    const std::string source = ReadFixture(fixture + ".vtx");
    // The vertex count is not stored in the .vtx file. It follows from the size divided by the
    // stride of the source format, while the output is sized by the stride of the target.
    const uint32_t a = GetVertexFormatStride(from), b = GetVertexFormatStride(to);
    const uint32_t count = uint32_t(source.size() / a);
    std::string out(size_t(b) * count, '\0');
    for (uint32_t i = 0; i < count; ++i)
        ConvertVertex(source.data() + i * a, out.data() + i * b, to, from);
    // Tangents are computed only when the target has them and the source has not, as from 2 to 8.
    // From 8 to 8 the stored ones are kept, and from 8 to 2 they are dropped. This runs after the
    // conversion because it works on vertices already in the target layout.
    if (VertexFormatHasTangent(to) && !VertexFormatHasTangent(from))
        CalculateTangents(uint32_t(faces.size()), count, out.data(), to, faces.data());
    return out;
}

TEST_F(RVMFILETEST, FormatsFollowTheTangentCapabilityAndTheAxesFlag)
{
    // Two triangles sharing the edge 1-2. The expected tangents are built from these, so they must
    // match the faces stored in every fixture of this test.
    const std::vector<RenderFace> quad{{{0, 1, 2}}, {{2, 1, 3}}};
    // Formats 2, 3 and 6 pair with 8, 9 and 11. With the capability on, the first of a pair
    // becomes the second, and with it off the second becomes the first. Formats 1 and 5 have no
    // partner and stay as they are either way.
    struct CASE {
        int32_t format;
        int tangents;
        int32_t target;
    } cases[] = {
        {1, 1, 1},  {1, 0, 1},  {2, 1, 8},  {2, 0, 2},   {3, 1, 9},   {3, 0, 3},   {5, 1, 5}, {5, 0, 5},
        {6, 1, 11}, {6, 0, 6},  {8, 0, 2},  {8, 1, 8},   {9, 0, 3},   {9, 1, 9},   {11, 0, 6}, {11, 1, 11},
    };
    for (const CASE& c : cases) {
        // Both prefixes run through all sixteen rows, which makes 32 loads. Each is compared with
        // its own .vtx file, so the axes must come out right whichever way the flag is set.
        for (const char* prefix : {"swap", "axes"}) {
            const std::string fixture = prefix + std::to_string(c.format);
            SCOPED_TRACE(fixture + " tangents " + std::to_string(c.tangents));
            bool ok = false;
            Install(fixture);
            // The capability has to be set before LoadModel, which chooses the target format by
            // it. The template name below carries the same value, because one template cannot load
            // the file twice.
            renderer.caps[CAP_CANHANDLETANGENTS] = c.tangents;
            RenderVertexModelMASTER* t = Template(fixture + "_" + std::to_string(c.tangents));
            ok = t->LoadModel((fixture + ".rvm").c_str());
            ASSERT_TRUE(ok);
            EXPECT_EQ(t->GetTargetFormat(), c.target);
            EXPECT_EQ(renderer.GetVertexBuffer(t->GetMesh()->GetVertexBufferId())->GetVertexFormat(), c.target);
            EXPECT_EQ(VertexBytes(t), ExpectedVertices(fixture, c.format, c.target, quad));
        }
    }
}

TEST_F(RVMFILETEST, BigAndLittleEndianTwinsLoadTheSameBuffers)
{
    for (int tangents : {0, 1}) {
        SCOPED_TRACE(tangents);
        RenderVertexModelMASTER* le = Load("quad_le", tangents);
        Install("quad_be");
        RenderVertexModelMASTER* be = Template("quad_be_" + std::to_string(tangents));
        ASSERT_TRUE(be->LoadModel("quad_be.rvm"));
        EXPECT_EQ(VertexBytes(le), VertexBytes(be));
        EXPECT_EQ(FaceBytes(le), FaceBytes(be));
        // Twins that agree could still both be wrong, so one of them is also compared with the
        // writer's vertices. Format 2 becomes 8 when tangents are on.
        EXPECT_EQ(VertexBytes(le), ExpectedVertices("quad_le", 2, tangents ? 8 : 2, {{{0, 1, 2}}, {{2, 1, 3}}}));
        // Load is given the same name in both passes, so this template is unloaded and removed
        // before the next one. The big-endian template has the tangent setting in its name and can
        // stay.
        le->Unload();
        models->UnloadMaster(le);
    }
    RenderVertexModelMASTER* a = Load("destruct");
    RenderVertexModelMASTER* b = Load("destruct_be");
    RenderVertexBuffer* va = renderer.GetVertexBuffer(a->GetDestructibleVertexBuffer());
    RenderVertexBuffer* vb = renderer.GetVertexBuffer(b->GetDestructibleVertexBuffer());
    ASSERT_TRUE(va && vb);
    // Two corner faces have six corners of 84 bytes each, 504 bytes in all. The comparison is
    // exact, so the byte order may not leave a trace in any field.
    EXPECT_EQ(BufferBytes(va, 6 * 84), BufferBytes(vb, 6 * 84));
    ASSERT_EQ(a->GetPieces().size(), b->GetPieces().size());
    EXPECT_EQ(0, std::memcmp(a->GetPieces()[1].matrix.m, b->GetPieces()[1].matrix.m, 64));
}

// Word by word: equal bits, or floats within 1e-6.
void ExpectSameWords(const std::string& a, const std::string& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i + 4 <= a.size(); i += 4) {
        // Equal bits are accepted before anything is read as a float. A word that is not a float,
        // such as a colour, may look like NaN, and NaN would fail the tolerance check even against
        // itself.
        if (std::memcmp(a.data() + i, b.data() + i, 4) == 0)
            continue;
        float x, y;
        std::memcpy(&x, a.data() + i, 4);
        std::memcpy(&y, b.data() + i, 4);
        EXPECT_NEAR(x, y, 1e-6f) << "word " << i / 4;
    }
}

TEST_F(RVMFILETEST, PackedLayoutsLoadLikeTheirUncompressedTwins)
{
    // The expected packed size is checked on its own and then the loaded result against a plain
    // twin. Word 9 is byte 36 of a vertex, where formats 8, 9 and 11 hold the w of their tangent.
    struct CASE {
        int32_t format;
        uint32_t packedBytes;
        int32_t tangentWord; // word index of the tangent's w, -1 when none
    } cases[] = {{2, 22, -1}, {3, 26, -1}, {6, 34, -1}, {8, 24, 9}, {9, 28, 9}, {11, 36, 9}, {14, 24, -1}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(GetCompressedVertexSize(c.format), c.packedBytes);
        const std::string n = std::to_string(c.format);
        RenderVertexModelMASTER* packed = Load("packed" + n, 1);
        RenderVertexModelMASTER* plain = Load("plain" + n, 1);
        ASSERT_NE(packed->GetMesh(), nullptr);
        const std::string bytes = VertexBytes(packed);
        ExpectSameWords(bytes, VertexBytes(plain));
        if (c.tangentWord >= 0) {
            // With tangents on, formats 8, 9 and 11 load unchanged, so the stride of the file's
            // format is also the stride of the loaded buffer.
            const uint32_t stride = GetVertexFormatStride(c.format);
            for (size_t v = 0; v < bytes.size() / stride; ++v) {
                float w;
                std::memcpy(&w, bytes.data() + v * stride + c.tangentWord * 4, 4);
                // Compared exactly and apart from the twin, since the word comparison above would
                // accept a w that is slightly off or wrong in both files.
                EXPECT_EQ(w, 1.0f);
            }
        }
    }
}

// ---- faces and parts ----

TEST_F(RVMFILETEST, StripMakesItsFacesCopiesItsIndicesAndTakesTangentsFromItsTriangles)
{
    RenderVertexModelMASTER* t = Load("strip10", 1);
    ASSERT_NE(t->GetMesh(), nullptr);
    EXPECT_TRUE(t->GetMesh()->strip);
    RenderFaceBuffer* faces = renderer.GetFaceBuffer(t->GetMesh()->GetFaceBufferId());
    ASSERT_NE(faces, nullptr);
    // Ten indices are stored in a buffer counted in faces of three, so the count rounds up to 4.
    // That is 24 bytes, of which the strip fills 20 and the last two indices must be zero.
    EXPECT_EQ(faces->GetCount(), 4u);
    const uint16_t strip[10] = {0, 1, 2, 3, 2, 1, 0, 3, 1, 2};
    const std::string bytes = FaceBytes(t);
    ASSERT_EQ(bytes.size(), 24u);
    EXPECT_EQ(0, std::memcmp(bytes.data(), strip, 20));
    EXPECT_EQ(bytes.substr(20), std::string(4, '\0'));
    // Every run of three indices is a triangle, eight in all: (0,1,2), (1,2,3), (2,3,2) and so on.
    // The order is not flipped for odd ones, and the degenerate (2,3,2) stays in, because the
    // tangents must come out byte for byte the same.
    std::vector<RenderFace> triangles;
    for (int k = 0; k + 2 < 10; ++k)
        triangles.push_back({{strip[k], strip[k + 1], strip[k + 2]}});
    EXPECT_EQ(VertexBytes(t), ExpectedVertices("strip10", 2, 8, triangles));
}

TEST_F(RVMFILETEST, PartsAreClampedOrDroppedAndDrawByPriority)
{
    Install("parts");
    RenderVertexModelMASTER* t = Template("parts");
    // The list must be set before the load, since LoadModel gives the sub-meshes their draw order.
    t->SetShadersPriorityList(LITESTRING("4,3"));
    ASSERT_TRUE(t->LoadModel("parts.rvm"));
    const auto messages = errors.Take();
    // Records (0,5) (0,6) (1,5) (3,1) (2,3) over five faces.
    const char* reports[] = {
        "RenderVertexModelMASTER::LoadFaces> invalid face count. ShaderCount:5 Part:0 from:0 To:5 Total FaceCount:5",
        "RenderVertexModelMASTER::LoadFaces> invalid face count. ShaderCount:5 Part:2 from:1 To:5 Total FaceCount:5",
        "RenderVertexModelMASTER::LoadFaces> invalid face count. ShaderCount:5 Part:3 from:3 To:1 Total FaceCount:5",
    };
    for (const char* r : reports)
        EXPECT_TRUE(Has(messages, r)) << r;
    EXPECT_FALSE(Has(messages, "Part:1 ")) << "a part past the faces goes silently";
    // The shader column is the number of the record in the file, not the position among the parts
    // that are left. With records 1 and 3 dropped, sub-mesh 1 must still use material 2 and
    // sub-mesh 2 material 4.
    struct PART {
        int shader;
        int first, count;
    } parts[] = {{0, 0, 5}, {2, 1, 4}, {4, 2, 2}};
    RenderMesh* mesh = t->GetMesh();
    ASSERT_EQ(mesh->GetSubMeshCount(), 3);
    ASSERT_EQ(t->GetParts().size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const RenderSubMesh* sub = mesh->GetSubMesh(i);
        EXPECT_EQ(sub->firstFace, parts[i].first);
        EXPECT_EQ(sub->faceCount, parts[i].count);
        EXPECT_EQ(sub->drawOrder, t->GetPriority(parts[i].shader));
        EXPECT_EQ(sub->firstMaterial, t->GetShaderIds()[size_t(parts[i].shader)]);
    }
    // The place in the list "4,3" is the priority: 4 comes first and gets 0, and 3 gets 1. Shader
    // 3 keeps its priority although its part was dropped.
    EXPECT_EQ(t->GetPriority(4), 0);
    EXPECT_EQ(t->GetPriority(3), 1);
}

// ---- names, materials, tags ----

TEST_F(RVMFILETEST, NamesBecomeMaterialsMadeInCodeWhenMissing)
{
    // Made before any load, so that the name "alpha" in the files finds it. Its empty setup record
    // and its composite type later show that loading did not set it up again.
    SHADERMASTER* existing = Material("alpha");
    // The record lists the setup calls in order, with OnCreate after all the settings. The
    // material named "nolight" is the one that gets lighting 0.
    struct CASE {
        const char* fixture;
        std::vector<std::string> names;
        const char* record; // of every material the load made
    } cases[] = {
        {"names32", {"alpha", std::string(31, 'b')}, "SetType(1) SetLighting(1) SetCulling(2) OnCreate"},
        {"names_prefixed", {"alpha", std::string(300, 'x')}, "SetType(1) SetLighting(1) SetCulling(2) OnCreate"},
        {"names_missing", {"nolight"}, "SetType(1) SetLighting(0) SetCulling(2) OnCreate"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.fixture);
        RenderVertexModelMASTER* t = Load(c.fixture);
        ASSERT_EQ(t->GetShaderIds().size(), c.names.size());
        for (size_t i = 0; i < c.names.size(); ++i) {
            auto* m = dynamic_cast<SHADERMASTER*>(registry->GetMasterById(t->GetShaderIds()[i]));
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->ShortName(), c.names[i]);
            EXPECT_EQ(m->GetSetupRecord(), m == existing ? "" : c.record);
            EXPECT_EQ(m->GetType(), m == existing ? SHADERMASTER::TYPE_COMPOSITE : SHADERMASTER::TYPE_MULTILAYER);
        }
        EXPECT_EQ(t->GetCurrentShader(), t->GetShaderIds()[0]);
    }
    // Unlike the corrupt files, this one is reported and still loads. The two material slots
    // remain, so part numbers keep their meaning, but the first holds no id.
    RenderVertexModelMASTER* full = Load("full_material");
    EXPECT_TRUE(Has(errors.Take(), "Full material info no longer supported"));
    ASSERT_NE(full->GetMesh(), nullptr);
    ASSERT_EQ(full->GetShaderIds().size(), 2u);
    EXPECT_FALSE(full->GetShaderIds()[0].IsSet());
    ASSERT_EQ(full->GetTags().size(), 1u);
    EXPECT_EQ(full->GetTags()[0]->position.z, 6.0f) << "the blocks after the names are read on";
}

TEST_F(RVMFILETEST, TagsReverseTheirFloatsAndSplitScaleFromRotation)
{
    RenderVertexModelMASTER* t = Load("tags");
    ASSERT_EQ(t->GetTags().size(), 2u);
    // The rows are what is left once the scale is taken out. "Long" has scale 2 on each axis and
    // rows of unit length that make a quarter turn about x.
    struct CASE {
        const char* name;
        VECTOR3 position, scale;
        float rows[3][3];
    } cases[] = {
        {"Top", {1, 2, 3}, {1, 1, 1}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        {"Long", {0, 0, 0}, {2, 2, 2}, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}},
    };
    for (int i = 0; i < 2; ++i) {
        const CASE& c = cases[i];
        const RVMTag& tag = *t->GetTags()[size_t(i)];
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(tag.name, c.name);
        EXPECT_EQ(tag.position.x, c.position.x);
        EXPECT_EQ(tag.position.y, c.position.y);
        EXPECT_EQ(tag.position.z, c.position.z);
        EXPECT_EQ(tag.scale.x, c.scale.x);
        EXPECT_EQ(tag.scale.y, c.scale.y);
        EXPECT_EQ(tag.scale.z, c.scale.z);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(tag.matrix.At(r, k), c.rows[r][k]) << r << "," << k;
        // The fourth row stays that of a pure rotation. "Top" has 1 as its x position, so a 0 here
        // shows that the position is kept beside the matrix and not inside it.
        EXPECT_EQ(tag.matrix.At(3, 3), 1.0f);
        EXPECT_EQ(tag.matrix.At(3, 0), 0.0f);
    }
}

// ---- bounds and pieces ----

TEST_F(RVMFILETEST, DetectedBoundsComeFromTheStoredBoxOrTheVertices)
{
    // For the vertices, i = 0 gives (1, 2.5, -3) and i = 3 gives (4, 1, -2.25). Since y falls
    // while x and z rise, the minimum mixes both ends into (1, 1, -3). The stored box is far
    // larger, so the two sources cannot be confused.
    struct CASE {
        const char* fixture;
        int32_t mode;
        VECTOR3 min, max;
    } cases[] = {
        // Vertex i sits at (1 + i, 2.5 - 0.5 i, -3 + 0.25 i), i = 0..3.
        {"box_stored", kBoxDetectInGame, {-7, -8, -9}, {7, 8, 9}},
        {"box_vertices", kBoxDetectInGame, {1, 1, -3}, {4, 2.5f, -2.25f}},
        {"box_stored", kBoxManually, {-1, -2, -3}, {4, 5, 6}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.fixture + std::to_string(c.mode));
        Install(c.fixture);
        RenderVertexModelMASTER* t = Template(c.fixture + std::to_string(c.mode));
        t->SetBoundingBoxMode(c.mode);
        // A box set by hand must come through the load unchanged, although the same file holds a
        // box of its own.
        if (c.mode == kBoxManually)
            t->SetBoundingBox(c.min, c.max);
        // Read after the box is set, so that the rise checked below comes from LoadModel itself.
        // It is expected in manual mode too, where the box keeps its values.
        const int32_t revision = t->BoxRevision();
        ASSERT_TRUE(t->LoadModel((std::string(c.fixture) + ".rvm").c_str()));
        EXPECT_GT(t->BoxRevision(), revision);
        EXPECT_EQ(t->GetBoundingBoxMin().x, c.min.x);
        EXPECT_EQ(t->GetBoundingBoxMin().y, c.min.y);
        EXPECT_EQ(t->GetBoundingBoxMin().z, c.min.z);
        EXPECT_EQ(t->GetBoundingBoxMax().x, c.max.x);
        EXPECT_EQ(t->GetBoundingBoxMax().y, c.max.y);
        EXPECT_EQ(t->GetBoundingBoxMax().z, c.max.z);
    }
}

TEST_F(RVMFILETEST, PiecesKeepTheirMatricesAndCornersTheirPieces)
{
    RenderVertexModelMASTER* t = Load("destruct");
    ASSERT_EQ(t->GetPieces().size(), 2u);
    const std::string oracle = ReadFixture("pieces.bin");
    // Two pieces with two matrices of 64 bytes each. Piece p starts at p * 128 with its matrix,
    // and the inverse follows 64 bytes later. The matrix must match exactly, the inverse within
    // 1e-5.
    ASSERT_EQ(oracle.size(), 2u * 2u * 64u);
    for (size_t p = 0; p < 2; ++p) {
        float m[16], inv[16];
        std::memcpy(m, oracle.data() + p * 128, 64);
        std::memcpy(inv, oracle.data() + p * 128 + 64, 64);
        for (int k = 0; k < 16; ++k) {
            EXPECT_EQ(t->GetPieces()[p].matrix.m[k], m[k]) << p << ":" << k;
            EXPECT_NEAR(t->GetPieces()[p].inverse.m[k], inv[k], 1e-5f) << p << ":" << k;
        }
    }
    EXPECT_EQ(t->GetCornerFaceCount(), 2u);
    RenderVertexBuffer* corners = renderer.GetVertexBuffer(t->GetDestructibleVertexBuffer());
    ASSERT_NE(corners, nullptr);
    EXPECT_EQ(corners->GetVertexFormat(), VF_COLORLIGHTED3DTGSKIN);
    const std::string bytes = BufferBytes(corners, 6 * 84);
    const std::string loaded = VertexBytes(t);
    // Corners (0,0) (0,1) (0,2) (~1,0) (1,3) (~1,1); the face list numbers them in order.
    struct CASE {
        int piece;
        bool extra;
        int source;
    } cases[] = {{0, false, 0}, {0, false, 1}, {0, false, 2}, {1, true, 0}, {1, false, 3}, {1, true, 1}};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        float blend[8];
        // The 32 bytes after the position are four weights and then four indices. A corner belongs
        // to one piece, so the first weight is 1, the first index is the piece, and the others are
        // zero.
        std::memcpy(blend, bytes.data() + i * 84 + 12, 32);
        const float expect[8] = {1, 0, 0, 0, float(cases[i].piece), 0, 0, 0};
        EXPECT_EQ(0, std::memcmp(blend, expect, 32));
        float position[3], source[3];
        std::memcpy(position, bytes.data() + i * 84, 12);
        if (cases[i].extra) {
            // Extra vertex j of the writer sits at (11 + j, 2.5 - 0.5 (10 + j), -3 + 0.25 (10 + j)).
            const float j = float(cases[i].source);
            source[0] = 11 + j;
            source[1] = 2.5f - 0.5f * (10 + j);
            source[2] = -3 + 0.25f * (10 + j);
        } else {
            // An ordinary corner must repeat the position of a vertex of the main mesh, which has
            // a stride of 32 bytes here against 84 for the corners.
            std::memcpy(source, loaded.data() + cases[i].source * 32, 12);
        }
        EXPECT_EQ(0, std::memcmp(position, source, 12));
    }
}

TEST_F(RVMFILETEST, CornersOutOfOrderBindTheirPieceWhereTheirDataGoes)
{
    RenderVertexModelMASTER* t = Load("destruct_permuted");
    RenderVertexBuffer* corners = renderer.GetVertexBuffer(t->GetDestructibleVertexBuffer());
    ASSERT_NE(corners, nullptr);
    const std::string bytes = BufferBytes(corners, 6 * 84);
    const std::string loaded = VertexBytes(t);
    // Face list (2, 0, 1) (5, 3, 4): corner i goes to vertex target[i].
    const int target[6] = {2, 0, 1, 5, 3, 4};
    const int piece[6] = {0, 0, 0, 1, 1, 1};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const char* v = bytes.data() + target[i] * 84;
        float index;
        std::memcpy(&index, v + 28, 4);
        EXPECT_EQ(index, float(piece[i]));
        // The first three corners take mesh vertices 0, 1 and 2 in turn, so their positions show
        // whether the data followed the face list. The others are checked by their piece alone.
        if (i < 3) {
            EXPECT_EQ(0, std::memcmp(v, loaded.data() + i * 32, 12)) << "corner " << i << "'s source vertex";
        }
    }
}

TEST_F(RVMFILETEST, PartsPastTheTwentyFourthTakeTheLastPriority)
{
    Install("many_parts");
    RenderVertexModelMASTER* t = Template("many_parts");
    // Shader 23 is ranked first, so its priority is 0 and is easily told from the one that a part
    // numbered 24 or 25 might get by its own number.
    t->SetShadersPriorityList(LITESTRING("23,0"));
    ASSERT_TRUE(t->LoadModel("many_parts.rvm"));
    RenderMesh* mesh = t->GetMesh();
    ASSERT_EQ(mesh->GetSubMeshCount(), 26);
    for (int i = 0; i < 26; ++i) {
        SCOPED_TRACE(i);
        // Parts 24 and 25 have no priority of their own and share that of 23.
        EXPECT_EQ(mesh->GetSubMesh(i)->drawOrder, t->GetPriority(i < 24 ? i : 23));
    }
    EXPECT_EQ(mesh->GetSubMesh(25)->drawOrder, 0) << "ranked first by the list";
}

} // namespace
} // namespace rvmtest
