#pragma once
#include "core/kernel/IStartup.h"
#include "core/objects/SafeId.h"

#include <cstdint>

namespace vossik {

class DECALMASTER;
class DECALRESOURCE;
class SHADERMASTER;
class TEXTUREMASTER;

// The start-up loading screen: a red progress bar growing over a dark one while the registry
// loads one kind's template file per pass. The bars' textures, materials and decals are made
// in code (nothing is loaded yet) and unloaded with the screen.
class STARTUP : public ISTARTUP {
public:
    // One decal made in code, with its texture and material of the same name.
    class DECALFROMCODE {
    public:
        // "_temp/_loading_c%d": a 32 x 32 texture of the colour (red byte most significant).
        bool CreateFromColor(uint32_t color);
        // "_temp/_loading_f%d": a texture of the picture file.
        bool CreateFromFile(const char* path);
        // The decal copy, acquired on first use; null (reported) when it cannot be had.
        DECALRESOURCE* GetDecal();
        // Places the copy in screen units: centre, size as its scale, opacity and draw order;
        // activates it.
        void Place(float sizeX, float sizeY, float x, float y, float opacity, int32_t zSort);
        // Deactivates the copy and takes it off its manager's active list.
        void Hide();
        // Gives the copy and the texture use back and unloads the decal, material and texture
        // templates.
        void Release();
        // The decal template is loaded, or could not be made (a missing bar is not waited for).
        bool IsLoaded() const;

        TEXTUREMASTER* texture = nullptr;
        SHADERMASTER* material = nullptr;
        DECALMASTER* decal = nullptr;
        DECALRESOURCE* instance = nullptr;
        // Released by handle: the registry may go first at tear-down.
        SAFEID textureId, materialId, decalId, instanceId;

    private:
        bool CreateTexture(const char* name, int32_t kind, uint32_t color, const char* file, const char* operation);
        bool CreateShaderAndDecalMasters(const char* name);
    };

    ~STARTUP() override;
    // The progress bar in red, the background bar in dark red.
    void Create(float stepTime) override;
    // Places both bars once their decals are loaded, and only then starts loading the kinds: the
    // frames before are blank.
    void Start(float stepTime) override;
    // Loads the next kind's templates and widens the progress bar to the registry's progress.
    void Step(float stepTime) override;
    // Hides both bars.
    void Finish(float stepTime) override;
    void ReleaseLoadingScreen();

    DECALFROMCODE background;
    DECALFROMCODE progressBar;
};

} // namespace vossik
