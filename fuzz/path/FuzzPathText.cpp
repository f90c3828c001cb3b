#include "PathFuzz.h"

// A text path file on any bytes: read, then evaluated in every mode.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    pathfuzz::WORLD& world = pathfuzz::World();
    world.files.Put("data/paths/fuzz.txt", std::string(reinterpret_cast<const char*>(data), size));
    auto* path = static_cast<vossik::PATHMASTER*>(world.paths->CreateAndAddMaster("fuzz"));
    path->SetStorePointsBackup(true);
    path->OnCreate();
    pathfuzz::Exercise(*path);
    path->ResetPoints();
    world.Clear();
    return 0;
}
