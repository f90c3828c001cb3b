// Ribbons: the shared index table and mesh templates, colours, placement, texture coordinates,
// the template's material, copying and the attribute tables, on the recording back end.
#include "../core/RowText.h"
#include "RibbonWorld.h"

#include "core/script/LuaBinding.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

using namespace vossik;
using vossik_test::RowText;
using namespace ribbontest;
using dx9test::g_log;

namespace {

// The expected shape of one attribute row. The value is the text of a single element; a row with
// count 2 is checked against it for both elements.
struct ROWDEFAULT {
    const char* name;
    int32_t type;
    int32_t count;
    const char* value;
};

} // namespace

TEST_F(RIBBONTEST, IndexTableHoldsBothWindingsOfEverySegment)
{
    const uint16_t* table = CURVERESOURCE::IndexTable();
    // A strip has two vertices per point, so segment k uses vertices 2k to 2k + 3. Its 12 entries
    // are two triangles followed by the same two in reverse winding: for k = 0 they are 0 1 2, 3 2
    // 1, 1 2 3, 2 1 0. The 128 segments match the largest point count, 129.
    for (int k = 0; k < 128; ++k) {
        const int a = 2 * k;
        const int expected[12] = {a, a + 1, a + 2, a + 3, a + 2, a + 1, a + 1, a + 2, a + 3, a + 2, a + 1, a};
        for (int i = 0; i < 12; ++i)
            ASSERT_EQ(table[12 * k + i], expected[i]) << "segment " << k << " entry " << i;
    }
    Material("glow");
    const struct {
        int32_t n, vertices, triangles;
    } rows[] = {{2, 4, 4}, {17, 34, 64}, {129, 258, 512}};
    // A strip of n points has 2n vertices and 4(n - 1) triangles, since both windings are drawn:
    // 17 points make 34 and 64.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.n);
        TESTRIBBONMASTER* t = RibbonTemplate(("strip" + std::to_string(row.n)).c_str(), row.n, "glow");
        TESTRIBBON* c = Copy(t);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(c->PointCount(), row.n);
        MESHMASTER* mesh = MeshTemplate(c->meshMasterId);
        ASSERT_NE(mesh, nullptr);
        // Clearing the log leaves just the draw call of this Render for the checks below. In
        // Direct3D's DrawIndexedPrimitive, argument 3 is the vertex count and argument 5 the
        // number of primitives.
        g_log->Clear();
        mesh->Render();
        EXPECT_EQ(mesh->TotalVertices(), row.vertices);
        EXPECT_EQ(mesh->TotalFaces(), row.triangles);
        const auto draws = Calls({"DrawIndexedPrimitive"});
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].args[3], row.vertices);
        EXPECT_EQ(draws[0].args[5], row.triangles);
        const std::vector<uint16_t> drawn = Indices(mesh);
        ASSERT_EQ(drawn.size(), size_t(3 * row.triangles));
        // Segments are stored in order, so a shorter strip draws a prefix of the shared table: 17
        // points use the first 192 entries.
        EXPECT_TRUE(std::equal(drawn.begin(), drawn.end(), table));
        // The mesh reads the ribbon's own vertex array in place.
        EXPECT_EQ(c->ResolveMesh()->vertexData, c->Vertices());
    }
    EXPECT_EQ(errors.Take(), std::vector<std::string>{});
}

