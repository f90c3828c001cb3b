#pragma once
// Resource emitters in a scene: the emitter kind, a recording attachable kind ("PLCD", whose
// copies count their steps) that items are launched as, plain actors and paths, and a game
// folder of its own for pictures under data/art/. The kernel's frame time is set by the test.
#include "../Scene/ActorWorld.h"
#include "../ShellCommand.h"

#include "core/kernel/App.h"
#include "core/kernel/Kernel.h"
#include "core/objects/RunnerRegistry.h"
#include "fx/emitters/EmittedResource.h"
#include "fx/emitters/EmitterMaster.h"
#include "fx/emitters/EmitterResource.h"
#include "fx/FxKinds.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace vossik_test {

inline void InstallEmitterKindsOnce()
{
    static const bool done = [] {
        InstallFxKinds();
        LoadRunnersInformation();
        return true;
    }();
    (void)done;
}

struct RESOURCEEMITTERWORLD : ACTORWORLD {
    RESOURCEEMITTERWORLD()
    {
        InstallEmitterKindsOnce();
        emitters = new EMITTERMANAGER();
        registry->AddManager(emitters, "EMITTER", 0x02);
        Prop("item");
        g_Kernel = &kernel;
        kernel.gameStep = 0.1f;
        SeedRandom(1);
        root = std::filesystem::temp_directory_path() / ("vossik_emit_" + std::to_string(::getpid()));
        std::filesystem::create_directories(root / "data" / "art");
        savedFolder = g_Shell.gameFolder;
        g_Shell.gameFolder = root.string() + "/";
        errors.Take();
    }
    ~RESOURCEEMITTERWORLD()
    {
        scene.DeleteAllActors();
        registry.reset();
        g_Kernel = nullptr;
        g_Shell.gameFolder = savedFolder;
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    // A template launching "PLCD:item", with long lives unless a test says otherwise.
    EMITTERMASTER* Template(const char* name = "e")
    {
        auto* t = static_cast<EMITTERMASTER*>(emitters->CreateAndAddMaster(name));
        t->SetResource(LITESTRING("PLCD:item"));
        t->SetLife(VECTOR2(100.0f, 100.0f));
        return t;
    }
    // An acquired, unattached instance at the origin, activated unless asked not to.
    EMITTERRESOURCE* Copy(EMITTERMASTER* t, bool activate = true)
    {
        auto* c = static_cast<EMITTERRESOURCE*>(registry->GetResourceById(t->id));
        if (c && activate)
            c->SetActive(true);
        return c;
    }
    void Step(float dt)
    {
        kernel.gameStep = dt;
        kernel.gameTime += dt;
        emitters->Update();
    }
    static std::vector<EMITTEDRESOURCE*> Items(const EMITTERRESOURCE* e)
    {
        std::vector<EMITTEDRESOURCE*> out;
        for (EMITTEDRESOURCE* i = e->FirstItem(); i; i = i->next)
            out.push_back(i);
        return out;
    }
    PROPCOPY* Launched(const EMITTEDRESOURCE* item)
    {
        return dynamic_cast<PROPCOPY*>(registry->GetCopyById(item->resourceId));
    }
    // Runs ImageMagick's convert with the arguments, the output under data/art/; PNGs as 8-bit
    // RGB (the image loader reads no 1-bit rows narrower than a byte), TGAs with their first row
    // on top (this convert stores rows top first whatever the header says).
    void MakePicture(const std::string& args, const std::string& name)
    {
        auto ends = [&](const char* suffix) { return name.size() > 4 && name.compare(name.size() - 4, 4, suffix) == 0; };
        const std::string target = ends(".png") ? " PNG24:'" : ends(".tga") ? " -orient TopLeft '" : " '";
        const auto r = testshell::Run("convert " + args + target + ArtPath(name) + "' 2>&1");
        ASSERT_EQ(r.code, 0) << r.out;
    }
    std::string ArtPath(const std::string& name) const { return (root / "data" / "art" / name).string(); }

    KERNEL kernel;
    EMITTERMANAGER* emitters = nullptr; // owned by the registry
    std::filesystem::path root;
    std::string savedFolder;
};

} // namespace vossik_test
