// Reading through the pack layer against the plain tools: cat of the pack, memcpy of bytes
// already in memory, xz's LZMA decoder. Fixtures are written once into a temporary folder.
#include "PackBuilder.h"
#include "Resources/packs/FileLoaderLzma.h"
#include "Resources/packs/LzmaDecoder.h"
#include "Resources/packs/PackManager.h"
#include "Resources/packs/PackedFileInfo.h"
#include "core/kernel/App.h"
#include "platform/Random.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace vossik;

namespace {

// The fixture shared by the benchmarks below. Its constructor writes plain files under root,
// builds one pack from each folder, compresses the text, then publishes manager through
// g_PackManager and adds the packs to it, so that a loader can open a file by its name alone. The
// names kept in files and resident are relative to the packed folder, as the loaders ask for them.
// The destructor takes the global pointer back and deletes the folder.
struct BENCHDATA {
    std::filesystem::path root;
    std::vector<std::string> files;    // 4 KB to 1 MB, 64 MB in all (pack "many.pak")
    std::vector<std::string> resident; // 8 MB in all, fits the cache (pack "small.pak")
    std::vector<std::vector<uint8_t>> residentBytes;
    std::vector<uint8_t> lzmaBlob;     // 32 MB of text, compressed
    size_t lzmaSize = 0;
    PACKMANAGER manager;

