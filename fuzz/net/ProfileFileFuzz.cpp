// Bytes become "Preferences.dat" in a private per-user folder and the first game profile reads
// it: a 600-byte file becomes the record as it stands (a volume outside 0..1 mended), anything
// else leaves the reset record.
// Either way the profile's level and achievement queries run over the result.
#include "net/profile/NetPlayerProfileXA.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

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

    std::memset(profile->record.Data(), 0x5A, PROFILERECORD::kSize);
    profile->ReadProfile();
    if (size == size_t(PROFILERECORD::kSize)) {
        // As it stands, but for a volume outside 0..1, which the reader mends.
        PROFILERECORD expected;
        std::memcpy(expected.Data(), data, size);
        expected.MendVolumes();
        if (std::memcmp(profile->record.Data(), expected.Data(), size) != 0)
            std::abort();
    } else {
        PROFILERECORD reset;
        std::memset(reset.Data(), 0x5A, PROFILERECORD::kSize);
        reset.Reset();
        if (std::memcmp(profile->record.Data(), reset.Data(), PROFILERECORD::kSize) != 0)
            std::abort();
    }
    for (int32_t level = 0; level <= 13; ++level) {
        LEVELSTATS stats;
        profile->GetLevelStats(stats, level);
        profile->SetLevelStats(level, stats);
    }
    for (int32_t index = -1; index <= 129; ++index)
        profile->CheckAchievement(index, profile->record.Data());
    return 0;
}
