// Permutation keys, their macro lists and text, and the program template's attributes, copy,
// rebuild check and default permutation.
#include "ShaderProgramFixture.h"

#include "platform/Random.h"

namespace programtest {
namespace {

using MACROS = std::vector<std::pair<std::string, std::string>>;

// Turns the built list into name and text pairs that compare with ==. The closing entry with a
// null name is checked first and then left out. A std::string is made from each definition, so a
// named macro must carry at least an empty text, never null.
MACROS Macros(int32_t version, const APISHADERMASTER& program, const SHADERKEY& key, const RENDERER* renderer)
{
    SHADERMACROS list;
    BuildShaderMacros(version, program, key, renderer, &list);
    MACROS out;
    EXPECT_FALSE(list.entries.empty());
    EXPECT_EQ(list.entries.back().name, nullptr); // the null end
    for (const GLSLMACRO& m : list.entries)
        if (m.name)
            out.emplace_back(m.name, m.definition);
    return out;
}

using KEYS = PROGRAMTEST;

TEST_F(KEYS, MacroListOfAKey)
{
    DIRECTXSHADERMASTER* ps = Program("k/ps", APISHADERMASTER::kPixelShader, "dxshaders/k.sha");
    // The words are light, pixel, vertex and MRT in that order. Light 0x2002 has bits 1 and 13 set
    // and gives two macros, pixel 2 gives one, and vertex 9 (bits 0 and 3) gives two. They follow
    // the four entries for version, type, bones and "_R2VB".
    const SHADERKEY key{0x2002, 2, 9, 0};
    renderer.caps[CAP_VERTEXTEXTURE] = 2;
    const MACROS expected = {{"SH_VERSION_SH3", ""},      {"_PIXEL_SHADER", ""}, {"_MAXBONES", "48"},
                             {"_R2VB", "1"},              {"_LIGHT0_DIRECTIONAL", ""}, {"_SHADOW_LOW", ""},
                             {"_MAP_DIFFUSE", ""},        {"_HAS_NORMAL", ""},   {"_HAS_UV0", ""}};
    EXPECT_EQ(Macros(3, *ps, key, &renderer), expected);
    // Without render-to-vertex-buffer no "_R2VB".
    renderer.caps[CAP_VERTEXTEXTURE] = 1;
    MACROS without = expected;
    // Index 3 is "_R2VB"; the order of the remaining entries must stay as it was.
    without.erase(without.begin() + 3);
    EXPECT_EQ(Macros(3, *ps, key, &renderer), without);
    // The text puts the vertex word first, then light, then pixel, all in decimal: 9, 0x2002 =
    // 8194, 2. A zero MRT word adds no bracketed part.
    EXPECT_EQ(PermutationKeyText(key, renderer.mrtOutputNames), "9 8194 2");
    // Pixel bit 31 names nothing; every other bit of the three words names one macro.
    const MACROS all = Macros(0, *ps, SHADERKEY{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0}, nullptr);
    // Version 0 names no shader version, so two entries remain beside the 32 light, 31 pixel and
    // 32 vertex macros, 97 in all. The call also shows that a null renderer is accepted.
    EXPECT_EQ(all.size(), 2u + 32 + 31 + 32);
}

// The extended version counts only for pixel programs of version 2, where 1 adds "SH_VERSION_SH2A"
// and 2 adds "SH_VERSION_SH2B". A vertex program or version 3 ignores it, and versions 1 and 0
// give no version macro at all.
TEST_F(KEYS, VersionMacrosByVersionExAndType)
{
    DIRECTXSHADERMASTER* vs = Program("k/vs", APISHADERMASTER::kVertexShader, "dxshaders/k.sha");
    DIRECTXSHADERMASTER* ps = Program("k/ps", APISHADERMASTER::kPixelShader, "dxshaders/k.sha");
    const struct {
        int32_t version, ex;
        const APISHADERMASTER* program;
        std::vector<std::string> expected;
    } rows[] = {
        {2, 0, ps, {"SH_VERSION_SH2", "_PIXEL_SHADER"}},
        {2, 1, ps, {"SH_VERSION_SH2", "SH_VERSION_SH2A", "_PIXEL_SHADER"}},
        {2, 2, ps, {"SH_VERSION_SH2", "SH_VERSION_SH2B", "_PIXEL_SHADER"}},
        {2, 2, vs, {"SH_VERSION_SH2", "_VERTEX_SHADER"}},
        {3, 2, ps, {"SH_VERSION_SH3", "_PIXEL_SHADER"}},
        {1, 0, vs, {"_VERTEX_SHADER"}},
        {0, 0, ps, {"_PIXEL_SHADER"}},
    };
    for (const auto& row : rows) {
        renderer.caps[CAP_SHADERVERSIONEX] = row.ex;
        const MACROS m = Macros(row.version, *row.program, SHADERKEY{}, &renderer);
        std::vector<std::string> names;
        // "_MAXBONES" is dropped here so that the rows need to list only the names that depend on
        // version and type.
        for (const auto& [name, value] : m)
            if (name != "_MAXBONES")
                names.push_back(name);
        EXPECT_EQ(names, row.expected) << row.version << " " << row.ex;
    }
}

TEST_F(KEYS, MrtFieldsTextAndMacros)
{
    SHADERKEY key;
    // A field holds the method index plus one, so that zero can mean no method. Method 4 for
    // target 1 becomes 5 at bit 12, which is 0x5000, and bit 0 is set as well, giving 0x5001.
    key.SetMrtOutputMethod(1, 4);
    EXPECT_EQ(key.mrt, 0x5001u);
    // Each field keeps the others; target 0 sits at bits 1-11, target 2 at 22-31.
    key.SetMrtOutputMethod(0, 0);
    key.SetMrtOutputMethod(2, 1);
    EXPECT_EQ(key.mrt, 0x5001u | 1u << 1 | 2u << 22);
    key.SetMrtOutputMethod(1, 0);
    EXPECT_EQ(key.MrtOutputMethod(1), 1u);
    // Target 3 is ignored rather than written past the word: the field of target 2 still reads 2,
    // from method 1 set above.
    key.SetMrtOutputMethod(3, 7); // no such target
    EXPECT_EQ(key.MrtOutputMethod(2), 2u);

    const std::vector<std::string> methods = {"a", "b", "c"};
    SHADERKEY two{1, 2, 3, 0};
    two.SetMrtOutputMethod(0, 0);
    two.SetMrtOutputMethod(1, 1);
    // Vertex 3, light 1 and pixel 2 come first, then one name for each of the three targets.
    // Target 2 was not set, so its place after the last bar is empty.
    EXPECT_EQ(PermutationKeyText(two, methods), "3 1 2 (a|b|)");

    renderer.mrtOutputNames = methods;
    DIRECTXSHADERMASTER* ps = Program("k/ps", APISHADERMASTER::kPixelShader, "dxshaders/k.sha");
    const MACROS m = Macros(3, *ps, SHADERKEY{0, 0, 0, two.mrt}, &renderer);
    // The MRT macros end the list, so the last five entries are compared and the version and type
    // entries before them are left out. Target 0 is numbered 1 in the macro names, and the unset
    // third target adds none.
    const MACROS tail(m.end() - 5, m.end());
    const MACROS expected = {{"_MRT", ""}, {"_MRT1", ""}, {"_MRT1_OUTMETHOD", "a"}, {"_MRT2", ""},
                             {"_MRT2_OUTMETHOD", "b"}};
    EXPECT_EQ(tail, expected);
}

TEST(PermutationKey, MethodLookupAndOrder)
{
    // The lookup gives a one-based position, the same numbering the key's MRT fields hold, and 0
    // for no match. Of the two "normal" entries the first wins, case matters, and an empty or null
    // name finds nothing.
    const std::vector<std::string> methods = {"normal", "depth", "normal"};
    const struct {
        const char* name;
        int32_t expected;
    } rows[] = {{"normal", 1}, {"depth", 2}, {"Depth", 0}, {"", 0}, {nullptr, 0}};
    for (const auto& row : rows)
        EXPECT_EQ(FindMrtOutputMethod(methods, row.name), row.expected) << (row.name ? row.name : "null");

    // Word by word: light first, then pixel, vertex, MRT, each unsigned.
    const SHADERKEY ordered[] = {{0, 0, 0, 0},          {0, 0, 0, 0xFFFFFFFFu}, {0, 0, 1, 0},
                                 {0, 1, 0, 0},          {0, 0xFFFFFFFFu, 5, 5}, {1, 0, 0, 0},
                                 {0x80000000u, 0, 0, 0}};
    // Each neighbour pair must compare one way only, and no key may come before itself; ordered
    // containers and sorting rely on such a strict order. 0x80000000 stands last because a signed
    // comparison would put it first.
    for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
        EXPECT_TRUE(ordered[i] < ordered[i + 1]) << i;
        EXPECT_FALSE(ordered[i + 1] < ordered[i]) << i;
        EXPECT_FALSE(ordered[i] < ordered[i]) << i;
    }
}

using TEMPLATES = PROGRAMTEST;

TEST_F(TEMPLATES, DefaultWordsAreMaskedByType)
{
    DIRECTXSHADERMASTER* vs = Program("t/vs", APISHADERMASTER::kVertexShader, "");
    DIRECTXSHADERMASTER* ps = Program("t/ps", APISHADERMASTER::kPixelShader, "");
    // Writing -1 sets all 32 bits, so the value read back is the mask of the type. A vertex
    // program loses light bits 11, 13, 14 and 23 (0x00806800), while a pixel program keeps light
    // and pixel whole but reads 0 for vertex.
    vs->SetLight(-1);
    vs->SetPixel(-1);
    vs->SetVertex(5);
    EXPECT_EQ(uint32_t(vs->GetLight()), 0xff7f97ffu);
    EXPECT_EQ(uint32_t(vs->GetPixel()), 0xbff00f1au);
    EXPECT_EQ(vs->GetVertex(), 5);
    ps->SetLight(-1);
    ps->SetPixel(-1);
    ps->SetVertex(5);
    EXPECT_EQ(uint32_t(ps->GetLight()), 0xffffffffu);
    EXPECT_EQ(uint32_t(ps->GetPixel()), 0xffffffffu);
    EXPECT_EQ(ps->GetVertex(), 0);

    // A new type clears the three words and marks the template; the same type changes nothing.
    auto* fresh = static_cast<DIRECTXSHADERMASTER*>(programs->CreateAndAddMaster("t/fresh"));
    // A fresh template is already a vertex program, so the first SetShaderType is no change. The
    // check after it also shows that setting the light and vertex words marks the template neither
    // dirty nor changed.
    fresh->SetLight(0x1001);
    fresh->SetVertex(3);
    fresh->SetShaderType(APISHADERMASTER::kVertexShader);
    EXPECT_FALSE(fresh->IsDirty() || fresh->IsChanged());
    EXPECT_EQ(fresh->GetVertex(), 3);
    fresh->SetShaderType(APISHADERMASTER::kPixelShader);
    EXPECT_EQ(fresh->GetLight(), 0);
    EXPECT_EQ(fresh->GetPixel(), 0);
    EXPECT_EQ(fresh->GetVertex(), 0);
    EXPECT_TRUE(fresh->IsDirty());
    EXPECT_TRUE(fresh->IsChanged());

    // The default permutation: the words, no MRT for a vertex program, the pass's for a pixel one.
    ps->SetPixel(0x22);
    // The key starts full of nines so that a word the call failed to write would show up in the
    // comparison.
    SHADERKEY key{9, 9, 9, 9};
    ps->GetDefaultPermutation(key);
    EXPECT_EQ(key, (SHADERKEY{0xffffffffu, 0x22, 0, 0}));
}

TEST_F(TEMPLATES, SourceSettersMarkOnlyRealChanges)
{
    using SET = void (APISHADERMASTER::*)(const char*);
    const struct {
        const char* name;
        SET set;
        const char* (APISHADERMASTER::*get)() const;
    } rows[] = {{"Code3", &APISHADERMASTER::SetCode3, &APISHADERMASTER::GetCode3},
                {"Code2", &APISHADERMASTER::SetCode2, &APISHADERMASTER::GetCode2},
                {"FunctionEntryName", &APISHADERMASTER::SetFunctionEntryName,
                 &APISHADERMASTER::GetFunctionEntryName}};
    // Each setter goes through the same steps: the same text leaves a rebuilt template clean,
    // another text marks it, and on a native template the text is refused once start-up has
    // finished.
    for (const auto& row : rows) {
        DIRECTXSHADERMASTER* p = Program((std::string("s/") + row.name).c_str(), 1, "");
        (p->*row.set)("a.sha");
        p->RebuildShaders(); // clears dirty
        ASSERT_FALSE(p->IsDirty());
        (p->*row.set)("a.sha");
        EXPECT_FALSE(p->IsDirty()) << row.name;
        (p->*row.set)("b.sha");
        EXPECT_TRUE(p->IsDirty()) << row.name;
        EXPECT_TRUE(p->IsChanged()) << row.name;
        EXPECT_STREQ((p->*row.get)(), "b.sha");

        // A native template refuses once the start-up loading steps are over, and only then:
        // everything loaded so far (the per-frame flag) is not the end of start-up.
        p->SetNative(true);
        registry->allLoaded = true;
        (p->*row.set)("c.sha");
        EXPECT_STREQ((p->*row.get)(), "c.sha");
        EXPECT_FALSE(Reported(std::string("APISHADERMASTER::Set") + row.name +
                              "> You cannot set attributes of Vossik native shaders"));
        registry->startupLoadingFinished = true;
        (p->*row.set)("d.sha");
        EXPECT_STREQ((p->*row.get)(), "c.sha");
        EXPECT_TRUE(Reported(std::string("APISHADERMASTER::Set") + row.name +
                             "> You cannot set attributes of Vossik native shaders"));
        // Both flags go back so that the next row starts in the start-up state again.
        registry->startupLoadingFinished = false;
        registry->allLoaded = false;
    }
    DIRECTXSHADERMASTER* p = Program("s/type", 1, "");
    p->SetNative(true);
    registry->startupLoadingFinished = true;
    p->SetShaderType(APISHADERMASTER::kPixelShader);
    EXPECT_EQ(p->GetShaderType(), APISHADERMASTER::kVertexShader);
    EXPECT_TRUE(Reported("APISHADERMASTER::SetShaderType> You cannot set attributes of Vossik native shaders"));
}

TEST_F(TEMPLATES, FragmentFunctionsGrowByFour)
{
    DIRECTXSHADERMASTER* p = Program("f/vs", 1, "");
    EXPECT_EQ(p->GetFragmentFunctionCount(), 0);
    EXPECT_STREQ(p->GetFragmentFunction(0), "");
    // The first write, at index 1, makes four entries, and the unset ones read as empty. A write
    // at 5 then extends the list to six, index plus one, and not to eight. Reads outside the list
    // give an empty string, while a write at a negative index is reported.
    p->SetFragmentFunction(1, "two");
    EXPECT_EQ(p->GetFragmentFunctionCount(), 4);
    EXPECT_STREQ(p->GetFragmentFunction(0), "");
    EXPECT_STREQ(p->GetFragmentFunction(1), "two");
    EXPECT_STREQ(p->GetFragmentFunction(4), "");
    EXPECT_STREQ(p->GetFragmentFunction(-1), "");
    p->SetFragmentFunction(5, "six");
    EXPECT_EQ(p->GetFragmentFunctionCount(), 6);
    p->SetFragmentFunction(-1, "none");
    EXPECT_TRUE(Reported("APISHADERMASTER::SetFragmentFunction> index -1 out of range"));
}

// Notes the order CopyFrom calls the setters in.
class NOTINGPROGRAM : public APISHADERMASTER {
public:
    using APISHADERMASTER::APISHADERMASTER;
    // These setters only take notes and store nothing, so a test sees the calls themselves and
    // their order, not the state they would leave.
    void SetCode3(const char* t) override { Note("Code3", t); }
    void SetCode2(const char* t) override { Note("Code2", t); }
    void SetFunctionEntryName(const char* t) override { Note("FunctionEntryName", t); }
    void SetShaderType(int32_t v) override { Note("ShaderType", std::to_string(v)); }
    void SetFragmentFunction(int32_t i, const char* t) override { Note("FragmentFunction", std::to_string(i) + t); }
    void SetHasDefaultOptions(bool v) override { Note("HasDefaultOptions", std::to_string(v)); }
    void SetVertex(int32_t v) override { Note("Vertex", std::to_string(v)); }
    void SetLight(int32_t v) override { Note("Light", std::to_string(v)); }
    void SetPixel(int32_t v) override { Note("Pixel", std::to_string(v)); }
    void RebuildShaders() override { ++rebuilds; }
    void Note(const char* what, const std::string& value) { notes.push_back(std::string(what) + "=" + value); }
    std::vector<std::string> notes;
    int rebuilds = 0;
};

TEST_F(TEMPLATES, CopyFromSetsInAttributeOrder)
{
    DIRECTXSHADERMASTER* source = Program("c/ps", APISHADERMASTER::kPixelShader, "three.sha", "two.sha");
    source->SetFragmentFunction(0, "f");
    source->SetHasDefaultOptions(true);
    source->SetVertex(1);
    source->SetLight(2);
    source->SetPixel(3);
    NOTINGPROGRAM copy("copy", programs);
    // ShaderType has to be set before Vertex, Light and Pixel, because a change of type clears
    // those three words. Vertex arrives as 0 although 1 was set, since the source is a pixel
    // program, and the single fragment function arrives as four entries because the first write
    // makes four.
    EXPECT_TRUE(copy.CopyFrom(source));
    const std::vector<std::string> expected = {
        "Code3=three.sha", "Code2=two.sha",       "FunctionEntryName=main_PS", "ShaderType=0",
        "FragmentFunction=0f", "FragmentFunction=1", "FragmentFunction=2",     "FragmentFunction=3",
        "HasDefaultOptions=1", "Vertex=0",           "Light=2",                "Pixel=3"};
    EXPECT_EQ(copy.notes, expected);
    // A source that is not a program template is refused with false.
    EXPECT_FALSE(copy.CopyFrom(&renderer));
}

TEST_F(TEMPLATES, RebuildCheckRunsEveryTwoToThreeSeconds)
{
    NOTINGPROGRAM p("r/vs", programs);
    // The fixed seed makes the first random step 41 of 32767, so the check after 10 seconds falls
    // due at about 12.00125.
    SeedRandom(1);
    world->kernel->realTime = 10.0f;
    p.Step();
    EXPECT_DOUBLE_EQ(p.GetNextCheckTime(), double(10.0f) + 2.0 + 41.0 / 32767.0);
    EXPECT_EQ(p.rebuilds, 0); // not dirty

    // Rebuild: dirty, sources forgotten, true; the rebuild waits for changed and the loaded manager.
    Write("data/art/dxshaders/r.sha", "text");
    // One source is loaded beforehand, so that the count of 0 after Rebuild shows it was dropped.
    ASSERT_NE(programs->GetShaderSource("data\\art\\dxshaders\\r.sha", nullptr, false), nullptr);
    EXPECT_TRUE(p.Rebuild());
    EXPECT_TRUE(p.IsDirty());
    EXPECT_EQ(programs->SourceCount(), 0u);
    const struct {
        bool changed, loaded;
        float at;
        int rebuilds;
    } rows[] = {{false, true, 13, 0}, {true, false, 16, 0}, {true, true, 17, 0} /* before the next check */,
                {true, true, 19, 1}};
    // A check at 13 finds a dirty but unchanged program and sets the next one between 15 and 16.
    // At 16 the manager is not loaded, and the next check falls between 18 and 19, so 17 is too
    // early and 19 is the first time that rebuilds.
    for (const auto& row : rows) {
        if (row.changed) {
            p.Invalidate();
            p.SetDirty(true);
        }
        programs->Init(); // loaded flag clear
        if (row.loaded)
            programs->CreateBuiltInPrograms();
        world->kernel->realTime = row.at;
        p.Step();
        EXPECT_EQ(p.rebuilds, row.rebuilds) << row.at;
    }
}

} // namespace
} // namespace programtest