    // Each 15-bit random number yields two bytes, its bits 0 to 7 and its bits 7 to 14, which
    // halves the calls to Random15. The inner test keeps an odd-sized buffer from being written
    // one byte past its end.
    static void Fill(std::vector<uint8_t>& bytes)
    {
        for (size_t i = 0; i < bytes.size(); i += 2) {
            const int r = Random15();
            bytes[i] = uint8_t(r);
            if (i + 1 < bytes.size())
                bytes[i + 1] = uint8_t(r >> 7);
        }
    }
    static void Write(const std::filesystem::path& p, const std::vector<uint8_t>& bytes)
    {
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    BENCHDATA()
    {
        root = std::filesystem::temp_directory_path() / ("vossik_pack_bench_" + std::to_string(::getpid()));
        // Process ids come round again, and a run that ends in std::abort never reaches the
        // destructor, so a folder of this name may be left over. It has to go before the packs are
        // built from what the folders hold.
        std::filesystem::remove_all(root);
        // A fixed seed gives the same file sizes and contents on each run, which keeps results
        // comparable between runs.
        SeedRandom(5);
        std::vector<uint8_t> bytes;
        size_t total = 0;
        for (int i = 0; total < (64u << 20); ++i) {
            // The product is taken before the remainder: a random 1000 gives 4096 + 32000 = 36096
            // bytes. The loop stops once the total reaches 64 MB, so the number of files follows
            // from the sizes drawn.
            bytes.resize(4096 + size_t(Random15()) * 32 % (1u << 20));
            Fill(bytes);
            const std::string name = "data/many/f" + std::to_string(i) + ".bin";
            Write(root / "many" / name, bytes);
            files.push_back(name);
            total += bytes.size();
        }
        total = 0;
        for (int i = 0; total < (8u << 20); ++i) {
            // The same scheme with a smaller step: a random 1000 gives 4096 + 8000 = 12096 bytes.
            bytes.resize(4096 + size_t(Random15()) * 8 % (256u << 10));
            Fill(bytes);
            const std::string name = "data/small/f" + std::to_string(i) + ".bin";
            Write(root / "small" / name, bytes);
            resident.push_back(name);
            // A copy of what was just written, so that the memcpy benchmark moves the same bytes
            // in the same file sizes as the pack benchmarks.
            residentBytes.push_back(bytes);
            total += bytes.size();
        }
        bytes.resize(100u << 20);
        Fill(bytes);
        Write(root / "big" / "data/big.bin", bytes);
        std::string error;
        BuildPack((root / "many.pak").string(), (root / "many").string(), {}, error);
        BuildPack((root / "small.pak").string(), (root / "small").string(), {}, error);
        BuildPack((root / "big.pak").string(), (root / "big").string(), {}, error);

        static const char* const words[] = {"spirit ", "harbour ", "reed ", "trap ", "beam\n", "level ", "door "};
        std::string text;
        // Repeated words with random numbers between them give the encoder something to compress,
        // unlike the random bytes above. The text ends a few characters past 32 MB, hence the size
        // is taken from the string afterwards.
        while (text.size() < (32u << 20))
            text += std::string(words[Random15() % 7]) + std::to_string(Random15() % 1000) + " ";
        lzmaSize = text.size();
        EncodeLzmaData(reinterpret_cast<const uint8_t*>(text.data()), text.size(), lzmaBlob);
        // The same blob that the in-process decoder gets, put on disk for the xz command.
        Write(root / "text.lzma", lzmaBlob);

        g_Shell.gameFolder = root.string() + "/";
        g_PackManager = &manager;
        for (const char* pack : {"many.pak", "small.pak", "big.pak"})
            manager.AddPack((root / pack).string().c_str(), 1);
    }
    ~BENCHDATA()
    {
        // Runs before the members are destroyed, so the global never points at a dead manager. The
        // folder is removed while the manager still exists, which POSIX allows even for files that
        // are open.
        g_PackManager = nullptr;
        std::filesystem::remove_all(root);
    }
};

// Built at the first call and kept until the program exits. The benchmarks call it ahead of their
// timed loop, so the cost of writing the fixtures stays out of the results, whichever benchmark
// runs first.
BENCHDATA& Data()
{
    static BENCHDATA data;
    return data;
}

// The peer of the whole-file and streamed reads: a shell started by std::system running cat into
// /dev/null, once per iteration, so its time includes the start-up of both processes, which the
// reads through the pack do not pay.
void Cat(const std::filesystem::path& file)
{
    // The quotes keep a path with spaces in one piece for the shell.
    const std::string command = "cat '" + file.string() + "' > /dev/null";
    if (std::system(command.c_str()) != 0)
        std::abort();
}

void BM_PackReadEveryFile(benchmark::State& state)
{
    BENCHDATA& d = Data();
    std::vector<uint8_t> buffer(1u << 20);
    int64_t bytes = 0;
    for (auto _ : state) {
        for (const std::string& name : d.files) {
            FILELOADERLZMA loader;
            loader.Open(name.c_str());
            // The rate is built from what Read reports, not from the sizes the fixture wrote.
            bytes += loader.Read(buffer.data(), int(buffer.size()));
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_PackReadEveryFile)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CatPack64MB(benchmark::State& state)
{
    BENCHDATA& d = Data();
    for (auto _ : state)
        Cat(d.root / "many.pak");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(d.root / "many.pak")));
}
// Wall-clock time is needed here: cat works in a child process, whose processor time is not
// charged to the benchmark's thread. The other benchmarks in this file use it too, so that the
// rates can be set side by side.
BENCHMARK(BM_CatPack64MB)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ResidentFiles(benchmark::State& state)
{
    BENCHDATA& d = Data();
    int64_t bytes = 0;
    for (auto _ : state) {
        for (const std::string& name : d.resident) {
            FILELOADERLZMA loader;
            loader.Open(name.c_str());
            benchmark::DoNotOptimize(loader.GetFileInBuffer());
            bytes += loader.GetSize();
        }
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ResidentFiles)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same bytes, already in memory, copied into a buffer of their own.
void BM_MemcpyResidentBytes(benchmark::State& state)
{
    BENCHDATA& d = Data();
    int64_t bytes = 0;
    for (auto _ : state) {
        for (const auto& file : d.residentBytes) {
            // The vector is allocated and zero-filled inside the timed loop, so the result covers
            // more than the memcpy itself.
            std::vector<uint8_t> copy(file.size() + 2);
            std::memcpy(copy.data(), file.data(), file.size());
            benchmark::DoNotOptimize(copy.data());
            bytes += int64_t(file.size());
        }
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_MemcpyResidentBytes)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Stream100MB(benchmark::State& state)
{
    // Called for its effect: the packs must be registered before the loader looks for the file.
    Data();
    std::vector<uint8_t> buffer(64u << 10);
    int64_t bytes = 0;
    for (auto _ : state) {
        FILELOADERLZMA loader;
        loader.Open("data/big.bin");
        // Read is called until it returns zero or less. With full 64 KB reads, 100 MB takes 1600
        // calls and one more to see the end.
        for (int got; (got = loader.Read(buffer.data(), int(buffer.size()))) > 0;)
            bytes += got;
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_Stream100MB)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CatPack100MB(benchmark::State& state)
{
    BENCHDATA& d = Data();
    for (auto _ : state)
        Cat(d.root / "big.pak");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(d.root / "big.pak")));
}
BENCHMARK(BM_CatPack100MB)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_LzmaDecode32MB(benchmark::State& state)
{
    BENCHDATA& d = Data();
    // Lives outside the loop, so capacity gained in one iteration is there for the next.
    std::vector<uint8_t> out;
    uint64_t size = 0;
    for (auto _ : state)
        if (DecompressStoredFile(d.lzmaBlob.data(), d.lzmaBlob.size(), out, size) != LZMA_RESULT_OK)
            std::abort();
    // Counts decompressed bytes, as the xz benchmark does; the compressed size would make the rate
    // depend on the compression ratio.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.lzmaSize));
}
BENCHMARK(BM_LzmaDecode32MB)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_XzDecode32MB(benchmark::State& state)
{
    BENCHDATA& d = Data();
    // Decodes to standard output, which is discarded. As with cat, the time includes starting the
    // shell and the tool.
    const std::string command = "xz --format=lzma -dc '" + (d.root / "text.lzma").string() + "' > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            std::abort();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.lzmaSize));
}
BENCHMARK(BM_XzDecode32MB)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

namespace {
// The resident files again without a loader: look up, lock, unlock. Set against BM_ResidentFiles,
// it shows what the loader adds on top. The result of FindFile is used unchecked, so each name
// must be in a registered pack.
void BM_ResidentLockOnly(benchmark::State& state)
{
    BENCHDATA& d = Data();
    int64_t bytes = 0;
    for (auto _ : state) {
        for (const std::string& name : d.resident) {
            PACKEDFILEINFO* f = g_PackManager->FindFile(name.c_str());
            const uint8_t* p = f->Lock();
            benchmark::DoNotOptimize(p);
            bytes += f->Size();
            // Pairs with the Lock above. The pointer must not be used after this.
            f->Unlock();
        }
    }
    // Taken from the manager after the loop with no starting value subtracted; the manager is
    // shared with the other benchmarks.
    state.counters["reads"] = double(g_PackManager->PageReadRequests());
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ResidentLockOnly)->UseRealTime()->Unit(benchmark::kMillisecond);
} // namespace
