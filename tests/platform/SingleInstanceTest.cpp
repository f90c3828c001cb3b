#include "platform/SingleInstance.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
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

// Lock names of this test process: suites of other work trees may run these tests at the same time.
std::string TestSuffix() { return " " + std::to_string(getpid()); }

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

// Exit status of a child process that tries the lock with its own XDG_RUNTIME_DIR (null: unset).
int ChildTriesWithRuntimeDir(const std::string& name, const char* runtimeDir)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (runtimeDir)
            setenv("XDG_RUNTIME_DIR", runtimeDir, 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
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
    const std::string name = MakeInstanceLockName(std::string("Lock test: one") + TestSuffix(), CurrentSessionId());
    const std::string lockFolder = InstanceLockFolder(CurrentSessionId());

    {
        SINGLEINSTANCE first;
        ASSERT_TRUE(first.Acquire(name));
        EXPECT_TRUE(first.Held());
        // One place per user, not the folder the environment names.
        EXPECT_EQ(access(SINGLEINSTANCE::LockFilePath(lockFolder, name).c_str(), F_OK), 0);
        EXPECT_NE(access(SINGLEINSTANCE::LockFilePath(folder, name).c_str(), F_OK), 0);

        // Each refused start knocks; the holder hears the knocks since it last asked, once.
        EXPECT_FALSE(first.Knocked());
        EXPECT_EQ(ChildTries(name), 1);
        EXPECT_TRUE(first.Knocked());
        EXPECT_FALSE(first.Knocked());
        SINGLEINSTANCE sameProcess;
        EXPECT_FALSE(sameProcess.Acquire(name));
        EXPECT_EQ(ChildTries(name), 1);
        EXPECT_TRUE(first.Knocked());
        EXPECT_FALSE(first.Knocked());
        EXPECT_EQ(ChildTries(MakeInstanceLockName(std::string("Lock test: two") + TestSuffix(), CurrentSessionId())), 0);
        EXPECT_FALSE(first.Knocked());

        first.Release();
        EXPECT_FALSE(first.Knocked());
        EXPECT_EQ(ChildTries(name), 0);
        // Knocks for an earlier holder are not this one's.
        ASSERT_TRUE(first.Acquire(name));
        EXPECT_FALSE(first.Knocked());
        EXPECT_EQ(ChildTries(name), 1);
        EXPECT_TRUE(first.Knocked());
    }
    EXPECT_EQ(ChildTries(name), 0);  // the object's end frees the lock

    unlink(SINGLEINSTANCE::LockFilePath(lockFolder, name).c_str());
    unlink(SINGLEINSTANCE::LockFilePath(lockFolder, MakeInstanceLockName(std::string("Lock test: two") + TestSuffix(), CurrentSessionId())).c_str());
    rmdir(folder);
    unsetenv("XDG_RUNTIME_DIR");
}

// Launches from shells that disagree about XDG_RUNTIME_DIR still meet at the same lock.
TEST(SingleInstance, TheRuntimeFolderInTheEnvironmentDoesNotMatter)
{
    char other[] = "/tmp/vossik-lock-other-XXXXXX";
    ASSERT_NE(mkdtemp(other), nullptr);
    const std::string name = MakeInstanceLockName(std::string("Lock test: environment") + TestSuffix(), CurrentSessionId());
    const char* const runtimeDirs[] = {nullptr, other, "/nonexistent/vossik-runtime", ""};
    for (const char* holderDir : runtimeDirs) {
        SCOPED_TRACE(holderDir ? holderDir : "(unset)");
        if (holderDir)
            setenv("XDG_RUNTIME_DIR", holderDir, 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        SINGLEINSTANCE holder;
        ASSERT_TRUE(holder.Acquire(name));
        ASSERT_TRUE(holder.Held());
        for (const char* childDir : runtimeDirs)
            EXPECT_EQ(ChildTriesWithRuntimeDir(name, childDir), 1) << (childDir ? childDir : "(unset)");
    }
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(ChildTriesWithRuntimeDir(name, other), 0);
    unlink(SINGLEINSTANCE::LockFilePath(InstanceLockFolder(CurrentSessionId()), name).c_str());
    rmdir(other);
}

// Unattended runs side by side name a lock folder of their own.
TEST(SingleInstance, AnOwnLockFolderKeepsRunsApart)
{
    char own[] = "/tmp/vossik-lock-own-XXXXXX";
    ASSERT_NE(mkdtemp(own), nullptr);
    const std::string name = MakeInstanceLockName(std::string("Lock test: own") + TestSuffix(), CurrentSessionId());
    {
        SINGLEINSTANCE outside; // in the user's folder
        ASSERT_TRUE(outside.Acquire(name));
        setenv(kLockFolderVariable, own, 1);
        SINGLEINSTANCE inside;
        ASSERT_TRUE(inside.Acquire(name));
        EXPECT_TRUE(inside.Held());
        EXPECT_EQ(access(SINGLEINSTANCE::LockFilePath(own, name).c_str(), F_OK), 0);
        EXPECT_EQ(ChildTries(name), 1); // the same folder: taken
        unsetenv(kLockFolderVariable);
        EXPECT_EQ(ChildTries(name), 1); // the user's folder: taken by `outside`
    }
    EXPECT_EQ(ChildTries(name), 0);
    unlink(SINGLEINSTANCE::LockFilePath(own, name).c_str());
    unlink(SINGLEINSTANCE::LockFilePath(InstanceLockFolder(CurrentSessionId()), name).c_str());
    rmdir(own);
}

TEST(SingleInstance, LockFolderIsTheUsersRuntimeFolderOrTheFixedFallback)
{
    char root[] = "/tmp/vossik-run-user-XXXXXX";
    ASSERT_NE(mkdtemp(root), nullptr);
    const uint64_t user = CurrentSessionId();
    const std::string mine = std::string(root) + "/" + std::to_string(user);
    const std::string someoneElses = std::string(root) + "/" + std::to_string(user + 1);
    ASSERT_EQ(mkdir(someoneElses.c_str(), 0700), 0);
    const struct {
        const char* what;
        int make; // 0 nothing, 1 a folder, 2 a plain file
        std::string expected;
    } cases[] = {
        {"no runtime folder", 0, "/tmp"},
        {"a file where the folder should be", 2, "/tmp"},
        {"the user's folder", 1, mine},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.make == 1) {
            ASSERT_EQ(mkdir(mine.c_str(), 0700), 0);
        } else if (c.make == 2) {
            close(open(mine.c_str(), O_CREAT | O_WRONLY, 0600));
        }
        EXPECT_EQ(InstanceLockFolder(user, root), c.expected);
        unlink(mine.c_str());
        rmdir(mine.c_str());
    }
    // Another user's folder is never taken for ours.
    EXPECT_EQ(InstanceLockFolder(user + 1, root), "/tmp");
    rmdir(someoneElses.c_str());
    rmdir(root);
}

} // namespace
} // namespace vossik
