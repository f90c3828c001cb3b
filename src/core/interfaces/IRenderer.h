#pragma once
#include "core/objects/CmdBase.h"

#include <cstdint>

namespace vossik {

// What the shell and the kernel need of the renderer; the render area implements it.
class IRENDERER : public CMDBASE {
public:
    // 0, or an error code that becomes the program's exit code.
    virtual int Init() { return 0; }
    // A frame in two halves, so that the kernel's frame runs the collision worker beside the
    // second: StartFrame makes the checks, steps the live media and runs the frame limiter, and
    // says whether a frame is drawn; DrawFrame draws and presents it.
    virtual bool StartFrame() { return false; }
    virtual void DrawFrame() {}
    // Both halves, where nothing runs beside the drawing (the start-up loading screen, tools).
    virtual void Render()
    {
        if (StartFrame())
            DrawFrame();
    }
    virtual void Release() {}
    virtual void SetFullscreenAndResolution(int width, int height) {}
    virtual void SetScreenDisplaySize(int width, int height) {}
    // The override camera when set, else the main scene camera.
    virtual CMDBASE* GetActiveCamera() { return nullptr; }
    virtual void SetupPasses() {}
    virtual void CreateBuiltInShaders() {}
    virtual void DeleteRenderPasses() {}
    virtual void OnResourcesLoaded() {}
    virtual void OnResourcesReleased() {}
    // ACTOR::Tick for every actor in the camera-node list.
    virtual void TickCameraNodes(float gameStep, float gameTime) {}
    // Called by a camera inserted in the scene: appended to the camera list (nothing when listed).
    virtual void InsertCamera(CMDBASE* camera) {}
    // Called by a camera as it is destroyed: unlinks it and clears the pointers that name it.
    virtual void RemoveCamera(CMDBASE* camera) {}
    // The render pass (type 9) or pass callback (type 10) whose own handle equals id; null otherwise.
    virtual CMDBASE* GetPassById(const SAFEID& id) { return nullptr; }
    virtual CMDBASE* GetPassCallbackById(const SAFEID& id) { return nullptr; }

    // Rendering is suspended while the counter is above 0.
    virtual void SuspendRendering() { ++renderingSuspended; }
    virtual void ResumeRendering() { --renderingSuspended; }

    int32_t renderingSuspended = 0;
    // Measured frames per second, recomputed about once a second while frames are drawn.
    double frameRate = 0;
    bool fullscreen = false;
    uint16_t width = 800;
    uint16_t height = 600;
    // What cameras read of the display: height / width of the display area, the letter-box
    // factor 0.75 / displayRatio with its offset, and the pixel size of the pass being drawn.
    float displayRatio = 0.75f;
    float aspectFactor = 1.0f;
    float aspectFactorOffset = 0.0f;
    int32_t targetWidth = 800;
    int32_t targetHeight = 600;
};

// Created by the shell's start-up, before the kernel's Init; deleted by its tear-down.
extern IRENDERER* g_Renderer;

} // namespace vossik
