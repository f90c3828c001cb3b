#pragma once
// A player's saved profile: the base (local index, name, the registry of live profiles, an
// optional in-memory achievement table) and the desktop profile that keeps the 600-byte record in
// "Preferences/Preferences.dat" of the per-user folder. The record belongs to the owner; a profile
// only points at it. Main thread only.
#include "game/common/ProfileRecord.h"

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace vossik {

// Results handed to OnFinishedReading and OnFinishedSaving.
enum PROFILERESULT : int32_t {
    PROFILE_OK = 0,
    PROFILE_MISSING = 1,   // reading: no file, or not a readable file, or a short read
    PROFILE_WRONGSIZE = 2, // reading: a file of another size
    PROFILE_NOSPACE = 3,   // saving: the disk is full
    PROFILE_NOTWRITABLE = 4,
};

class PLAYERPROFILE {
public:
    static constexpr size_t kNameUnits = 511;

    PLAYERPROFILE();
    virtual ~PLAYERPROFILE();
    PLAYERPROFILE(const PLAYERPROFILE&) = delete;
    PLAYERPROFILE& operator=(const PLAYERPROFILE&) = delete;

    virtual bool UsesOverrideFolder() const { return false; }
    virtual void ReadProfile() {}
    virtual void ResetProfile() {}
    // Fills the record from the saved one; false (the record untouched) when there is none.
    virtual bool Read(PROFILERECORD& record) { return false; }
    // Saves the record, stamped with the screen first where there is one.
    virtual bool Write(PROFILERECORD& record) { return false; }
    virtual void OnFinishedReading(int32_t result) {}
    virtual void OnFinishedSaving(int32_t result) {}
    // Once a frame, through UpdateAllProfiles.
    virtual void Update() {}
    virtual std::u16string GetDataFolder() const { return {}; }
    // 1 won, 0 not won, 2 cannot tell. The base answers from the table when it is on.
    virtual int32_t CheckAchievement(int32_t index, const PROFILERECORD* record);
    bool IsAchievementTableEnabled() const { return m_achievementTableOn; }
    // The base sets table entries when the table is on (and answers true), else answers false.
    virtual bool WinAchievements(int32_t count, const int32_t* list, PROFILERECORD* record);

    void SetName(const std::u16string& name) { m_name = name.substr(0, kNameUnits); }
    const std::u16string& GetProfileName() const { return m_name; }

    int32_t m_playerProfLocalIdx = -1; // 0: the first local player, the only one that saves
    PROFILERECORD* m_record = nullptr; // the owner's record; not owned
    bool m_achievementTableOn = false;
    uint8_t m_achievementTable[PROFILERECORD::kAchievements] = {};

private:
    std::u16string m_name;
};

// Update on every live profile, in the order they were built. The kernel calls it once a frame.
void UpdateAllProfiles();

// The desktop profile: the record's file in the per-user folder. Only local index 0 writes it.
// Writing goes to a temporary file beside the old one, which is renamed over it once every byte
// and the close succeeded, so a failed save leaves the old file whole.
class PLAYERPROFILEPC : public PLAYERPROFILE {
public:
    PLAYERPROFILEPC();

    bool UsesOverrideFolder() const override { return m_useOverrideFolder; }
    bool Read(PROFILERECORD& record) override;
    bool Write(PROFILERECORD& record) override;
    std::u16string GetDataFolder() const override;
    int32_t CheckAchievement(int32_t index, const PROFILERECORD* record) override;
    bool WinAchievements(int32_t count, const int32_t* list, PROFILERECORD* record) override;

    // "<per-user folder>/Preferences/Preferences.dat"; empty when the folder is unknown.
    std::string GetProfileFilePath() const;

    // The per-user folder (ending in '/'): the override when set, else the application's; empty
    // without an application.
    static std::string UserFolder();
    // Tests and tools: every profile and the online store use this folder (a trailing '/' is
    // added); empty clears it.
    static void SetUserFolderOverride(const std::string& folder);
    // The write call of the save; tests replace it to fail like a full disk. Null restores it.
    using WRITEFUNCTION = ssize_t (*)(int fd, const void* data, size_t size);
    static void SetWriteFunction(WRITEFUNCTION write);

    bool m_useOverrideFolder = false; // nothing in the game turns it on
    std::u16string m_overrideFolder;

private:
    std::u16string m_dataFolder;
};

} // namespace vossik
