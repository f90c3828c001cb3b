// Bytes become "Preferences.dat" in a private per-user folder and the first game profile reads
// it: a 600-byte file becomes the record as it stands (a volume outside 0..1 mended), anything
// else leaves the reset record.
// Either way the profile's level and achievement queries run over the result.
#include "net/profile/NetPlayerProfileXA.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace vossik;

namespace {

struct QUIETPROFILE : NETPLAYERPROFILEXA {
    QUIETPROFILE() { SetLocalIndex(0); }
    void ShowMessage(const char*) override {}
    void ApplyVolumes(float, float) override {}
    int32_t ReviveCountForAchievement() const override { return 0; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string folder = [] {
        char pattern[] = "/tmp/vossik-fuzz-profile-XXXXXX";
        const std::string made = mkdtemp(pattern);
        PLAYERPROFILEPC::SetUserFolderOverride(made);
        std::filesystem::create_directories(made + "/Preferences");
        return made;
    }();
    static QUIETPROFILE* profile = new QUIETPROFILE();
    std::ofstream(folder + "/Preferences/Preferences.dat", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));

    static const std::vector<uint8_t> filler(size_t(PROFILERECORD::kSize), 0x5A);
    profile->record = PROFILERECORD::FromBytes(filler.data());
    profile->ReadProfile();
    const std::array<uint8_t, PROFILERECORD::kSize> got = profile->record.ToBytes();
    if (size == size_t(PROFILERECORD::kSize)) {
        // As it stands, but for a volume outside 0..1, which the reader mends: every byte but the
        // sound and music volumes' (140-147) comes back as the file held it.
        for (size_t i = 0; i < size; ++i)
            if ((i < 140 || i >= 148) && got[i] != data[i])
                std::abort();
        PROFILERECORD expected = PROFILERECORD::FromBytes(data);
        expected.MendVolumes();
        if (got != expected.ToBytes())
            std::abort();
    } else {
        PROFILERECORD reset = PROFILERECORD::FromBytes(filler.data());
        reset.Reset();
        if (got != reset.ToBytes())
            std::abort();
    }
    for (int32_t level = 0; level <= 13; ++level) {
        LEVELSTATS stats;
        profile->GetLevelStats(stats, level);
        profile->SetLevelStats(level, stats);
    }
    for (int32_t index = -1; index <= 129; ++index)
        profile->CheckAchievement(index, &profile->record);
    return 0;
}
