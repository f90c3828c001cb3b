#pragma once
#include "animation/skel/SkelError.h"
#include "animation/skel/SkelQuaternion.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

// Uniform in [0, 1) and [-1, 1) from the project's generator.
inline float RandomUnit01() { return float(vossik::Random15()) / 32768.0f; }
inline float RandomSigned() { return RandomUnit01() * 2.0f - 1.0f; }

inline SkelQuaternion RandomUnitQuaternion()
{
    for (;;) {
        float x = RandomSigned(), y = RandomSigned(), z = RandomSigned(), w = RandomSigned();
        const float n = std::sqrt(x * x + y * y + z * z + w * w);
        if (n > 0.1f && n <= 1.0f)
            return {x / n, y / n, z / n, w / n};
    }
}

inline void ExpectError(int code, const std::string& file, const std::string& text = std::string())
{
    const SkelError::Record r = SkelError::GetLastError();
    EXPECT_EQ(r.code, code);
    EXPECT_EQ(r.file, file);
    EXPECT_EQ(r.text, text);
    EXPECT_GT(r.line, 0);
}
