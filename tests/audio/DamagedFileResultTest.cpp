// Damaged files found by a fuzz campaign, kept as seeds of their targets: each is refused with
// the format error, not "not enough memory" (44), which only an allocation that failed answers.
#include "WavCodecHelpers.h"
#include "audio/api/CreateSoundInfo.h"
#include "audio/api/Sono.h"
#include "audio/core/SoundI.h"
#include "audio/core/SystemI.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace SONO;

namespace {

std::vector<uint8_t> seed(const std::string& target, const std::string& name)
{
    return wavtest::readFile(std::string(VOSSIK_SOURCE_DIR) + "/fuzz/corpus/" + target + "/" + name);
}

TEST(SonoDamagedFiles, AreRefusedAsFormatErrorsNotAsMemory)
{
    System* sys = nullptr;
    ASSERT_EQ(System_Create(&sys), RESULT_OK);
    ASSERT_EQ(sys->setOutput(OUTPUT_NOSOUND_NRT), RESULT_OK);
    ASSERT_EQ(sys->init(8, 0, nullptr), RESULT_OK);
    SystemI* si = nullptr;
    ASSERT_EQ(SystemI::validate(sys, &si), RESULT_OK);
    const struct {
        const char* target;
        const char* name;
        uint32_t mode;
    } cases[] = {
        {"sono_open_sample", "damaged_lsf_042.mp3", 0},      {"sono_open_sample", "damaged_lsf_042.mp3", 0x2000},
        {"sono_open_sample", "damaged_lsf_127.mp3", 0},      {"sono_open_sample", "damaged_lsf_127.mp3", 0x2000},
        {"sono_open_sample", "damaged_vbr2_082.mp3", 0},     {"sono_open_sample", "damaged_vbr2_082.mp3", 0x2000},
        {"sono_open_only", "damaged_fx_179.mod", 0x2000 | 0x4000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(c.mode));
        const std::vector<uint8_t> bytes = seed(c.target, c.name);
        ASSERT_GT(bytes.size(), 1000u);
        CreateSoundInfo info;
        info.length = uint32_t(bytes.size());
        SoundI* s = nullptr;
        const Result r = si->createSound(bytes.data(), 0x800 | 0x40 | c.mode, &info, &s);
        EXPECT_EQ(r, ERR_FORMAT);
        if (s)
            s->release();
    }
    EXPECT_EQ(sys->release(), RESULT_OK);
}

} // namespace
