#pragma once
// The Direct3D 9 layer's render pass: the engine's pass under its own registration, so that the
// layer's passes (and the game's, derived from it) carry its class id. Main thread.
#include "core/objects/RunnerRegistry.h"
#include "render/device/RenderPass.h"

namespace vossik {

class RENDERPASSDX9 : public RENDERPASS {
public:
    int32_t GetTypeId() const override { return s_runner.id; }
    int32_t GetParentTypeId() const override { return RunnerParentId(s_runner.id); }
    const char* GetTypeName() const override { return RunnerTypeName(s_runner.id); }

    // The renderer's pass maker.
    static RENDERPASS* Make() { return new RENDERPASSDX9(); }

    static RUNNERCLASS s_runner;
};

} // namespace vossik
