#pragma once

namespace vossik {

// A manager that loads named sets of shaders (the graphics layer's shader-program manager);
// the content manager hands it the stem of each content it loaded.
class SHADERSETLOADER {
public:
    virtual ~SHADERSETLOADER() = default;
    virtual bool LoadShaders(const char* setName) = 0;
};

} // namespace vossik
