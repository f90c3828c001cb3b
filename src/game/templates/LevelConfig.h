#pragma once
// The level configuration template ("LEVELCONFIG", tag "LCFG") and its manager's level list: the
// visible configurations sorted by name, with one selected entry. Main thread.
#include "Resources/system/ResourceManager.h"
#include "Resources/system/ResourceMaster.h"
#include "core/objects/AttInfo.h"
#include "core/objects/CmdInfo.h"
#include "core/text/LiteString.h"
#include "core/objects/RunnerRegistry.h"
#include "core/objects/SResult.h"

#include <cstdint>
#include <vector>

namespace vossik {

class LEVELCONFIGMASTER : public RESOURCEMASTER {
public:
    static constexpr const char* kTag = "LCFG";
    static constexpr uint32_t kHidden = 0x01;

    using RESOURCEMASTER::RESOURCEMASTER;
    // Leaves its manager's list.
    ~LEVELCONFIGMASTER() override;
    VSK_RUNNER_TYPE(s_runner)

    // The 13 keys of another level configuration through the setters; false (nothing changed)
    // for any other class.
    bool CopyFrom(CMDBASE* other) override;
    // Set bits among bits 0 to 29 of RelicsInThisLevel.
    int32_t CountRelics() const;

    const LITESTRING& GetLevelMap() const { return m_levelMap; }
    virtual void SetLevelMap(const LITESTRING& v) { m_levelMap.Assign(v.CStr()); }
    const LITESTRING& GetLevelName() const { return m_levelName; }
    virtual void SetLevelName(const LITESTRING& v) { m_levelName.Assign(v.CStr()); }
    int32_t GetLevelId() const { return m_levelId; }
    virtual void SetLevelId(int32_t v) { m_levelId = v; }
    bool GetHidden() const { return (m_flags & kHidden) != 0; }
    virtual void SetHidden(bool on) { m_flags = on ? m_flags | kHidden : m_flags & ~kHidden; }
    const TEXTUREVALUE& GetThumbnail() const { return m_thumbnail; }
    virtual void SetThumbnail(const TEXTUREVALUE& v) { AssignTexture(m_thumbnail, v); }
    const TEXTUREVALUE& GetAltThumbnail() const { return m_altThumbnail; }
    virtual void SetAltThumbnail(const TEXTUREVALUE& v) { AssignTexture(m_altThumbnail, v); }
    const LITESTRING& GetCinematic() const { return m_cinematic; }
    virtual void SetCinematic(const LITESTRING& v) { m_cinematic.Assign(v.CStr()); }
    int32_t GetRelicsInThisLevel() const { return m_relics; }
    virtual void SetRelicsInThisLevel(int32_t v) { m_relics = v; }
    int32_t GetRankA() const { return m_rank[0]; }
    virtual void SetRankA(int32_t v) { m_rank[0] = v; }
    int32_t GetRankB() const { return m_rank[1]; }
    virtual void SetRankB(int32_t v) { m_rank[1] = v; }
    int32_t GetRankC() const { return m_rank[2]; }
    virtual void SetRankC(int32_t v) { m_rank[2] = v; }
    int32_t GetRankD() const { return m_rank[3]; }
    virtual void SetRankD(int32_t v) { m_rank[3] = v; }
    int32_t GetRankE() const { return m_rank[4]; }
    virtual void SetRankE(int32_t v) { m_rank[4] = v; }

    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    static void AssignTexture(TEXTUREVALUE& to, const TEXTUREVALUE& from)
    {
        to.name.Assign(from.name.CStr());
        to.frame = from.frame;
    }

    TEXTUREVALUE m_thumbnail;
    TEXTUREVALUE m_altThumbnail;
    LITESTRING m_levelMap;
    LITESTRING m_levelName;
    int32_t m_levelId = 0;
    LITESTRING m_cinematic;
    int32_t m_relics = 0;
    uint32_t m_flags = 0;
    int32_t m_rank[5] = {3000, 2500, 2000, 1500, 1000};
};

class LEVELCONFIGMANAGER : public RESOURCEMANAGER {
public:
    // Levels 1 to this are the story, unlocked one after another by the profile.
    static constexpr int32_t kLastStoryLevel = 12;
    // Marks the list for rebuilding.
    RESOURCEMASTER* CreateMaster(const char* name) override;
    const char* GetTypeCode() const override { return LEVELCONFIGMASTER::kTag; }
    int32_t GetTypeId() const override;
    void Init() override;

    // Every list operation first rebuilds the list when it is empty or marked.
    // The selected entry (an index past the end goes back to 0); null for an empty list.
    LEVELCONFIGMASTER* GetSelectedLevel();
    // One step forward (all) or until a selectable entry; null for an empty list.
    LEVELCONFIGMASTER* SelectNextLevel(bool all);
    LEVELCONFIGMASTER* SelectPrevLevel();
    // The first entry of that exact name (with case); null and no change when none.
    LEVELCONFIGMASTER* SelectLevelByName(const char* name);
    LEVELCONFIGMASTER* SelectLevelById(int32_t levelId);
    // The first template of the manager, hidden ones included, whose LevelMap is exactly the name.
    LEVELCONFIGMASTER* FindLevelByMap(const char* map);
    // A template going away leaves the list, which is rebuilt at its next use.
    void Forget(LEVELCONFIGMASTER* master);

    // The list as it stands (not rebuilt).
    const std::vector<LEVELCONFIGMASTER*>& List() const { return m_list; }
    uint32_t SelectedIndex() const { return m_selected; }

    // The local profile's next level to clear; installed by the networking layer. Without it
    // no level is unlocked beyond the always-selectable ones.
    static int32_t (*s_unlockedLevel)();

private:
    void RebuildIfNeeded();
    LEVELCONFIGMASTER* Step(int32_t direction, bool all);

    std::vector<LEVELCONFIGMASTER*> m_list; // not owned
    uint32_t m_selected = 0;
    bool m_rebuild = false;
};

// The level configuration manager of the current registry; null when none.
LEVELCONFIGMANAGER* LevelConfigManager();

} // namespace vossik
