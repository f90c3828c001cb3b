// The INI reader and writer against Python's configparser on files of a plain subset: named
// sections, "=" or ":", whole-line comments, inline comments after a blank, unique keys,
// values of letters, digits and inner spaces, no indentation.
#include "core/text/IniFile.h"
#include "platform/Random.h"

#include "IniTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

using namespace vossik;

namespace {
using INIORACLE = INIFOLDER;
using TRIPLE = std::tuple<std::string, std::string, std::string>; // section, key, value

// Prints a FILE line for each name in the list, then one line per key with section, key and value
// parted by tabs. An error has a single tab, which is how Dump tells it from a key. Setting
// optionxform to str keeps the case of keys, switching interpolation off keeps "%" plain, and
// latin-1 can decode any byte.
const char kDumpScript[] = R"(import configparser, sys
for i, name in enumerate(open(sys.argv[1]).read().split('\n')):
    if not name:
        continue
    cp = configparser.ConfigParser(inline_comment_prefixes=(';', '#'), interpolation=None)
    cp.optionxform = str
    print('FILE\t%s' % name)
    try:
        cp.read(name, encoding='latin-1')
    except configparser.Error as e:
        print('ERROR\t%s' % str(e).replace('\n', ' '))
        continue
    for s in cp.sections():
        for k, v in cp.items(s, raw=True):
            print('%s\t%s\t%s' % (s, k, v))
)";

// Gives 0 to n - 1. The count must be above zero, as the remainder by zero is undefined, so
// callers check for empty lists first.
int Pick(int n) { return Random15() % n; }

// The first character is a letter even when digits are allowed, and it counts towards the length,
// so minLength should be at least 1. Word(2, 8, true) draws 2 + Pick(7), which is 2 to 8
// characters.
std::string Word(int minLength, int maxLength, bool digits)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    static const char all[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string w(1, letters[Pick(52)]);
    const int length = minLength + Pick(maxLength - minLength + 1);
    while (int(w.size()) < length)
        w += digits ? all[Pick(62)] : letters[Pick(52)];
    return w;
}

