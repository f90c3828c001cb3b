// Key texts read into key frames: one table per channel, the filling of empty keys between
// texts, and runs with no text before them.
#include "ParticleWorld.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

using namespace vossik;
using namespace vossik_test;

namespace {

// One key text and what reading it must give. Trailing values that a row leaves out are zero, and
// only as many as the channel has are compared.
struct KEYROW {
    const char* text;
    // In the rows, plain, % and r% texts give 0x001, 0x002 and 0x100 for colour, 0x004, 0x008 and
    // 0x040 for opacity, and 0x010, 0x020 and 0x080 for scale. 0 stands for a text that matches no
    // form.
    uint32_t mode;
    float values[3];
};

using SETTEXT = void (PARTICLEEMITTERMASTER::*)(int32_t, const LITESTRING&);

// Each text on key 1 after a valid text on the same key: a text that matches nothing leaves the
// numbers of the earlier one.
void CheckChannel(const KEYROW* rows, size_t count, SETTEXT set, const char* valid, int n,
                  const float* (*values)(const PARTICLEKEY&))
{
    PARTICLEWORLD world;
    PARTICLEEMITTERMASTER* t = world.Emitter("keys");
    // A failed ASSERT leaves only this helper, not the test that called it; the tests call it as
    // their last statement, so nothing runs on after it.
    ASSERT_NE(t, nullptr);
    for (size_t r = 0; r < count; ++r) {
        const KEYROW& row = rows[r];
        SCOPED_TRACE(row.text);
        (t->*set)(1, LITESTRING(valid));
        // Setting a text does not by itself give the numbers that are read here: the count is set
        // and the keys are prepared again after each change of text.
        t->SetKeyFrames(2);
        t->PrepareKeyFrames();
        const float before[3] = {values(t->GetKey(1))[0], values(t->GetKey(1))[1], values(t->GetKey(1))[2]};
        (t->*set)(1, LITESTRING(row.text));
        t->SetKeyFrames(2);
        t->PrepareKeyFrames();
        EXPECT_EQ(t->GetKey(1).mode, row.mode);
        const float* got = values(t->GetKey(1));
        // The expected number depends on the mode: "0.5,0.25,1" must replace the numbers of the
        // valid text, while "abc" must leave 0.7, 0.8, 0.9 standing with a mode of 0.
        for (int k = 0; k < n; ++k)
            EXPECT_FLOAT_EQ(got[k], row.mode ? row.values[k] : before[k]) << k;
    }
}

TEST(ParticleKeys, ColourTexts)
{
    // A colour needs three numbers with commas between them, so two numbers or semicolons give no
    // mode, and neither does an r without its percent sign. Spaces and tabs before a number are
    // skipped.
    const KEYROW rows[] = {
        {"0.5,0.25,1", 0x001, {0.5f, 0.25f, 1.0f}},
        {"%(0.5,0.5,0.5)", 0x002, {0.5f, 0.5f, 0.5f}},
        {"r%(0.5,0.5,0.5)", 0x100, {0.5f, 0.5f, 0.5f}},
        {" 0.1, 0.2,\t0.3", 0x001, {0.1f, 0.2f, 0.3f}},
        {"%(2,0,1e3", 0x002, {2.0f, 0.0f, 1000.0f}}, // unbalanced: the numbers are all read
        {"0.5,0.5", 0, {}},
        {"abc", 0, {}},
        {"r(1,1,1)", 0, {}},
        {"0.5;0.5;0.5", 0, {}},
    };
    // The valid text's numbers occur in none of the rows, so a kept value cannot be mistaken for
    // one that was read.
    CheckChannel(rows, std::size(rows), &PARTICLEEMITTERMASTER::SetKeyColor, "0.7,0.8,0.9", 3,
                 [](const PARTICLEKEY& k) -> const float* { return k.color; });
}

TEST(ParticleKeys, OpacityTexts)
{
    // Opacity is a single number and is not clamped on reading: -2.5e-1 stays -0.25. A percent
    // sign followed by a bracket or by nothing is no opacity.
    const KEYROW rows[] = {
        {"0.3", 0x004, {0.3f}},   {"%0.5", 0x008, {0.5f}}, {"r%0.5", 0x040, {0.5f}},
        {"-2.5e-1", 0x004, {-0.25f}}, {"abc", 0, {}},      {"%", 0, {}},
        {"%(2,3)", 0, {}},
    };
    CheckChannel(rows, std::size(rows), &PARTICLEEMITTERMASTER::SetKeyOpacity, "0.9", 1,
                 [](const PARTICLEKEY& k) -> const float* { return &k.opacity; });
}

TEST(ParticleKeys, ScaleTexts)
{
    // Scale wants a pair in each of its forms, so a lone number is refused with or without the
    // percent sign.
    const KEYROW rows[] = {
        {"2,3", 0x010, {2.0f, 3.0f}},   {"%(2,3)", 0x020, {2.0f, 3.0f}}, {"r%(2,3)", 0x080, {2.0f, 3.0f}},
        {"2", 0, {}},                   {"abc", 0, {}},                  {"%(2)", 0, {}},
    };
    CheckChannel(rows, std::size(rows), &PARTICLEEMITTERMASTER::SetKeyScale, "5,6", 2,
                 [](const PARTICLEKEY& k) -> const float* { return k.scale; });
}

TEST(ParticleKeys, NonFiniteAndHugeNumbersAreRead)
{
    PARTICLEWORLD world;
    PARTICLEEMITTERMASTER* t = world.Emitter("odd");
    // The words nan and inf count as numbers. 1e40 is beyond the largest float, about 3.4e38, and
    // so becomes infinity; the key still gets its mode.
    t->SetKeyColor(0, LITESTRING("nan,inf,1e40"));
    t->SetKeyFrames(1);
    t->PrepareKeyFrames();
    EXPECT_EQ(t->GetKey(0).mode, PARTICLEKEY::kColor);
    EXPECT_TRUE(std::isnan(t->GetKey(0).color[0]));
    EXPECT_TRUE(std::isinf(t->GetKey(0).color[1]));
    EXPECT_TRUE(std::isinf(t->GetKey(0).color[2]));
}

TEST(ParticleKeys, NumbersReadInTheCLocaleWhateverTheEnvironment)
{
    const char* const commaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"};
    // With a null argument setlocale only asks for the current name. The name is copied because a
    // later setlocale call may overwrite the storage it points to.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    const char* used = nullptr;
    for (const char* name : commaLocales)
        if (std::setlocale(LC_NUMERIC, name)) {
            used = name;
            break;
        }
    // Nothing needs restoring on this path: a setlocale call that fails leaves the locale as it
    // was.
    if (!used)
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    PARTICLEWORLD world;
    PARTICLEEMITTERMASTER* t = world.Emitter("locale");
    t->SetKeyColor(0, LITESTRING("0.5,0.25,1"));
    t->SetKeyFrames(1);
    t->PrepareKeyFrames();
    // Put back before the checks, so that neither their output nor the tests that follow run in
    // the comma locale.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(t->GetKey(0).mode, PARTICLEKEY::kColor) << used;
    // 0.25 is exact in binary, so equality is fair. A reader that obeyed the locale would stop at
    // the point in 0.5 and never match three numbers.
    EXPECT_EQ(t->GetKey(0).color[1], 0.25f) << used;
}

// A template with `count` keys and the given texts per key (null: empty).
struct GAPCASE {
    const char* name;
    int32_t count;
    const char* color[6];
    const char* opacity[6];
    const char* scale[6];
    float times[6];
};

// Writes the times and texts first, then sets the key count and prepares the keys. A null text is
// not set at all, so its key stays empty and is left to the filling.
void Apply(PARTICLEEMITTERMASTER* t, const GAPCASE& c)
{
    for (int32_t i = 0; i < c.count; ++i) {
        t->SetKeyTime(i, c.times[i]);
        if (c.color[i])
            t->SetKeyColor(i, LITESTRING(c.color[i]));
        if (c.opacity[i])
            t->SetKeyOpacity(i, LITESTRING(c.opacity[i]));
        if (c.scale[i])
            t->SetKeyScale(i, LITESTRING(c.scale[i]));
    }
    t->SetKeyFrames(c.count);
    t->PrepareKeyFrames();
}

TEST(ParticleKeys, EmptyKeysBetweenTextsLieEvenlyByIndexInTheLaterMode)
{
    const float third = 1.0f / 3.0f;
    // A gap between texts on keys a and b gives key i the value va + (vb - va) * (i - a) / (b -
    // a), with b's mode. A run with no earlier text starts from 1.0 at index -1: opacity 0.4 on
    // key 2 falls by 0.6 / 3 = 0.2 a key, giving 0.8 and 0.6 before it. Scale "4,7" rises by 1 and
    // 2 a key in the same way, giving (2, 3) and (3, 5).
    const struct {
        GAPCASE keys;
        int channel; // 0 colour, 1 opacity, 2 scale
        float expect[6][3];
        uint32_t modes[6];
    } rows[] = {
        {{"black to white, times ignored", 4, {"0,0,0", nullptr, nullptr, "1,1,1"}, {}, {}, {0, 5, 0.1f, 2}},
         0, {{0, 0, 0}, {third, third, third}, {2 * third, 2 * third, 2 * third}, {1, 1, 1}},
         {0x001, 0x001, 0x001, 0x001}},
        {{"later key's mode", 4, {"0,0,0", nullptr, nullptr, "%(0.3,0.6,0.9)"}, {}, {}, {0, 1, 2, 3}},
         0, {{0, 0, 0}, {0.1f, 0.2f, 0.3f}, {0.2f, 0.4f, 0.6f}, {0.3f, 0.6f, 0.9f}}, {0x001, 0x002, 0x002, 0x002}},
        {{"scale only on key 2", 3, {}, {}, {nullptr, nullptr, "4,7"}, {0, 1, 2}},
         2, {{2, 3}, {3, 5}, {4, 7}}, {0x010, 0x010, 0x010}},
        {{"no mode after the last text", 5, {nullptr, "0.2,0.2,0.2"}, {}, {}, {0, 1, 2, 3, 4}},
         0, {{0.6f, 0.6f, 0.6f}, {0.2f, 0.2f, 0.2f}}, {0x001, 0x001, 0, 0, 0}},
        {{"opacity run starts from 1.0", 3, {}, {nullptr, nullptr, "0.4"}, {}, {0, 1, 2}},
         1, {{0.8f}, {0.6f}, {0.4f}}, {0x004, 0x004, 0x004}},
        {{"colour run starts from 1.0", 2, {nullptr, "r%(0,0.5,1)"}, {}, {}, {0, 1}},
         0, {{0.5f, 0.75f, 1.0f}, {0, 0.5f, 1}}, {0x100, 0x100}},
        {{"two runs", 6, {"0,0,0", nullptr, "1,1,1", nullptr, nullptr, "0.4,0.4,0.4"}, {}, {}, {0, 1, 2, 3, 4, 5}},
         0, {{0, 0, 0}, {0.5f, 0.5f, 0.5f}, {1, 1, 1}, {0.8f, 0.8f, 0.8f}, {0.6f, 0.6f, 0.6f}, {0.4f, 0.4f, 0.4f}},
         {0x001, 0x001, 0x001, 0x001, 0x001, 0x001}},
    };
    // One mode word holds the bits of all three channels, so each row looks only at the bits of
    // its own.
    const uint32_t masks[3] = {PARTICLEKEY::kColorModes, PARTICLEKEY::kOpacityModes, PARTICLEKEY::kScaleModes};
    const int widths[3] = {3, 1, 2};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.keys.name);
        PARTICLEWORLD world;
        PARTICLEEMITTERMASTER* t = world.Emitter("gaps");
        Apply(t, row.keys);
        for (int32_t i = 0; i < row.keys.count; ++i) {
            const PARTICLEKEY& key = t->GetKey(i);
            EXPECT_EQ(key.mode & masks[row.channel], row.modes[i]) << "key " << i;
            // Filling a gap changes values and modes but leaves the time that was set on each key.
            EXPECT_EQ(key.time, row.keys.times[i]) << "key " << i;
            // A key after the last text has no mode, and its numbers are then not part of what is
            // promised.
            if (!row.modes[i])
                continue;
            const float* v = row.channel == 0 ? key.color : row.channel == 1 ? &key.opacity : key.scale;
            for (int k = 0; k < widths[row.channel]; ++k)
                EXPECT_NEAR(v[k], row.expect[i][k], 1e-6f) << "key " << i << " component " << k;
        }
    }
}