TEST_F(RIBBONTEST, EqualMaterialZAndCountShareOneTemplate)
{
    Material("glow");
    Material("dark");
    TESTRIBBONMASTER* a = RibbonTemplate("a", 17, "glow");
    TESTRIBBONMASTER* b = RibbonTemplate("b", 17, "glow");
    TESTRIBBONMASTER* fewer = RibbonTemplate("fewer", 5, "glow");
    TESTRIBBONMASTER* other = RibbonTemplate("other", 17, "dark");
    TESTRIBBON* first = Copy(a);
    TESTRIBBON* second = Copy(b);
    TESTRIBBON* third = Copy(fewer);
    TESTRIBBON* fourth = Copy(other);
    ASSERT_TRUE(first && second && third && fourth);
    MESHMASTER* shared = MeshTemplate(first->meshMasterId);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(second->meshMasterId, first->meshMasterId);
    // The short name carries the material, the z value and the point count. The ribbon templates a
    // and b agree in these and so end at the same mesh template; another count or material gives
    // another name.
    EXPECT_STREQ(shared->ShortName(), "glow_0_1___c17");
    EXPECT_STREQ(MeshTemplate(third->meshMasterId)->ShortName(), "glow_0_1___c5");
    EXPECT_STREQ(MeshTemplate(fourth->meshMasterId)->ShortName(), "dark_0_1___c17");
    EXPECT_EQ(shared->copiesInUse, 2);

    // The current z changes nothing; a new one moves the active ribbon to another template.
    const SAFEID mesh = first->meshId;
    first->SetZSort(0);
    EXPECT_EQ(first->meshId, mesh);
    EXPECT_EQ(shared->copiesInUse, 2);
    // The ribbon gives up its old mesh and takes one from the template for z 7, so the shared
    // template's count drops from 2 to 1. As the ribbon is active, its new mesh must be active
    // too.
    first->SetZSort(7);
    EXPECT_NE(first->meshId, mesh);
    EXPECT_EQ(shared->copiesInUse, 1);
    MESHMASTER* moved = MeshTemplate(first->meshMasterId);
    ASSERT_NE(moved, nullptr);
    EXPECT_STREQ(moved->ShortName(), "glow_7_1___c17");
    EXPECT_EQ(moved->copiesInUse, 1);
    ASSERT_NE(first->ResolveMesh(), nullptr);
    EXPECT_TRUE(first->ResolveMesh()->Active());
    EXPECT_EQ(errors.Take(), std::vector<std::string>{});
}

TEST_F(RIBBONTEST, ColoursBlendEndToEndAndSettersRecolourEveryCopy)
{
    Material("glow");
    TESTRIBBONMASTER* t = RibbonTemplate("fade", 3, "glow");
    t->SetColorDown(0, RGB(255, 0, 0));
    t->SetColorDown(1, RGB(0, 0, 255));
    t->SetAlphaDown(0, 1.0f);
    t->SetAlphaDown(1, 0.5f);
    TESTRIBBON* c = Copy(t);
    TESTRIBBON* d = Copy(t);
    ASSERT_TRUE(c && d);
    c->opacity = 0.8f;
    // The opacity was written as a plain field, so the vertex colours have to be rebuilt
    // explicitly.
    c->UpdateColors();
    // Template alpha is multiplied by opacity: 1.0, 0.75 and 0.5 times 0.8 give 204, 153 and 102,
    // which are CC, 99 and 66. The middle colour is the halfway blend, 127.5 cut down to 7F. Even
    // vertices carry the Down edge, odd ones the Up edge.
    const uint32_t lower[3] = {0xCCFF0000u, 0x997F007Fu, 0x660000FFu};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(c->Vertices()[2 * i].color, lower[i]) << i;
        EXPECT_EQ(c->Vertices()[2 * i + 1].color, 0xCCFFFFFFu) << i;
    }

    // A template setter recolours both live copies and leaves their points where they are.
    const std::vector<VECTOR3> shape = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    c->Write(shape);
    d->Write(shape);
    t->SetColorUp(1, RGB(0, 255, 0));
    // Vertex 5 is the upper one of the last point and takes end colour 1 in full. The copy c keeps
    // its opacity of 0.8, hence CC, while d shows FF. Vertex 1 belongs to the other end and stays
    // white.
    EXPECT_EQ(c->Vertices()[5].color, 0xCC00FF00u);
    EXPECT_EQ(d->Vertices()[5].color, 0xFF00FF00u);
    EXPECT_EQ(d->Vertices()[1].color, 0xFFFFFFFFu);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(c->points[i], shape[i]);
        EXPECT_EQ(d->points[i], shape[i]);
        // The parameter is the point's place along the strip, i / (n - 1): 0, 0.5 and 1 for three
        // points.
        EXPECT_FLOAT_EQ(c->params[i], 0.5f * float(i));
    }
    // Channels past the byte range saturate; NaN gives 0.
    t->SetAlphaUp(1, 4.0f);
    EXPECT_EQ(d->Vertices()[5].color >> 24, 255u);
    t->SetAlphaUp(0, std::nanf(""));
    EXPECT_EQ(d->Vertices()[1].color >> 24, 0u);
    EXPECT_EQ(errors.Take(), std::vector<std::string>{});
}

