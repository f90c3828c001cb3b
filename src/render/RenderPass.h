#pragma once
#include "math/Plane3.h"
#include "math/Vector.h"

#include <cstdint>
#include <string>

namespace vossik {

class ACTOR;
class CAMERA;
struct RENDERPASS;

// Hook object of a pass: PrePass decides whether the pass runs this frame, PostPass follows it.
class RENDERPASSCALLBACK {
public:
    virtual ~RENDERPASSCALLBACK() = default;
    virtual bool PrePass(RENDERPASS* pass) { return true; }
    virtual void PostPass(RENDERPASS* pass) {}
};

// One step of the frame, in its least form: plain fields the frame reads. The script side of
// passes fills them later.
struct RENDERPASS {
    enum MODE : int32_t {
        MODE_NORMAL = 0,
        MODE_SHADOWMAP = 1,
        MODE_BLOOMING = 2,
        MODE_BLOOMANDFOCUSBLUR = 3,
        MODE_REFLECTION = 4,
        MODE_CUBEREFLECTION = 5,
        MODE_MULTIPLERENDERTARGETS = 6,
    };
    enum TARGET : int32_t {
        TARGET_NONE = 0,
        TARGET_BACKBUFFER = 1,
        TARGET_TEXTURE = 2,
    };
    enum ZORDER : int32_t {
        ZSORT = 0,            // render-list order
        ZPOS = 1,             // draws nothing
        ZPOSTRANSPARENTS = 2, // opaque first, then transparent ones farthest first
    };

    std::string name;
    bool enabled = true;
    int32_t renderFlag = 1;
    int32_t requiredOption = 0; // an option index; 0 (NONE) needs nothing
    MODE mode = MODE_NORMAL;
    TARGET target = TARGET_BACKBUFFER;
    bool eraseOnStart = false;
    RENDERPASSCALLBACK* callback = nullptr; // not owned
    CAMERA* camera = nullptr;               // not owned; null draws with the main camera
    ACTOR* reflectionActor = nullptr;       // not owned; null when the name does not resolve
    VECTOR4 renderArea{0.0f, 0.0f, 1.0f, 1.0f}; // x0, y0, x1, y1
    VECTOR2 size{1.0f, 1.0f};                   // fractions of the display area
    int32_t textureWidth = 0;                   // pixel size of the render-to-texture
    int32_t textureHeight = 0;
    int32_t renderTexture = 0; // handle the target calls get
    int32_t mrtTargets = 0;
    int32_t mrtDepthTexture = 0;
    ZORDER zOrder = ZSORT;
    int32_t zsortMin = -255;
    int32_t zsortMax = 256;
    float globalDiffuseOpacity = 1.0f;
    bool updateDecals = false;
    bool updateMeshes = false;
    PLANE3 reflectionPlane;
};

} // namespace vossik
