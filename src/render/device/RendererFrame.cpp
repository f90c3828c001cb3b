// The render queue and the frame. Render objects sit in 512 buckets by z-sort key (-255 to 256),
// so ordering the frame costs one walk and no sort: gathering copies the buckets in key order
// into a fixed list of 16384 pointers, each pass then filters that list. Only the transparent
// objects of a distance-ordered pass are sorted, farthest first, in lists kept between frames.
// The links are the objects' own (next, prev), so joining and leaving cost no allocation; an
// object knows its key, not its bucket, which is why Release must be given the key it was
// queued under. Invariants (ValidateQueue): a bucket's first object has nothing before it, links
// agree both ways, each bucket holds its count and the counts add up to m_queuedCount. Main
// thread only: objects join and leave while the scene updates, and the gather reads the queue
// once per frame before the passes run; nothing changes it from another thread.
#include "core/interfaces/IRenderer.h"
#include "render/device/Renderer.h"

#include "Scene/SceneTypes.h"
#include "core/kernel/App.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IVideo.h"
#include "core/kernel/Kernel.h"
#include "core/base/ProgramClock.h"
#include "platform/Assert.h"
#include "platform/MainThread.h"
#include "platform/Sleep.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace vossik {

namespace {

constexpr int32_t kMaxTargetExtent = 16384; // the largest render-target side drawn to

// A pass's share of the display in pixels: a negative or NaN share draws nothing and a huge one
// stops at the largest target instead of overflowing the integer.
int32_t TargetExtent(float share, int32_t display)
{
    const float pixels = share * float(display);
    if (!(pixels > 0.0f))
        return 0;
    return pixels >= float(kMaxTargetExtent) ? kMaxTargetExtent : int32_t(pixels);
}

} // namespace

// ---- queue ----

int RENDERER::AddToRenderQueue(int key, RENDEROBJECT* object)
{
    VSK_ASSERT(OnMainThread(), "the render queue changed off the main thread");
    VSK_ASSERT(object && !object->prev, "an object queued while linked behind another");
    const int b = std::clamp(key, kMinZSort, kMaxZSort) - kMinZSort;
    BUCKET& bucket = m_buckets[b];
    ++bucket.count;
    if (RENDEROBJECT* old = bucket.first) {
        if (object->next) {
            // The object heads a chain of its own: the bucket's chain goes after its last.
            RENDEROBJECT* last = object;
            while (last->next)
                last = last->next;
            last->next = old;
            old->prev = last;
        } else {
            object->next = old;
            old->prev = object;
        }
    }
    object->prev = nullptr;
    bucket.first = object;
    ++m_queuedCount;
    return b + kMinZSort;
}

// Main thread only, like every queue change.
void RENDERER::Unlink(BUCKET& bucket, RENDEROBJECT* object)
{
    VSK_ASSERT(bucket.count > 0, "an object unlinked from an empty bucket");
    VSK_ASSERT((bucket.first == object) == (object->prev == nullptr), "an object unlinked with a broken back link");
    if (bucket.first == object)
        bucket.first = object->next;
    if (object->prev)
        object->prev->next = object->next;
    if (object->next)
        object->next->prev = object->prev;
    object->next = object->prev = nullptr;
    --bucket.count;
    --m_queuedCount;
}

namespace {
// Whether the object's chain begins at the bucket's first object.
[[maybe_unused]] bool HeadsTo(const RENDEROBJECT* first, const RENDEROBJECT* object)
{
    while (object->prev)
        object = object->prev;
    return object == first;
}
} // namespace

void RENDERER::Release(int key, RENDEROBJECT* object)
{
    VSK_ASSERT(OnMainThread(), "the render queue changed off the main thread");
    const int b = key - kMinZSort;
    if (b >= 0 && b < kBuckets) {
        // The key is the one the object was queued under (the clamped answer of
        // AddToRenderQueue): unlinking it from another bucket would break both buckets' counts.
        VSK_ASSERT(HeadsTo(m_buckets[b].first, object), "an object released under another bucket's key");
        Unlink(m_buckets[b], object);
        return;
    }
    ERRORLOG::LogError("Error - RENDERER::Release> Invalid z sorting:%d, forced to look all tables", key);
    for (BUCKET& bucket : m_buckets)
        for (RENDEROBJECT* o = bucket.first; o; o = o->next)
            if (o == object) {
                Unlink(bucket, object);
                return;
            }
}

