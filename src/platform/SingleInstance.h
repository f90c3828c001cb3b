#pragma once
#include <cstdint>
#include <string>

// One running copy per user: an exclusive flock on a file named after the lock name in the
// user's runtime folder (else /tmp). The lock lasts as long as the object (or the process).
namespace vossik {

// title + "-" + session id as "%08x%08x" (high 32 bits, then low, lower-case hex). A title
// that leaves no room for the whole suffix in 259 characters is used bare.
std::string MakeInstanceLockName(const std::string& title, uint64_t sessionId);

// The user id: one instance per user.
uint64_t CurrentSessionId();

// Where a user's lock files live: <runtime root>/<user id> when that is a folder the user owns
// and may write, else /tmp. Whatever XDG_RUNTIME_DIR says, so every launch finds the same file.
std::string InstanceLockFolder(uint64_t userId, const std::string& runtimeRoot = "/run/user");

// Names a folder that replaces the user's lock folder, so that unattended runs side by side (test
// suites of several work trees) do not stop one another. Never set in an ordinary session.
inline constexpr const char* kLockFolderVariable = "VOSSIK_INSTANCE_LOCK_DIR";

class SINGLEINSTANCE {
public:
    SINGLEINSTANCE() = default;
    ~SINGLEINSTANCE();
    SINGLEINSTANCE(const SINGLEINSTANCE&) = delete;
    SINGLEINSTANCE& operator=(const SINGLEINSTANCE&) = delete;

    // False only when another holder (another process, or another object of this process)
    // has the lock; the holder is then knocked (Knocked() answers true there once). When no lock
    // file can be made at all the answer is true with Held() false: running twice is better than
    // never running.
    bool Acquire(const std::string& name);
    // True once for the knocks since the last call: another start found the lock held. A knock
    // is a byte appended to the lock file, which the holder sees grow. Cheap enough to ask every
    // frame (one fstat).
    bool Knocked();
    void Release();
    bool Held() const { return fd_ >= 0; }

    // Path of the lock file for a name in the given folder.
    static std::string LockFilePath(const std::string& folder, const std::string& name);

private:
    int fd_ = -1;
    int64_t knocks_ = 0; // the lock file's size when last asked
};

} // namespace vossik