TEST(ParticleKeys, KeysPastTheTextsHaveTimeZeroAndNoMode)
{
    PARTICLEWORLD world;
    PARTICLEEMITTERMASTER* t = world.Emitter("short");
    t->SetKeyTime(1, 0.5f); // four entries
    t->SetKeyColor(1, LITESTRING("1,0,0"));
    // Asks for more keys than there are texts. Keys 2 and 3 have entries without a colour, keys 4
    // to 9 have no entry at all, and both sorts must come out alike.
    t->SetKeyFrames(10);
    t->PrepareKeyFrames();
    EXPECT_FALSE(t->KeysDirty());
    EXPECT_EQ(t->GetKeyTextCount(), 4u);
    for (int32_t i = 2; i < 10; ++i) {
        EXPECT_EQ(t->GetKey(i).time, 0.0f) << i;
        EXPECT_EQ(t->GetKey(i).mode, 0u) << i;
    }
    EXPECT_EQ(t->GetKey(0).mode, PARTICLEKEY::kColor); // filled from 1.0
    EXPECT_EQ(t->GetKey(0).color[0], 1.0f);
    // Green runs from 1.0 at index -1 to 0 on key 1, so key 0 lies halfway at 0.5. Red is 1 at
    // both ends and stays 1.
    EXPECT_EQ(t->GetKey(0).color[1], 0.5f);
}

