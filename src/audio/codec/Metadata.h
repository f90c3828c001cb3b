#pragma once
#include <cstdint>
#include "audio/core/base/LinkedListNode.h"
#include "audio/api/SonoResult.h"

namespace SONO {

struct TagRecord {
    int type;
    int dataType;
    const char* name;
    const void* data;
    uint32_t dataLength;
    bool updated;
};

// A list of tags (metadata) found by a codec; the head is a node of the same kind.
class Metadata : public LinkedListNode {
public:
    static Result create(Metadata** out);
    Result addTag(int type, const char* name, const void* data, uint32_t length, int dataType, bool unique);
    Result update(const void* data, uint32_t length);
    // Moves other's tags here: a unique tag updates its match, the rest are appended; other stays
    // an empty head.
    Result add(Metadata* other);
    Result getNumTags(int* total, int* updated) const;
    Result getTag(const char* name, int index, TagRecord* out);
    // The first tag of that name in the order found, or null; flags untouched.
    const Metadata* find(const char* name) const;
    void releaseAll(); // frees every node and the head

    int type = 0;
    int dataType = 0;
    char* name = nullptr;
    void* value = nullptr;
    uint32_t length = 0;
    bool updated = false;
    bool unique = false;

private:
    Result set(int type, const char* name, const void* data, uint32_t length, int dataType);
    void freeData();
};

} // namespace SONO