TEST_F(RIBBONTEST, WithoutLookCameraTheStripLiesAlongTheRotatedAxes)
{
    Material("glow");
    TESTRIBBONMASTER* t = RibbonTemplate("flat", 4, "glow");
    t->SetLookCamera(false);
    t->SetWidth(2.0f);
    TESTRIBBON* c = Copy(t);
    ASSERT_NE(c, nullptr);
    // The last curve has no direction at all, yet it must still get its width: without LookCamera
    // the offset does not depend on the points.
    const std::vector<std::vector<VECTOR3>> curves = {
        {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}},
        {{0, 0, 0}, {0, 5, 0}, {0, 5, 5}, {-3, 1, 2}},
        {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}},
    };
    // Half of the width 2 along the unit diagonal of x and z, so this vector has length 1.
    const VECTOR3 side(0.7071068f, 0.0f, 0.7071068f);
    for (const auto& curve : curves) {
        c->Write(curve);
        c->UpdateMesh();
        for (int i = 0; i < 4; ++i) {
            EXPECT_V3_NEAR(VertexAt(*c, 2 * i), curve[i] - side, 1e-6f);
            EXPECT_V3_NEAR(VertexAt(*c, 2 * i + 1), curve[i] + side, 1e-6f);
        }
    }
    EXPECT_EQ(errors.Take(), std::vector<std::string>{});
}

TEST_F(RIBBONTEST, FacingTheCameraTheStripWidensAcrossTheLineOfSight)
{
    Material("glow");
    TESTRIBBONMASTER* t = RibbonTemplate("beam", 3, "glow");
    t->SetWidth(1.0f);
    TESTRIBBON* c = Copy(t);
    ASSERT_NE(c, nullptr);
    // The middle point is seen along (0, 0, 10) and its neighbours differ by (2, 0, 0). The cross
    // product of the two points along +y, which puts the odd vertex 0.5 above the point and the
    // even one 0.5 below.
    LookFrom(VECTOR3(0, 0, -10));
    c->Write({{-1, 0, 0}, {0, 0, 0}, {1, 0, 0}});
    c->UpdateMesh();
    for (int i = 0; i < 3; ++i) {
        const VECTOR3 p(float(i - 1), 0, 0);
        EXPECT_V3_NEAR(VertexAt(*c, 2 * i), p - VECTOR3(0, 0.5f, 0), 1e-6f);
        EXPECT_V3_NEAR(VertexAt(*c, 2 * i + 1), p + VECTOR3(0, 0.5f, 0), 1e-6f);
    }
    // Neighbours that coincide: widened along the direction from the camera to the point.
    const VECTOR3 p(3, 4, 2);
    c->Write({p, p, p});
    c->UpdateMesh();
    // The vector from the camera to p is (3, 4, 12) with length 13, so the offset is that vector
    // times 0.5 / 13.
    const VECTOR3 away = (p - VECTOR3(0, 0, -10)).GetNormalized() * 0.5f;
    EXPECT_V3_NEAR(VertexAt(*c, 2), p - away, 1e-6f);
    EXPECT_V3_NEAR(VertexAt(*c, 3), p + away, 1e-6f);
    // The camera is taken into the ribbon's own space.
    c->position = VECTOR3(0, 0, -20);
    c->Write({{-1, 0, 0}, {0, 0, 0}, {1, 0, 0}});
    c->UpdateMesh();
    // With the ribbon at z -20, the camera at z -10 lies at +10 in the ribbon's space. The points
    // are seen from the other side, the cross product reverses, and the odd vertex ends at -0.5 in
    // y.
    EXPECT_V3_NEAR(VertexAt(*c, 3), VECTOR3(0, -0.5f, 0), 1e-6f);
    EXPECT_EQ(errors.Take(), std::vector<std::string>{});
}