// Bucket queries by key, 0 or null for keys outside the buckets.
int32_t RENDERER::GetBucketCount(int key) const
{
    const int b = key - kMinZSort;
    return b >= 0 && b < kBuckets ? m_buckets[b].count : 0;
}

RENDEROBJECT* RENDERER::GetBucketFirst(int key) const
{
    const int b = key - kMinZSort;
    return b >= 0 && b < kBuckets ? m_buckets[b].first : nullptr;
}

void RENDEROBJECT::ChangeZSort(int key)
{
    if (GetZSort() == key)
        return;
    if (!(flags & kQueued)) {
        SetZSort(key);
        return;
    }
    RENDERER* renderer = dynamic_cast<RENDERER*>(g_Renderer);
    if (renderer)
        renderer->Release(GetZSort(), this);
    flags &= ~kQueued;
    SetZSort(key);
    if (flags & kQueued)
        return; // the store queued it again
    if (renderer) {
        SetZSort(renderer->AddToRenderQueue(GetZSort(), this));
        flags |= kQueued;
    }
}

bool RENDERER::ValidateQueue(const char** why) const
{
    auto fail = [why](const char* text) {
        if (why)
            *why = text;
        return false;
    };
    int32_t total = 0;
    for (const BUCKET& bucket : m_buckets) {
        if (bucket.count < 0)
            return fail("a bucket's count is below zero");
        if (bucket.first && bucket.first->prev)
            return fail("a bucket's first object has an object before it");
        int32_t seen = 0;
        for (const RENDEROBJECT* o = bucket.first; o; o = o->next) {
            if (++seen > bucket.count)
                return fail("a bucket holds more objects than its count, or runs in a circle");
            if (o->next && o->next->prev != o)
                return fail("a queued object's links disagree");
        }
        if (seen != bucket.count)
            return fail("a bucket holds fewer objects than its count");
        total += seen;
    }
    return total == m_queuedCount ? true : fail("the buckets' counts do not add up to the queued count");
}

void RENDERER::GatherRenderList()
{
    VSK_ASSERT(ValidateQueue(), "the render queue is broken");
    // Two sweeps. The walk along the bucket lists only reads links: each step waits for the
    // object before it, so nothing else is done there. Then the objects are asked for their
    // lights in list order, with every address known up front and fetched a few places ahead.
    // An object may leave the queue in its own CollectLights: the walk is over by then.
    RENDEROBJECT** list = m_renderList.get();
    uint32_t count = 0;
    bool full = false;
    for (const BUCKET& bucket : m_buckets) {
        for (RENDEROBJECT* object = bucket.first; object; object = object->next) {
            if (count == kRenderListSize) {
                full = true;
                break;
            }
            list[count++] = object;
        }
        if (full)
            break;
    }
    m_renderListCount = count;
    constexpr uint32_t kAhead = 8;
    for (uint32_t i = 0; i < count; ++i) {
        if (i + kAhead < count) {
            const RENDEROBJECT* ahead = list[i + kAhead];
            __builtin_prefetch(ahead);
            __builtin_prefetch(&ahead->ambientSum);
        }
        RENDEROBJECT* object = list[i];
        if (!object->CollectLights())
            Lights().SelectLightsForObject(object);
    }
    if (full)
        ERRORLOG::LogError("%s> More than %u objects queued, the rest are not drawn", "RENDERER::GatherRenderList",
                           kRenderListSize);
}

// ---- frame ----

