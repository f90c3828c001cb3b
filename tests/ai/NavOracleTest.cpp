// Tile data against a reference pipeline made of Recast's own calls in the same order, with
// Recast's erosion, fed the same triangles in the same order: without prisms the bytes match.
#include "NavReference.h"

#include "../core/ErrorCapture.h"

#include <cstring>

using namespace vossik;
using namespace navtest;

namespace {

TEST(NavOracle, TilesEqualTheReferencePipelineByteForByte)
{
    ERRORCAPTURE errors;
    NAVMESH nav;
    nav.Config().maxPolysPerTile = 128;
    LargerLevel(nav);
    nav.ApplyConfig();
    nav.GatherStaticGeometry();
    ASSERT_TRUE(nav.InitNavMesh());
    ASSERT_EQ(nav.MaxTileX(), 4);
    ASSERT_EQ(nav.MaxTileZ(), 3);
    int withData = 0;
    for (int x = 0; x <= nav.MaxTileX(); ++x)
        for (int z = 0; z <= nav.MaxTileZ(); ++z) {
            const NAVTILEDATA mine = nav.BuildTile(x, z);
            const NAVTILEDATA ref = ReferenceTile(nav, x, z);
            ASSERT_EQ(mine.size, ref.size) << x << "," << z;
            ASSERT_EQ(mine.data == nullptr, ref.data == nullptr) << x << "," << z;
            if (mine.data) {
                EXPECT_EQ(std::memcmp(mine.data, ref.data, size_t(mine.size)), 0) << x << "," << z;
                ++withData;
            }
            dtFree(mine.data);
            dtFree(ref.data);
        }
    EXPECT_GE(withData, 15);
    EXPECT_TRUE(errors.Take().empty());
}

} // namespace
