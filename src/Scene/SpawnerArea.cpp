// A single spawner that places each spawn at a random point inside a polygon of (x, z) corners kept
// in its own frame, so the area moves, turns and scales with it.
#include "Scene/SpawnerArea.h"

#include "core/objects/EngineRunners.h"
#include "core/base/ErrorLog.h"
#include "math/ScalarRoutines.h"

#include <cmath>
#include <cstring>

namespace vossik {

namespace {

const VECTOR2 kNoCorner(0.0f, 0.0f);

const char* NameOf(const ACTOR* a) { return a && a->GetName() ? a->GetName() : ""; }

// Corners all on one line (or all equal) enclose nothing. Checked before drawing: rounding can
// put a drawn point a hair off the line, where the even-odd test may take it as inside.
bool OnOneLine(const std::vector<VECTOR2>& corners)
{
    const VECTOR2* p = corners.data();
    const VECTOR2& origin = p[0];
    const VECTOR2* along = nullptr;
    for (size_t i = 0, n = corners.size(); i < n; ++i) {
        const VECTOR2& c = p[i];
        const float dx = c.x - origin.x, dz = c.y - origin.y;
        if (!along) {
            if (dx != 0.0f || dz != 0.0f)
                along = &c;
            continue;
        }
        const double ax = along->x - origin.x, az = along->y - origin.y;
        const double cross = ax * dz - az * dx;
        const double scale = std::sqrt((ax * ax + az * az) * (double(dx) * dx + double(dz) * dz));
        if (!(std::fabs(cross) <= 1e-6 * scale))
            return false;
    }
    return true;
}

// Equal corners to the bit (a not-a-number corner equals itself).
bool SameBits(const std::vector<VECTOR2>& a, const std::vector<VECTOR2>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(VECTOR2)) == 0;
}

} // namespace

ATTINFO SPAWNERAREA::s_attributes[] = {
    VSK_ATT(SPAWNERAREA, "SpawnAreaPos", ATT_V2, GetSpawnAreaPos, SetSpawnAreaPos, SPAWNERAREA::kMaxCorners),
    ATTINFO{},
};

SPAWNERAREA::~SPAWNERAREA() = default;

bool SPAWNERAREA::CopyFrom(CMDBASE* source)
{
    if (!SPAWNERSINGLE::CopyFrom(source))
        return false;
    auto* other = dynamic_cast<SPAWNERAREA*>(source);
    if (!other)
        return false;
    for (int32_t i = 0; i < other->SpawnAreaPosCount(); ++i)
        SetSpawnAreaPos(i, other->spawnAreaPos[size_t(i)]);
    return true;
}

const VECTOR2& SPAWNERAREA::GetSpawnAreaPos(int32_t index) const
{
    if (index < 0 || index >= SpawnAreaPosCount())
        return kNoCorner;
    return spawnAreaPos[size_t(index)];
}

void SPAWNERAREA::SetSpawnAreaPos(int32_t index, const VECTOR2& point)
{
    if (index < 0 || index >= kMaxCorners) {
        ERRORLOG::LogError("%s> index %d out of range for %s", "SPAWNERAREA::SetSpawnAreaPos", int(index), NameOf(this));
        return;
    }
    if (index >= SpawnAreaPosCount())
        spawnAreaPos.resize(size_t(index) + 1, kNoCorner);
    spawnAreaPos[size_t(index)] = point;
}

ACTOR* SPAWNERAREA::SpawnObject()
{
    if (spawnAreaPos.size() <= 2) {
        ERRORLOG::LogError("%s> Area not defined for spawner %s", "SPAWNERAREA::SpawnObject", NameOf(this));
        return nullptr;
    }
    VECTOR2 local;
    // The bounded draw gives up on corners that are not finite or enclose too little to hit. Ten
    // thousand candidates missing corners are as good as a proof that nothing lies between them:
    // the next try of the same corners (a spawner tries every step, up to 256 times a step when
    // its wait is not a number) would draw as many again. A polygon of more corners, drawn fewer
    // times a try, is drawn in again at the next step.
    const bool knownEmpty = !cornersWithoutPoint.empty() &&
                            (withoutPointForGood || withoutPointStamp == currentStamp) &&
                            SameBits(cornersWithoutPoint, spawnAreaPos);
    if (knownEmpty || OnOneLine(spawnAreaPos) ||
        !RandomPointInPolygon(spawnAreaPos.data(), spawnAreaPos.size(), local)) {
        if (!knownEmpty) {
            cornersWithoutPoint = spawnAreaPos;
            withoutPointForGood = PolygonDrawLimit(spawnAreaPos.size()) == kMaxPolygonDraws;
            withoutPointStamp = currentStamp;
        }
        ERRORLOG::LogError("%s> Area has no interior for spawner %s", "SPAWNERAREA::SpawnObject", NameOf(this));
        return nullptr;
    }
    return SpawnFromTemplates(pivot->LocalToWorld(VECTOR3(local.x, 0.0f, local.y)), QUATERNION(), 1.0f);
}

} // namespace vossik
