#pragma once
#include "Resources/system/ResourceManager.h"
#include "core/memory/PoolRegistry.h"
#include "core/objects/SafeId.h"

#include <cstdint>
#include <map>
#include <memory>

namespace vossik {

class PARTICLERENDERER;
class PHYSICFIELDSOURCE;

// Batches are ordered by particle type, then z order, then the material's serial.
struct PARTICLEBATCHKEY {
    int32_t type = 0;
    int32_t serial = 0;
    int16_t index = 0;
    int16_t kind = 0;
    int32_t zSort = 0;
    bool operator<(const PARTICLEBATCHKEY& o) const
    {
        if (type != o.type)
            return type < o.type;
        if (zSort != o.zSort)
            return zSort < o.zSort;
        return serial < o.serial;
    }
};

// The particle emitter kind ("PAEM"): its templates step every frame after their copies
// followed their actors; it keeps the batches (deleted after five updates without emitters),
// the pools of particle records and the scene's force fields of the frame.
class PARTICLEEMITTERMANAGER : public RESOURCEMANAGER {
public:
    static constexpr int32_t kMaxFields = 100;
    static constexpr int32_t kIdleUpdatesToDelete = 5;

    PARTICLEEMITTERMANAGER();
    ~PARTICLEEMITTERMANAGER() override;
    const char* GetTypeCode() const override { return "PAEM"; }
    int32_t GetTypeId() const override;
    RESOURCEMASTER* CreateMaster(const char* name) override;
    void Init() override;
    void Update() override;

    // The batch of that key, made and queued on first use.
    PARTICLERENDERER* GetBatchRenderer(int32_t type, const SAFEID& material, int32_t zSort);
    int32_t BatchCount() const { return int32_t(m_batches.size()); }
    PARTICLERENDERER* FindBatch(int32_t type, const SAFEID& material, int32_t zSort) const;

    PHYSICFIELDSOURCE* const* Fields() const { return m_fields; }
    int32_t FieldCount() const { return m_fieldCount; }
    // Keeps the record runs of `copies` copies of every template (their capacity) ready in the
    // pools, so the first copies built in play take kept runs: called as a level finishes loading.
    // Runs already kept count; nothing is freed.
    void SetAsideRecords(int32_t copies);
    // Copies a level's load sets aside per template, and the largest template it sets aside for
    // (a bigger one is rare, and 16 copies of it would hold megabytes).
    static constexpr int32_t kCopiesSetAside = 16;
    static constexpr int32_t kMaxRecordsSetAside = 1024;

    POOLREGISTRY::POOL* RecordPool() const { return m_records; }
    POOLREGISTRY::POOL* KeyStatePool() const { return m_keyStates; }

    // The manager of the registry's particle kind; null when there is none.
    static PARTICLEEMITTERMANAGER* Find();

private:
    std::map<PARTICLEBATCHKEY, std::unique_ptr<PARTICLERENDERER>> m_batches;
    POOLREGISTRY::POOL* m_records = nullptr;
    POOLREGISTRY::POOL* m_keyStates = nullptr;
    PHYSICFIELDSOURCE* m_fields[kMaxFields] = {};
    int32_t m_fieldCount = 0;
};

} // namespace vossik
