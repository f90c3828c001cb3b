// Key-text parsing and the preparation of the key table.
#include "fx/particles/ParticleEmitterMaster.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace vossik {

namespace {

// Numbers read the same whatever locale the environment set.
locale_t CLocale()
{
    static locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c;
}

// Reads text against a pattern in the manner of sscanf: '#' reads a float (leading white space
// skipped), any other character must match exactly. True when all `wanted` numbers were read.
bool ScanPattern(const char* text, const char* pattern, float* out, int wanted)
{
    int read = 0;
    const char* at = text;
    for (const char* p = pattern; *p && read < wanted; ++p) {
        if (*p != '#') {
            if (*at != *p)
                return false;
            ++at;
            continue;
        }
        char* end = nullptr;
        const float v = strtof_l(at, &end, CLocale());
        if (end == at)
            return false;
        out[read++] = v;
        at = end;
    }
    return read == wanted;
}

// One key channel: its three text patterns (absolute, percent, relative percent) with their mode
// bits, and how many numbers each pattern reads.
struct CHANNEL {
    const char* patterns[3];
    uint32_t modes[3];
    int count; // numbers per pattern
};

const CHANNEL kChannels[3] = {
    {{"#,#,#", "%(#,#,#)", "r%(#,#,#)"},
     {PARTICLEKEY::kColor, PARTICLEKEY::kColorPercent, PARTICLEKEY::kColorRelative},
     3},
    {{"#", "%#", "r%#"}, {PARTICLEKEY::kOpacity, PARTICLEKEY::kOpacityPercent, PARTICLEKEY::kOpacityRelative}, 1},
    {{"#,#", "%(#,#)", "r%(#,#)"}, {PARTICLEKEY::kScale, PARTICLEKEY::kScalePercent, PARTICLEKEY::kScaleRelative}, 2},
};
const uint32_t kChannelMasks[3] = {PARTICLEKEY::kColorModes, PARTICLEKEY::kOpacityModes, PARTICLEKEY::kScaleModes};

// The values of a key that a channel writes.
float* ChannelValues(PARTICLEKEY& key, int channel)
{
    return channel == 0 ? key.color : channel == 1 ? &key.opacity : key.scale;
}

// The first pattern of the channel that reads all its numbers sets its mode and values.
void ParseChannel(PARTICLEKEY& key, int channel, const char* text)
{
    const CHANNEL& c = kChannels[channel];
    for (int i = 0; i < 3; ++i) {
        float values[3] = {};
        if (!ScanPattern(text, c.patterns[i], values, c.count))
            continue;
        key.mode |= c.modes[i];
        float* to = ChannelValues(key, channel);
        for (int n = 0; n < c.count; ++n)
            to[n] = values[n];
        return;
    }
}

} // namespace

void PARTICLEEMITTERMASTER::PrepareKeyFrames()
{
    if (m_keyFrames > kMaxKeys)
        m_keyFrames = kMaxKeys;
    const int32_t count = m_keyFrames;
    int32_t gaps[kMaxKeys][3] = {};
    int32_t empties[3] = {};
    for (int32_t i = 0; i < count; ++i) {
        PARTICLEKEY& key = m_keys[i];
        const PARTICLEKEYTEXT* entry = KeyTextOrNull(i);
        key.time = entry ? entry->time : 0.0f;
        key.mode = 0;
        const LITESTRING* texts[3] = {entry ? &entry->color : nullptr, entry ? &entry->opacity : nullptr,
                                      entry ? &entry->scale : nullptr};
        for (int c = 0; c < 3; ++c) {
            if (texts[c] && !texts[c]->Empty()) {
                ParseChannel(key, c, texts[c]->CStr());
                gaps[i][c] = empties[c];
                empties[c] = 0;
            } else {
                ++empties[c];
            }
        }
    }
    // Empty keys between two texts lie evenly (by key index) on the line between them, in the
    // later key's mode. A run with no text before it starts from 1.0 in every channel.
    for (int c = 0; c < 3; ++c) {
        const int n = kChannels[c].count;
        int32_t remaining = 0;
        for (int32_t i = count - 1; i > 0; --i) {
            const int32_t g = gaps[i][c];
            float* cur = ChannelValues(m_keys[i], c);
            float* fill = ChannelValues(m_keys[i - 1], c);
            if (g > 0) {
                const float* prev = g < i ? ChannelValues(m_keys[i - g - 1], c) : nullptr;
                for (int k = 0; k < n; ++k) {
                    const float before = prev ? prev[k] : 1.0f;
                    fill[k] = cur[k] + (before - cur[k]) / float(g + 1);
                }
                remaining = g - 1;
            } else if (remaining > 0) {
                const float* next = ChannelValues(m_keys[i + 1], c);
                for (int k = 0; k < n; ++k)
                    fill[k] = 2.0f * cur[k] - next[k];
                --remaining;
            } else {
                continue;
            }
            m_keys[i - 1].mode |= m_keys[i].mode & kChannelMasks[c];
        }
    }
    m_keysDirty = false;
}

} // namespace vossik
