// The navigation file beside the map, and bringing a level's navigation mesh up.
//
// File: "NAV2" and a zero byte, the revision (uint32), then per tile position, x outer and z
// inner, a uint32 size and that many bytes of Detour tile data; every integer big-endian, the
// tile data as Detour's endian swaps make it from little-endian. A size of 0 leaves a hole.
// Detour's swaps and addTile trust the header's counts, so an entry is checked before it is
// swapped (it fits what is left, holds at least a header, and the header's magic, version and
// counts agree with its size) and its body is checked before it is added (every index names
// something inside the tile). A refused file takes its tiles out again.
#include "ai/NavMesh.h"

#include "ai/AIGame.h"
#include "ai/TacticalDB.h"
#include "Resources/files/DataPath.h"
#include "Resources/files/FileLoader.h"
#include "Resources/files/FileSystem.h"
#include "core/base/ErrorLog.h"

#include <DetourAlloc.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace vossik {

namespace {

constexpr char kNavMagic[5] = {'N', 'A', 'V', '2', '\0'};
constexpr size_t kNavHeaderSize = 9;
// A detail triangle's edge flags, two bits per edge.
constexpr unsigned char kAnyBoundaryEdge = DT_DETAIL_EDGE_BOUNDARY | DT_DETAIL_EDGE_BOUNDARY << 2 |
                                           DT_DETAIL_EDGE_BOUNDARY << 4;
// Far beyond any level, near enough that squared distances stay finite.
constexpr float kMaxCoordinate = 1.0e7f;

uint32_t GetBE32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void PutBE32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(uint8_t(v >> s));
}

int64_t Align4(int64_t v) { return (v + 3) & ~int64_t(3); }

// The data size Detour derives from a header's counts; -1 for a negative count.
int64_t ImpliedTileSize(const dtMeshHeader& h)
{
    const int counts[] = {h.vertCount, h.polyCount, h.maxLinkCount, h.detailMeshCount, h.detailVertCount,
                          h.detailTriCount, h.bvNodeCount, h.offMeshConCount};
    for (int c : counts)
        if (c < 0)
            return -1;
    return Align4(sizeof(dtMeshHeader)) + Align4(int64_t(sizeof(float)) * 3 * h.vertCount) +
           Align4(int64_t(sizeof(dtPoly)) * h.polyCount) + Align4(int64_t(sizeof(dtLink)) * h.maxLinkCount) +
           Align4(int64_t(sizeof(dtPolyDetail)) * h.detailMeshCount) +
           Align4(int64_t(sizeof(float)) * 3 * h.detailVertCount) + Align4(int64_t(4) * h.detailTriCount) +
           Align4(int64_t(sizeof(dtBVNode)) * h.bvNodeCount) +
           Align4(int64_t(sizeof(dtOffMeshConnection)) * h.offMeshConCount);
}

