// A loader thread makes, acquires and releases buffers while the main thread ends frames: the
// table locks keep the two apart and the collection never waits.
#include "Dx9StateFixture.h"

#include "render/formats/VertexFormat.h"

#include <atomic>
#include <thread>

using namespace vossik;
using namespace dx9test;

namespace {

TEST_F(DX9STATETEST, LoaderThreadBuffersWhileFramesCollect)
{
    SCOPEDKERNEL world;
    world.kernel.realStep = 0.25f;
    errors.Take(); // the kernel's own set-up
    constexpr int kBuffers = 10000;
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::thread loader([&] {
        for (int i = 0; i < kBuffers; ++i) {
            // Keep clear of a full table while the collection catches up.
            for (;;) {
                std::unique_lock<LIGHTLOCK> lock(renderer.vertexTableLock);
                if (renderer.vertexBuffers->Count() < 4000)
                    break;
                lock.unlock();
                std::this_thread::yield();
            }
            SAFEID id;
            RenderVertexBuffer* made = renderer.CreateVertexBuffer(VF_POSNORMAL, id);
            if (!made || renderer.AcquireVertexBuffer(id) != made || renderer.GetVertexBuffer(id) != made) {
                ++failures;
                continue;
            }
            renderer.ReleaseVertexBuffer(id);
            renderer.ReleaseVertexBuffer(id);
            if (i % 2 == 0) {
                SAFEID faces;
                if (renderer.CreateFaceBuffer(faces))
                    renderer.ReleaseFaceBuffer(faces);
                else
                    ++failures;
            }
        }
        done = true;
    });
    int frames = 0;
    while (!done.load()) {
        renderer.CollectUnusedBuffers();
        ++frames;
        std::this_thread::yield();
    }
    loader.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GT(frames, 0);
    // Everything released: a few more turns empty the tables and the pending lists.
    for (int i = 0; i < 60; ++i)
        renderer.CollectUnusedBuffers();
    EXPECT_EQ(renderer.vertexBuffers->Count(), 0);
    EXPECT_EQ(renderer.faceBuffers->Count(), 0);
    EXPECT_EQ(renderer.PendingVertexBufferCount(), 0u);
    EXPECT_EQ(renderer.PendingFaceBufferCount(), 0u);
    EXPECT_EQ(errors.Take(), std::vector<std::string>{});
}

} // namespace
