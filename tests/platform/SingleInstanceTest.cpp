#include "platform/SingleInstance.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace vossik {
namespace {

TEST(SingleInstance, LockNameFormat)
{
    EXPECT_EQ(MakeInstanceLockName("Brindlecourt: Harbour of Reeds", 1000),
              "Brindlecourt: Harbour of Reeds-00000000000003e8");
    EXPECT_EQ(MakeInstanceLockName("T", 0x0123456789ABCDEFull), "T-0123456789abcdef");
    // A title with no room for the whole suffix is used bare, not cut.
    const std::string longTitle(250, 'x');
    EXPECT_EQ(MakeInstanceLockName(longTitle, 1), longTitle);
    EXPECT_EQ(MakeInstanceLockName(std::string(242, 'x'), 1).size(), 259u);
    EXPECT_EQ(CurrentSessionId(), uint64_t(getuid()));
}

TEST(SingleInstance, LockFileNameIsSafe)
{
    EXPECT_EQ(SINGLEINSTANCE::LockFilePath("/run/user/1", "A: b/c\\d-1"), "/run/user/1/A__b_c_d-1.lock");
    EXPECT_EQ(SINGLEINSTANCE::LockFilePath("/tmp/", ".."), "/tmp/_...lock");
}

// Exit status of a child process that tries the lock: 0 when it got it.
int ChildTries(const std::string& name)
{
    const pid_t pid = fork();
    if (pid == 0) {
        SINGLEINSTANCE lock;
        _exit(lock.Acquire(name) ? 0 : 1);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SingleInstance, SecondHolderFailsUntilRelease)
{
    char folder[] = "/tmp/vossik-lock-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    setenv("XDG_RUNTIME_DIR", folder, 1);
    const std::string name = MakeInstanceLockName("Lock test: one", CurrentSessionId());

    {
        SINGLEINSTANCE first;
        ASSERT_TRUE(first.Acquire(name));
        EXPECT_TRUE(first.Held());
        EXPECT_EQ(access(SINGLEINSTANCE::LockFilePath(folder, name).c_str(), F_OK), 0);

        EXPECT_EQ(ChildTries(name), 1);
        SINGLEINSTANCE sameProcess;
        EXPECT_FALSE(sameProcess.Acquire(name));
        EXPECT_EQ(ChildTries(MakeInstanceLockName("Lock test: two", CurrentSessionId())), 0);

        first.Release();
        EXPECT_EQ(ChildTries(name), 0);
        ASSERT_TRUE(first.Acquire(name));
        EXPECT_EQ(ChildTries(name), 1);
    }
    EXPECT_EQ(ChildTries(name), 0);  // the object's end frees the lock

    unlink(SINGLEINSTANCE::LockFilePath(folder, name).c_str());
    unlink(SINGLEINSTANCE::LockFilePath(folder, MakeInstanceLockName("Lock test: two", CurrentSessionId())).c_str());
    rmdir(folder);
    unsetenv("XDG_RUNTIME_DIR");
}

} // namespace
} // namespace vossik
