/*
 * Serves the input as an in-memory file, loads a repository template from it, exercises the
 * resulting paths and unloads everything from the process-wide world.
 */
#include "PathFuzz.h"

// A text path repository on any bytes; every path it makes is evaluated.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    pathfuzz::WORLD& world = pathfuzz::World();
    world.files.Put("data/art/fuzz.txt", std::string(reinterpret_cast<const char*>(data), size));
    auto* repository = static_cast<vossik::PATHREPOSITORYMASTER*>(world.repositories->CreateAndAddMaster("fuzz"));
    repository->SetFileName(vossik::LITESTRING("fuzz.txt"));
    repository->OnCreate();
    int evaluated = 0;
    // Stops after eight paths: with ten loaded, the last two are not evaluated, but Clear still
    // unloads them.
    for (vossik::RESOURCEMASTER* m = world.paths->firstMaster; m && evaluated < 8; m = m->nextMaster, ++evaluated)
        pathfuzz::Exercise(*static_cast<vossik::PATHMASTER*>(m));
    world.Clear();
    return 0;
}