TEST(ParticleKeys, CorruptTextsGiveAtMostOneModeAndKeepParticlesAmongTheKeys)
{
    const std::string longNumber = "0." + std::string(600, '9');
    const std::string digits(500, '1');
    // The closing zero ends the string, so the texts made from this array are the seven bytes
    // before it.
    const char bytes[] = {'\x01', '\xff', '%', '(', '\x80', ',', '\x7f', 0};
    const struct {
        const char* name;
        std::string color, opacity, scale;
        float time;
        uint32_t mode; // the modes the texts must give together
    } rows[] = {
        {"long numbers", longNumber + ",1,1", digits, "2," + digits, 0.5f, 0x001 | 0x004 | 0x010},
        {"nan and inf", "nan,inf,-inf", "nan", "inf,nan", 0.5f, 0x001 | 0x004 | 0x010},
        {"unbalanced", "%(0.5,0.5", "r%(", "%((2,3)", 0.5f, 0},
        {"percent runs", "%%%", "r%r%0.5", ")", 0.5f, 0},
        {"bytes", bytes, bytes, bytes, 0.5f, 0},
        {"empty numbers", ",,", ",", "r%(,)", 0.5f, 0},
        {"huge time", "1,1,1", "1", "1,1", 3e38f, 0x001 | 0x004 | 0x010},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PARTICLEWORLD world;
        PARTICLEEMITTERMASTER* t = world.Emitter("corrupt");
        for (int32_t i = 0; i < 10; ++i) {
            // With the huge time, key 0 is at 0, key 1 at 3e38, and from key 2 on the product
            // overflows to infinity, so the key search has to cope with times that are infinite
            // and equal.
            t->SetKeyTime(i, row.time * float(i));
            t->SetKeyColor(i, LITESTRING(row.color.c_str()));
            t->SetKeyOpacity(i, LITESTRING(row.opacity.c_str()));
            t->SetKeyScale(i, LITESTRING(row.scale.c_str()));
        }
        // The count asked for is four times the ten keys that were given texts.
        t->SetKeyFrames(40);
        // The keys are prepared by the step itself here; the modes are checked straight afterwards
        // with no call to PrepareKeyFrames.
        t->Step();
        for (int32_t i = 0; i < 10; ++i)
            EXPECT_EQ(t->GetKey(i).mode, row.mode) << "key " << i;
        PARTICLE p, previous, birth;
        PARTICLEKEYSTATE key;
        p.alive = 1;
        p.life = 100.0f;
        birth = p;
        for (int step = 0; step < 20; ++step) {
            // The same key state is handed on from step to step, so an index that crept out of
            // range would show up in a later round. The range checks are fatal to stop at the
            // first bad index.
            t->SimulateParticle(p, previous, birth, key, VECTOR3(1, 1, 1), 0.5f, VECTOR3(), nullptr, 0, 1.0f);
            ASSERT_GE(key.index, 0);
            ASSERT_LT(key.index, 10);
        }
    }
}

} // namespace
