#pragma once
// Pieces the interface fuzz targets share: a renderer that makes no device, a template name as
// text, a string argument, and a reader of records that picks from small lists.
#include "core/text/LiteString.h"
#include "core/objects/SResult.h"
#include "render/device/Renderer.h"

#include <cstddef>
#include <cstdint>

namespace guifuzz {

// A renderer with no device: the interface lays out and steps, nothing is drawn.
class QUIETRENDERER : public vossik::RENDERER {
public:
    int OnInit() override { return 0; }
    int CreateDevice() override { return 0; }
    int DetectDeviceCapabilities() override { return 0; }
};

inline vossik::LITESTRING Text(const char* s)
{
    vossik::LITESTRING t;
    t.Assign(s);
    return t;
}

inline vossik::SRESULT Str(const char* s)
{
    vossik::SRESULT r;
    r.SetString(s);
    return r;
}

// The input byte by byte; past its end every byte reads 0.
struct READER {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    template <size_t N> const char* Pick(const char* const (&list)[N]) { return list[Byte() % N]; }
};

} // namespace guifuzz
