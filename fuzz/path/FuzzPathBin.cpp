#include "PathFuzz.h"

// A binary path file on any bytes (the text file beside it is fixed): read, then evaluated.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    pathfuzz::WORLD& world = pathfuzz::World();
    world.files.Put("data/paths/fuzz.txt", "Points 2\nV 0 R 1 F 1 S 0 P 0 0 0\nV 0 R 1 F 1 S 0 P 1 0 0\n");
    world.files.Put("data/paths/fuzz.txt.bin", std::string(reinterpret_cast<const char*>(data), size));
    auto* path = static_cast<vossik::PATHMASTER*>(world.paths->CreateAndAddMaster("fuzz"));
    path->OnCreate();
    pathfuzz::Exercise(*path);
    world.Clear();
    return 0;
}
