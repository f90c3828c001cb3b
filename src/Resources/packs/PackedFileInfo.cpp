// One stored file of a pack (also, unnamed, the header, the file list and streaming chunks).
#include "Resources/packs/PackedFileInfo.h"

#include "Resources/packs/PackFormat.h"
#include "Resources/packs/PackManager.h"
#include "Resources/packs/Package.h"
#include "core/base/ErrorLog.h"
#include "platform/Assert.h"


namespace vossik {

PACKEDFILEINFO::PACKEDFILEINFO(const std::string& name, uint32_t offset, uint32_t size, bool compressed, PACKAGE* pack)
    : m_name(name), m_pack(pack), m_compressed(compressed)
{
    SetRun(offset, size);
}

PACKEDFILEINFO::~PACKEDFILEINFO()
{
    // Each Unlock takes m_lock itself, so the destructor must not hold it here; the last one hands
    // the pages back through the manager.
    if (m_lockCount.load() != 0) {
        ERRORLOG::LogError("lock count in PACKEDFILEINFO %s is %d when destroying it!!", m_name.c_str(),
                           int(m_lockCount.load()));
        while (m_lockCount.load() != 0)
            Unlock();
    }
}

// Call this only while the record is unlocked: m_data is left alone, so Lock would go on returning
// the old run's bytes.
void PACKEDFILEINFO::SetRun(uint32_t offset, uint32_t size)
{
    m_offset = offset;
    m_size = size;
    m_firstPage = offset / kPackPageSize;
    // A run of no bytes still names its page, so the record never locks zero slots.
    m_pageCount = size == 0 ? 1 : PackPageSpan(offset, size);
    VSK_ASSERT(m_pageCount >= 1, "a record spanning no page would lock no slot");
}

PACKMANAGER* PACKEDFILEINFO::Manager() const { return m_pack ? m_pack->Manager() : nullptr; }

const uint8_t* PACKEDFILEINFO::Lock()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_lockCount.fetch_add(1);
    PACKMANAGER* manager = Manager();
    // Data already present means an earlier Lock made the run resident, so a nested Lock only
    // raises the count. Without data or a manager the Lock fails, and the count raised above is
    // taken back.
    if (m_data.load() || (manager && manager->LockPages(this, true)))
        return m_data.load();
    m_lockCount.fetch_sub(1);
    ERRORLOG::LogError("could not lock the file in the cache!");
    return nullptr;
}

void PACKEDFILEINFO::Unlock()
{
    std::lock_guard<std::mutex> guard(m_lock);
    VSK_ASSERT(m_lockCount.load() > 0, "an Unlock without a Lock that gave data");
    // The count is unsigned, so subtracting from 0 would wrap it to 4294967295.
    if (m_lockCount.load() == 0)
        return;
    // fetch_sub returns the count before the subtraction: after two Locks the first Unlock sees 2
    // and keeps the pages, the second sees 1 and releases them.
    if (m_lockCount.fetch_sub(1) == 1) {
        if (PACKMANAGER* manager = Manager())
            manager->UnlockPages(this);
        else
            m_data.store(nullptr);
    }
}

} // namespace vossik
