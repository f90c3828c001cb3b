// 10,000 objects read from a binary entity file against the same objects from byte XML
// (compare the two times; the binary reader should be well over twice as fast).
#include "../../tests/core/AttributeFixture.h"
#include "Resources/files/EntityFile.h"
#include "core/base/ErrorLog.h"
#include "platform/ByteOrder.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace vossik;
using namespace vossik_test;

namespace {

// Binary() writes this count as 16 bits, so it must stay at or below 65535.
constexpr int kObjects = 10000;
std::vector<CMDBASE*> g_made;

// The factory the loader calls for each object. It records what it makes in g_made, which is how
// Clear can delete the objects after a pass.
CMDBASE* Make()
{
    g_made.push_back(new FIXTURE);
    return g_made.back();
}

void Prepare()
{
    // The benchmark library may call a benchmark function several times, and both benchmarks call
    // Prepare; the static initializer keeps the registration to a single run.
    static bool once = [] {
        RegisterFixtureClasses();
        CMDBASE::RegisterObjectFactory(g_fixtureRunner.id, &Make);
        return true;
    }();
    (void)once;
}

void Clear()
{
    for (CMDBASE* o : g_made)
        delete o;
    g_made.clear();
}

void Str(BYTEWRITER& w, const std::string& s)
{
    w.WriteU32(uint32_t(s.size()));
    w.WriteBytes(s.data(), s.size());
}

std::vector<uint8_t> Binary()
{
    BYTEWRITER w;
    w.WriteU16(2), w.WriteU16(1), w.WriteU16(0);
    Str(w, "FIXTURE");
    w.WriteU16(0), w.WriteU16(4);
    // The byte after each name matches how the loop below writes that property: 0 an int32, 3 one
    // float, 9 three floats, 6 a counted string. Each object must give its values in this same
    // order.
    Str(w, "Number"), w.WriteU8(0);
    Str(w, "Speed"), w.WriteU8(3);
    Str(w, "Pos"), w.WriteU8(9);
    Str(w, "Label"), w.WriteU8(6);
    w.WriteU16(kObjects);
    // Object 0 takes 55 bytes: 2, then 11 for its counted name, 7 for Number, 7 for Speed, 15 for
    // Pos and 13 for Label.
    for (int i = 0; i < kObjects; ++i) {
        w.WriteU16(0);
        Str(w, "object" + std::to_string(i));
        w.WriteU8(1), w.WriteU16(1), w.WriteI32(i);
        w.WriteU8(1), w.WriteU16(1), w.WriteFloat(1.5f);
        w.WriteU8(1), w.WriteU16(1), w.WriteFloat(1), w.WriteFloat(2), w.WriteFloat(3);
        w.WriteU8(1), w.WriteU16(1);
        Str(w, "label" + std::to_string(i));
    }
    // Five bytes, because the signature includes the terminating zero.
    w.WriteBytes("_bin", 5);
    return w.Bytes();
}

// Holds the same names and values as Binary(), so the two timings differ only by format.
std::vector<uint8_t> Xml()
{
    std::string s = "<?xml version=\"1.0\"?>\n<Vossik>\n";
    for (int i = 0; i < kObjects; ++i) {
        const std::string n = std::to_string(i);
        s += " <object type=\"FIXTURE\" name=\"object" + n + "\" version=\"0\">\n  <properties>\n   <p n=\"Number\">" + n +
             "</p>\n   <p n=\"Speed\">1.5</p>\n   <p n=\"Pos\">1 2 3</p>\n   <p n=\"Label\">label" + n +
             "</p>\n  </properties>\n </object>\n";
    }
    s += "</Vossik>\n";
    return std::vector<uint8_t>(s.begin(), s.end());
}

void BM_EntitiesFromBinary(benchmark::State& state)
{
    Prepare();
    const std::vector<uint8_t> file = Binary();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ENTITYFILE::LoadEntitiesFromBinaryBuffer(file.data(), file.size(), "bench.qbr"));
        // Deleting the objects is left out of the timing. It also empties g_made for the next
        // pass, while the vector keeps its capacity.
        state.PauseTiming();
        Clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EntitiesFromBinary)->Unit(benchmark::kMillisecond);

void BM_EntitiesFromXml(benchmark::State& state)
{
    Prepare();
    const std::vector<uint8_t> file = Xml();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ENTITYFILE::LoadEntitiesFromXMLBuffer(file.data(), file.size(), "bench.qxr"));
        state.PauseTiming();
        Clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EntitiesFromXml)->Unit(benchmark::kMillisecond);

} // namespace