std::string Lower(std::string s)
{
    // The cast is needed because tolower is undefined for negative values other than EOF, which a
    // plain char may hold.
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Joins 0 to 3 words with one or two spaces, so the value may be empty but never starts or ends
// with a blank that a reader would trim. The longest has 3 * 6 + 2 * 2 = 22 characters, far below
// the 512 bytes of the read buffers.
std::string Value()
{
    std::string v;
    const int words = Pick(4);
    for (int i = 0; i < words; ++i) {
        if (i > 0)
            v += std::string(1 + Pick(2), ' ');
        v += Word(1, 6, true);
    }
    return v;
}

std::string Comment() { return std::string(Pick(2) ? ";" : "#") + (Pick(2) ? " " : "") + Word(1, 5, false) + " note"; }

// The model of a file: sections in order, each with its keys in order.
struct MODEL {
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> sections;

    // Lower-cased because the INI functions match names in any case while configparser keeps [Ab]
    // and [ab] apart. NewName uses this set to avoid such pairs.
    std::set<std::string> Names() const
    {
        std::set<std::string> names;
        for (auto& s : sections)
            names.insert(Lower(s.first));
        return names;
    }
    // Order is dropped, and a section without keys adds nothing, so comparing these sets does not
    // show whether an empty section exists.
    std::set<TRIPLE> Triples() const
    {
        std::set<TRIPLE> out;
        for (auto& [s, keys] : sections)
            for (auto& [k, v] : keys)
                out.emplace(s, k, v);
        return out;
    }
};

std::string NewName(const std::set<std::string>& taken, bool digits)
{
    for (;;) {
        std::string name = Word(2, 8, digits);
        // The names in taken must already be in lower case. "default" is refused in any spelling
        // because configparser treats the section DEFAULT as a source of fallback values and
        // leaves it out of sections().
        if (!taken.count(Lower(name)) && Lower(name) != "default")
            return name;
    }
}

// Writes the text and fills the model side by side, so both describe the same file. It expects an
// empty model, since it only appends. A file has 1 to 4 sections with 0 to 6 keys each.
std::string RandomFile(MODEL& model)
{
    std::string text;
    const int sections = 1 + Pick(4);
    for (int s = 0; s < sections; ++s) {
        const std::string name = NewName(model.Names(), false);
        model.sections.push_back({name, {}});
        if (Pick(3) == 0)
            text += Comment() + "\n";
        text += "[" + name + "]\n";
        std::set<std::string> keys;
        const int count = Pick(7);
        for (int k = 0; k < count; ++k) {
            const std::string key = NewName(keys, true);
            keys.insert(Lower(key));
            const std::string value = Value();
            static const char* const separators[] = {"=", " = ", ": ", " : ", " =", ":"};
            text += key + separators[Pick(6)] + value;
            // An inline comment needs a blank before it for configparser to see it, so one or two
            // are added. Empty values get none, which keeps that case out of the subset.
            if (!value.empty() && Pick(4) == 0)
                text += std::string(1 + Pick(2), ' ') + Comment();
            text += "\n";
            if (Pick(5) == 0)
                text += Comment() + "\n";
            if (Pick(5) == 0)
                text += "\n";
            model.sections.back().second.push_back({key, value});
        }
    }
    return text;
}

// configparser's reading of each file: file name -> triples (or "ERROR" as the only section).
std::map<std::string, std::set<TRIPLE>> Dump(const std::filesystem::path& dir, const std::vector<std::string>& files)
{
    std::map<std::string, std::set<TRIPLE>> out;
    const std::string script = (dir / "dump.py").string();
    const std::string list = (dir / "files.txt").string();
    INIFOLDER::Write(script, kDumpScript);
    std::string names;
    for (const std::string& f : files)
        names += f + "\n";
    INIFOLDER::Write(list, names);
    // Error output is merged in so that a shell message about a missing python3 is read here as
    // well. It has no tab and is skipped below, which leaves the map empty and lets the tests skip
    // themselves. The single quotes hold only while the paths contain none.
    FILE* p = ::popen(("python3 '" + script + "' '" + list + "' 2>&1").c_str(), "r");
    if (!p)
        return out;
    std::string current;
    char line[4096];
    while (std::fgets(line, sizeof line, p)) {
        std::string l(line);
        if (!l.empty() && l.back() == '\n')
            l.pop_back();
        const size_t t1 = l.find('\t');
        if (t1 == std::string::npos)
            continue;
        if (l.compare(0, t1, "FILE") == 0) {
            current = l.substr(t1 + 1);
            // Makes an entry even if no key follows, so a file with only empty sections still
            // counts and can be looked up.
            out[current];
            continue;
        }
        const size_t t2 = l.find('\t', t1 + 1);
        if (t2 == std::string::npos) {
            out[current].emplace("ERROR", l, "");
            continue;
        }
        // An empty value ends the line at the second tab. Then t2 + 1 equals the length, which
        // substr accepts and answers with an empty string.
        out[current].emplace(l.substr(0, t1), l.substr(t1 + 1, t2 - t1 - 1), l.substr(t2 + 1));
    }
    ::pclose(p);
    return out;
}

} // namespace

TEST_F(INIORACLE, ReadsLikeConfigparser)
{
    // A fixed seed makes a failing file come up again on the next run.
    SeedRandom(20261212);
    std::vector<std::string> files;
    std::vector<MODEL> models;
    for (int i = 0; i < 150; ++i) {
        MODEL model;
        files.push_back(Path("read" + std::to_string(i) + ".ini"));
        Write(files.back(), RandomFile(model));
        models.push_back(model);
    }
    const auto dumps = Dump(dir, files);
    if (dumps.empty())
        GTEST_SKIP() << "python3 with configparser is needed";
    ASSERT_EQ(dumps.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(Read(files[i]));
        const std::set<TRIPLE>& oracle = dumps.at(files[i]);
        // Stops here on a mismatch, because the reader can only be judged against configparser if
        // both agree on what was generated.
        ASSERT_EQ(oracle, models[i].Triples()); // the generator stayed inside the subset
        for (const auto& [section, key, value] : oracle) {
            char buffer[512];
            IniGetString(files[i].c_str(), key.c_str(), buffer, section.c_str(), sizeof buffer);
            EXPECT_EQ(buffer, value) << "[" << section << "] " << key;
        }
        char buffer[512];
        // RandomFile makes at least one section, so the first always exists.
        EXPECT_EQ(IniGetString(files[i].c_str(), "absent", buffer, models[i].sections[0].first.c_str(), 512), 0);
    }
}