// A longer strip runs its points four at a time with a single-point tail: straight runs,
// coincident neighbours and a point at the camera (no side at all) land in both parts.
TEST_F(RIBBONTEST, FacingTheCameraEveryPointOfALongStripTakesItsOwnSide)
{
    Material("glow");
    // Point 2 sits exactly at the camera. Points 4 to 6 coincide, as do 8 to 10, so points 5, 9
    // and 10 get no direction from their neighbours.
    const std::vector<VECTOR3> points = {{-3, 0, 0}, {-2, 0, 0}, {0, 0, -10}, {-1, 0, 0}, {2, 1, 1}, {2, 1, 1},
                                         {2, 1, 1},  {3, 0, 0},  {4, 1, 0},   {4, 1, 0},  {4, 1, 0}};
    const int32_t n = int32_t(points.size());
    TESTRIBBONMASTER* t = RibbonTemplate("long", n, "glow");
    t->SetWidth(3.0f);
    TESTRIBBON* c = Copy(t);
    ASSERT_NE(c, nullptr);
    const VECTOR3 camera(0, 0, -10);
    LookFrom(camera);
    c->Write(points);
    c->UpdateMesh();
    for (int32_t i = 0; i < n; ++i) {
        SCOPED_TRACE("point " + std::to_string(i));
        const VECTOR3& p = points[size_t(i)];
        const VECTOR3 toPoint = p - camera;
        // The reference result is worked out point by point: the view direction crossed with the
        // line between the two neighbours. Limiting the indexes makes an end point its own
        // neighbour, so point 0 uses points 0 and 1.
        VECTOR3 side = VECTOR3::Cross(toPoint, points[size_t(std::min(i + 1, n - 1))] - points[size_t(std::max(i - 1, 0))]);
        if (side.IsZero())
            side = toPoint;
        const float length = side.Length();
        // The factor 1.5 is half of the width 3. For the point at the camera the side is still
        // zero after the fallback; testing the length avoids a division by zero and puts both
        // vertices on the point.
        side = length > 0.0f ? side * (1.5f / length) : VECTOR3();
        EXPECT_V3_NEAR(VertexAt(*c, 2 * i), p - side, 1e-5f);
        EXPECT_V3_NEAR(VertexAt(*c, 2 * i + 1), p + side, 1e-5f);
        // The coordinate runs from 0.025 to 0.975; point 5 of these 11 gets 0.5.
        const float u = float(i) / float(n - 1) * 0.95f + 0.025f;
        EXPECT_NEAR(c->Vertices()[2 * i].u, u, 1e-6f);
        EXPECT_NEAR(c->Vertices()[2 * i + 1].u, u, 1e-6f);
        EXPECT_LT(c->Vertices()[2 * i].v, c->Vertices()[2 * i + 1].v);
    }
    // The point at the camera and the middle of the three coincident ones, by hand.
    EXPECT_V3_NEAR(VertexAt(*c, 4), VECTOR3(0, 0, -10), 1e-6f);
    // Vertex 11 is the upper one of point 5. Its neighbours are equal, so the direction from the
    // camera, (2, 1, 11), is used instead.
    EXPECT_V3_NEAR(VertexAt(*c, 11), VECTOR3(2, 1, 1) + VECTOR3(2, 1, 11).GetNormalized() * 1.5f, 1e-5f);
    EXPECT_EQ(errors.Take(), std::vector<std::string>{});
}