bool RENDERER::StartFrame()
{
    // A device made in a window for want of a full-screen mode: the start-up has chosen the mode
    // by the first frame (the game applies its list's size after the device is made, full screen
    // where the display lists it), so the fall-back is told now, and only when it stands.
    if (windowFallbackWidth) {
        if (!fullscreen)
            ERRORLOG::LogError("%s> No full screen mode of %dx%d, running in a window", "RENDERER::StartFrame",
                               int(windowFallbackWidth), int(windowFallbackHeight));
        windowFallbackWidth = windowFallbackHeight = 0;
    }
    if (!g_Kernel || renderingSuspended > 0)
        return false;
    if (!m_initialised) {
        Init();
        if (!m_initialised) {
            ERRORLOG::LogError("RENDERER::Render - Initialization failed");
            return false;
        }
    }
    // The live media draw into their targets before any pass uses them.
    if (g_VideoPlayer)
        g_VideoPlayer->Update();
    UpdateVideo();
    if (IsDeviceLost())
        return false;
    if (rampChanged)
        RestoreGammaRamp();
    m_renderCamera = m_mainCamera;
    const double now = GetClockTime();

    // Frame limiter: at a fixed rate a frame is drawn once per kernel step, and at most nine in a
    // row are dropped while the clock is behind the next step's deadline.
    if (g_Kernel->fixedRate > 0) {
        const int32_t frame = g_Kernel->realFrameCount;
        if (frame == m_lastFrameDrawn)
            return false;
        m_lastFrameDrawn = frame;
        if (!m_limiterStarted) {
            m_limiterStarted = true;
            m_skippedFrames = 0;
        } else {
            const float deadline = float(frame + 1) / float(g_Kernel->fixedRate);
            if (now >= double(deadline)) {
                if (++m_skippedFrames < 10)
                    return false;
            }
            m_skippedFrames = 0;
        }
    }

    m_frameStart = now;
    return true;
}

void RENDERER::DrawFrame() { ProcessRendering(m_frameStart); }

void RENDERER::ProcessRendering(double now)
{
    // 1-3: counters, the pause for frames too close together, the frame rate.
    ++framesRendered;
    ++m_windowFrames;
    m_erase = false;
    if (now - m_previousTime < 0.01)
        SleepMilliseconds(5);
    m_previousTime = now;
    if (now - m_windowStart > 1.0) {
        frameRate = double(m_windowFrames) / (now - m_windowStart);
        m_windowFrames = 0;
        m_windowStart = now;
    }
    // 4-5: constants and statistics.
    kernelValues = g_Kernel ? VECTOR4(g_Kernel->gameStep, g_Kernel->gameTime, 0.0f, 0.0f) : VECTOR4();
    std::fill(std::begin(frameStatistics), std::end(frameStatistics), 0);
    SetWireframe(wireframe);
    // 6-8: lights, gathering, shadow maps.
    Lights().SelectFrameLights();
    GatherRenderList();
    if (caps[CAP_SHADERVERSION] > 0)
        PrepareShadowmaps();
    else
        renderingShadowMaps = false;
    // 9: the first runnable back-buffer pass decides whether the back buffer is erased.
    for (const auto& pass : m_passes)
        if (IsPassRunnable(*pass) && pass->target == RENDERPASS::TARGET_BACKBUFFER) {
            m_erase = pass->eraseOnStart;
            break;
        }
    // 10: the passes.
    for (const auto& pass : m_passes)
        if (IsPassRunnable(*pass))
            RunPass(pass.get());
    // 11: present and end of frame.
    passMode = 0;
    PresentBackBuffer();
    m_currentPass = nullptr;
    m_renderCamera = m_mainCamera;
    CollectUnusedBuffers();
}

bool RENDERER::IsPassRunnable(const RENDERPASS& pass) const
{
    if (pass.callback)
        return true;
    if (!pass.enabled || pass.renderFlag == 0)
        return false;
    if (pass.requiredOption != OPT_NONE && GetOptionValue(pass.requiredOption) == 0)
        return false;
    switch (pass.mode) {
    case RENDERPASS::MODE_SHADOWMAP:
        return values[OPT_SHADOWMAP] != 0;
    case RENDERPASS::MODE_BLOOMING:
        return values[OPT_BLOOM] != 0;
    case RENDERPASS::MODE_BLOOMANDFOCUSBLUR:
        return values[OPT_BLOOM] != 0 || values[OPT_FOCUSBLUR] != 0;
    default:
        return true;
    }
}

RENDERPASS* RENDERER::AddPass(std::unique_ptr<RENDERPASS> pass)
{
    m_passes.push_back(std::move(pass));
    return m_passes.back().get();
}

