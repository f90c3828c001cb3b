// A particle emitter template: the scriptable attributes of one kind of emitter, the key frames
// that recolour, fade and resize its particles over their life, the material they are drawn with
// (held while copies exist) and the values derived from the flipbook attributes.
#include "fx/particles/ParticleEmitterMaster.h"

#include "Resources/system/ResourceManager.h"
#include "Resources/system/Resources.h"
#include "core/base/ErrorLog.h"
#include "core/memory/PoolRegistry.h"
#include "fx/particles/ParticleEmitterResource.h"
#include "render/shaders/ShaderMaster.h"

#include <new>
#include <utility>

namespace vossik {

// Names of the shapes, birth axes, force kinds, particle types and flip-book modes as the template
// files spell them.
const char PARTICLEEMITTERMASTER::kShapeNames[4][kEnumNameField] = {"Box", "Sphere", "XZRing", ""};
const char PARTICLEEMITTERMASTER::kAxisNames[3][kEnumNameField] = {"Up", "Fw", ""};
const char PARTICLEEMITTERMASTER::kBirthForceNames[3][kEnumNameField] = {"Birth", "Center", ""};
const char PARTICLEEMITTERMASTER::kParticleTypeNames[5][kEnumNameField] = {"PointSprite", "Decal", "Billboard",
                                                                          "CameraDecal", ""};
const char PARTICLEEMITTERMASTER::kFlipbookNames[5][kEnumNameField] = {"None", "Static", "Animation", "Random", ""};

// One attribute row per template key; the key rows hold one value per key frame.
#define VSK_PE(Name, Code, ...) VSK_ATT(PARTICLEEMITTERMASTER, #Name, Code, Get##Name, Set##Name __VA_OPT__(, ) __VA_ARGS__)
ATTINFO PARTICLEEMITTERMASTER::s_attributes[] = {
    VSK_PE(EmitterSize, ATT_V3),
    VSK_PE(PositionOffset, ATT_V3),
    VSK_PE(RelativeScale, ATT_BOOL),
    VSK_PE(EmitterShape, ATT_ENUM, 1, kShapeNames[0]),
    VSK_PE(RateRange, ATT_V2),
    VSK_PE(MaxParticles, ATT_INT),
    VSK_PE(ParticleLimit, ATT_INT),
    VSK_PE(ParticleCount, ATT_INT),
    VSK_PE(ParticleTimer, ATT_FLOAT),
    VSK_PE(SimulateTime, ATT_FLOAT),
    VSK_PE(AutoEnabled, ATT_BOOL),
    VSK_PE(EmittAllAtOnce, ATT_BOOL),
    VSK_PE(ReleaseOnDetach, ATT_BOOL),
    VSK_PE(RelativeSpeed, ATT_BOOL),
    VSK_PE(LifeRange, ATT_V2),
    VSK_PE(MassRange, ATT_V2),
    VSK_PE(BirthSpeedRange, ATT_V2),
    VSK_PE(BirthAxis, ATT_ENUM, 1, kAxisNames[0]),
    VSK_PE(BirthAxisConeX, ATT_V2),
    VSK_PE(BirthAxisConeY, ATT_V2),
    VSK_PE(BirthForceType, ATT_ENUM, 1, kBirthForceNames[0]),
    VSK_PE(BirthForce, ATT_V2),
    VSK_PE(BirthForceTime, ATT_V2),
    VSK_PE(BirthOpacity, ATT_V2),
    VSK_PE(FollowSpeed, ATT_BOOL),
    VSK_PE(BirthYaw, ATT_V2),
    VSK_PE(BirthYawSpeed, ATT_V2),
    VSK_PE(BirthYrot, ATT_V2),
    VSK_PE(BirthYrotSpeed, ATT_V2),
    VSK_PE(BirthXrot, ATT_V2),
    VSK_PE(BirthXrotSpeed, ATT_V2),
    VSK_PE(BirthColorStart, ATT_RGB),
    VSK_PE(BirthColorEnd, ATT_RGB),
    VSK_PE(BirthSizeRange, ATT_V2),
    VSK_PE(ParticleType, ATT_ENUM, 1, kParticleTypeNames[0]),
    VSK_PE(Shader, ATT_STRING),
    VSK_PE(UseSourceUV, ATT_BOOL),
    VSK_PE(FlipbookType, ATT_ENUM, 1, kFlipbookNames[0]),
    VSK_PE(FlipbookX, ATT_INT),
    VSK_PE(FlipbookY, ATT_INT),
    VSK_PE(FlipbookFrame, ATT_INT),
    VSK_PE(FlipbookFPS, ATT_INT),
    VSK_PE(Gravity, ATT_V3),
    VSK_PE(SceneCollision, ATT_BOOL),
    VSK_PE(SceneCollisionFriction, ATT_FLOAT),
    VSK_PE(ForceFields, ATT_BOOL),
    VSK_PE(AirResistance, ATT_FLOAT),
    VSK_PE(Relative, ATT_BOOL),
    VSK_PE(KeyFrames, ATT_INT),
    VSK_PE(KeyTime, ATT_FLOAT, PARTICLEEMITTERMASTER::kMaxKeys),
    VSK_PE(KeyColor, ATT_STRING, PARTICLEEMITTERMASTER::kMaxKeys),
    VSK_PE(KeyOpacity, ATT_STRING, PARTICLEEMITTERMASTER::kMaxKeys),
    VSK_PE(KeyScale, ATT_STRING, PARTICLEEMITTERMASTER::kMaxKeys),
    ATTINFO{},
};
#undef VSK_PE

namespace {

constexpr int32_t kFirstKeyRow = 49; // KeyTime: the rows from here on are copied per key text

// Key texts come from the shared pool of their record size.
POOLREGISTRY::POOL* KeyTextPool()
{
    static POOLREGISTRY::POOL* pool = POOLREGISTRY::GetPool(uint32_t(sizeof(PARTICLEKEYTEXT)));
    return pool;
}

// One row's value from `from` through its setter on `to`; rows of one element only.
void CopyRow(const ATTINFO& row, CMDBASE* to, CMDBASE* from)
{
    switch (row.type) {
    case ATT_INT:
    case ATT_ENUM: row.setter.i(to, 0, row.getter.i(from, 0)); break;
    case ATT_BOOL: row.setter.b(to, 0, row.getter.b(from, 0)); break;
    case ATT_FLOAT: row.setter.f(to, 0, row.getter.f(from, 0)); break;
    case ATT_STRING: row.setter.s(to, 0, row.getter.s(from, 0)); break;
    case ATT_V2: row.setter.v2(to, 0, row.getter.v2(from, 0)); break;
    case ATT_V3: row.setter.v3(to, 0, row.getter.v3(from, 0)); break;
    case ATT_RGB: row.setter.rgb(to, 0, row.getter.rgb(from, 0)); break;
    default: break;
    }
}

// The text a key getter answers for a key not yet written.
const LITESTRING& EmptyText()
{
    static const LITESTRING empty;
    return empty;
}

} // namespace

// Nothing to set up: the members carry their defaults.
PARTICLEEMITTERMASTER::PARTICLEEMITTERMASTER(const char* shortName, RESOURCEMANAGER* manager)
    : ATTACHABLEMASTER(shortName, manager)
{
}

// Background loading ends and copies go before the material is given back and the keys freed.
PARTICLEEMITTERMASTER::~PARTICLEEMITTERMASTER()
{
    StopBgLoading();
    DestroyCopies(true);
    if (m_inUse)
        ReleaseMaterial();
    FreeKeyTexts();
}

// ---- key texts ----------------------------------------------------------------------------------

// Grown in steps of four.
PARTICLEKEYTEXT* PARTICLEEMITTERMASTER::KeyTextAt(int32_t index)
{
    if (index < 0 || index >= kMaxKeys)
        return nullptr;
    if (uint32_t(index) >= m_keyTextCount) {
        uint32_t grown = 4 * ((uint32_t(index) + 4) / 4);
        if (grown > uint32_t(kMaxKeys))
            grown = kMaxKeys;
        auto* block = static_cast<PARTICLEKEYTEXT*>(KeyTextPool()->ordered_malloc(grown));
        if (!block) {
            ERRORLOG::LogError("PARTICLEEMITTERMASTER> no memory for %u key frames", grown);
            return nullptr;
        }
        // The entries hold strings: they move by construction, never bytewise.
        for (uint32_t i = 0; i < grown; ++i) {
            if (i < m_keyTextCount)
                new (block + i) PARTICLEKEYTEXT(std::move(m_keyTexts[i]));
            else
                new (block + i) PARTICLEKEYTEXT();
        }
        FreeKeyTexts();
        m_keyTexts = block;
        m_keyTextCount = grown;
    }
    return m_keyTexts + index;
}

// The entry of an index already written, or null.
const PARTICLEKEYTEXT* PARTICLEEMITTERMASTER::KeyTextOrNull(int32_t index) const
{
    return index >= 0 && uint32_t(index) < m_keyTextCount ? m_keyTexts + index : nullptr;
}

// Destroys every entry and gives the array back to the pool.
void PARTICLEEMITTERMASTER::FreeKeyTexts()
{
    if (!m_keyTexts)
        return;
    for (uint32_t i = 0; i < m_keyTextCount; ++i)
        m_keyTexts[i].~PARTICLEKEYTEXT();
    KeyTextPool()->ordered_free(m_keyTexts, m_keyTextCount);
    m_keyTexts = nullptr;
    m_keyTextCount = 0;
}

// The number of keys in use, at most kMaxKeys; the key table is rebuilt on next use.
void PARTICLEEMITTERMASTER::SetKeyFrames(int32_t n)
{
    m_keyFrames = n > kMaxKeys ? kMaxKeys : n;
    m_keysDirty = true;
}

void PARTICLEEMITTERMASTER::SetKeyTime(int32_t index, float t)
{
    if (t < 0.0f) {
        ERRORLOG::LogError("Key Frame Time cannot be a negative number.");
        return;
    }
    if (PARTICLEKEYTEXT* entry = KeyTextAt(index))
        entry->time = t;
}

void PARTICLEEMITTERMASTER::SetKeyColor(int32_t index, const LITESTRING& text)
{
    if (PARTICLEKEYTEXT* entry = KeyTextAt(index))
        entry->color = text;
}

void PARTICLEEMITTERMASTER::SetKeyOpacity(int32_t index, const LITESTRING& text)
{
    if (PARTICLEKEYTEXT* entry = KeyTextAt(index))
        entry->opacity = text;
}

void PARTICLEEMITTERMASTER::SetKeyScale(int32_t index, const LITESTRING& text)
{
    if (PARTICLEKEYTEXT* entry = KeyTextAt(index))
        entry->scale = text;
}

float PARTICLEEMITTERMASTER::GetKeyTime(int32_t index) const
{
    const PARTICLEKEYTEXT* entry = KeyTextOrNull(index);
    return entry ? entry->time : 0.0f;
}

const LITESTRING& PARTICLEEMITTERMASTER::GetKeyColor(int32_t index) const
{
    const PARTICLEKEYTEXT* entry = KeyTextOrNull(index);
    return entry ? entry->color : EmptyText();
}

const LITESTRING& PARTICLEEMITTERMASTER::GetKeyOpacity(int32_t index) const
{
    const PARTICLEKEYTEXT* entry = KeyTextOrNull(index);
    return entry ? entry->opacity : EmptyText();
}

const LITESTRING& PARTICLEEMITTERMASTER::GetKeyScale(int32_t index) const
{
    const PARTICLEKEYTEXT* entry = KeyTextOrNull(index);
    return entry ? entry->scale : EmptyText();
}

// ---- colours and flipbook -------------------------------------------------------------------------

// The birth colours are kept both as written and as 0..1 floats.
void PARTICLEEMITTERMASTER::SetBirthColorStart(RGB c)
{
    m_colorStartRgb = c;
    m_colorStart[0] = float(c.r) / 255.0f;
    m_colorStart[1] = float(c.g) / 255.0f;
    m_colorStart[2] = float(c.b) / 255.0f;
}

void PARTICLEEMITTERMASTER::SetBirthColorEnd(RGB c)
{
    m_colorEndRgb = c;
    m_colorEnd[0] = float(c.r) / 255.0f;
    m_colorEnd[1] = float(c.g) / 255.0f;
    m_colorEnd[2] = float(c.b) / 255.0f;
}

// One flip-book cycle: the frame count over the frames per second (0 without a rate).
void PARTICLEEMITTERMASTER::UpdateCycle()
{
    m_cycle = m_flipbookFps == 0 ? 0.0f : float(m_flipbookFrame) / float(m_flipbookFps);
}

// The flip-book setters keep the derived values current once the template is created; before
// that, OnCreate derives them.
void PARTICLEEMITTERMASTER::SetFlipbookX(int32_t v)
{
    m_flipbookX = v;
    if (!(flags & kCmdBaseCreated))
        return;
    m_columns = float(v);
    m_cellWidth = v == 0 ? 0.0f : 1.0f / float(v);
}

void PARTICLEEMITTERMASTER::SetFlipbookY(int32_t v)
{
    m_flipbookY = v;
    if (flags & kCmdBaseCreated)
        m_cellHeight = v == 0 ? 0.0f : 1.0f / float(v);
}

void PARTICLEEMITTERMASTER::SetFlipbookFrame(int32_t v)
{
    m_flipbookFrame = v;
    if (!(flags & kCmdBaseCreated))
        return;
    m_frameCount = float(v);
    UpdateCycle();
}

void PARTICLEEMITTERMASTER::SetFlipbookFPS(int32_t v)
{
    m_flipbookFps = v;
    if (!(flags & kCmdBaseCreated))
        return;
    m_fps = float(v);
    UpdateCycle();
}

// ---- template life ------------------------------------------------------------------------------

// Derives the flip-book values from the keys read so far.
void PARTICLEEMITTERMASTER::OnCreate()
{
    ATTACHABLEMASTER::OnCreate();
    m_frameCount = float(m_flipbookFrame);
    m_fps = float(m_flipbookFps);
    m_columns = float(m_flipbookX);
    UpdateCycle();
    m_cellWidth = m_flipbookX == 0 ? 0.0f : 1.0f / float(m_flipbookX);
    m_cellHeight = m_flipbookY == 0 ? 0.0f : 1.0f / float(m_flipbookY);
}

bool PARTICLEEMITTERMASTER::CopyFrom(CMDBASE* other)
{
    if (!ATTACHABLEMASTER::CopyFrom(other))
        return false;
    auto* source = dynamic_cast<PARTICLEEMITTERMASTER*>(other);
    if (!source)
        return false;
    if (source == this)
        return true;
    // Every single-value row, then the key texts entry by entry.
    FreeKeyTexts();
    for (int32_t i = 0; i < kFirstKeyRow; ++i)
        CopyRow(s_attributes[i], this, source);
    for (uint32_t i = 0; i < source->m_keyTextCount; ++i) {
        const PARTICLEKEYTEXT& entry = source->m_keyTexts[i];
        SetKeyTime(int32_t(i), entry.time);
        SetKeyColor(int32_t(i), entry.color);
        SetKeyOpacity(int32_t(i), entry.opacity);
        SetKeyScale(int32_t(i), entry.scale);
    }
    return true;
}

// The first copy takes the material named by the Shader key (or "default") and loads behind it.
void PARTICLEEMITTERMASTER::OnCopyCreated()
{
    if (copiesCreated != 1)
        return;
    m_inUse = true;
    MarkLoading();
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* materials = registry ? registry->FindManager("SHADER") : nullptr;
    RESOURCEMASTER* material = nullptr;
    if (materials) {
        material = m_shader.Empty() ? nullptr : materials->GetMaster(m_shader.CStr());
        if (!dynamic_cast<SHADERMASTER*>(material))
            material = materials->GetMaster("default");
    }
    if (!dynamic_cast<SHADERMASTER*>(material)) {
        ERRORLOG::LogError("PARTICLEEMITTERMASTER::OnCopyCreated() - Can't get shader default!!!!");
    } else {
        m_material = material->id;
        SHADERMASTER::AcquireById(m_material);
        if (auto* loader = dynamic_cast<BGLOADERMASTER*>(material))
            AddDependency(loader);
    }
    QueueBgLoading();
}

// The last copy gone gives the material back.
void PARTICLEEMITTERMASTER::OnCopyDeleted()
{
    if (copiesCreated > 0 || !m_inUse)
        return;
    ReleaseMaterial();
}

// Gives the material reference back and forgets it.
void PARTICLEEMITTERMASTER::ReleaseMaterial()
{
    if (m_material.IsSet())
        SHADERMASTER::ReleaseById(m_material);
    m_material = SAFEID();
    m_inUse = false;
}

RESOURCE* PARTICLEEMITTERMASTER::CreateNewCopy()
{
    return new PARTICLEEMITTERRESOURCE(this);
}

} // namespace vossik