TEST_F(RIBBONTEST, TextureCoordinatesRunInsideTheRectangle)
{
    SHADERMASTER* material = Material("cells");
    material->SetFlipX(0, 4);
    material->SetFlipY(0, 2);
    // The template starts with a material name that does not exist; the messages this causes are
    // discarded below.
    TESTRIBBONMASTER* t = RibbonTemplate("strip", 5, "nothing yet");
    t->SetTexture(Texture("nothing yet", 5));
    TESTRIBBON* c = Copy(t);
    ASSERT_NE(c, nullptr);
    errors.Take();
    // While the material does not resolve the default rectangle stays.
    EXPECT_TRUE(c->UpdateTextureRect());
    // The call answers true although nothing was resolved, so rectResolved is what tells the
    // default rectangle from one taken from the material.
    EXPECT_FALSE(c->rectResolved);
    EXPECT_EQ(c->uStart, 0.0f);
    EXPECT_EQ(c->uEnd, 1.0f);

    t->SetTexture(Texture("cells", 5));
    errors.Take();
    ASSERT_NE(c->ResolveMesh(), nullptr);
    c->UpdateMesh();
    // These are i / 4 * 0.95 + 0.025, so i = 1 gives 0.2625. They still span the whole texture;
    // the cell of frame 5 shows up after Acquire and UpdateTextureRect below.
    const float expectedU[5] = {0.025f, 0.2625f, 0.5f, 0.7375f, 0.975f};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(c->Vertices()[2 * i].u, expectedU[i], 1e-6f) << i;
        EXPECT_EQ(c->Vertices()[2 * i + 1].u, c->Vertices()[2 * i].u);
        EXPECT_EQ(c->Vertices()[2 * i].v, 0.0f);
        EXPECT_EQ(c->Vertices()[2 * i + 1].v, 1.0f);
    }

    // This use is the test's own and is given back by the Release at the end.
    material->Acquire();
    float cell[4];
    material->GetFlipBookFrameUV(5, cell);
    // If the cell ended at 1.0 like the default rectangle, the uEnd comparison below could not
    // tell the two apart.
    ASSERT_NE(cell[1], 1.0f) << "frame 5 of a 4 x 2 book is not the whole texture";
    EXPECT_TRUE(c->UpdateTextureRect());
    EXPECT_TRUE(c->rectResolved);
    EXPECT_EQ(c->uStart, cell[0]);
    EXPECT_EQ(c->uEnd, cell[1]);
    EXPECT_EQ(c->vLower, cell[2]);
    EXPECT_EQ(c->vUpper, cell[3]);
    c->UpdateMesh();
    // The inset is a fixed 0.025, not scaled to the width of the cell. Vertices 8 and 9 are the
    // lower and upper ones of the last point.
    EXPECT_NEAR(c->Vertices()[8].u, cell[1] - 0.025f, 1e-6f);
    EXPECT_EQ(c->Vertices()[9].v, cell[3]);
    // Taken once: a later change of the book leaves the rectangle.
    material->SetFlipX(0, 1);
    c->UpdateTextureRect();
    EXPECT_EQ(c->uEnd, cell[1]);
    material->Release();
}

TEST_F(RIBBONTEST, MaterialIsHeldFromTheFirstCopyToTheLast)
{
    SHADERMASTER* glow = Material("glow");
    TESTRIBBONMASTER* t = RibbonTemplate("held", 4, "glow");
    EXPECT_EQ(t->GetMaterialId(), glow->id);
    // Naming a material resolves its id but takes no use; the first copy does that.
    EXPECT_EQ(glow->GetUseCount(), 0);
    EXPECT_FALSE(t->MaterialAcquired());
    t->CreateCopy();
    EXPECT_EQ(glow->GetUseCount(), 1);
    EXPECT_TRUE(t->MaterialAcquired());
    EXPECT_EQ(t->loadState.load(), kMasterLoading);
    // Not activated, so no mesh template takes a use of its own.
    TESTRIBBON* c = Copy(t, false); // waits for the template, which waited for its material
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(t->loadState.load(), kMasterLoaded);
    t->CreateCopy();
    // The template holds a single use however many copies it has, so another copy adds none.
    // Destroying the copies gives that one back.
    EXPECT_EQ(glow->GetUseCount(), 1);
    EXPECT_EQ(t->copiesCreated, 2);
    t->DestroyCopies(true);
    EXPECT_EQ(glow->GetUseCount(), 0);
    EXPECT_FALSE(t->MaterialAcquired());
    EXPECT_EQ(t->loadState.load(), 0);
    EXPECT_EQ(errors.Take(), std::vector<std::string>{});
}

