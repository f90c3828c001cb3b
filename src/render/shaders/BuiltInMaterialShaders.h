#pragma once
// The GLSL texts of the material programs, which the built-in sources serve for
// "dxshaders/composite.sha", "dxshaders/multilayer.sha" and "dxshaders/ShadowMap.sha".

namespace vossik {

const char* BuiltInCompositeSource();
const char* BuiltInMultilayerSource();
const char* BuiltInShadowMapSource();

} // namespace vossik
