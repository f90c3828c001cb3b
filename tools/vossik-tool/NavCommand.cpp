// vossik-tool nav: builds the navigation file of an OBJ's faces.
#include "ToolCommand.h"

#include "ai/NavObj.h"

#include <DetourNavMesh.h>

#include <charconv>
#include <climits>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <unistd.h>

using namespace vossik;

namespace {

// Turns the faces of an OBJ file into a tiled navigation mesh file. Run reads the option pairs and
// Build does the work in a fixed order: parse the mesh, configure NAVMESH, add the geometry, make
// the tile grid, build each tile, save. On success it prints the tile counts along x and z, the
// tiles added and their polygons in total.
constexpr const char* kUsage = "vossik-tool nav: usage: nav build IN.obj OUT.navmesh [--revision N] [--max-polys N]";

// Paths from the command line are taken from the working folder.
std::string FromWorkingFolder(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd))
        return path;
    return std::string(cwd) + "/" + path;
}

// from_chars takes no leading space or '+', and the pointer test refuses trailing text such as
// "12x". A number below 'low' is refused after it has been stored in 'out', so callers must not
// use 'out' after a failure.
bool Integer(const std::string& text, int32_t low, int32_t& out)
{
    const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    return r.ec == std::errc() && r.ptr == text.data() + text.size() && out >= low;
}

int Fail(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
    return 1;
}

int Build(const std::string& in, const std::string& out, int32_t revision, int32_t maxPolys)
{
    std::ifstream file(FromWorkingFolder(in), std::ios::binary);
    if (!file)
        return Fail("vossik-tool nav build: cannot read " + in);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    NAVSTATICMESH mesh;
    std::string error;
    if (!ParseObjMesh(text.data(), text.size(), mesh, error))
        return Fail("vossik-tool nav build: " + in + ": " + error);
    mesh.walkable = true;

    NAVMESH nav;
    nav.SetRevision(revision);
    // Zero means the option was not given and keeps the configured limit. The change has to come
    // before ApplyConfig.
    if (maxPolys > 0)
        nav.Config().maxPolysPerTile = maxPolys;
    if (!nav.AddStaticCollisionMesh(std::move(mesh)))
        return Fail("vossik-tool nav build: " + in + ": the mesh was refused");
    nav.ApplyConfig();
    nav.GatherStaticGeometry();
    if (!nav.InitNavMesh())
        return Fail("vossik-tool nav build: the tile grid could not be made");
    int tiles = 0, polys = 0;
    // The maximum tile indices are inclusive, hence <= here and the + 1 in the printed counts.
    for (int32_t x = 0; x <= nav.MaxTileX(); ++x)
        for (int32_t z = 0; z <= nav.MaxTileZ(); ++z) {
            // A tile that is not added is skipped without failing the build; there would be no
            // header to read its polygon count from.
            if (!nav.AddTile(nav.BuildTile(x, z)))
                continue;
            ++tiles;
            polys += nav.DetourMesh()->getTileAt(x, z, 0)->header->polyCount;
        }
    if (!nav.SaveNavFile(FromWorkingFolder(out)))
        return Fail("vossik-tool nav build: cannot write " + out);
    std::printf("%d %d %d %d\n", nav.MaxTileX() + 1, nav.MaxTileZ() + 1, tiles, polys);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int Run(const std::vector<std::string>& args)
{
    // "build IN OUT" is three arguments and each option adds two, so an even count means an option
    // without its value.
    if (args.size() < 3 || args[0] != "build" || args.size() % 2 == 0)
        return Fail(kUsage);
    int32_t revision = 0, maxPolys = 0;
    for (size_t i = 3; i + 1 < args.size(); i += 2) {
        if (args[i] == "--revision" && Integer(args[i + 1], 0, revision))
            continue;
        if (args[i] == "--max-polys" && Integer(args[i + 1], 1, maxPolys))
            continue;
        // Reached by an unknown option and also by a known one whose number was refused.
        return Fail(kUsage);
    }
    return Build(args[1], args[2], revision, maxPolys);
}

TOOLCOMMAND g_navCommand("nav", "build IN.obj OUT.navmesh [--revision N] [--max-polys N]", Run);

} // namespace