// Runs one pass: its callback's PrePass may skip it; then the options, fog colour (none in bloom
// passes), the render area's aspect, and the draw by target kind.
void RENDERER::RunPass(RENDERPASS* p)
{
    m_currentPass = p;
    if (p->callback && !p->callback->PrePass(p))
        return;
    ApplyPassOptions(p);
    const bool blooming = p->mode == RENDERPASS::MODE_BLOOMING || p->mode == RENDERPASS::MODE_BLOOMANDFOCUSBLUR;
    pixelFogColor = blooming ? VECTOR4() : VECTOR4(fogColor.x, fogColor.y, fogColor.z, 1.0f);
    CAMERA* camera = p->GetCamera();
    if (camera && m_useRenderArea) {
        const VECTOR4& a = p->renderArea;
        camera->screenRatioOverride = displayRatio * (a.y - a.w) / (a.x - a.z);
        camera->projectionStale = true;
    }
    if (p->target != RENDERPASS::TARGET_NONE && p->renderFlag != 0) {
        if (p->mode == RENDERPASS::MODE_MULTIPLERENDERTARGETS) {
            const int32_t targets = std::min(p->mrtTargets, caps[CAP_RENDERTARGETS]);
            if (StartMultipleTargetRendering(targets, p->mrtDepthTexture)) {
                RenderPassObjects(camera, p, p->zOrder);
                EndMultipleTargetRendering();
            }
        } else if (p->mode == RENDERPASS::MODE_CUBEREFLECTION) {
            ACTOR* actor = p->GetReflectionActorObject();
            if (p->target == RENDERPASS::TARGET_BACKBUFFER || !actor || !actor->IsActive())
                return;
            RunCubeReflection(p, actor);
        } else {
            RunTargetPass(p, camera);
            return; // PostPass, when due, ran there
        }
    }
    if (p->callback)
        p->callback->PostPass(p);
}

// A back-buffer or texture pass: started, drawn, ended, then PostPass; a failed start (or a
// reflection without its active actor, or a texture pass without its target) skips PostPass.
void RENDERER::RunTargetPass(RENDERPASS* p, CAMERA* camera)
{
    const bool backBuffer = p->target == RENDERPASS::TARGET_BACKBUFFER;
    if (backBuffer && !StartBackBufferRendering(m_useRenderArea ? p : nullptr))
        return;
    if (p->mode == RENDERPASS::MODE_REFLECTION) {
        ACTOR* actor = p->GetReflectionActorObject();
        if (!actor || !actor->IsActive()) {
            if (backBuffer)
                EndBackBufferRendering();
            return;
        }
    }
    if (!backBuffer && (!p->ResolveRenderTarget() || !StartTextureRendering(p->renderTexture)))
        return;
    RenderPassObjects(camera, p, p->zOrder);
    if (backBuffer)
        EndBackBufferRendering();
    else
        EndTextureRendering(p->renderTexture);
    if (p->callback)
        p->callback->PostPass(p);
}