TEST_F(RIBBONTEST, AnotherMaterialMovesTheUseAndRebuildsEveryMesh)
{
    SHADERMASTER* a = Material("a");
    SHADERMASTER* b = Material("b");
    TESTRIBBONMASTER* t = RibbonTemplate("moving", 6, "a");
    TESTRIBBON* active = Copy(t);
    TESTRIBBON* idle = Copy(t, false);
    ASSERT_TRUE(active && idle);
    // Mesh templates hold uses too, so the test compares changes instead of absolute counts.
    const int32_t aUses = a->GetUseCount();
    const int32_t bUses = b->GetUseCount();
    t->SetTexture(Texture("b"));
    // The template's use moved; the new mesh template holds one more of b (the old one keeps
    // its use of a until it is unloaded).
    EXPECT_EQ(a->GetUseCount(), aUses - 1);
    EXPECT_EQ(b->GetUseCount(), bUses + 2);
    EXPECT_TRUE(t->MaterialAcquired());
    MESHMASTER* mesh = MeshTemplate(active->meshMasterId);
    ASSERT_NE(mesh, nullptr);
    EXPECT_STREQ(mesh->ShortName(), "b_0_1___c6");
    ASSERT_NE(active->ResolveMesh(), nullptr);
    EXPECT_EQ(active->ResolveMesh()->Mesh(), mesh);
    EXPECT_FALSE(idle->meshId.IsSet());
    EXPECT_EQ(idle->meshMasterId, SAFEID()) << "an idle copy with no points asks for no template";
    // The same name again changes nothing.
    const SAFEID meshId = active->meshId;
    // With the same material name the new frame is stored, but the mesh is not rebuilt.
    t->SetTexture(Texture("b", 3));
    EXPECT_EQ(active->meshId, meshId);
    EXPECT_EQ(t->GetTexture().frame, 3);
    EXPECT_EQ(errors.Take(), std::vector<std::string>{});
}

TEST_F(RIBBONTEST, UnknownMaterialLeavesTheRibbonWithoutAMesh)
{
    TESTRIBBONMASTER* t = RibbonTemplate("lost", 3, "missing");
    EXPECT_FALSE(t->GetMaterialId().IsSet());
    TESTRIBBON* c = Copy(t);
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(t->MaterialAcquired());
    EXPECT_FALSE(c->meshId.IsSet());
    std::vector<std::string> messages = errors.Take();
    ASSERT_FALSE(messages.empty());
    // The last message names the curve that failed, while the first one gives the cause, the
    // missing shader.
    EXPECT_EQ(messages.back(), "Could not create a mesh resource for curve lost");
    EXPECT_EQ(messages.front(), "Error - no shader to build mesh!");
    // Updating a ribbon that has no mesh must end in a single warning and nothing else.
    c->UpdateMesh();
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"warning! no mesh updating curve lost!"});
}

TEST_F(RIBBONTEST, PlainTemplateMakesNoCopy)
{
    RESOURCEMASTER* t = plain->CreateAndAddMaster("bare");
    ASSERT_NE(dynamic_cast<CURVEMASTER*>(t), nullptr);
    // A template of the plain kind refuses copies: CreateCopy reports it and leaves the counter at
    // 0.
    t->CreateCopy();
    EXPECT_EQ(t->copiesCreated, 0);
    const std::vector<std::string> messages = errors.Take();
    ASSERT_FALSE(messages.empty());
    // A backward search from position 0 can match at the start alone, so this checks how the
    // message begins.
    EXPECT_EQ(messages[0].rfind("ERROR! trying to create a copy of bare (PLAINCURVE), this resource type should NOT "
                                "have copies",
                                0),
              0u)
        << messages[0];
}

