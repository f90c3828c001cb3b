// A resource emitter template: launches copies of another attachable template from the actor it
// hangs on, from a box or from the non-black pixels of a small picture, and moves and fades them
// over their life (EmittedResource.cpp).
#include "fx/emitters/EmitterMaster.h"

#include "Resources/files/FileSystem.h"
#include "Resources/Path/PathMaster.h"
#include "Resources/system/Resources.h"
#include "core/base/ErrorLog.h"
#include "fx/emitters/EmittedResource.h"
#include "fx/emitters/EmitterResource.h"
#include "platform/Assert.h"
#include "render/formats/ImageLoader.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <new>
#include <vector>

namespace vossik {

// Names of the emit directions and behaviours as the template files spell them.
const char EMITTERMASTER::kDirectionNames[3][kEnumNameField] = {"FW", "UP", ""};
const char EMITTERMASTER::kBehaviorNames[6][kEnumNameField] = {"Force", "PathFlow", "DragForce", "MagneticField",
                                                               "Wave", ""};

// One attribute row per template key.
#define VSK_EM(Name, Code, ...) VSK_ATT(EMITTERMASTER, #Name, Code, Get##Name, Set##Name __VA_OPT__(, ) __VA_ARGS__)
ATTINFO EMITTERMASTER::s_attributes[] = {
    VSK_EM(Rate, ATT_V2),
    VSK_EM(Force, ATT_V3),
    VSK_EM(EmitterSize, ATT_V3),
    VSK_EM(EmiterOffset, ATT_FLOAT),
    VSK_EM(TimeToLive, ATT_V2),
    VSK_EM(AngRange, ATT_V2),
    VSK_EM(AngSpd, ATT_V3),
    VSK_EM(Life, ATT_V2),
    VSK_EM(SpeedRange, ATT_V2),
    VSK_EM(AccelRange, ATT_V2),
    VSK_EM(AccelTime, ATT_FLOAT),
    VSK_EM(RotateToMove, ATT_BOOL),
    VSK_EM(BirthAngsRelToActor, ATT_BOOL),
    VSK_EM(Resource, ATT_STRING),
    VSK_EM(ResourcesSpecific, ATT_INT),
    VSK_EM(EmitAttachedResources, ATT_BOOL),
    VSK_EM(EmitAttachedActor, ATT_STRING),
    VSK_EM(KillResourceOnDetach, ATT_BOOL),
    VSK_EM(MultiplyColor, ATT_RGB),
    VSK_EM(OneBigEmission, ATT_INT),
    VSK_EM(ChangeColorInTime, ATT_BOOL),
    VSK_EM(MaxGlobalParticles, ATT_INT),
    VSK_EM(EmitDirection, ATT_ENUM, 1, kDirectionNames[0]),
    VSK_EM(InitialEmitTime, ATT_FLOAT),
    VSK_EM(EmittedBehavior, ATT_ENUM, 1, kBehaviorNames[0]),
    VSK_EM(BirthSize, ATT_V2),
    VSK_EM(BirthAlpha, ATT_V2),
    VSK_EM(BirthYaw, ATT_V2),
    VSK_EM(BirthPitch, ATT_V2),
    VSK_EM(BirthRoll, ATT_V2),
    VSK_EM(BirthColor1, ATT_RGB),
    VSK_EM(BirthColor2, ATT_RGB),
    VSK_EM(BirthBlink, ATT_V2),
    VSK_EM(UseMidlife, ATT_BOOL),
    VSK_EM(MidLife, ATT_V2),
    VSK_EM(MidSize, ATT_V2),
    VSK_EM(MidAlpha, ATT_V2),
    VSK_EM(MidDuration, ATT_V2),
    VSK_EM(MidColor1, ATT_RGB),
    VSK_EM(MidColor2, ATT_RGB),
    VSK_EM(MidBlink, ATT_V2),
    VSK_EM(DeathSize, ATT_V2),
    VSK_EM(DeathAlpha, ATT_V2),
    VSK_EM(DeathColor1, ATT_RGB),
    VSK_EM(DeathColor2, ATT_RGB),
    VSK_EM(DeathBlink, ATT_V2),
    VSK_EM(PathName, ATT_STRING),
    VSK_EM(PathRelativeRadius, ATT_V2),
    VSK_EM(PathAdjustSize, ATT_BOOL),
    VSK_EM(PathOpacityRange, ATT_V3),
    VSK_EM(PathOpacity, ATT_BOOL),
    VSK_EM(PathOffset, ATT_V2),
    VSK_EM(PathScaleFactor, ATT_FLOAT),
    VSK_EM(PathRetimeFactor, ATT_FLOAT),
    VSK_EM(ExtForce, ATT_FLOAT),
    VSK_EM(ExtDistanceMax, ATT_FLOAT),
    VSK_EM(ExtDistanceMin, ATT_FLOAT),
    VSK_EM(AccelerationAir, ATT_FLOAT),
    VSK_EM(ExtForceActorName, ATT_STRING),
    VSK_EM(PictureFileName, ATT_STRING),
    VSK_EM(UsePictureColor, ATT_BOOL),
    VSK_EM(SceneBounce, ATT_BOOL),
    VSK_EM(SceneBounceFactor, ATT_FLOAT),
    ATTINFO{},
};
#undef VSK_EM

namespace {

// One row's value from `from` through its setter on `to`.
void CopyRow(const ATTINFO& row, CMDBASE* to, CMDBASE* from)
{
    switch (row.type) {
    case ATT_INT:
    case ATT_ENUM: row.setter.i(to, 0, row.getter.i(from, 0)); break;
    case ATT_BOOL: row.setter.b(to, 0, row.getter.b(from, 0)); break;
    case ATT_FLOAT: row.setter.f(to, 0, row.getter.f(from, 0)); break;
    case ATT_STRING: {
        // A copy: the setter may be handed the target's own text.
        const LITESTRING text(row.getter.s(from, 0));
        row.setter.s(to, 0, text);
        break;
    }
    case ATT_V2: row.setter.v2(to, 0, row.getter.v2(from, 0)); break;
    case ATT_V3: row.setter.v3(to, 0, row.getter.v3(from, 0)); break;
    case ATT_RGB: row.setter.rgb(to, 0, row.getter.rgb(from, 0)); break;
    default: break;
    }
}

} // namespace

// A new template starts from the defaults below.
EMITTERMASTER::EMITTERMASTER(const char* shortName, RESOURCEMANAGER* manager) : ATTACHABLEMASTER(shortName, manager)
{
    SetDefaults();
}

EMITTERMASTER::~EMITTERMASTER()
{
    // The instances read this template while they give their items back.
    DestroyCopies(true);
}

void EMITTERMASTER::SetDefaults()
{
    m_flags = 0;
    m_rate = VECTOR2(1, 1);
    m_force = VECTOR3();
    m_emitterSize = VECTOR3();
    m_emiterOffset = 0;
    m_timeToLive = VECTOR2();
    m_angRange = VECTOR2(0, 45);
    m_angSpd = VECTOR3();
    m_life = VECTOR2(1, 5);
    m_speedRange = VECTOR2(1, 2);
    m_accelRange = VECTOR2();
    m_accelTime = 0;
    m_resource.Clear();
    m_resourcesSpecific = 0;
    m_emitAttachedActor.Clear();
    m_multiplyColor = RGB(255, 255, 255);
    m_oneBigEmission = 0;
    m_maxGlobalParticles = 0;
    m_emitDirection = DIRECTION_UP;
    m_initialEmitTime = 0;
    m_emittedBehavior = BEHAVIOR_FORCE;
    m_birthSize = VECTOR2(0.1f, 0.2f);
    m_birthAlpha = VECTOR2(1, 1);
    m_birthYaw = VECTOR2();
    m_birthPitch = VECTOR2();
    m_birthRoll = VECTOR2();
    m_birthColor1 = RGB();
    m_birthColor2 = RGB();
    m_birthBlink = VECTOR2();
    m_midLife = VECTOR2(1, 5);
    m_midSize = VECTOR2(0.1f, 0.2f);
    m_midAlpha = VECTOR2(0.9f, 1);
    m_midDuration = VECTOR2();
    m_midColor1 = RGB();
    m_midColor2 = RGB();
    m_midBlink = VECTOR2();
    m_deathSize = VECTOR2(0.1f, 0.2f);
    m_deathAlpha = VECTOR2(1, 1);
    m_deathColor1 = RGB();
    m_deathColor2 = RGB();
    m_deathBlink = VECTOR2();
    m_pathName.Clear();
    m_pathRelativeRadius = VECTOR2(0, 1);
    m_pathOpacityRange = VECTOR3(0, 0.3f, 0.6f);
    m_pathOffset = VECTOR2();
    m_pathScaleFactor = 1;
    m_pathRetimeFactor = 1;
    m_extForce = 1;
    m_extDistanceMax = 50;
    m_extDistanceMin = 0;
    m_accelerationAir = 0;
    m_extForceActorName.Clear();
    m_pictureFileName.Clear();
    m_sceneBounceFactor = 0.5f;
}

// Every row through its getter and setter; a copy onto itself changes nothing.
bool EMITTERMASTER::CopyFrom(CMDBASE* other)
{
    if (!ATTACHABLEMASTER::CopyFrom(other))
        return false;
    auto* source = dynamic_cast<EMITTERMASTER*>(other);
    if (!source)
        return false;
    if (source == this)
        return true;
    for (const ATTINFO* row = s_attributes; row->type != ATT_END; ++row)
        CopyRow(*row, this, source);
    return true;
}

RESOURCE* EMITTERMASTER::CreateNewCopy() { return new EMITTERRESOURCE(this); }

// The emitted template is looked up by name now; an empty or unknown name leaves no id.
void EMITTERMASTER::SetResource(const LITESTRING& v)
{
    m_resource = v;
    RESOURCES* registry = RESOURCES::Instance();
    m_resourceId = registry && !m_resource.Empty() ? registry->GetIdByName(m_resource.CStr()) : SAFEID();
}

// A new picture file is loaded at once.
void EMITTERMASTER::SetPictureFileName(const LITESTRING& v)
{
    m_pictureFileName = v;
    LoadPicture();
}

PATHMASTER* EMITTERMASTER::FindPath()
{
    if (!m_path) {
        PATHMANAGER* paths = GetPathManager();
        m_path = paths && !m_pathName.Empty() ? dynamic_cast<PATHMASTER*>(paths->GetMaster(m_pathName.CStr())) : nullptr;
        if (!m_path)
            ERRORLOG::LogError("%s error loading path %s!", ShortName(), m_pathName.CStr());
    }
    return m_path;
}

// ---- picture ------------------------------------------------------------------------------------

// Forgets the picture's points and size.
void EMITTERMASTER::FreePicture()
{
    m_points.reset();
    m_pointCount = 0;
    m_hasPicture = false;
    m_pictureWidth = 0;
    m_pictureHeight = 0;
}

std::unique_ptr<IMAGELOADER> EMITTERMASTER::OpenPicture(const char* name)
{
    if (!name || !*name)
        return nullptr;
    char path[512];
    std::snprintf(path, 511, "data/art/%s", name);
    for (char* c = path; *c; ++c) {
        if (*c >= 'A' && *c <= 'Z')
            *c = char(*c - 'A' + 'a');
        else if (*c == '/')
            *c = '\\';
    }
    // Only whether the file is there: the file loader treats a missing file as fatal.
    if (!DataFileExists(path)) {
        ERRORLOG::LogError("Could not open file %s", path);
        return nullptr;
    }
    auto image = std::make_unique<IMAGELOADER>();
    if (!image->Load(path))
        return nullptr;
    const uint32_t bytes = image->GetBitsPerPixel() / 8;
    if (bytes != 3 && bytes != 4 && !image->ConvertFormat(IMAGEFORMAT_RGB))
        return nullptr;
    return image;
}

void EMITTERMASTER::LoadPicture()
{
    FreePicture();
    if (m_pictureFileName.Empty())
        return;
    std::unique_ptr<IMAGELOADER> image = OpenPicture(m_pictureFileName.CStr());
    if (!image) {
        ERRORLOG::LogError("Could not load image: %s", m_pictureFileName.CStr());
        return;
    }
    const uint32_t width = image->GetWidth();
    const uint32_t height = image->GetHeight();
    m_pictureWidth = int32_t(width);
    m_pictureHeight = int32_t(height);
    if (width > uint32_t(kMaxPictureSide) || height > uint32_t(kMaxPictureSide)) {
        ERRORLOG::LogError("Image: %s (%d,%d) bigger than %d pixels", m_pictureFileName.CStr(), int(width),
                           int(height), kMaxPictureSide);
        return;
    }
    // A single column or row lies across the middle.
    const float du = width > 1 ? 1.0f / float(width - 1) : 0.0f;
    const float dv = height > 1 ? 1.0f / float(height - 1) : 0.0f;
    std::vector<EMITTERPICTUREPOINT> found;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t pixel[4] = {};
            image->GetPixelColor(pixel, x, y);
            if (!pixel[0] && !pixel[1] && !pixel[2])
                continue;
            EMITTERPICTUREPOINT point;
            point.u = width > 1 ? float(x) * du : 0.5f;
            point.v = height > 1 ? float(y) * dv : 0.5f;
            point.color = RGB(pixel[2], pixel[1], pixel[0]);
            found.push_back(point);
        }
    // A picture with points also gives a unit emitter size when none was set.
    if (found.empty())
        return;
    m_pointCount = int32_t(found.size());
    m_points = std::make_unique<EMITTERPICTUREPOINT[]>(found.size());
    for (size_t i = 0; i < found.size(); ++i)
        m_points[i] = found[i];
    m_hasPicture = true;
    if (m_emitterSize.x == 0.0f && m_emitterSize.y == 0.0f && m_emitterSize.z == 0.0f)
        m_emitterSize = VECTOR3(1.0f, 1.0f, 1.0f);
}