// Six faces from the actor's position, each a 90-degree view along one axis with the usual up for
// cube maps; the objects are drawn in z-sort order.
void RENDERER::RunCubeReflection(RENDERPASS* p, ACTOR* actor)
{
    static const VECTOR3 kDirections[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    static const VECTOR3 kUps[6] = {{0, 1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}};
    for (int face = 0; face < 6; ++face) {
        if (!StartCubeFaceRendering(p->renderTexture, face))
            continue;
        CAMERA faceCamera;
        faceCamera.SetCameraType(CAMERA::CUBE);
        faceCamera.SetPos(actor->GetPos());
        faceCamera.SetLook(kDirections[face], kUps[face]);
        RenderPassObjects(&faceCamera, p, RENDERPASS::ZSORT);
        EndCubeFaceRendering(p->renderTexture, face);
        m_renderCamera = m_mainCamera;
    }
}

// Sets the pass's camera, mask and target size, refreshes decals and meshes when the pass asks,
// then draws in the pass's order: z-sort buckets, or solids first and transparents far to near.
void RENDERER::RenderPassObjects(CAMERA* c, RENDERPASS* p, int32_t zOrder)
{
    if (p->renderFlag == 0)
        return;
    if (!c)
        c = p->GetCamera();
    if (!c)
        c = m_mainCamera;
    passMask = p->renderFlag;
    passMode = p->mode;
    m_renderCamera = c;
    if (p->target == RENDERPASS::TARGET_BACKBUFFER) {
        targetWidth = TargetExtent(p->size.x, displayWidth);
        targetHeight = TargetExtent(p->size.y, displayHeight);
    } else {
        targetWidth = p->textureWidth;
        targetHeight = p->textureHeight;
    }
    passDiffuseOpacity = p->globalDiffuseOpacity;
    if (c) {
        c->UpdateMatrices(true);
        SetViewProjectionFromCamera(c);
    }
    const bool reflection = p->mode == RENDERPASS::MODE_REFLECTION;
    if (reflection) {
        // The view seen in the mirror; geometry behind the mirror plane is clipped away.
        const PLANE3 plane = p->GetReflectionPlane();
        MATRIX4 mirror;
        mirror.Reflect(plane);
        MATRIX4::Multiply(mirror, viewMatrix, viewMatrix);
        const VECTOR4 clip(-plane.n.x, -plane.n.y, -plane.n.z, -plane.d);
        SetClipPlane(0, &clip);
    }
    UpdateTransforms();
    if (p->updateDecals)
        UpdateDecals(passMask);
    if (p->updateMeshes)
        UpdateMeshes(passMask);
    if (zOrder == RENDERPASS::ZSORT)
        DrawSorted(*p, c);
    else if (zOrder == RENDERPASS::ZPOSTRANSPARENTS)
        DrawByDistance(*p, c);
    if (reflection)
        SetClipPlane(0, nullptr);
}

namespace {

// The render list points all over the heap, so the first touch of each object missed the cache
// and every test waited for memory. The objects a few places ahead are fetched while this one
// is tested (a prefetch never faults, even for an object gone since gathering).
constexpr uint32_t kPrefetchAhead = 8;

inline void PrefetchObject(const RENDEROBJECT* o)
{
    const char* p = reinterpret_cast<const char*>(o);
    for (size_t line = 0; line < sizeof(RENDEROBJECT); line += 64)
        __builtin_prefetch(p + line);
    __builtin_prefetch(p + sizeof(RENDEROBJECT) - 1);
}

// Sorts distance keys ascending. Their low halves, the objects' indices, already ascend, so a
// stable radix sort over the high halves gives the order a full comparison sort would, in a few
// linear passes instead of n log n comparisons.
void SortDistanceKeys(std::vector<uint64_t>& keys, std::vector<uint64_t>& scratch)
{
    const size_t n = keys.size();
    if (n < 256) {
        std::sort(keys.begin(), keys.end());
        return;
    }
    scratch.resize(n);
    uint32_t counts[4][256] = {};
    for (uint64_t k : keys)
        for (int d = 0; d < 4; ++d)
            ++counts[d][(k >> (32 + 8 * d)) & 0xFF];
    uint64_t* from = keys.data();
    uint64_t* to = scratch.data();
    for (int d = 0; d < 4; ++d) {
        const int shift = 32 + 8 * d;
        if (counts[d][(from[0] >> shift) & 0xFF] == n)
            continue; // every key has this digit: the pass would change nothing
        uint32_t offset = 0;
        for (uint32_t& c : counts[d]) {
            const uint32_t here = c;
            c = offset;
            offset += here;
        }
        for (size_t i = 0; i < n; ++i)
            to[counts[d][(from[i] >> shift) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    if (from != keys.data())
        std::copy(from, from + n, keys.data());
}

} // namespace

// An object is drawn by a pass when its masks take the pass's flag, it is still queued, its key is
// within the pass's range and its bounds (when it has any) are not outside the camera's volume.
bool RENDERER::PassesObjectTest(RENDEROBJECT* o, const RENDERPASS& p, CAMERA* camera) const
{
    const uint32_t mask = uint32_t(p.renderFlag);
    if (!(o->renderMask & mask) || (o->excludeMask & mask) || !(o->flags & RENDEROBJECT::kQueued))
        return false;
    const int key = o->GetZSort();
    if (key < p.zsortMin || key > p.zsortMax)
        return false;
    if ((o->flags & RENDEROBJECT::kHasBounds) && camera &&
        BOUNDSBOX::Classify(o->bounds, camera->volume) == kOutside)
        return false;
    return true;
}

// The render list is already in key order, so the z-sort pass simply walks it.
void RENDERER::DrawSorted(const RENDERPASS& p, CAMERA* camera)
{
    if (camera)
        camera->UpdateMatrices(false);
    for (uint32_t i = 0; i < m_renderListCount; ++i) {
        if (i + kPrefetchAhead < m_renderListCount)
            PrefetchObject(m_renderList[i + kPrefetchAhead]);
        RENDEROBJECT* o = m_renderList[i];
        if (!PassesObjectTest(o, p, camera))
            continue;
        m_currentObject = o;
        o->Render();
    }
}

float RENDERER::FarthestDepth(const BOUNDSBOX& box, const VECTOR3& eye, const VECTOR3& forward)
{
    // Each term of the dot product grows with its own coordinate, rounding included, so over
    // the corners of an axis-aligned box the largest is the corner taking the far side on every
    // axis: the same value the eight-corner loop finds. Other boxes (turned, or built with a
    // minimum above the maximum), and values a NaN or an infinity spoils, go through the loop.
    const VECTOR3& lo = box.corners[2];
    const VECTOR3& hi = box.corners[5];
    if (box.axisAligned && lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z) {
        const int corner = (forward.x >= 0.0f ? 1 : 0) | (forward.y >= 0.0f ? 4 : 0) | (forward.z >= 0.0f ? 0 : 2);
        const float depth = VECTOR3::Dot(box.corners[corner] - eye, forward);
        if (std::isfinite(depth))
            return std::max(0.0f, depth);
    }
    float key = 0.0f;
    for (const VECTOR3& c : box.corners)
        key = std::max(key, VECTOR3::Dot(c - eye, forward));
    return key;
}

// Solids (and objects without bounds) draw first in list order; transparents after, farthest
// first, so blending composes back to front.
void RENDERER::DrawByDistance(const RENDERPASS& p, CAMERA* camera)
{
    if (camera)
        camera->UpdateMatrices(false);
    m_solidList.clear();
    m_transparentList.clear();
    m_transparentKeys.clear();
    CAMERA* eyeCamera = GetActiveRenderCamera();
    const VECTOR3 eye = eyeCamera ? eyeCamera->position : VECTOR3();
    const VECTOR3 forward = eyeCamera ? eyeCamera->forward : VECTOR3(0.0f, 0.0f, 1.0f);
    for (uint32_t i = 0; i < m_renderListCount; ++i) {
        if (i + kPrefetchAhead < m_renderListCount)
            PrefetchObject(m_renderList[i + kPrefetchAhead]);
        RENDEROBJECT* o = m_renderList[i];
        if (!PassesObjectTest(o, p, camera))
            continue;
        if (o->IsOpaque() || !(o->flags & RENDEROBJECT::kHasBounds)) {
            m_solidList.push_back(o);
            continue;
        }
        // Depths are never negative nor NaN, so their bits order as the floats do; inverted,
        // the farthest sorts first, and equal depths keep render-list order.
        const uint32_t bits = std::bit_cast<uint32_t>(FarthestDepth(o->bounds, eye, forward));
        m_transparentKeys.push_back((uint64_t(~bits) << 32) | m_transparentList.size());
        m_transparentList.push_back(o);
    }
    for (RENDEROBJECT* o : m_solidList) {
        m_currentObject = o;
        o->Render();
    }
    SortDistanceKeys(m_transparentKeys, m_sortScratch);
    VSK_ASSERT(std::is_sorted(m_transparentKeys.begin(), m_transparentKeys.end()),
               "the transparent objects left out of distance order");
    // Sorted by distance, the objects are again all over the heap.
    const size_t transparent = m_transparentKeys.size();
    for (size_t i = 0; i < transparent; ++i) {
        if (i + kPrefetchAhead < transparent)
            __builtin_prefetch(m_transparentList[uint32_t(m_transparentKeys[i + kPrefetchAhead])]);
        RENDEROBJECT* o = m_transparentList[uint32_t(m_transparentKeys[i])];
        m_currentObject = o;
        o->Render();
    }
}

} // namespace vossik
