// The tactical file: big-endian, no padding.
//   "TACTICALDB_V1" (13 bytes); min x, min z, extent x, extent z (floats); rows, columns
//   (int32); cell size x, z (floats); rows x columns point counts (uint32, row-major); then
//   the points cell by cell: id (uint32), x y z (floats), value (int32), flags (byte), and
//   three lists (attack, cover, links), each a uint32 count and that many uint32 ids.
// The reader parses the whole file into a side table first and resolves the ids there, so a
// corrupt file never leaves a half-built database: its points are dropped and nothing is read.
#include "ai/TacticalDB.h"

#include "core/base/ErrorLog.h"

#include <cmath>
#include <cstring>
#include <unordered_map>

namespace vossik {

namespace {

constexpr char kMagic[] = "TACTICALDB_V1";
constexpr size_t kMagicSize = 13;
// id, position, value, flags and three empty lists.
constexpr size_t kMinPointSize = 4 + 12 + 4 + 1 + 12;

// Big-endian reads that fail, instead of reading past the end, when the data runs out.
class BEREADER {
public:
    BEREADER(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    size_t Left() const { return m_size - m_pos; }
    bool U32(uint32_t& v)
    {
        if (Left() < 4)
            return false;
        const uint8_t* p = m_data + m_pos;
        v = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
        m_pos += 4;
        return true;
    }
    bool I32(int32_t& v)
    {
        uint32_t u;
        if (!U32(u))
            return false;
        v = int32_t(u);
        return true;
    }
    bool F32(float& v)
    {
        uint32_t u;
        if (!U32(u))
            return false;
        std::memcpy(&v, &u, 4);
        return true;
    }
    bool Byte(uint8_t& v)
    {
        if (Left() < 1)
            return false;
        v = m_data[m_pos++];
        return true;
    }
    bool Bytes(const char* expected, size_t n)
    {
        if (Left() < n || std::memcmp(m_data + m_pos, expected, n) != 0)
            return false;
        m_pos += n;
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Big-endian writes for Save.
void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}
void PutF32(std::vector<uint8_t>& out, float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    PutU32(out, v);
}

// A point as the file has it, its lists still as ids.
struct FILEPOINT {
    uint32_t id = 0;
    VECTOR3 position;
    int32_t value = 0;
    uint8_t flags = 0;
    std::vector<uint32_t> lists[3]; // attack, cover, links
};

// The whole file before any of it is used.
struct FILEGRID {
    float minX = 0, minZ = 0, extentX = 0, extentZ = 0, cellX = 0, cellZ = 0;
    int32_t rows = 0, columns = 0;
    std::vector<uint32_t> counts;
    std::vector<FILEPOINT> points; // cell order
};

// A count and that many ids; a count the data left cannot hold is refused before sizing.
bool ReadList(BEREADER& in, std::vector<uint32_t>& list)
{
    uint32_t n;
    if (!in.U32(n) || n > in.Left() / 4)
        return false;
    list.resize(n);
    for (uint32_t& id : list)
        in.U32(id);
    return true;
}

// Reads and checks the header (magic, finite sizes, at least one cell, counts the data can
// hold), then every point record.
bool ReadGrid(BEREADER& in, FILEGRID& g)
{
    if (!in.Bytes(kMagic, kMagicSize))
        return false;
    if (!in.F32(g.minX) || !in.F32(g.minZ) || !in.F32(g.extentX) || !in.F32(g.extentZ) || !in.I32(g.rows) ||
        !in.I32(g.columns) || !in.F32(g.cellX) || !in.F32(g.cellZ))
        return false;
    for (float f : {g.minX, g.minZ, g.extentX, g.extentZ, g.cellX, g.cellZ})
        if (!std::isfinite(f))
            return false;
    if (g.rows < 1 || g.columns < 1 || uint64_t(g.rows) * uint64_t(g.columns) > in.Left() / 4)
        return false;
    g.counts.resize(size_t(g.rows) * size_t(g.columns));
    uint64_t total = 0;
    for (uint32_t& c : g.counts) {
        in.U32(c);
        total += c;
    }
    if (total > in.Left() / kMinPointSize)
        return false;
    g.points.resize(size_t(total));
    for (FILEPOINT& p : g.points) {
        if (!in.U32(p.id) || !in.F32(p.position.x) || !in.F32(p.position.y) || !in.F32(p.position.z) ||
            !in.I32(p.value) || !in.Byte(p.flags))
            return false;
        for (std::vector<uint32_t>& list : p.lists)
            if (!ReadList(in, list))
                return false;
    }
    return true;
}

} // namespace

bool TACTICALDB::InitFromFile(const uint8_t* data, size_t size)
{
    // Steps: the grid, counts and records into a side table; the id map, every listed id
    // resolved; only then the database replaced.
    BEREADER in(data, size);
    FILEGRID g;
    bool ok = ReadGrid(in, g);
    std::unordered_map<uint32_t, size_t> byId;
    for (size_t i = 0; ok && i < g.points.size(); ++i)
        ok = byId.emplace(g.points[i].id, i).second;
    for (size_t i = 0; ok && i < g.points.size(); ++i)
        for (const std::vector<uint32_t>& list : g.points[i].lists)
            for (uint32_t id : list)
                ok = ok && byId.count(id) != 0;
    if (!ok) {
        ERRORLOG::LogError("%s> File appears to be corrupt. Stopping.", "TACTICALDB::InitFromFile");
        m_points.clear();
        for (std::vector<TACTICALPOINT*>& cell : m_cells)
            cell.clear();
        return false;
    }

    Clear();
    m_rows = g.rows;
    m_columns = g.columns;
    m_minX = g.minX;
    m_minZ = g.minZ;
    m_extentX = g.extentX;
    m_extentZ = g.extentZ;
    m_cellX = g.cellX;
    m_cellZ = g.cellZ;
    m_cells.assign(g.counts.size(), {});
    // Points are made cell by cell in file order; then the lists are linked through the id map.
    std::vector<TACTICALPOINT*> made(g.points.size());
    size_t next = 0;
    for (size_t cell = 0; cell < g.counts.size(); ++cell)
        for (uint32_t k = 0; k < g.counts[cell]; ++k, ++next) {
            const FILEPOINT& fp = g.points[next];
            TACTICALPOINT& p = m_points.emplace_back();
            p.position = fp.position;
            p.value = fp.value;
            p.flags = fp.flags;
            p.usable = true;
            m_cells[cell].push_back(&p);
            made[next] = &p;
        }
    for (size_t i = 0; i < g.points.size(); ++i) {
        std::vector<TACTICALPOINT*>* lists[3] = {&made[i]->attackPoints, &made[i]->coverPoints, &made[i]->links};
        for (int l = 0; l < 3; ++l)
            for (uint32_t id : g.points[i].lists[l])
                lists[l]->push_back(made[byId[id]]);
    }
    return true;
}

std::vector<uint8_t> TACTICALDB::Save() const
{
    std::vector<uint8_t> out(kMagic, kMagic + kMagicSize);
    for (float f : {m_minX, m_minZ, m_extentX, m_extentZ})
        PutF32(out, f);
    PutU32(out, uint32_t(m_rows));
    PutU32(out, uint32_t(m_columns));
    PutF32(out, m_cellX);
    PutF32(out, m_cellZ);
    // Ids: a point's place in cell order.
    std::unordered_map<const TACTICALPOINT*, uint32_t> ids;
    for (const std::vector<TACTICALPOINT*>& cell : m_cells) {
        PutU32(out, uint32_t(cell.size()));
        for (const TACTICALPOINT* p : cell)
            ids.emplace(p, uint32_t(ids.size()));
    }
    for (const std::vector<TACTICALPOINT*>& cell : m_cells)
        for (const TACTICALPOINT* p : cell) {
            PutU32(out, ids[p]);
            PutF32(out, p->position.x);
            PutF32(out, p->position.y);
            PutF32(out, p->position.z);
            PutU32(out, uint32_t(p->value));
            out.push_back(p->flags);
            for (const std::vector<TACTICALPOINT*>* list : {&p->attackPoints, &p->coverPoints, &p->links}) {
                // A point in no cell is not in the file: a reference to it would name nothing.
                std::vector<uint32_t> written;
                for (const TACTICALPOINT* q : *list)
                    if (const auto it = ids.find(q); it != ids.end())
                        written.push_back(it->second);
                PutU32(out, uint32_t(written.size()));
                for (uint32_t id : written)
                    PutU32(out, id);
            }
        }
    return out;
}

} // namespace vossik