// ---- manager ------------------------------------------------------------------------------------

// Emitted items come from a block pool; the returned stack can hold every item the pool can make.
EMITTERMANAGER::EMITTERMANAGER()
    : m_pool(sizeof(EMITTEDRESOURCE), kItemsPerBlock, kMaxBlocks),
      m_returned(std::make_unique_for_overwrite<void*[]>(size_t(kItemsPerBlock) * kMaxBlocks))
{
}

EMITTERMANAGER::~EMITTERMANAGER()
{
    // The templates (and with them the instances and their items) go before the pool, which then
    // counts the given-back items as free in its leak report.
    while (firstMaster)
        UnloadMaster(firstMaster);
    VSK_ASSERT(Validate(), "the emitter item pool is broken at its end");
    Lock();
    HandOverReturned();
    Unlock();
}

// The template class id of emitter templates.
int32_t EMITTERMANAGER::GetTypeId() const { return runner::EMITTERMASTER.id; }

// Makes an emitter template.
RESOURCEMASTER* EMITTERMANAGER::CreateMaster(const char* name) { return new EMITTERMASTER(name, this); }

void EMITTERMANAGER::HandOverReturned()
{
    VSK_ASSERT(m_light.IsHeld(), "given-back items handed over outside the light lock");
    // Bottom first, so the block pool's stack ends as it would have with every return its own.
    for (int32_t i = 0; i < m_returnedCount; ++i) {
        void* block = m_returned[i];
        m_pool.Dealloc(block);
    }
    m_returnedCount = 0;
}

