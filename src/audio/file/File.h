#pragma once
#include <cstdint>
#include "audio/core/base/LinkedListNode.h"
#include "audio/api/SonoResult.h"

namespace SONO {

class SystemI;

// A source of bytes for a codec: memory, disk, a user's callbacks, nothing at all, or the
// network and CD kinds that this platform does not reach.
class File : public LinkedListNode {
public:
    enum : uint32_t {
        FLAG_CAN_SEEK = 0x1,
        FLAG_DISK = 0x4,
        FLAG_BUSY = 0x10,
        FLAG_STARVING = 0x20,
        FLAG_CANCELLED = 0x40,
    };

    virtual ~File() = default;

    Result init(SystemI* system, uint32_t size, int blockAlign);
    Result open(const void* name, uint32_t length, bool unicode, const char* key);
    Result close();
    Result read(void* buffer, uint32_t size, uint32_t count, uint32_t* bytesRead);
    Result seek(uint32_t offset);
    Result tell(uint32_t* position) const;
    Result getSize(uint32_t* size) const;
    Result cancel();
    Result isBusy(bool* busy, uint32_t* percent) const;
    Result isStarving(bool* starving) const;
    void release(); // closes and frees

    uint32_t flags = 0;
    SystemI* system = nullptr;
    int blockAlign = 0;

protected:
    virtual Result deviceOpen(const void* name, bool unicode, uint32_t* length) = 0;
    virtual Result deviceClose() = 0;
    virtual Result deviceRead(void* buffer, uint32_t size, uint32_t* read) = 0;
    virtual Result deviceSeek(uint32_t position) = 0;

    uint32_t position_ = 0;
    uint32_t length_ = 0;
    bool open_ = false;
};

// Makes a file object of each kind through the memory manager.
Result createMemoryFile(File** out);
Result createDiskFile(File** out);
Result createNullFile(File** out);
Result createNetFile(File** out);
Result createCDFile(File** out);

struct UserFileCallbacks {
    Result (*open)(const char* name, int unicode, uint32_t* size, void** handle, void** user) = nullptr;
    Result (*close)(void* handle, void* user) = nullptr;
    Result (*read)(void* handle, void* buffer, uint32_t size, uint32_t* read, void* user) = nullptr;
    Result (*seek)(void* handle, uint32_t position, void* user) = nullptr;
};
Result createUserFile(const UserFileCallbacks& callbacks, File** out);

} // namespace SONO
