// Attribute rows of a render pass and a camera set from any text, then one frame drawn on the
// recording back end. The input is a list of records: one byte choosing the row (pass rows
// first, then the camera's), one signed byte for the element index, the text up to a zero byte.
#include "RecordingRenderer.h"

#include "Scene/Camera.h"
#include "core/kernel/App.h"
#include "core/kernel/Kernel.h"
#include "render/dx9/RendererDX9.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace vossik;

std::vector<const ATTINFO*> Rows(const ATTINFO* table)
{
    std::vector<const ATTINFO*> rows;
    for (const ATTINFO* row = table; row->type != ATT_END; ++row)
        rows.push_back(row);
    return rows;
}

struct WORLD {
    WORLD()
    {
        g_Kernel = &kernel;
        fuzzing::StartRecordingRenderer(renderer, "pass_attributes");
    }
    KERNEL kernel;
    RENDERERDX9 renderer;
    std::vector<const ATTINFO*> passRows = Rows(RENDERPASS::s_attributes);
    std::vector<const ATTINFO*> cameraRows = Rows(CAMERA::s_attributes);
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static WORLD* world = new WORLD();
    RENDERER& renderer = world->renderer;
    CAMERA* camera = renderer.GetMainCamera();
    if (!camera)
        return 0;
    renderer.ResetRenderPasses();
    renderer.CreateRenderPass("fuzz");
    RENDERPASS* pass = renderer.FindPass("fuzz");
    pass->SetRenderFlag(1);
    camera->ResetTransform();
    const size_t rowCount = world->passRows.size() + world->cameraRows.size();
    size_t at = 0;
    while (at + 2 <= size) {
        const size_t choice = data[at] % rowCount;
        const int32_t index = int8_t(data[at + 1]);
        at += 2;
        std::string text;
        while (at < size && data[at] != 0)
            text.push_back(char(data[at++]));
        ++at;
        if (choice < world->passRows.size())
            CMDBASE::SetAttributeFromText(pass, *world->passRows[choice], index, 0, text.c_str());
        else
            CMDBASE::SetAttributeFromText(camera, *world->cameraRows[choice - world->passRows.size()], index, 0,
                                          text.c_str());
    }
    // A second apart: frames closer than 10 ms make the renderer pause 5 ms.
    static double now = 0.0;
    renderer.ProcessRendering(now += 1.0);
    // The next input starts from a camera of the same kind as a new one.
    camera->SetCameraType(CAMERA::PERSPECTIVE);
    camera->SetAspectRatioType(CAMERA::ASPECT_SCREEN);
    camera->screenRatioOverride = 0.0f;
    return 0;
}