MEMORYMANAGER& EMITTERMANAGER::Pool()
{
    Lock();
    HandOverReturned();
    Unlock();
    return m_pool;
}

// The most recently returned block first, else one from the pool.
EMITTEDRESOURCE* EMITTERMANAGER::TakeItem()
{
    void* block = nullptr;
    Lock();
    if (m_returnedCount > 0) {
        block = m_returned[--m_returnedCount];
        m_out.store(m_out.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    Unlock();
    if (!block) {
        // Nothing given back is waiting: the block pool's own stack, or a new block (reported
        // when none can be made).
        block = m_pool.Alloc();
        if (!block)
            return nullptr;
        Lock();
        m_out.store(m_out.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        Unlock();
    }
    // Default-initialised: the members' own initialisers set every field, and a value-initialising
    // clear first costs more than the lock around the take.
    return new (block) EMITTEDRESOURCE;
}

void EMITTERMANAGER::ReturnItem(EMITTEDRESOURCE*& item)
{
    if (!item)
        return;
    // With nothing out the return is refused before the destructor runs, so the item stays alive.
    if (m_out.load(std::memory_order_relaxed) > 0) {
        EMITTEDRESOURCE* taken = item;
        taken->~EMITTEDRESOURCE();
        Lock();
        const int32_t out = m_out.load(std::memory_order_relaxed);
        if (out > 0) {
            VSK_ASSERT(m_returnedCount < kItemsPerBlock * kMaxBlocks, "more items given back than the pool holds");
            m_out.store(out - 1, std::memory_order_relaxed);
            m_returned[m_returnedCount++] = taken;
            Unlock();
            item = nullptr;
            return;
        }
        // Another thread gave the last item back meanwhile: this one is refused as well, but its
        // destructor has run.
        Unlock();
    }
    // A full free stack: its current stack block is the last one, with its head at the top.
    const int blocks = m_pool.NumBlocks();
    ERRORLOG::LogError("Dealloc without space, num blocks: %d, m_blockOfAvailables: %d, m_headIndex: %d", blocks,
                       blocks - 1, kItemsPerBlock - 1);
}

bool EMITTERMANAGER::Validate(const char** why)
{
    auto fail = [why](const char* text) {
        if (why)
            *why = text;
        return false;
    };
    if (!m_pool.Validate(why))
        return false;
    std::lock_guard<LIGHTLOCK> lock(m_light);
    const int32_t out = m_out.load(std::memory_order_relaxed);
    if (m_returnedCount < 0 || m_returnedCount > kItemsPerBlock * kMaxBlocks || out < 0)
        return fail("the given-back stack lies outside its room");
    if (m_pool.Objects() != out + m_returnedCount)
        return fail("the items out and given back differ from the block pool's blocks out");
    std::vector<void*> entries(m_returned.get(), m_returned.get() + m_returnedCount);
    for (void* block : entries)
        if (!m_pool.Owns(block))
            return fail("a given-back item is not a block of the pool");
    std::sort(entries.begin(), entries.end());
    if (std::adjacent_find(entries.begin(), entries.end()) != entries.end())
        return fail("an item is on the given-back stack twice");
    return true;
}

} // namespace vossik
