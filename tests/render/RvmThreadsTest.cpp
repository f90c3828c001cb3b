// Static mesh templates loading on the loader threads while the main thread runs its frame
// steps: materials are looked up and made, buffers created and sub-meshes set up from several
// threads at once (run under ThreadSanitizer with the other threaded tests).
#include "RvmTestFixture.h"

#include <chrono>
#include <thread>

namespace rvmtest {
namespace {

class RVMTHREADS : public RVMTEST {
protected:
    RVMTHREADS() { processors = 4; }
};

TEST_F(RVMTHREADS, TwentyTemplatesLoadWhileFramesRun)
{
    const char* fixtures[] = {"quad_le", "destruct", "strip10", "packed8", "names32"};
    for (const char* f : fixtures)
        Install(f);
    SHADERMASTER* found = Material("quadA"); // one found, the others made by the loads
    renderer.caps[CAP_CANHANDLETANGENTS] = 1;
    std::vector<RenderVertexModelMASTER*> templates;
    for (int i = 0; i < 20; ++i) {
        RenderVertexModelMASTER* t = Template("t" + std::to_string(i));
        t->SetFileName(LITESTRING((std::string(fixtures[i % 5]) + ".rvm").c_str()));
        templates.push_back(t);
    }
    for (RenderVertexModelMASTER* t : templates)
        t->CreateCopy(); // the first copy queues the load
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool all = false;
    int frames = 0;
    while (!all && std::chrono::steady_clock::now() < deadline) {
        registry->Update();
        renderer.CollectUnusedBuffers();
        {
            // A main-thread lookup beside the loads, under the lock the loads take.
            std::lock_guard<std::mutex> lock(SHADERMANAGER::LookupLock());
            EXPECT_EQ(registry->GetMasterById(found->id), found);
        }
        ++frames;
        all = true;
        for (RenderVertexModelMASTER* t : templates)
            all = all && t->loadState.load() == kMasterLoaded && !t->LoadingItem();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(all) << "loads finished within a minute";
    EXPECT_GT(frames, 0);
    const std::string reference = VertexBytes(templates[0]);
    for (size_t i = 0; i < templates.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(templates[i]->GetMesh(), nullptr);
        if (i % 5 == 0) {
            EXPECT_EQ(VertexBytes(templates[i]), reference);
        }
    }
    // Each material name was made once, however many loads asked for it.
    for (const char* name : {"quadA", "quadB", "mat0", "alpha"})
        EXPECT_NE(shaders->FindMaster(name), nullptr) << name;
    EXPECT_EQ(shaders->masterCount, 5); // quadA, quadB, mat0, alpha, b x 31
    EXPECT_FALSE(Has(errors.Take(), "Corrupt"));
}

} // namespace
} // namespace rvmtest
