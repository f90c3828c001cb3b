#pragma once
// A registry with the path and path-repository managers, the path fixtures of path_fixtures.py in
// memory files, and a command manager whose "lua" interpreter records the scripts it runs. The
// error reporter's messages are collected.
#include "../core/ErrorCapture.h"
#include "MemoryFiles.h"
#include "core/interfaces/IResources.h"
#include "Resources/Path/PathMaster.h"
#include "Resources/Path/PathRepository.h"
#include "Resources/system/Resources.h"
#include "core/objects/CmdMgr.h"
#include "core/objects/RunnerRegistry.h"
#include "core/objects/SResult.h"
#include "core/objects/ScriptValue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace vossik_test {

using namespace vossik;

// Runs nothing: keeps the text of every script it is asked to run.
class RECORDINTERPRETER : public SCRIPTINTERPRETER {
public:
    RECORDINTERPRETER(const char* name, std::vector<std::string>* runs) : m_name(name), m_runs(runs) {}
    void Init() override {}
    bool RunScript(SCRIPTVALUE& script, const SAFEID&, uint32_t*) override
    {
        m_runs->push_back(script.source.CStr() ? script.source.CStr() : "");
        return true;
    }
    SRESULT& EvaluateExpression(SRESULT& result, SCRIPTVALUE&, const SAFEID&) override { return result; }
    bool CompileScript(SCRIPTVALUE&) override { return true; }
    bool CompileExpression(SCRIPTVALUE&) override { return true; }
    const char* GetShortName() const override { return m_name; }
    const char* GetSelfName() const override { return "this"; }
    uint32_t YieldScript() override { return 0; }
    void ReleaseScript(uint32_t) override {}
    bool ResumeScript(uint32_t, const SAFEID&) override { return true; }

private:
    const char* m_name;
    std::vector<std::string>* m_runs;
};

// Every fixture file, by its path below the fixture folder ("data/paths/x.txt").
inline const std::map<std::string, std::string>& PathFixtures()
{
    static const std::map<std::string, std::string> files = [] {
        namespace fs = std::filesystem;
        // A folder of this process's own: suites running side by side each write the fixtures.
        const fs::path dir = fs::path(VOSSIK_BINARY_DIR) / "tests" / ("path_fixtures-" + std::to_string(getpid()));
        fs::remove_all(dir);
        const std::string command = "/usr/bin/python3 '" VOSSIK_SOURCE_DIR "/tests/Resources/path_fixtures.py' '" + dir.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::map<std::string, std::string> out;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            if (!entry.is_regular_file())
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            out[fs::relative(entry.path(), dir).generic_string()] = bytes.str();
        }
        fs::remove_all(dir);
        return out;
    }();
    return files;
}

struct PATHWORLD {
    PATHWORLD()
    {
        static const bool registered = [] {
            InstallPathKinds();
            LoadRunnersInformation();
            return true;
        }();
        (void)registered;
        for (const auto& [name, bytes] : PathFixtures())
            files.Put(name, bytes);
        previousResources = g_Resources;
        registry = std::make_unique<RESOURCES>();
        g_Resources = registry.get();
        paths = new PATHMANAGER();
        paths->hasTemplateFile = true; // as in the program: a name that no template has finds nothing
        registry->AddManager(paths, "PATH", 0x02);
        repositories = new PATHREPOSITORYMANAGER();
        registry->AddManager(repositories, "PATHREPOSITORY", 0x10);
        previousCmdMgr = g_CmdMgr;
        commands = std::make_unique<CMDMGR>();
        commands->RegisterInterpreter(kScriptTypeLua, new RECORDINTERPRETER("lua", &runs));
        g_CmdMgr = commands.get();
        errors.Take();
    }
    ~PATHWORLD()
    {
        g_CmdMgr = previousCmdMgr;
        commands.reset();
        registry.reset();
        g_Resources = previousResources;
    }

    // A path template of that name with its points loaded from the files.
    PATHMASTER* Load(const char* name, bool storeBackup = false)
    {
        auto* path = static_cast<PATHMASTER*>(paths->CreateAndAddMaster(name));
        path->SetStorePointsBackup(storeBackup);
        path->OnCreate();
        return path;
    }
    // A loaded path with these points and settings.
    PATHMASTER* Make(const char* name, const std::vector<VECTOR3>& positions, int32_t curvature = kPathLinear,
                     bool paramLength = false, bool closed = false, int32_t closeTo = 0)
    {
        PATHMASTER* path = Load(name);
        for (const VECTOR3& p : positions) {
            path->Points().emplace_back();
            path->Points().back().position = p;
        }
        path->SetCurvature(curvature);
        path->SetCloseToPoint(closeTo);
        path->SetIsClosed(closed);
        path->SetIsParamLength(paramLength);
        return path;
    }
    PATHREPOSITORYMASTER* LoadRepository(const char* fileName)
    {
        auto* repository = static_cast<PATHREPOSITORYMASTER*>(repositories->CreateAndAddMaster(fileName));
        repository->SetFileName(LITESTRING(fileName));
        repository->OnCreate();
        return repository;
    }

    ERRORCAPTURE errors;
    MEMORYFILES files;
    std::unique_ptr<RESOURCES> registry;
    PATHMANAGER* paths = nullptr;
    PATHREPOSITORYMANAGER* repositories = nullptr;
    std::unique_ptr<CMDMGR> commands;
    std::vector<std::string> runs;
    IRESOURCES* previousResources = nullptr;
    CMDMGR* previousCmdMgr = nullptr;
};

inline void ExpectNear(const VECTOR3& a, const VECTOR3& b, float tolerance = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

} // namespace vossik_test
