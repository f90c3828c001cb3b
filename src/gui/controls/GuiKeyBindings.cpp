// Key bindings of the clickable controls: the "key=script" lines a template's binding texts hold,
// the key names they use, and the run of a bound script when its key comes. The names and lines
// are text from template files, so this parser is kept apart from the clickable state and the
// tree walks (which fuzz builds compile without comparison hooks: see CMakeLists.txt).
#include "gui/controls/GuiClickable.h"

#include "core/base/ErrorLog.h"
#include "gui/system/Gui.h"
#include "gui/input/Input.h"

#include <cctype>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <strings.h>

namespace vossik {

namespace {

// A key name of the bindings and its code: window key codes for the keyboard, 1024 up for pad
// buttons.
struct NAMEDKEY {
    std::string_view name;
    int32_t code;
};

// Names compared ignoring case; "but" + a and b depend on the layout and are handled apart. The
// table is in order of length, so a lookup compares only the names of the asked length: it runs
// for every binding line and every key name asked for.
constexpr NAMEDKEY kNamedKeys[] = {
    {"up", 38},
    {"alt", kKeyAlt},     {"esc", 27},          {"tab", 9},
    {"down", 40},         {"left", 37},         {"ctrl", kKeyCtrl},  {"home", 1034},
    {"butx", 1026},       {"buty", 1027},       {"but1", 1035},      {"but2", 1036},
    {"right", 39},        {"shift", kKeyShift}, {"enter", 13},       {"space", 32},
    {"butlt", 1030},      {"butrt", 1031},      {"butlb", 1032},     {"butls", 1032},
    {"butrb", 1033},      {"butrs", 1033},
    {"butback", kPadButtonBack},
    {"butstart", kPadButtonStart},
};
constexpr size_t kLongestName = 8;

constexpr bool InOrderOfLength()
{
    for (size_t i = 1; i < std::size(kNamedKeys); ++i)
        if (kNamedKeys[i - 1].name.size() > kNamedKeys[i].name.size())
            return false;
    return kNamedKeys[std::size(kNamedKeys) - 1].name.size() == kLongestName;
}
static_assert(InOrderOfLength(), "the key names are looked up by length");

// Where the names of each length start in the table (the next entry is where they end).
struct NAMESBYLENGTH {
    uint8_t start[kLongestName + 2] = {};
    constexpr NAMESBYLENGTH()
    {
        for (size_t length = 0; length <= kLongestName + 1; ++length) {
            size_t i = 0;
            while (i < std::size(kNamedKeys) && kNamedKeys[i].name.size() < length)
                ++i;
            start[length] = uint8_t(i);
        }
    }
};
constexpr NAMESBYLENGTH kNamesByLength;

// True when the length bytes at name spell word, ignoring case.
bool SameName(const char* name, size_t length, std::string_view word)
{
    return word.size() == length && strncasecmp(name, word.data(), length) == 0;
}

int32_t NamedKeyCode(const char* name, size_t length, bool standardLayout)
{
    if (length == 1)
        return std::toupper(static_cast<unsigned char>(name[0]));
    if (length > kLongestName)
        return 0;
    for (size_t i = kNamesByLength.start[length]; i < kNamesByLength.start[length + 1]; ++i)
        if (strncasecmp(name, kNamedKeys[i].name.data(), length) == 0)
            return kNamedKeys[i].code;
    if (SameName(name, length, "buta"))
        return standardLayout ? kPadButtonA : kPadButtonA + 1;
    if (SameName(name, length, "butb"))
        return standardLayout ? kPadButtonA + 1 : kPadButtonA;
    // "f1" .. "f12", no leading zero.
    if ((length == 2 || length == 3) && (name[0] == 'f' || name[0] == 'F') && name[1] >= '1' && name[1] <= '9') {
        if (length == 2)
            return 111 + (name[1] - '0');
        if (name[1] == '1' && name[2] >= '0' && name[2] <= '2')
            return 111 + 10 + (name[2] - '0');
    }
    return 0;
}

// Whether the pad's A and B sit in their usual places; the bindings swap them otherwise.
bool StandardLayout()
{
    INPUT* input = GetInput();
    return !input || input->IsStandardButtonLayout();
}

} // namespace

int32_t KeyBindingCode(const char* name, size_t length, bool standardLayout)
{
    if (!name || length == 0)
        return 0;
    // Only a longer name may carry the release mark: "-" alone is the minus key.
    if (length > 1 && name[0] == '-') {
        const int32_t code = NamedKeyCode(name + 1, length - 1, standardLayout);
        return code ? code + kKeyRelease : 0;
    }
    return NamedKeyCode(name, length, standardLayout);
}

void GUICLICKABLEMASTER::SetKeyBindings(int index, const char* text)
{
    keyBindingsText[index].Assign(text ? text : "");
    std::map<int32_t, SCRIPTVALUE>& map = keyBindings[index];
    map.clear();
    OnKeyBindingsParsed();
    const bool standard = StandardLayout();
    const std::string all = keyBindingsText[index].CStr();
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos)
            end = all.size();
        const std::string line = all.substr(start, end - start);
        start = end + 1;
        if (line.empty())
            continue;
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            ERRORLOG::LogError("Master:%s - invalid format in key bindings! '%s'", GetName(), line.c_str());
            continue;
        }
        const int32_t code = KeyBindingCode(line.c_str(), equals, standard);
        if (code == 0) {
            ERRORLOG::LogError("invalid key name in key bindings line! %s %s", keyName.CStr(), line.c_str());
            continue;
        }
        map[code] = MakeScriptValue(line.c_str() + equals + 1, GetDefaultScriptType());
    }
}

bool GUICLICKABLE::RunKeyBinding(GUICLICKABLEMASTER* master, int index, int32_t code, const SAFEID& context)
{
    if (!master || index < 0 || index > 1)
        return false;
    if (master->GetReplicateDefaultButtons()) {
        if (code == kPadButtonStart)
            code = kPadButtonA;
        else if (code == kPadButtonBack)
            code = kPadButtonA + 1;
    }
    auto found = master->keyBindings[index].find(code);
    if (found == master->keyBindings[index].end())
        return false;
    // The script may parse the bindings again: run a copy.
    SCRIPTVALUE script;
    script.Assign(found->second);
    RunControlScript(script, context);
    return true;
}

} // namespace vossik
