// The definition-file reader of animated-model templates and their file names: comments,
// syntax errors, includes (folders, cycles, second includes) and the full path of a template.
#include "BonedModelWorld.h"

#include "animation/AnimatedModel.h"
#include "animation/BonedModel.h"

#include <gtest/gtest.h>

using namespace vossik;
using namespace vossik_test;

namespace {

// Records every line the reader hands over; refuses the key "stop".
class RECORDINGMODEL : public ANIMATEDMODELMASTER {
public:
    using ANIMATEDMODELMASTER::ANIMATEDMODELMASTER;
    // The line is stored before the key is judged, so a refused line still shows up in `lines`.
    // That lets a case tell "refused here" apart from "never reached": with "stop = now" followed
    // by "never = read", just the first is recorded.
    bool ReadLineInfo(const char* key, const char* value, const char* folder, const char* path) override
    {
        lines.push_back(std::string(key) + "|" + value + "|" + folder + "|" + path);
        return std::string(key) != "stop";
    }
    void OnConfigFileProcessed() override { ++processed; }
    std::vector<std::string> lines;
    int processed = 0;
};

// `files` uses forward slashes while `start` uses backslashes, so a case also relies on the reader
// finding one through the other. `lines` holds key|value|folder|path in the order of reading, and
// `reports` the error texts in the order they were raised.
struct READERCASE {
    const char* name;
    std::map<std::string, std::string> files;
    const char* start;
    bool ok;
    std::vector<std::string> lines;
    std::vector<std::string> reports;
};

TEST(ModelDefinition, ReaderCases)
{
    const READERCASE cases[] = {
        {"comments and indent",
         {{"data/art/m/a.cfg", "# note\n; other\n\n   skeleton = a.ksf\n"}},
         "data\\art\\m\\a.cfg",
         true,
         {"skeleton|a.ksf|data\\art\\m\\|data\\art\\m\\a.cfg"},
         {}},
        {"trailing blanks kept, CR dropped, empty value, last line without end",
         {{"data/art/m/a.cfg", "mesh=\tb.kmf  \r\nempty =\nlast = x"}},
         "data\\art\\m\\a.cfg",
         true,
         {"mesh|b.kmf  |data\\art\\m\\|data\\art\\m\\a.cfg", "empty||data\\art\\m\\|data\\art\\m\\a.cfg",
          "last|x|data\\art\\m\\|data\\art\\m\\a.cfg"},
         {}},
        {"two words without '='",
         {{"data/art/m/a.cfg", "skeleton a.ksf\nmesh = b.kmf\n"}},
         "data\\art\\m\\a.cfg",
         false,
         {},
         {"ANIMATEDMODELMASTER::_ProcessConfigFile - Invalid syntax in data\\art\\m\\a.cfg"}},
        {"include from the including file's folder",
         {{"data/art/m/a.cfg", "include = sub.cfg\nafter = 1\n"}, {"data/art/m/sub.cfg", "inner = 2\n"}},
         "data\\art\\m\\a.cfg",
         true,
         {"include|sub.cfg|data\\art\\m\\|data\\art\\m\\a.cfg", "inner|2|data\\art\\m\\|data\\art\\m\\sub.cfg",
          "after|1|data\\art\\m\\|data\\art\\m\\a.cfg"},
         {}},
        {"include with '..'",
         {{"data/art/m/a.cfg", "include = ../common/c.cfg\n"}, {"data/art/common/c.cfg", "k = v\n"}},
         "data\\art\\m\\a.cfg",
         true,
         {"include|../common/c.cfg|data\\art\\m\\|data\\art\\m\\a.cfg",
          "k|v|data\\art\\common/|data\\art\\common/c.cfg"},
         {}},
        {"self include",
         {{"data/art/m/a.cfg", "include = a.cfg\n"}},
         "data\\art\\m\\a.cfg",
         false,
         {"include|a.cfg|data\\art\\m\\|data\\art\\m\\a.cfg"},
         {"Could not load include:data\\art\\m\\a.cfg"}},
        {"second include of one file",
         {{"data/art/m/a.cfg", "include = b.cfg\ninclude = c.cfg\n"},
          {"data/art/m/b.cfg", "include = c.cfg\n"},
          {"data/art/m/c.cfg", "k = v\n"}},
         "data\\art\\m\\a.cfg",
         false,
         {"include|b.cfg|data\\art\\m\\|data\\art\\m\\a.cfg", "include|c.cfg|data\\art\\m\\|data\\art\\m\\b.cfg",
          "k|v|data\\art\\m\\|data\\art\\m\\c.cfg", "include|c.cfg|data\\art\\m\\|data\\art\\m\\a.cfg"},
         {"Could not load include:data\\art\\m\\c.cfg"}},
        {"include cycle of three files",
         {{"data/art/m/a.cfg", "include = b.cfg\n"},
          {"data/art/m/b.cfg", "include = c.cfg\n"},
          {"data/art/m/c.cfg", "include = a.cfg\n"}},
         "data\\art\\m\\a.cfg",
         false,
         {"include|b.cfg|data\\art\\m\\|data\\art\\m\\a.cfg", "include|c.cfg|data\\art\\m\\|data\\art\\m\\b.cfg",
          "include|a.cfg|data\\art\\m\\|data\\art\\m\\c.cfg"},
         {"Could not load include:data\\art\\m\\a.cfg", "Could not load include:data\\art\\m\\c.cfg",
          "Could not load include:data\\art\\m\\b.cfg"}},
        {"missing include",
         {{"data/art/m/a.cfg", "include = gone.cfg\n"}},
         "data\\art\\m\\a.cfg",
         false,
         {"include|gone.cfg|data\\art\\m\\|data\\art\\m\\a.cfg"},
         {"ANIMATEDMODELMASTER::_ProcessConfigFile - Could not open:data\\art\\m\\gone.cfg",
          "Could not load include:data\\art\\m\\gone.cfg"}},
        {"missing file", {}, "data\\art\\m\\a.cfg", false, {},
         {"ANIMATEDMODELMASTER::_ProcessConfigFile - Could not open:data\\art\\m\\a.cfg"}},
        {"empty path", {}, "", false, {}, {"ANIMATEDMODELMASTER::_ProcessConfigFile - cfg file name is empty"}},
        {"derived template refuses a line",
         {{"data/art/m/a.cfg", "stop = now\nnever = read\n"}},
         "data\\art\\m\\a.cfg",
         false,
         {"stop|now|data\\art\\m\\|data\\art\\m\\a.cfg"},
         {}},
    };
    for (const READERCASE& c : cases) {
        SCOPED_TRACE(c.name);
        // Files, captured errors, model and visited set are made anew for each case. A visited set
        // carried over would turn the next case's first read of a.cfg into a second one, which the
        // reader refuses.
        MEMORYFILES files;
        for (const auto& [path, text] : c.files)
            files.Put(path, text);
        ERRORCAPTURE errors;
        RECORDINGMODEL model("m", nullptr);
        ANIMATEDMODELMASTER::VISITEDSET visited;
        EXPECT_EQ(model.ProcessConfigFile(c.start, visited), c.ok);
        // The lines are compared for failing cases too. This pins down where reading stopped:
        // after "skeleton a.ksf" the valid mesh line below it must not appear.
        EXPECT_EQ(model.lines, c.lines);
        EXPECT_EQ(errors.Take(), c.reports);
    }
}

TEST(ModelDefinition, FileNameSetsFullPathAndName)
{
    struct CASE {
        const char* fileName;
        const char* path;
        const char* name;
    } cases[] = {
        {"chars/hero/hero.cfg", "data\\art\\chars\\hero\\hero.cfg", "chars/hero/hero.cfg"},
        {"", "", "start"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.fileName);
        RECORDINGMODEL model("start", nullptr);
        model.SetFileName(c.fileName);
        EXPECT_EQ(model.GetFullPath(), c.path);
        EXPECT_STREQ(model.ShortName(), c.name);
        // Loading must leave the path alone here, even when it is empty. The boned template in the
        // next test differs: it fills an empty path from its own name.
        model.OnEntityLoaded();
        EXPECT_EQ(model.GetFullPath(), c.path);
    }
    // Longer than the full path keeps: cut, never overrun.
    RECORDINGMODEL model("start", nullptr);
    model.SetFileName(std::string(600, 'a').c_str());
    EXPECT_EQ(model.GetFullPath().size(), ANIMATEDMODELMASTER::kMaxFullPath);
}

TEST(ModelDefinition, BonedTemplateWithoutFileNameReadsItsOwnName)
{
    // With no file name set, loading derives the path from the constructor's name, so "hero"
    // becomes data\art\hero with no extension added. A file name set before loading wins over the
    // name.
    BONEDMODELMASTER named("hero", nullptr);
    named.OnEntityLoaded();
    EXPECT_EQ(named.GetFullPath(), "data\\art\\hero");
    BONEDMODELMASTER withFile("hero", nullptr);
    withFile.SetFileName("m/x.cfg");
    withFile.OnEntityLoaded();
    EXPECT_EQ(withFile.GetFullPath(), "data\\art\\m\\x.cfg");
}

TEST(ModelDefinition, BaseAnswersAndCopy)
{
    ERRORCAPTURE errors;
    RECORDINGMODEL model("m", nullptr);
    EXPECT_EQ(model.GetAnimId("walk"), -1);
    EXPECT_EQ(model.GetAnimName(0), nullptr);
    EXPECT_EQ(model.GetAnimCount(), 0);
    EXPECT_EQ(model.GetMaskInfoAt(0), nullptr);
    EXPECT_EQ(model.FindMaskInfo("spine"), nullptr);
    // The qualified call bypasses virtual dispatch and runs the base class body itself, whose one
    // effect checked here is the report. The lookups above it must add no report, since the list
    // is compared whole.
    model.ANIMATEDMODELMASTER::LoadInBackground();
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"THIS MUST BE IMPLEMENTED IN A DERIVED CLASS!!!"});

    // The source sets a file name, a box and pass flags, so each value differs from what a new
    // template would plausibly hold. After copying, the short name is the source's file name
    // "a/b.cfg", not "copy" and not "src".
    RECORDINGMODEL source("src", nullptr);
    source.SetFileName("a/b.cfg");
    source.SetOverrideBoundingBox(VECTOR3(1, 2, 3));
    source.SetRenderPassesFlags(6);
    RECORDINGMODEL copy("copy", nullptr);
    ASSERT_TRUE(copy.CopyFrom(&source));
    EXPECT_STREQ(copy.ShortName(), "a/b.cfg");
    EXPECT_EQ(copy.GetFullPath(), "data\\art\\a\\b.cfg");
    EXPECT_EQ(copy.GetOverrideBoundingBox().z, 3.0f);
    EXPECT_EQ(copy.GetRenderPassesFlags(), 6);
}

} // namespace
