#pragma once
#include <cstdint>

namespace vossik {

// Handle of an object: the serial it got when its table took it in, its slot (0 to 0x3fff) and
// the kind of table. The null id is serial -1, index -1, type 0.
struct SAFEID {
    int32_t serial = -1;
    int16_t index = -1;
    int16_t type = 0;

    constexpr SAFEID() = default;
    constexpr SAFEID(int32_t serial_, int16_t index_, int16_t type_) : serial(serial_), index(index_), type(type_) {}

    void Reset() { *this = SAFEID(); }
    bool IsSet() const { return type > 0; }
    bool operator==(const SAFEID& o) const { return serial == o.serial && index == o.index && type == o.type; }
    bool operator!=(const SAFEID& o) const { return !(*this == o); }
};

inline constexpr SAFEID kNullSafeId{};

// Handle types: which table a handle belongs to.
enum SAFEIDTYPE : int16_t {
    SAFEID_ACTOR = 1,
    SAFEID_GUICONTROL = 2,
    SAFEID_RESOURCE = 3,       // template copy
    SAFEID_RESOURCEMASTER = 4, // template
    SAFEID_VERTEXBUFFER = 5,
    SAFEID_FACEBUFFER = 6,
    SAFEID_RENDERPASS = 9,
    SAFEID_RENDERPASSCALLBACK = 10,
    SAFEID_NETACTOR = 11,      // resolved by the network manager only
    SAFEID_KERNELCOMMANDS = 20,
    SAFEID_ROOTNAMESPACE = 21,
    SAFEID_FIRSTCUSTOM = 22,   // 22 to 31: registered at run time
};

class CMDBASE;

// The object behind a handle, asked of the table its type stands for (types past the engine's go
// to their registered resolvers); null when it names nothing, is stale or its subsystem is absent.
CMDBASE* GetObjectFromSafeId(const SAFEID& id);

} // namespace vossik
