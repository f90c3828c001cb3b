#pragma once
#include <cstdint>
#include <map>
#include <string>

namespace vossik {

// The skinned-model kind's animation-callback switches: a name's callbacks run while its byte
// is 1. Scripts switch only names that are already known.
class ANIMATIONCALLBACKSWITCHES {
public:
    void Add(const std::string& name, bool active = true) { m_switches[name] = active ? 1 : 0; }
    // Sets the switch of a known name; false when the name is not in the map.
    bool Set(const std::string& name, bool active);
    // Unknown names run.
    bool IsActive(const std::string& name) const;

    static ANIMATIONCALLBACKSWITCHES& Instance();

private:
    std::map<std::string, uint8_t> m_switches;
};

} // namespace vossik
