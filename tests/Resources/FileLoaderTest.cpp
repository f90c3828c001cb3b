#include "Resources/FileLoader.h"
#include "Resources/UniStringsManager.h"
#include "core/App.h"
#include "core/ErrorLog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

using namespace vossik;

TEST(FileLoader, ReadsAPlainFileBelowTheGameFolder)
{
    g_Shell.gameFolder = "/tmp/";
    const std::string name = "vossik_fl_" + std::to_string(::getpid()) + ".bin";
    FILE* f = std::fopen(("/tmp/" + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("hello", f);
    std::fclose(f);

    FILELOADER* loader = RESOURCEPLUGINS.FILELOADER();
    ASSERT_TRUE(loader->Open(("sub\\..\\" + name).c_str()));
    EXPECT_EQ(loader->Path(), "/tmp/" + name);
    EXPECT_EQ(loader->GetSize(), 5);
    const uint8_t* data = loader->GetFileInBuffer();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data)), "hello"); // two zero bytes follow
    loader->Close();
    EXPECT_FALSE(loader->IsOpen());
    EXPECT_EQ(loader->GetFileInBuffer(), nullptr);
    delete loader;
    std::remove(("/tmp/" + name).c_str());
}

TEST(FileLoaderDeathTest, AFileFoundNowhereEndsTheProgramWithCodeOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    g_Shell.gameFolder = "/nonexistent-vossik/";
    EXPECT_EXIT(
        {
            FILELOADER loader;
            loader.Open("data/missing.qxr");
        },
        ::testing::ExitedWithCode(1), "The game couldn't load a content file. The game will now exit.");
}

TEST(LanguageList, RefusedOnceTheLocalisedStringsManagerExists)
{
    const int32_t first[] = {LANGUAGE_ENGLISH, LANGUAGE_FRENCH, LANGUAGE_END};
    const int32_t second[] = {LANGUAGE_GERMAN, LANGUAGE_END};
    EXPECT_TRUE(UNISTRINGSMANAGER::SetLanguagesList(first));
    std::string message;
    ERRORLOG::SetTestHook([&](const char* m) { message = m; });
    {
        UNISTRINGSMANAGER manager;
        EXPECT_FALSE(UNISTRINGSMANAGER::SetLanguagesList(second));
    }
    ERRORLOG::SetTestHook(nullptr);
    EXPECT_EQ(message, "UNISTRINGSMANAGER::SetLanguagesList> This function was called too late. Languages should be "
                       "defined before loading the masters.");
    EXPECT_EQ(UNISTRINGSMANAGER::GetLanguagesList(), first);
    UNISTRINGSMANAGER::SetLanguagesList(nullptr);
}
