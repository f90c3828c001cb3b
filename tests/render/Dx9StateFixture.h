#pragma once
// A Direct3D 9 renderer initialised on a scripted recording device, its log emptied after
// set-up, for the tests of states, buffers and draws.
#include "Dx9TestUtil.h"
#include "../Resources/FileTestUtil.h"
#include "../core/ErrorCapture.h"

#include "core/kernel/App.h"

#include <gtest/gtest.h>

#include <cstring>

namespace dx9test {

class DX9STATETEST : public GAMEFOLDERTEST {
protected:
    void SetUp() override
    {
        GAMEFOLDERTEST::SetUp();
        g_Shell.windowsVersion = 9;
        Script();
        ASSERT_EQ(renderer.Init(), 0);
        renderer.caps[CAP_SHADERVERSION] = 2;
        g_log->Clear();
        errors.Take();
    }
    void TearDown() override
    {
        renderer.Release();
        SetDirect3DMaker(nullptr);
        if (g_next)
            g_next->Release();
        g_next = nullptr;
        GAMEFOLDERTEST::TearDown();
    }
    // The device calls since the last Clear, those of the given names only.
    std::vector<D3DRECORD> Calls(const std::vector<std::string>& names) const
    {
        std::vector<D3DRECORD> out;
        for (const D3DRECORD& r : g_log->Records())
            for (const std::string& n : names)
                if (r.call == n)
                    out.push_back(r);
        return out;
    }
    // (state, value) of every SetRenderState since the last Clear.
    std::vector<std::pair<int64_t, int64_t>> RenderStates() const
    {
        std::vector<std::pair<int64_t, int64_t>> out;
        for (const D3DRECORD& r : Calls({"SetRenderState"}))
            out.emplace_back(r.args[0], r.args[1]);
        return out;
    }
    static int64_t Bits(float f)
    {
        uint32_t b;
        std::memcpy(&b, &f, sizeof b);
        return b;
    }

    ERRORCAPTURE errors;
    TESTRENDERER renderer;
};

using RS = std::vector<std::pair<int64_t, int64_t>>;

} // namespace dx9test
