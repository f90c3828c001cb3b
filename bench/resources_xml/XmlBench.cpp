// XMLNODE::Parse throughput on a 20 MB document against xmllint --noout on the same
// document in UTF-8, in the same run (compare the bytes_per_second columns).
#include "Resources/files/XmlNode.h"
#include "XmlGenerator.h"
#include "platform/Utf.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace vossik;

namespace {

struct BIGDOC {
    std::string utf8;
    std::u16string wide;
    std::string path;
    BIGDOC()
    {
        test::XMLGENERATOR generator(99);
        utf8 = generator.Big(20u << 20);
        wide = FromUtf8(utf8);
        path = (std::filesystem::temp_directory_path() / "vossik_xml_bench.xml").string();
        // The temporary stream closes at the end of this statement, so the file is complete before
        // xmllint opens it.
        std::ofstream(path, std::ios::binary) << utf8;
    }
};

const BIGDOC& Doc()
{
    // Built on the first call and shared, so both benchmarks read the same document.
    static const BIGDOC doc;
    return doc;
}

void BM_XmlParse(benchmark::State& state)
{
    const BIGDOC& doc = Doc();
    for (auto _ : state) {
        XMLNODE root = XMLNODE::Parse(doc.wide);
        benchmark::DoNotOptimize(root.ChildCount());
    }
    // Counts the UTF-8 size although Parse reads UTF-16, so both rows divide the same byte count
    // by their time.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.utf8.size()));
}
BENCHMARK(BM_XmlParse)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Xmllint(benchmark::State& state)
{
    const BIGDOC& doc = Doc();
    const std::string command = "xmllint --noout '" + doc.path + "'";
    for (auto _ : state) {
        // Each pass also pays for starting a shell and a process. A missing xmllint gives a
        // nonzero status too.
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("xmllint failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.utf8.size()));
}
// Wall time is needed because xmllint works in a child process, outside this process's own CPU
// time.
BENCHMARK(BM_Xmllint)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
