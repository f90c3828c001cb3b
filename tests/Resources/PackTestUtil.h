/*
 * Runs a Python script once per process to build pack files and a manifest, then lets tests mount
 * those packs and check what they read against the manifest's sizes and hashes. The first use of
 * the fixtures does the building; later uses share the result, and the folder goes away at program
 * exit. Each PACKTEST replaces the global pack manager and game folder for the length of one test
 * and puts the folder back afterwards. Because both are globals, tests built on it cannot overlap
 * within a process.
 */
#pragma once
// Pack fixtures written at test time by make_pack_fixtures.py (one temporary folder per test
// program), and helpers to read entries through the pack-backed loader.
#include "Resources/packs/FileLoaderLzma.h"
#include "Resources/packs/PackManager.h"
#include "core/kernel/App.h"
#include "core/base/ErrorLog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

struct PACKMANIFESTENTRY {
    std::string pack, name, kind, sha256;
    size_t size = 0;
};

class PACKFIXTURES {
public:
    static PACKFIXTURES& Get()
    {
        static PACKFIXTURES fixtures;
        return fixtures;
    }
    // The error_code overload keeps a failed removal from throwing out of a destructor at program
    // exit.
    ~PACKFIXTURES()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    bool Ok() const { return m_ok; }
    std::string Game() const { return m_root + "/game/"; }
    std::string Pack(const std::string& name) const { return Game() + name; }
    std::string Source(const std::string& pack, const std::string& name) const { return m_root + "/src/" + pack + "/" + name; }
    const std::vector<PACKMANIFESTENTRY>& Entries() const { return m_entries; }
    // An unknown pair yields a shared blank entry with size 0 and an empty sha256, so callers need
    // not handle null.
    const PACKMANIFESTENTRY& Entry(const std::string& pack, const std::string& name) const
    {
        for (const auto& e : m_entries)
            if (e.pack == pack && e.name == name)
                return e;
        static PACKMANIFESTENTRY none;
        return none;
    }

private:
    PACKFIXTURES()
    {
        // The process id keeps test programs that run at the same time out of each other's
        // folders; the removal below clears leftovers when an id comes round again.
        m_root = (std::filesystem::temp_directory_path() / ("vossik_packs_" + std::to_string(::getpid()))).string();
        std::filesystem::remove_all(m_root);
        const std::string command =
            "python3 '" VOSSIK_SOURCE_DIR "/tests/Resources/make_pack_fixtures.py' '" + m_root + "'";
        m_ok = std::system(command.c_str()) == 0;
        std::ifstream manifest(m_root + "/manifest.txt");
        std::string line;
        // Each line holds pack, name, kind, size and sha256, separated by tabs. A missing manifest
        // skips the loop, and the empty list then turns m_ok false.
        while (std::getline(manifest, line)) {
            std::istringstream fields(line);
            PACKMANIFESTENTRY e;
            std::getline(fields, e.pack, '\t');
            std::getline(fields, e.name, '\t');
            std::getline(fields, e.kind, '\t');
            std::string size;
            std::getline(fields, size, '\t');
            std::getline(fields, e.sha256, '\t');
            e.size = size_t(std::stoull(size));
            m_entries.push_back(e);
        }
        m_ok = m_ok && !m_entries.empty();
    }

    std::string m_root;
    bool m_ok = false;
    std::vector<PACKMANIFESTENTRY> m_entries;
};

inline std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads the whole file through the loader with Read calls of 'step' bytes.
inline std::vector<uint8_t> ReadThrough(vossik::FILELOADER& loader, int step = 65536)
{
    std::vector<uint8_t> all;
    std::vector<uint8_t> chunk(static_cast<size_t>(step));
    for (;;) {
        // Zero and negative results both end the loop, so a failed read shows up as a shorter
        // result.
        const int got = loader.Read(chunk.data(), step);
        if (got <= 0)
            break;
        all.insert(all.end(), chunk.begin(), chunk.begin() + got);
    }
    return all;
}

// Collects error reports while alive (thread-safe).
struct REPORTLOG {
    REPORTLOG()
    {
        // The hook captures this, and the destructor clears it whichever log set it, so only one
        // log should be alive at a time.
        vossik::ERRORLOG::SetTestHook([this](const char* m) {
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(m);
        });
    }
    ~REPORTLOG() { vossik::ERRORLOG::SetTestHook(nullptr); }
    bool Has(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& l : lines)
            if (l == text)
                return true;
        return false;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lines.size();
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

// A fresh pack manager as the program's, with the fixtures' game folder.
class PACKTEST : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(PACKFIXTURES::Get().Ok()) << "the fixture writer failed";
        previousFolder = vossik::g_Shell.gameFolder;
        // The folder is switched before the manager is built and restored after it is deleted, so
        // the manager lives wholly under the fixture folder.
        vossik::g_Shell.gameFolder = PACKFIXTURES::Get().Game();
        vossik::g_PackManager = new vossik::PACKMANAGER();
    }
    void TearDown() override
    {
        delete vossik::g_PackManager;
        vossik::g_PackManager = nullptr;
        vossik::g_Shell.gameFolder = previousFolder;
    }
    vossik::PACKAGE* Mount(const std::string& name, uint32_t tag = 1)
    {
        return vossik::g_PackManager->AddPack(PACKFIXTURES::Get().Pack(name).c_str(), tag);
    }
    const PACKFIXTURES& F() { return PACKFIXTURES::Get(); }
    std::string previousFolder;
};
