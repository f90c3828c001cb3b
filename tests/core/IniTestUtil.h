/*
 * Gives each INI test an empty folder of its own and moves file contents as exact bytes, so line
 * ends and NULs arrive as written.
 */
#pragma once
// A scratch folder per test, and whole-file reads and writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

struct INIFOLDER : ::testing::Test {
    std::filesystem::path dir;
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and both test names keep tests that run at the same time apart. A folder
        // left by an earlier run can still have this name, so it is removed before the new one is
        // made.
        dir = std::filesystem::temp_directory_path() /
              ("vossik_ini_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string Path(const std::string& name) const { return (dir / name).string(); }
    static void Write(const std::string& path, const std::string& bytes)
    {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};
