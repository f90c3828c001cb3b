/*
 * Gives a file test its own empty game folder and points the shell's game folder at it, until
 * teardown puts the old value back and deletes the tree.
 */
#pragma once
#include "core/kernel/App.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

// A fresh game folder in the temporary folder, made the program's folder for the test.
class GAMEFOLDERTEST : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Process id, suite and test name together keep test programs running at the same time out
        // of each other's folders.
        root = std::filesystem::temp_directory_path() /
               ("vossik_files_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "game");
        previousFolder = vossik::g_Shell.gameFolder;
        vossik::g_Shell.gameFolder = (root / "game").string() + "/";
    }
    void TearDown() override
    {
        vossik::g_Shell.gameFolder = previousFolder;
        // With an error code the removal does not throw, so a file that cannot be deleted does not
        // fail the test.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    // Writes a file below the game folder (relative path, '/' separators).
    std::string Write(const std::string& relative, const std::string& bytes)
    {
        const std::filesystem::path p = root / "game" / relative;
        // An output stream creates no folders, so the missing ones are made first.
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return p.string();
    }
    std::string Game() const { return (root / "game").string() + "/"; }

    std::filesystem::path root;
    std::string previousFolder;
};
