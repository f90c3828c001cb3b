/*
 * Stresses the error log from several threads at once and then reads its file back. Four writers
 * send 100 different lines each while another thread pumps without pause; after all have joined
 * and the switch is off, every line in the file must be either one intact report or a count of
 * those left out, and together they must make 400.
 */
#include "core/base/ErrorLog.h"
#include "core/base/LogLimiter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vossik;
namespace fs = std::filesystem;

// Four threads report while a fifth pumps the counts, as the kernel's frame does: every line is
// whole, and the 400 different lines are a table of them written and the others counted.
TEST(ErrorLogThreads, ConcurrentReportsAndPumpsGiveWholeLines)
{
    const fs::path dir = fs::path("/tmp") / ("vossik_errlog_mt_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Set before the switch goes on, so that the log file lands in this test's own folder.
    setenv("TEMP", dir.c_str(), 1);
    ERRORLOG::SetLogSwitch(true);
    testing::internal::CaptureStderr();
    std::atomic<bool> done{false};
    std::thread pump([&] {
        while (!done)
            ERRORLOG::Pump();
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i)
                ERRORLOG::LogError("%s> thread %d line %d %s", "T::Run", t, i, std::string(200, char('a' + t)).c_str());
        });
    // The writers are joined before the flag is raised, which keeps the pump running for as long
    // as reports arrive.
    for (auto& th : threads)
        th.join();
    done = true;
    pump.join();
    testing::internal::GetCapturedStderr();
    // Counts still pending must be in the file before it is read, or the sum would fall short of
    // 400.
    ERRORLOG::SetLogSwitch(false);

    std::ifstream in(dir / "logerrorvossik.txt");
    std::string line;
    int whole = 0, counted = 0;
    while (std::getline(in, line)) {
        ASSERT_GE(line.size(), 22u) << line;
        int n = 0;
        // The text after the 22-character stamp is a count only if it starts with a number; a
        // report starts with T and converts nothing.
        if (std::sscanf(line.c_str() + 22, "%d more lines not written", &n) == 1) {
            counted += n;
            continue;
        }
        ++whole;
        const size_t p = line.find("T::Run> thread ");
        ASSERT_EQ(p, 22u) << line;
        // The searched prefix is 15 characters long, so the thread's digit follows it. Thread 2
        // must then end in 200 times 'c'; a mixed line would show another letter.
        const int t = line[p + 15] - '0';
        EXPECT_EQ(line.substr(line.size() - 200), std::string(200, char('a' + t))) << line;
    }
    // A lower bound, since a run that goes past a second may write more lines.
    EXPECT_GE(whole, int(LOGLIMITER::kLines));
    EXPECT_EQ(whole + counted, 400);
    fs::remove_all(dir);
}
