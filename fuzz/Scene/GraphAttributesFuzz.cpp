// Records set a graph actor's points, edges, display and transform, before and after its
// creation, through its attribute rows and setters, with any float the bytes make (NaN,
// infinities, huge numbers). Slots past the limits must be refused, and the rebuilt graph must
// keep exactly nodeCount nodes whose neighbours are other nodes.
// Input: per record one operation byte (low nibble: the operation; bit 7: the index as given,
// else modulo 64), a little-endian int32 index and three little-endian floats. An index as given
// that the edge limit would accept is folded below 4,096: arrays grown to millions of entries
// made every such input cost milliseconds, and the unit tests own the exact limits.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Scene/GraphActor.h"
#include "core/base/ErrorLog.h"
#include "core/objects/SResult.h"

using namespace vossik;

namespace {

constexpr size_t kRecord = 17;

int32_t ReadInt(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

float ReadFloat(const uint8_t* p)
{
    const uint32_t bits = uint32_t(ReadInt(p));
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

const ATTINFO& Row(const char* name)
{
    for (const ATTINFO* row = GRAPHACTOR::s_attributes; row->type != ATT_END; ++row)
        if (std::strcmp(row->name, name) == 0)
            return *row;
    __builtin_trap();
}

void CheckGraph(const GRAPHACTOR& g)
{
    if (!(g.flags & kCmdBaseCreated))
        return;
    if (g.Nodes().size() != size_t(g.NodeCount()))
        __builtin_trap();
    for (size_t n = 0; n < g.Nodes().size(); ++n)
        for (const auto& [neighbour, length] : g.Nodes()[n].neighbours)
            if (neighbour < 0 || neighbour >= g.NodeCount() || size_t(neighbour) == n || !(length > 0.0f))
                __builtin_trap();
}

void Apply(GRAPHACTOR& g, uint8_t op, int32_t index, const VECTOR3& v)
{
    SRESULT value;
    switch (op & 0x0F) {
    case 0: value.SetV3(v); g.SetAttribute(Row("PointPos"), value, index); break;
    case 1: value.SetV2(VECTOR2(v.x, v.y)); g.SetAttribute(Row("Points"), value, index); break;
    case 2: value.SetFloat(v.x); g.SetAttribute(Row("EdgeLength"), value, index); break;
    case 3: g.SetPointPos(index, v); break;
    case 4: g.SetPoints(index, VECTOR2(v.x, v.y)); g.SetEdgeLength(index, v.z); break;
    case 5: g.OnCreate(); break;
    case 6: g.SetPos(v); break;
    case 7: g.SetAng(QUATERNION::FromAngles(v.x, v.y, v.z)); break;
    case 8: g.SetScale(v); break;
    case 9:
        g.SetDisplayGraph(index & 1);
        g.SetDisplayNumbers(index & 2);
        g.SetDisplayColor(RGB(uint8_t(index), uint8_t(index >> 8), uint8_t(index >> 16)));
        break;
    case 10: {
        // A copy is taken before creation, as templates are.
        GRAPHACTOR copy;
        copy.CopyFrom(&g);
        CheckGraph(copy);
        break;
    }
    default: {
        SRESULT out;
        g.GetAttribute(out, Row("PointPos"), index);
        g.GetAttribute(out, Row("Points"), index);
        g.GetAttribute(out, Row("EdgeLength"), index);
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (ERRORLOG::SetTestHook([](const char*) {}), true);
    (void)quiet;
    GRAPHACTOR graph;
    graph.SetName("fuzz");
    for (size_t at = 0; at + kRecord <= size; at += kRecord) {
        const uint8_t* r = data + at;
        const int32_t raw = ReadInt(r + 1);
        int32_t index = int32_t(uint32_t(raw) % 64u);
        if (r[0] & 0x80)
            index = (raw >= 0 && raw < GRAPHACTOR::kMaxEdges) ? raw % 4096 : raw;
        Apply(graph, r[0], index, VECTOR3(ReadFloat(r + 5), ReadFloat(r + 9), ReadFloat(r + 13)));
        CheckGraph(graph);
    }
    if (graph.IsActive())
        graph.SetActive(false);
    return 0;
}
