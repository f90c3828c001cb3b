#include "core/base/ErrorLog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vossik;
namespace fs = std::filesystem;

TEST(ErrorLogThreads, ConcurrentReportsGiveWholeLines)
{
    const fs::path dir = fs::path("/tmp") / ("vossik_errlog_mt_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    setenv("TEMP", dir.c_str(), 1);
    ERRORLOG::SetLogSwitch(true);
    testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i)
                ERRORLOG::LogError("%s> thread %d line %d %s", "T::Run", t, i, std::string(200, char('a' + t)).c_str());
        });
    for (auto& th : threads)
        th.join();
    testing::internal::GetCapturedStderr();
    ERRORLOG::SetLogSwitch(false);

    std::ifstream in(dir / "logerrorvossik.txt");
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        const size_t p = line.find("T::Run> thread ");
        ASSERT_EQ(p, 22u) << line;
        const int t = line[p + 15] - '0';
        EXPECT_EQ(line.substr(line.size() - 200), std::string(200, char('a' + t))) << line;
    }
    EXPECT_EQ(lines, 400);
    fs::remove_all(dir);
}
