// Bytes become the online stand-in's store in a private per-user folder and the service loads
// it: whatever the bytes, only well-formed achievement names may come out.
#include "net/online/OnlineService.h"
#include "net/profile/PlayerProfile.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace vossik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string store = [] {
        char pattern[] = "/tmp/vossik-fuzz-online-XXXXXX";
        const std::string made = mkdtemp(pattern);
        PLAYERPROFILEPC::SetUserFolderOverride(made);
        std::filesystem::create_directories(made + "/Online");
        OnlineServiceInit();
        return ONLINESERVICE::StorePath();
    }();
    std::ofstream(store, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    ONLINESERVICE* service = ONLINESERVICE::UserStats();
    service->RequestCurrentStats();
    RunOnlineCallbacks();
    for (const std::string& name : service->Won()) {
        if (name.empty() || name.size() > 64)
            std::abort();
        for (char c : name)
            if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
                std::abort();
        bool won = false;
        if (!service->GetAchievement(name.c_str(), &won) || !won)
            std::abort();
    }
    // An empty store read again lets the names go before the input returns (else libFuzzer,
    // seeing more allocations than frees, runs it again and scans the heap for a leak).
    std::ofstream(store, std::ios::binary | std::ios::trunc);
    service->RequestCurrentStats();
    RunOnlineCallbacks();
    return 0;
}