TEST_F(RIBBONTEST, CopyFromRunsTheSettersInOrder)
{
    Material("glow");
    TESTRIBBONMASTER* from = RibbonTemplate("from", 3, "glow");
    TESTRIBBONMASTER* to = RibbonTemplate("to", 3, "");
    from->SetWidth(3.5f);
    from->SetLookCamera(false);
    from->SetColorUp(1, RGB(1, 2, 3));
    from->SetAlphaDown(0, 0.25f);
    // Recording starts after the template is set up, so the list holds nothing but the setters
    // that CopyFrom runs.
    to->recording = true;
    EXPECT_TRUE(to->CopyFrom(from));
    // Width, texture and camera flag come first, then the four colour and alpha setters for end 0,
    // then the same four for end 1.
    const std::vector<std::string> order = {"Width",      "Texture",  "LookCamera", "ColorUp0",
                                            "AlphaUp0",   "ColorDown0", "AlphaDown0", "ColorUp1",
                                            "AlphaUp1",   "ColorDown1", "AlphaDown1"};
    EXPECT_EQ(to->calls, order);
    EXPECT_EQ(to->GetWidth(), 3.5f);
    EXPECT_FALSE(to->GetLookCamera());
    EXPECT_TRUE(to->GetColorUp(1) == RGB(1, 2, 3));
    EXPECT_EQ(to->GetAlphaDown(0), 0.25f);
    EXPECT_STREQ(to->GetTexture().name.CStr(), "glow");
    EXPECT_EQ(to->GetMaterialId(), from->GetMaterialId());

    // Another class: the base part only, and false.
    ATTACHABLEMASTER other("other", nullptr);
    other.SetBoundingBoxMode(kBoxManually);
    to->calls.clear();
    // A false result does not mean that nothing changed: the bounding box mode of the shared base
    // is taken over, while no curve setter runs.
    EXPECT_FALSE(to->CopyFrom(&other));
    EXPECT_TRUE(to->calls.empty());
    EXPECT_EQ(to->GetBoundingBoxMode(), kBoxManually);
    // A trail copies its own rows after the curve's; false from a plain ribbon template.
    POLYTRAILMASTER* trail = TrailTemplate("trail", "glow");
    trail->SetLife(2.0f);
    POLYTRAILMASTER* trailCopy = TrailTemplate("trailCopy", "");
    EXPECT_TRUE(trailCopy->CopyFrom(trail));
    EXPECT_EQ(trailCopy->GetLife(), 2.0f);
    // Both templates are curves, but the source has none of the trail's own rows. A bolt refuses a
    // trail below in the same way.
    EXPECT_FALSE(trailCopy->CopyFrom(from));
    TESLAMASTER* bolt = BoltTemplate("bolt", "glow");
    bolt->SetDepth(6);
    bolt->SetPoint(1, VECTOR3(1, 2, 3));
    TESLAMASTER* boltCopy = BoltTemplate("boltCopy", "");
    EXPECT_TRUE(boltCopy->CopyFrom(bolt));
    EXPECT_EQ(boltCopy->GetDepth(), 6);
    EXPECT_EQ(boltCopy->GetPoint(1), VECTOR3(1, 2, 3));
    EXPECT_FALSE(boltCopy->CopyFrom(trail));
    EXPECT_EQ(errors.Take(), std::vector<std::string>{});
}

TEST_F(RIBBONTEST, AttributeTablesInRowOrderWithTheirDefaults)
{
    Material("glow");
    const ROWDEFAULT curveRows[] = {
        {"Width", ATT_FLOAT, 1, "1"},
        {"Texture", ATT_TEXTURE, 1, "'' 0"},
        {"ColorUp", ATT_RGB, 2, "255,255,255"},
        {"AlphaUp", ATT_FLOAT, 2, "1"},
        {"ColorDown", ATT_RGB, 2, "255,255,255"},
        {"AlphaDown", ATT_FLOAT, 2, "1"},
        {"LookCamera", ATT_BOOL, 1, "true"},
    };
    const ROWDEFAULT boltRows[] = {
        {"Depth", ATT_INT, 1, "4"},       {"Rate", ATT_FLOAT, 1, "10"},     {"RandX", ATT_V2, 1, "-1,1"},
        {"RandY", ATT_V2, 1, "-1,1"},     {"RandZ", ATT_V2, 1, "-1,1"},     {"Point", ATT_V3, 2, "0,0,0"},
    };
    const ROWDEFAULT trailRows[] = {
        {"Life", ATT_FLOAT, 1, "1"},          {"Rate", ATT_FLOAT, 1, "20"},
        {"ExternalVel", ATT_V3, 1, "0,0,0"},  {"RelativeToActor", ATT_BOOL, 1, "true"},
        {"NumExtraPoints", ATT_INT, 1, "0"},
    };
    // CreateAndAddMaster puts the template into its manager, whereas the two from CreateMaster
    // stay with the test, which deletes them at the end.
    CMDBASE* curve = ribbons->CreateAndAddMaster("defaults");
    CMDBASE* bolt = bolts->CreateMaster("defaults");
    CMDBASE* trail = trails->CreateMaster("defaults");
    const struct {
        const RUNNERCLASS& cls;
        const char* display;
        const char* parent;
        ATTINFO* table;
        const ROWDEFAULT* rows;
        int32_t count;
        CMDBASE* object;
    } kinds[] = {
        {runner::CURVEMASTER, "CURVE", "ATTACHABLEMASTER", CURVEMASTER::s_attributes, curveRows, 7, curve},
        {runner::TESLAMASTER, "TESLA", "CURVEMASTER", TESLAMASTER::s_attributes, boltRows, 6, bolt},
        {runner::POLYTRAILMASTER, "POLYTRAIL", "CURVEMASTER", POLYTRAILMASTER::s_attributes, trailRows, 5, trail},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.display);
        ASSERT_GE(kind.cls.id, 0);
        EXPECT_STREQ(RunnerDisplayName(kind.cls.id), kind.display);
        EXPECT_STREQ(RunnerTypeName(RunnerParentId(kind.cls.id)), kind.parent);
        EXPECT_EQ(kind.cls.attributes, kind.table);
        // The table ends with an ATT_END row, so its length has to be counted. The assertion on it
        // keeps the loop below inside the array of expected rows.
        int32_t n = 0;
        while (kind.table[n].type != ATT_END)
            ++n;
        ASSERT_EQ(n, kind.count);
        for (int32_t i = 0; i < n; ++i) {
            const ROWDEFAULT& want = kind.rows[i];
            SCOPED_TRACE(want.name);
            EXPECT_STREQ(kind.table[i].name, want.name);
            EXPECT_EQ(kind.table[i].type, want.type);
            EXPECT_EQ(kind.table[i].count, want.count);
            for (int32_t e = 0; e < want.count; ++e)
                EXPECT_EQ(RowText(kind.table[i], kind.object, e), want.value);
            // Scripts find the row by name on the class and reach it by class id + 1024 x row.
            EXPECT_EQ(FindAttributeRow(kind.cls.id, want.name), &kind.table[i]);
            // For row 6, LookCamera on the ribbon class, this is the class id plus 6144.
            EXPECT_EQ(MakeRowId(kind.cls.id, i), kind.cls.id + 1024 * i);
        }
    }
    // Derived classes see the ribbon's rows too.
    EXPECT_EQ(FindAttributeRow(runner::TESLAMASTER.id, "Width"), &CURVEMASTER::s_attributes[0]);
    EXPECT_EQ(FindAttributeRow(runner::POLYTRAILMASTER.id, "LookCamera"), &CURVEMASTER::s_attributes[6]);
    delete bolt;
    delete trail;
}