bool FiniteHeader(const dtMeshHeader& h)
{
    const float values[] = {h.walkableHeight, h.walkableRadius, h.walkableClimb, h.bmin[0], h.bmin[1], h.bmin[2],
                            h.bmax[0],        h.bmax[1],        h.bmax[2],       h.bvQuantFactor};
    for (float v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

// A data file's bytes through the file loader; false when the file system does not have it.
bool ReadDataFile(const std::string& path, std::vector<uint8_t>& out)
{
    // The loader treats a file it cannot open as fatal: ask first.
    if (!DataFileExists(path.c_str()))
        return false;
    std::unique_ptr<FILELOADER> loader(RESOURCEPLUGINS.FILELOADER());
    if (!loader || !loader->Open(path.c_str()))
        return false;
    const int size = loader->GetSize();
    out.resize(size_t(std::max(size, 0)));
    const bool ok = size >= 0 && (size == 0 || loader->Read(out.data(), size) == size);
    loader->Close();
    return ok;
}

bool WritePlainFile(const std::string& dataPath, const std::vector<uint8_t>& bytes)
{
    std::string path = dataPath;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    std::string plain;
    if (!ResolvePlainFilePath(path.c_str(), plain))
        return false;
    FILE* f = std::fopen(plain.c_str(), "wb");
    if (!f)
        return false;
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written;
}

} // namespace

bool NAVMESH::MakeLevelFileName(const char* extension, std::string& path) const
{
    const char* map = g_AIGame ? g_AIGame->GetCurrentMapName() : nullptr;
    if (!map || !map[0])
        return false;
    std::string name(map, strnlen(map, kMaxDataPath));
    const size_t dot = name.rfind('.');
    // No "." leaves no place for the extension.
    if (dot == std::string::npos)
        return false;
    path = "data/maps/" + name.substr(0, dot + 1) + extension;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return true;
}

// Whether a tile read from a file can be handed to Detour without a read past its arrays:
//   1. the header's counts against the body's size, and the link and off-mesh layout Detour
//      assumes;
//   2. every polygon's vertex and neighbour indices, and its detail mesh's ranges;
//   3. every vertex finite; every tree node and off-mesh connection within range.
bool NAVMESH::ValidTileBody(const unsigned char* data) const
{
    const dtMeshHeader& h = *reinterpret_cast<const dtMeshHeader*>(data);
    const unsigned char* p = data + Align4(sizeof(dtMeshHeader));
    const float* verts = reinterpret_cast<const float*>(p);
    p += Align4(int64_t(sizeof(float)) * 3 * h.vertCount);
    const dtPoly* polys = reinterpret_cast<const dtPoly*>(p);
    p += Align4(int64_t(sizeof(dtPoly)) * h.polyCount);
    p += Align4(int64_t(sizeof(dtLink)) * h.maxLinkCount);
    const dtPolyDetail* details = reinterpret_cast<const dtPolyDetail*>(p);
    p += Align4(int64_t(sizeof(dtPolyDetail)) * h.detailMeshCount);
    const float* detailVerts = reinterpret_cast<const float*>(p);
    p += Align4(int64_t(sizeof(float)) * 3 * h.detailVertCount);
    const unsigned char* tris = p;
    p += Align4(int64_t(4) * h.detailTriCount);
    const dtBVNode* nodes = reinterpret_cast<const dtBVNode*>(p);
    p += Align4(int64_t(sizeof(dtBVNode)) * h.bvNodeCount);
    const dtOffMeshConnection* cons = reinterpret_cast<const dtOffMeshConnection*>(p);

    // Detour writes the last link unconditionally; ground polygons come first, each with its
    // detail mesh, off-mesh connections after them.
    if (h.maxLinkCount < 1 || h.offMeshBase < 0 || int64_t(h.offMeshBase) + h.offMeshConCount != h.polyCount ||
        h.detailMeshCount < h.offMeshBase)
        return false;
    for (int i = 0; i < h.polyCount; ++i) {
        const dtPoly& poly = polys[i];
        const bool ground = i < h.offMeshBase;
        if (ground ? (poly.getType() != DT_POLYTYPE_GROUND || poly.vertCount < 3 || poly.vertCount > DT_VERTS_PER_POLYGON)
                   : (poly.getType() != DT_POLYTYPE_OFFMESH_CONNECTION || poly.vertCount != 2))
            return false;
        for (int j = 0; j < poly.vertCount; ++j) {
            const unsigned short nei = poly.neis[j];
            if (poly.verts[j] >= h.vertCount)
                return false;
            if ((nei & DT_EXT_LINK) ? (nei & 0xFF) > 7 : (nei != 0 && nei - 1 >= h.polyCount))
                return false;
        }
        if (!ground)
            continue;
        // Detour's closest point on a polygon takes the nearest detail edge on its boundary and
        // reads through a null pointer when there is none.
        const dtPolyDetail& d = details[i];
        if (d.triCount < 1 || int64_t(d.vertBase) + d.vertCount > h.detailVertCount ||
            int64_t(d.triBase) + d.triCount > h.detailTriCount)
            return false;
        bool boundary = false;
        for (int64_t t = d.triBase; t < int64_t(d.triBase) + d.triCount; ++t) {
            for (int k = 0; k < 3; ++k) {
                const int index = tris[t * 4 + k];
                if (index >= poly.vertCount && index - poly.vertCount >= d.vertCount)
                    return false;
            }
            boundary = boundary || (tris[t * 4 + 3] & kAnyBoundaryEdge) != 0;
        }
        if (!boundary)
            return false;
    }
    // Squared distances between vertices must stay finite for the edge search above.
    for (const float* v : {verts, detailVerts}) {
        const int64_t n = 3 * int64_t(v == verts ? h.vertCount : h.detailVertCount);
        for (int64_t i = 0; i < n; ++i)
            if (!(std::fabs(v[i]) <= kMaxCoordinate))
                return false;
    }
    for (int k = 0; k < h.bvNodeCount; ++k) {
        const int i = nodes[k].i;
        if (i >= 0 ? i >= h.polyCount : int64_t(k) - int64_t(i) > h.bvNodeCount)
            return false;
    }
    for (int c = 0; c < h.offMeshConCount; ++c)
        if (cons[c].poly < unsigned(h.offMeshBase) || cons[c].poly >= unsigned(h.polyCount) ||
            (cons[c].side != 0xFF && cons[c].side > 7))
            return false;
    return true;
}

bool NAVMESH::ReadNavFile(const uint8_t* data, size_t size)
{
    // Steps: magic, revision and an initialised grid; then every entry checked, swapped, checked
    // again and added; on any refusal the added tiles are taken out.
    if (!m_detourMesh || m_maxTileX < 0 || size < kNavHeaderSize || std::memcmp(data, kNavMagic, 5) != 0)
        return false;
    if (GetBE32(data + 5) != uint32_t(m_revision))
        return false;
    std::vector<dtTileRef> added;
    size_t pos = kNavHeaderSize;
    const char* fault = nullptr;
    int32_t fx = 0, fz = 0;
    for (int32_t x = 0; x <= m_maxTileX && !fault; ++x)
        for (int32_t z = 0; z <= m_maxTileZ && !fault; ++z) {
            fx = x;
            fz = z;
            if (size - pos < 4) {
                fault = "the file ends early";
                break;
            }
            const uint32_t entry = GetBE32(data + pos);
            pos += 4;
            if (entry == 0)
                continue;
            if (entry > size - pos || entry < sizeof(dtMeshHeader)) {
                fault = "its size does not fit the file";
                break;
            }
            unsigned char* tile = static_cast<unsigned char*>(dtAlloc(entry, DT_ALLOC_PERM));
            std::memcpy(tile, data + pos, entry);
            pos += entry;
            const dtMeshHeader& h = *reinterpret_cast<const dtMeshHeader*>(tile);
            dtTileRef ref = 0;
            if (!dtNavMeshHeaderSwapEndian(tile, int(entry)) || h.magic != DT_NAVMESH_MAGIC ||
                h.version != DT_NAVMESH_VERSION || ImpliedTileSize(h) != int64_t(entry))
                fault = "its header does not match its size";
            else if (h.x != x || h.y != z || h.layer != 0)
                fault = "its header names another place";
            else if (h.polyCount > m_detourMesh->getParams()->maxPolys || !FiniteHeader(h) ||
                     !dtNavMeshDataSwapEndian(tile, int(entry)) || !ValidTileBody(tile))
                fault = "its tile data is not sound";
            else if (dtStatusFailed(m_detourMesh->addTile(tile, int(entry), DT_TILE_FREE_DATA, 0, &ref)))
                fault = "the mesh refused it";
            if (fault) {
                dtFree(tile);
                break;
            }
            added.push_back(ref);
        }
    if (!fault)
        return true;
    ERRORLOG::LogError("%s> Navigation file refused at tile (%d, %d): %s", "NAVMESH::LoadOrBuild", fx, fz, fault);
    for (dtTileRef ref : added)
        m_detourMesh->removeTile(ref, nullptr, nullptr);
    return false;
}

std::vector<uint8_t> NAVMESH::WriteNavFile() const
{
    std::vector<uint8_t> out(kNavMagic, kNavMagic + 5);
    PutBE32(out, uint32_t(m_revision));
    for (int32_t x = 0; x <= m_maxTileX; ++x)
        for (int32_t z = 0; z <= m_maxTileZ; ++z) {
            const dtMeshTile* tile = m_detourMesh ? m_detourMesh->getTileAt(x, z, 0) : nullptr;
            if (!tile || !tile->header || !tile->data) {
                PutBE32(out, 0);
                continue;
            }
            std::vector<unsigned char> copy(tile->data, tile->data + tile->dataSize);
            dtNavMeshDataSwapEndian(copy.data(), int(copy.size()));
            dtNavMeshHeaderSwapEndian(copy.data(), int(copy.size()));
            PutBE32(out, uint32_t(copy.size()));
            out.insert(out.end(), copy.begin(), copy.end());
        }
    return out;
}

bool NAVMESH::SaveNavFile(const std::string& path) const { return WritePlainFile(path, WriteNavFile()); }

bool NAVMESH::Save()
{
    std::string tactical, nav;
    if (!MakeLevelFileName("tacticaldb", tactical) || !MakeLevelFileName("navmesh", nav))
        return false;
    const bool tacticalWritten = WritePlainFile(tactical, g_TacticalDB.Save());
    return SaveNavFile(nav) && tacticalWritten;
}

bool NAVMESH::ReadLevelNavFile()
{
    std::string path;
    std::vector<uint8_t> bytes;
    if (!MakeLevelFileName("navmesh", path) || !ReadDataFile(path, bytes))
        return false;
    return ReadNavFile(bytes.data(), bytes.size());
}

void NAVMESH::BuildTilesOnMainThread()
{
    for (int32_t x = 0; x <= m_maxTileX; ++x)
        for (int32_t z = 0; z <= m_maxTileZ; ++z)
            AddTile(BuildTile(x, z));
}

void NAVMESH::LoadTacticalFile()
{
    std::string path;
    if (!MakeLevelFileName("tacticaldb", path))
        return;
    std::vector<uint8_t> bytes;
    if (!ReadDataFile(path, bytes)) {
        g_TacticalDB.RequestRefresh();
        return;
    }
    g_TacticalDB.InitFromFile(bytes.data(), bytes.size());
}

void NAVMESH::LoadOrBuild()
{
    // Steps: the set-up registrations come into force with their prisms (no tile is dirty);
    // configuration, geometry and grid; the file's tiles or every tile built; tactical points.
    m_obstacles.swap(m_pendingObstacles);
    for (auto& [key, record] : m_obstacles)
        CreateActorPrisms(record);
    ApplyConfig();
    GatherStaticGeometry();
    InitNavMesh();
    if (ReadLevelNavFile()) {
        LoadTacticalFile();
    } else {
        BuildTilesOnMainThread();
        g_TacticalDB.RequestRefresh();
    }
    m_savePending = false;
}

} // namespace vossik
