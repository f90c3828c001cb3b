#pragma once
// Shared set-up of the path-file targets: a registry with the path and repository managers,
// memory files, and a "lua" interpreter that stores nothing and runs nothing, so point commands
// are parsed and kept but never executed.
#include "../../tests/Resources/MemoryFiles.h"
#include "core/interfaces/IResources.h"
#include "Resources/system/BgLoaders.h"
#include "Resources/Path/PathMaster.h"
#include "Resources/Path/PathRepository.h"
#include "Resources/system/Resources.h"
#include "core/objects/CmdMgr.h"
#include "core/objects/RunnerRegistry.h"
#include "core/objects/SResult.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace pathfuzz {

class INERTINTERPRETER : public vossik::SCRIPTINTERPRETER {
public:
    void Init() override {}
    bool RunScript(vossik::SCRIPTVALUE&, const vossik::SAFEID&, uint32_t*) override { return true; }
    vossik::SRESULT& EvaluateExpression(vossik::SRESULT& r, vossik::SCRIPTVALUE&, const vossik::SAFEID&) override
    {
        return r;
    }
    bool CompileScript(vossik::SCRIPTVALUE&) override { return true; }
    bool CompileExpression(vossik::SCRIPTVALUE&) override { return true; }
    const char* GetShortName() const override { return "lua"; }
    const char* GetSelfName() const override { return "this"; }
    uint32_t YieldScript() override { return 0; }
    void ReleaseScript(uint32_t) override {}
    bool ResumeScript(uint32_t, const vossik::SAFEID&) override { return true; }
};

struct WORLD {
    WORLD()
    {
        vossik::InstallPathKinds();
        vossik::LoadRunnersInformation();
        // No loader threads: the world lives until exit, and running loaders would outlive the
        // statics they use. Templates load on the calling thread.
        vossik::BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; };
        registry = new vossik::RESOURCES();
        vossik::g_Resources = registry;
        paths = new vossik::PATHMANAGER();
        paths->hasTemplateFile = true;
        registry->AddManager(paths, "PATH", 0x02);
        repositories = new vossik::PATHREPOSITORYMANAGER();
        registry->AddManager(repositories, "PATHREPOSITORY", 0x10);
        commands = new vossik::CMDMGR();
        commands->RegisterInterpreter(vossik::kScriptTypeLua, new INERTINTERPRETER());
        vossik::g_CmdMgr = commands;
    }
    // Every path and repository template goes again after an input.
    void Clear()
    {
        while (repositories->lastMaster)
            repositories->UnloadMaster(repositories->lastMaster);
        while (paths->lastMaster)
            paths->UnloadMaster(paths->lastMaster);
    }

    vossik_test::MEMORYFILES files;
    vossik::RESOURCES* registry;
    vossik::PATHMANAGER* paths;
    vossik::PATHREPOSITORYMANAGER* repositories;
    vossik::CMDMGR* commands;
};

inline WORLD& World()
{
    static WORLD* world = new WORLD();
    return *world;
}

// Evaluates a loaded path in every mode at a few fractions; nothing may read past its points.
inline void Exercise(vossik::PATHMASTER& path)
{
    const float fractions[] = {0.0f, 0.3f, 0.5f, 1.0f, 1.7f, -0.2f};
    for (int mode = 0; mode < 4; ++mode) {
        path.SetCurvature(mode & 1 ? vossik::kPathHermite : vossik::kPathLinear);
        path.SetIsClosed(mode & 2);
        path.SetCloseToPoint(mode == 3 ? 1 : 0);
        path.SetIsParamLength(mode == 1);
        path.SetSmoothFwd(true);
        for (float f : fractions) {
            vossik::VECTOR3 p, d, u;
            float v, r;
            path.Evaluate(f, &p, &d, &u, &v, &r);
        }
        for (int i = 0; i < path.PointCount() && i < 4; ++i)
            path.GetPointDirection(i);
        path.RunScriptsFromPoint(0.1f, 0.9f, vossik::SAFEID());
    }
}

// Reads a path repository from the bytes as the file it names, then evaluates the first few paths it made.
inline int RunRepository(const char* file, const char* repositoryFileName, const uint8_t* data, size_t size)
{
    WORLD& world = World();
    world.files.Put(file, std::string(reinterpret_cast<const char*>(data), size));
    auto* repository = static_cast<vossik::PATHREPOSITORYMASTER*>(world.repositories->CreateAndAddMaster("fuzz"));
    repository->SetFileName(vossik::LITESTRING(repositoryFileName));
    repository->OnCreate();
    int evaluated = 0;
    for (vossik::RESOURCEMASTER* m = world.paths->firstMaster; m && evaluated < 8; m = m->nextMaster, ++evaluated)
        Exercise(*static_cast<vossik::PATHMASTER*>(m));
    world.Clear();
    return 0;
}

} // namespace pathfuzz
