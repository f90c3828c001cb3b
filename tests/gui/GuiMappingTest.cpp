// A layer mapped onto a quadrilateral of the screen, against the transform numpy solves from the
// same four point pairs (layer_mapping_oracle.py).
#include "GuiWorld.h"

#include "../ShellCommand.h"
#include "Scene/Camera.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

using namespace guitest;

namespace {

// Maps a gui layer's four corners onto given screen points and compares the nine elements of its
// mapping with the ones a Python script computes from the same points. The corners and a few other
// points are then sent through MapToScreen, and the latter back through MapToLayer. A layer
// without a mapping must leave points untouched, and SetMapping must refuse corners that coincide.
TEST(GuiLayerMapping, MatchesTheNumpySolveAndInvertsForBothAspects)
{
    GUIWORLD w;
    w.Pass("panel", 16);
    ASSERT_TRUE(w.gui->CreateGuiLayer("panel", 40, "panel"));
    GUILAYER* layer = w.gui->FindLayer("panel");
    auto* camera = static_cast<CAMERA*>(w.renderer.GetGuiCamera());
    ASSERT_NE(camera, nullptr);
    const VECTOR2 a(0.9f, 0.8f), b(0.12f, 0.2f), c(0.8f, 0.05f), d(0.2f, 0.95f);
    for (float aspect : {4.0f / 3.0f, 16.0f / 9.0f}) {
        SCOPED_TRACE(aspect);
        camera->SetAspectRatio(aspect);
        // The layer's corner positions depend on the aspect ratio, so it has to be in force before
        // SetMapping runs.
        ASSERT_EQ(camera->GetAspectRatio(), aspect);
        layer->SetMapping(a, b, c, d);
        ASSERT_TRUE(layer->mapped);

        char command[512];
        // Nine significant digits carry a float through text without loss, so the script solves
        // for exactly the points the layer was given.
        std::snprintf(command, sizeof command,
                      "/usr/bin/python3 '%s/tests/gui/layer_mapping_oracle.py' %.9g %.9g %.9g %.9g %.9g %.9g %.9g "
                      "%.9g %.9g",
                      VOSSIK_SOURCE_DIR, double(aspect), double(a.x), double(a.y), double(b.x), double(b.y),
                      double(c.x), double(c.y), double(d.x), double(d.y));
        const testshell::SHELLRESULT oracle = testshell::Run(command);
        ASSERT_EQ(oracle.code, 0) << oracle.out;
        std::istringstream values(oracle.out);
        for (int k = 0; k < 9; ++k) {
            double want = 0.0;
            ASSERT_TRUE(values >> want);
            EXPECT_NEAR(layer->mapping[k], want, 1e-5) << "element " << k;
        }

        // The layer's corners land on the screen points, and back.
        const float e = (aspect * 0.75f - 1.0f) * 0.5f;
        // At 4:3 e is 0 and the layer spans 0 to 1. At 16:9 it is (1.3333 - 1) / 2 = 0.1667, so x
        // runs from -0.1667 to 1.1667. The order of the corners must match a, b, c, d.
        const VECTOR2 corners[4] = {VECTOR2(1 + e, 1), VECTOR2(-e, 0), VECTOR2(1 + e, 0), VECTOR2(-e, 1)};
        const VECTOR2 targets[4] = {a, b, c, d};
        for (int k = 0; k < 4; ++k) {
            VECTOR2 p = corners[k];
            layer->MapToScreen(p);
            EXPECT_NEAR(p.x, targets[k].x, 1e-5);
            EXPECT_NEAR(p.y, targets[k].y, 1e-5);
        }
        // The last point lies outside the unit square: the inverse has to hold beyond the layer's
        // corners too.
        for (const VECTOR2& q : {VECTOR2(0.3f, 0.6f), VECTOR2(0.5f, 0.5f), VECTOR2(-0.1f, 1.2f)}) {
            VECTOR2 p = q;
            layer->MapToScreen(p);
            layer->MapToLayer(p);
            EXPECT_NEAR(p.x, q.x, 1e-5);
            EXPECT_NEAR(p.y, q.y, 1e-5);
        }
    }
}

TEST(GuiLayerMapping, AnUnmappedLayerPassesPointsUnchanged)
{
    GUIWORLD w;
    GUILAYER* layer = w.gui->MainLayer();
    EXPECT_FALSE(layer->mapped);
    VECTOR2 p(0.3f, 0.7f);
    layer->MapToScreen(p);
    EXPECT_EQ(p.x, 0.3f);
    EXPECT_EQ(p.y, 0.7f);
    layer->MapToLayer(p);
    EXPECT_EQ(p.x, 0.3f);
    EXPECT_EQ(p.y, 0.7f);

    // Three corners on one point cannot be mapped: reported, the layer stays unmapped.
    const VECTOR2 same(0.5f, 0.5f);
    layer->SetMapping(same, same, same, VECTOR2(0.1f, 0.1f));
    EXPECT_FALSE(layer->mapped);
    EXPECT_EQ(w.errors.Take(), std::vector<std::string>{"GUILAYER::SetMapping> degenerate corners for layer main"});
}

} // namespace