TEST_F(INIORACLE, WritesWhatConfigparserReadsBack)
{
    SeedRandom(77);
    std::vector<std::string> files;
    std::vector<MODEL> models;
    for (int i = 0; i < 40; ++i) {
        MODEL model;
        files.push_back(Path("write" + std::to_string(i) + ".ini"));
        const std::string& file = files.back();
        // One file in five is not written and its model stays empty, so the first operation has to
        // create it.
        if (Pick(5) > 0)
            Write(file, RandomFile(model));
        for (int op = 0; op < 15; ++op) {
            const int kind = Pick(5);
            // With no section left to work on, every kind of operation turns into this one.
            if (model.sections.empty() || kind == 0) { // a key in a new section
                const std::string section = NewName(model.Names(), false);
                const std::string key = NewName({}, true), value = Value();
                ASSERT_EQ(IniPutString(section.c_str(), key.c_str(), value.c_str(), file.c_str()), 1);
                model.sections.push_back({section, {{key, value}}});
                continue;
            }
            // These names refer into the model, so changes to keys reach it directly. They are no
            // longer valid once their section is erased.
            auto& [section, keys] = model.sections[size_t(Pick(int(model.sections.size())))];
            std::set<std::string> taken;
            for (auto& kv : keys)
                taken.insert(Lower(kv.first));
            // A section without keys always gets one, since the kinds below pick an existing key
            // and Pick(0) is not allowed.
            if (kind == 1 || keys.empty()) { // a new key in an existing section
                const std::string key = NewName(taken, true), value = Value();
                ASSERT_EQ(IniPutString(section.c_str(), key.c_str(), value.c_str(), file.c_str()), 1);
                keys.push_back({key, value});
            } else if (kind == 2) { // a new value for a key, named in another case
                auto& kv = keys[size_t(Pick(int(keys.size())))];
                const std::string value = Value();
                ASSERT_EQ(IniPutString(Lower(section).c_str(), Lower(kv.first).c_str(), value.c_str(), file.c_str()), 1);
                // The writer stores the caller's spelling with a new value: putting "width" over
                // "Width=a" with the value b leaves "width=b". The section header keeps its own
                // case, so only the key changes in the model.
                if (value != kv.second) // an equal value leaves the file as it was
                    kv.first = Lower(kv.first);
                kv.second = value;
            } else if (kind == 3) { // a key deleted
                const size_t k = size_t(Pick(int(keys.size())));
                ASSERT_EQ(IniPutString(section.c_str(), keys[k].first.c_str(), nullptr, file.c_str()), 1);
                keys.erase(keys.begin() + long(k));
            } else { // a whole section deleted
                // Copied because section refers to the element that erase overwrites or destroys,
                // while the search still needs the name.
                const std::string name = section;
                ASSERT_EQ(IniPutString(name.c_str(), nullptr, nullptr, file.c_str()), 1);
                auto& list = model.sections;
                list.erase(std::find_if(list.begin(), list.end(), [&](auto& s) { return s.first == name; }));
            }
        }
        models.push_back(model);
    }
    const auto dumps = Dump(dir, files);
    if (dumps.empty())
        GTEST_SKIP() << "python3 with configparser is needed";
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(Read(files[i]));
        ASSERT_TRUE(dumps.count(files[i]));
        EXPECT_EQ(dumps.at(files[i]), models[i].Triples());
    }
}
