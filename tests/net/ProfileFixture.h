/*
 * Builds the surroundings a profile test runs in and takes them down again through process-wide
 * settings, so two fixtures cannot be alive at once without sharing them. The constructor points
 * the profile code at a new temporary folder before the online service starts. FileBytes and
 * PutFile then go straight to the preferences file, past the profile code, to inspect what a save
 * wrote or plant what a read will find. TESTPROFILE logs read and save results and hands them on
 * to the base, while messages and volumes stop at the log.
 */
#pragma once
// A private per-user folder for each test, the online stand-in started afresh, and a game profile
// that records what it shows and applies instead of reaching the front end.
#include "../core/ErrorCapture.h"
#include "net/online/OnlineService.h"
#include "net/profile/NetPlayerProfileXA.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace vossik_test {

using namespace vossik;

struct TESTPROFILE : NETPLAYERPROFILEXA {
    explicit TESTPROFILE(int32_t index = 0) { SetLocalIndex(index); }
    void OnFinishedReading(int32_t result) override
    {
        // Logged before the base runs, so the result is already on record if the base handler sets
        // off more work.
        readResults.push_back(result);
        NETPLAYERPROFILEXA::OnFinishedReading(result);
    }
    void OnFinishedSaving(int32_t result) override
    {
        saveResults.push_back(result);
        NETPLAYERPROFILEXA::OnFinishedSaving(result);
    }
    void ShowMessage(const char* key) override { shown.emplace_back(key); }
    void ApplyVolumes(float music, float sound) override { volumes.emplace_back(music, sound); }
    int32_t ReviveCountForAchievement() const override { return reviveCount; }

    std::vector<int32_t> readResults;
    std::vector<int32_t> saveResults;
    std::vector<std::string> shown;
    std::vector<std::pair<float, float>> volumes; // music, sound, in the order applied
    int32_t reviveCount = 5;
};

struct ProfileTest : ::testing::Test {
    ProfileTest()
    {
        // mkdtemp overwrites the six X characters in place, so this has to be a writable array.
        char pattern[] = "/tmp/vossik-profile-XXXXXX";
        folder = mkdtemp(pattern);
        PLAYERPROFILEPC::SetUserFolderOverride(folder);
        OnlineServiceShutdown();
        OnlineServiceInit();
        PLAYERPROFILEONLINE::ResetFirstProfileSwitch();
    }
    ~ProfileTest() override
    {
        OnlineServiceShutdown();
        PLAYERPROFILEPC::SetUserFolderOverride("");
        PLAYERPROFILEPC::SetWriteFunction(nullptr);
        std::error_code ignored;
        // A test may have taken rights off the folder; without them remove_all could not empty it.
        // The error_code overloads keep filesystem failures from throwing out of a destructor.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(folder, ignored);
    }
    std::string FilePath() const { return folder + "/Preferences/Preferences.dat"; }
    std::vector<uint8_t> FileBytes() const
    {
        std::ifstream in(FilePath(), std::ios::binary);
        // A missing file gives an empty vector, just as an empty file does.
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    void PutFile(const std::vector<uint8_t>& bytes) const
    {
        std::filesystem::create_directories(folder + "/Preferences");
        std::ofstream(FilePath(), std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    std::string folder;
    ERRORCAPTURE errors;
};

} // namespace vossik_test
