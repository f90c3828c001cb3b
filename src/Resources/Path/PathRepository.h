#pragma once
#include "Resources/system/ResourceManager.h"
#include "Resources/system/ResourceMaster.h"
#include "core/text/LiteString.h"

namespace vossik {

class PATHMASTER;

// A file of many paths (tag "PARE"): "data/art/<FileName>.bin" (big-endian) or else the text
// file "data/art/<FileName>". Each path it names is found or created in the path manager and
// filled with its points. Main thread only.
class PATHREPOSITORYMASTER : public RESOURCEMASTER {
public:
    PATHREPOSITORYMASTER(const char* shortName, RESOURCEMANAGER* manager) : RESOURCEMASTER(shortName, manager) {}

    VSK_RUNNER_TYPE(runner::PATHREPOSITORYMASTER)
    bool CopyFrom(CMDBASE* other) override;
    // Reads the file once FileName is set.
    // The binary file when there is a good one, else the text file.
    void OnCreate() override;

    virtual void SetFileName(const LITESTRING& name) { m_fileName = name; }
    const LITESTRING& GetFileName() const { return m_fileName; }

    // The path of that name from the path manager, created there when it does not exist.
    // Null without a path manager.
    PATHMASTER* CreatePath(const char* name);

    static ATTINFO s_attributes[];

private:
    bool LoadBinary();
    void LoadText();
    // "data/art/" + FileName (+ suffix), with every '/' turned into '\'.
    std::string ArtPath(const char* suffix) const;
    PATHMASTER* FindOrCreatePath(const char* name);

    LITESTRING m_fileName;
};

// The "PARE" kind's manager; its per-frame update does nothing.
class PATHREPOSITORYMANAGER : public RESOURCEMANAGER {
public:
    RESOURCEMASTER* CreateMaster(const char* name) override;
    const char* GetTypeCode() const override { return "PARE"; }
    int32_t GetTypeId() const override;
    void Update() override {}
};

} // namespace vossik