TEST_F(RIBBONTEST, PointCountsOutsideTheArraysAreRefused)
{
    Material("glow");
    TESTRIBBONMASTER* t = RibbonTemplate("counts", 5, "glow");
    TESTRIBBON* c = Copy(t);
    ASSERT_NE(c, nullptr);
    errors.Take();
    // The rows build on each other: the refusals leave 5 in force, 2 and then 129 are real
    // changes, the repeated 129 is not, and the last row returns to 5.
    const struct {
        int32_t n;
        bool accepted;
    } rows[] = {{0, false}, {1, false}, {130, false}, {-1, false}, {INT32_MIN, false},
                {2, true},  {129, true}, {129, false} /* unchanged */, {5, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.n);
        const int32_t before = c->PointCount();
        EXPECT_EQ(c->SetPointCount(row.n), row.accepted);
        EXPECT_EQ(c->PointCount(), row.accepted ? row.n : before);
        const std::vector<std::string> messages = errors.Take();
        // There are two kinds of false: a count out of range also leaves a message, an unchanged
        // one does not.
        if (row.n < 2 || row.n > 129) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_NE(messages[0].find("outside 2..129"), std::string::npos) << messages[0];
        } else {
            EXPECT_TRUE(messages.empty());
        }
        if (row.accepted) {
            // An accepted count spreads the parameters anew, so the last point is again at 1, and
            // gives the ribbon a mesh with two vertices per point.
            EXPECT_EQ(c->params[row.n - 1], 1.0f);
            ASSERT_NE(c->ResolveMesh(), nullptr);
            EXPECT_EQ(c->ResolveMesh()->Mesh()->VerticesPerInstance(), 2 * row.n);
        }
    }
    // A derived kind choosing a bad count on activation: refused, and no mesh is made.
    t->count = 0;
    TESTRIBBON* bad = Copy(t);
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(bad->PointCount(), 0);
    EXPECT_FALSE(bad->meshId.IsSet());
    const std::vector<std::string> messages = errors.Take();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1], "Could not create a mesh resource for curve counts");
}
