// The video, webcam and movie templates without a device: names, registration, the memory copy
// of a clip, default resources, the target from a material, the volume fade, the play commands,
// webcam ids and sizes, movie copies and the links a destroyed medium leaves behind.
#include "../Resources/FileTestUtil.h"
#include "../core/ErrorCapture.h"
#include "GuiWorld.h"

#include "core/interfaces/IInput.h"
#include "core/interfaces/IResources.h"
#include "core/interfaces/IVideo.h"
#include "core/kernel/Kernel.h"
#include "core/objects/RunnerRegistry.h"
#include "gui/controls/GuiPicture.h"
#include "gui/input/Input.h"
#include "gui/media/FlashMaster.h"
#include "gui/media/MediaResources.h"
#include "gui/media/MediaKinds.h"
#include "gui/media/VideoPlayer.h"
#include "gui/media/VideoWin32Master.h"
#include "gui/media/WebcamWin32Master.h"
#include "render/device/RenderTarget.h"
#include "render/shaders/ShaderManager.h"
#include "render/shaders/ShaderMaster.h"
#include "render/textures/TextureManager.h"
#include "render/textures/TextureMaster.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vossik;
using namespace guitest;

namespace {

using Names = std::vector<std::string>;

// Builds a script value for the argument lists handed to Command, so the tests call the play
// commands through their tables rather than through the C++ methods.
SRESULT Float(float v)
{
    SRESULT r;
    r.SetFloat(v);
    return r;
}

SRESULT Text(const char* v)
{
    SRESULT r;
    r.SetString(v);
    return r;
}

// Each test gets its own registry, managers and player, with the globals pointed at them. The
// manager pointers are views for the tests: the registry owns the managers, and only the player is
// deleted by hand.
class MEDIATEMPLATES : public GAMEFOLDERTEST {
protected:
    void SetUp() override
    {
        GAMEFOLDERTEST::SetUp();
        // A function-local static runs its initialiser once per process, so the kinds and classes
        // are registered by the first test and reused by the later ones, while the rest of SetUp
        // runs anew for each test.
        static const bool registered = [] {
            InstallMediaKinds(); // the tables are bound before the classes register
            InstallVideoDefaults();
            RegisterGuiClasses();
            RegisterMediaRunners();
            return true;
        }();
        (void)registered;
        g_Kernel = &kernel;
        // The global is put back in TearDown, so a registry that was current before this test is
        // current again after it.
        savedResources = g_Resources;
        registry = std::make_unique<RESOURCES>();
        g_Resources = registry.get();
        materials = new SHADERMANAGER();
        registry->AddManager(materials, "SHADER", 0x10);
        textures = new TEXTUREMANAGER();
        registry->AddManager(textures, "TEXTURE", 0x10);
        targets = new RENDERTOTEXTUREMANAGER();
        registry->AddManager(targets, "RENDERTOTEXTURE", 0x10);
        pictures = new GUIPICTUREMANAGER();
        registry->AddManager(pictures, "GUIPICTURE", 0x19);
        videos = new VIDEOWIN32MANAGER();
        registry->AddManager(videos, "VIDEO", 0x10);
        webcams = new WEBCAMWIN32MANAGER();
        registry->AddManager(webcams, "WEBCAM", 0x10);
        movies = new FLASHMANAGER();
        registry->AddManager(movies, "FLASH", 0x02);
        player = new VIDEOPLAYER();
        g_VideoPlayer = player;
        // Drops whatever the setup reported, so that a test comparing the whole list of errors
        // sees just its own.
        errors.Take();
    }
    void TearDown() override
    {
        // The registry goes first, while the player and the kernel still exist. Unloading a medium
        // takes it off the player's list, so the templates must not outlive the player.
        registry.reset();
        g_Resources = savedResources;
        delete player;
        g_VideoPlayer = nullptr;
        g_Kernel = nullptr;
        GAMEFOLDERTEST::TearDown();
    }
    // The given name is only a starting name: an accepted file name renames the template, so "v"
    // with "intro.avi" is found as "intro" afterwards. The manager owns the result, and a test
    // that reuses a file name unloads the template first.
    VIDEOWIN32MASTER* Video(const char* templateName, const char* file)
    {
        auto* v = static_cast<VIDEOWIN32MASTER*>(videos->CreateAndAddMaster(templateName));
        v->SetFileName(file);
        return v;
    }
    // Lists the media in the player's own order, by the medium's name and not the template's. The
    // two can differ, as "cut_scene" and "cut.scene" do.
    Names Listed() const
    {
        Names out;
        for (MEDIAINSTANCE* m : player->Media())
            out.push_back(m->name.CStr());
        return out;
    }

    ERRORCAPTURE errors;
    KERNEL kernel;
    IRESOURCES* savedResources = nullptr;
    std::unique_ptr<RESOURCES> registry;
    SHADERMANAGER* materials = nullptr;
    TEXTUREMANAGER* textures = nullptr;
    RENDERTOTEXTUREMANAGER* targets = nullptr;
    GUIPICTUREMANAGER* pictures = nullptr;
    VIDEOWIN32MANAGER* videos = nullptr;
    WEBCAMWIN32MANAGER* webcams = nullptr;
    FLASHMANAGER* movies = nullptr;
    VIDEOPLAYER* player = nullptr;
};

TEST_F(MEDIATEMPLATES, VideoFileNamesPlayAsTheThreeClipKinds)
{
    // The extension decides the kept name, and its case matters: "intro.BIK" becomes "intro.avi"
    // while "intro.bik" stays. Only the last extension is cut, so "cut.scene.avi" gives the
    // template "cut.scene", and the dot left over turns into an underscore in the medium's name.
    // The path alone gets backslashes.
    const struct {
        const char* file;
        const char* fileName; // as kept
        const char* path;     // the medium's file path
        const char* templateName;
        const char* mediaName;
    } rows[] = {
        {"clips/intro.wmv", "clips/intro.avi", "clips\\intro.avi", "clips/intro", "clips/intro"},
        {"intro.BIK", "intro.avi", "intro.avi", "intro", "intro"},
        {"intro.mpg", "intro.mpg", "intro.mpg", "intro", "intro"},
        {"intro.bik", "intro.bik", "intro.bik", "intro", "intro"},
        {"cut.scene.avi", "cut.scene.avi", "cut.scene.avi", "cut.scene", "cut_scene"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        VIDEOWIN32MASTER* v = Video("v", row.file);
        EXPECT_STREQ(v->GetFileName().CStr(), row.fileName);
        EXPECT_STREQ(v->filePath.CStr(), row.path);
        EXPECT_STREQ(v->ShortName(), row.templateName);
        EXPECT_STREQ(v->MEDIAINSTANCE::name.CStr(), row.mediaName);
        EXPECT_TRUE(player->IsRegistered(v));
        EXPECT_TRUE(errors.Take().empty());
        // Three rows end up as the template "intro", so each one has to be gone before the next is
        // made. The unload must also take the medium off the player's list.
        videos->UnloadMaster(v);
        EXPECT_FALSE(player->IsRegistered(v));
    }

    // A name without a dot is refused before anything else happens: one error is reported, the
    // template keeps its first name, and it is neither listed with the player nor given a
    // material.
    VIDEOWIN32MASTER* bad = Video("keep", "nodot");
    EXPECT_EQ(errors.Take(), (Names{"Input File Name is NOT VALID!!!"}));
    EXPECT_STREQ(bad->ShortName(), "keep");
    EXPECT_FALSE(player->IsRegistered(bad));
    EXPECT_FALSE(bad->materialId.IsSet());
}

TEST_F(MEDIATEMPLATES, RenamedVideoKeepsItsPlaceAndRemakesItsResources)
{
    Video("a", "a.avi");
    VIDEOWIN32MASTER* b = Video("b", "b.avi");
    Video("c", "c.avi");
    EXPECT_EQ(Listed(), (Names{"a", "b", "c"}));
    // The new name must take over the slot of "b" rather than move to the end of the list. The
    // material and picture ids must follow to the resources named "video/d", or the medium would
    // go on pointing at those of its former name.
    b->SetFileName("d.avi"); // listed already: restarted in place
    EXPECT_EQ(Listed(), (Names{"a", "d", "c"}));
    EXPECT_EQ(b->materialId, materials->FindMaster("video/d")->id);
    EXPECT_EQ(b->pictureId, pictures->FindMaster("video/d")->id);
    videos->UnloadMaster(videos->FindMaster("a"));
    EXPECT_EQ(Listed(), (Names{"d", "c"}));
}

TEST_F(MEDIATEMPLATES, StreamOffReadsTheWholeClipIntoMemory)
{
    // The length is given because the data holds a zero byte, where a plain C string would stop
    // after "RIFF". The 20 bytes are the 19 characters of the literal and its closing zero, so the
    // comparison also covers zeros inside and at the end of the file.
    const std::string bytes("RIFF\0\x01\x02\x03 clip bytes", 20);
    Write("clips/intro.avi", bytes);
    auto* v = static_cast<VIDEOWIN32MASTER*>(videos->CreateAndAddMaster("v"));
    // Streaming has to be switched off before the file is named, because naming the file is what
    // reads it into memory.
    v->SetStream(false);
    v->SetFileName("clips/intro.avi");
    EXPECT_EQ(std::string(v->FileInMemory().begin(), v->FileInMemory().end()), bytes);
    v->SetFileName("clips/missing.avi"); // listed: the old copy goes, no new one
    EXPECT_TRUE(v->FileInMemory().empty());
    EXPECT_TRUE(errors.Take().empty());

    // A template streams unless told otherwise: the same existing file leaves its memory copy
    // empty.
    auto* streamed = static_cast<VIDEOWIN32MASTER*>(videos->CreateAndAddMaster("s"));
    streamed->SetFileName("clips/intro.avi");
    EXPECT_TRUE(streamed->FileInMemory().empty());
}

TEST_F(MEDIATEMPLATES, DefaultResourcesAreMadeOnceWithTheMediumsSettings)
{
    // One name links the whole chain. The material, the texture and the picture are all called
    // "video/intro", for example; the material shows the texture of that name, and the texture
    // names the medium that fills it. The blend column is false just for the webcam, whose flag
    // the test switches off.
    const struct {
        MEDIAINSTANCE::MEDIATYPE type;
        const char* resource;
        int32_t textureType;
        bool blend;
    } rows[] = {
        {MEDIAINSTANCE::MEDIA_VIDEO, "video/intro", TEXTUREMASTER::TYPE_RENDERTOTEXTUREVIDEO, true},
        {MEDIAINSTANCE::MEDIA_WEBCAM, "webcam/WebCam03", TEXTUREMASTER::TYPE_RENDERTOTEXTUREWEBCAM, false},
        {MEDIAINSTANCE::MEDIA_FLASH, "flash/menu_swf", TEXTUREMASTER::TYPE_RENDERTOTEXTUREFLASH, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.resource);
        MEDIAINSTANCE* media = nullptr;
        if (row.type == MEDIAINSTANCE::MEDIA_VIDEO) {
            auto* v = static_cast<VIDEOWIN32MASTER*>(videos->CreateAndAddMaster("v"));
            // The settings come before the file name or the webcam id, since setting either of
            // those creates the material that copies them. The 5 is read back from the material
            // below.
            v->renderPassesFlags = 5;
            v->SetFileName("intro.avi");
            media = v;
        } else if (row.type == MEDIAINSTANCE::MEDIA_WEBCAM) {
            auto* w = static_cast<WEBCAMWIN32MASTER*>(webcams->CreateAndAddMaster("w"));
            w->blend = false;
            w->renderPassesFlags = 5;
            w->SetWebCamID(3);
            media = w;
        } else {
            auto* f = static_cast<FLASHMASTER*>(movies->CreateAndAddMaster("f"));
            f->SetRenderPassesFlags(5);
            f->SetFileName("menu.swf");
            media = f;
        }
        auto* material = dynamic_cast<SHADERMASTER*>(materials->FindMaster(row.resource));
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(media->materialId, material->id);
        EXPECT_EQ(material->GetType(), SHADERMASTER::TYPE_MULTILAYER);
        EXPECT_STREQ(material->GetMultilayerDiffuse(), row.resource);
        EXPECT_EQ(material->GetMultilayerMipmaps(), 1);
        EXPECT_FALSE(material->GetLighting());
        EXPECT_FALSE(material->GetFog());
        EXPECT_EQ(material->GetAlphaTest(), -1);
        EXPECT_FALSE(material->GetShadowTest());
        EXPECT_FALSE(material->GetZWrite());
        EXPECT_FALSE(material->GetZTest());
        EXPECT_EQ(material->GetCulling(), SHADERMASTER::CULL_NONE);
        EXPECT_EQ(material->GetBlend(), row.blend ? SHADERMASTER::BLEND_BLEND : SHADERMASTER::BLEND_REPLACE);
        EXPECT_TRUE(material->GetAmbientColor() == RGB(0, 0, 0));
        EXPECT_EQ(material->GetRenderPassesFlags(), 5);
        auto* texture = dynamic_cast<TEXTUREMASTER*>(textures->FindMaster(row.resource));
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetTextureType(), row.textureType);
        // The texture keeps the name of its source in a separate field for each kind of medium, so
        // the check must read the field that fits the row. The name stored is the medium's, such
        // as "menu_swf", not the file name.
        const LITESTRING* source = row.type == MEDIAINSTANCE::MEDIA_VIDEO    ? &texture->GetVideoMaster()
                                   : row.type == MEDIAINSTANCE::MEDIA_WEBCAM ? &texture->GetWebcamMaster()
                                                                             : &texture->GetFlashMaster();
        EXPECT_STREQ(source->CStr(), media->name.CStr());
        auto* picture = dynamic_cast<GUIPICTUREMASTER*>(pictures->FindMaster(row.resource));
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(media->pictureId, picture->id);
        EXPECT_STREQ(picture->GetTexture().name.CStr(), row.resource);

        // Made once: a second pass finds and keeps what is there.
        material->SetAlphaTest(7);
        // The 7 marks the existing material. If this call made a new one or applied the defaults
        // again, the alpha test would read -1, as it did above.
        CreateDefaultMediaResource(media);
        EXPECT_EQ(dynamic_cast<SHADERMASTER*>(materials->FindMaster(row.resource)), material);
        EXPECT_EQ(material->GetAlphaTest(), 7);
        EXPECT_EQ(media->materialId, material->id);
    }
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(MEDIATEMPLATES, TargetFromTheRenderShadersMaterial)
{
    auto* rtt = static_cast<TEXTUREMASTER*>(textures->CreateAndAddMaster("screen"));
    rtt->SetTextureType(TEXTUREMASTER::TYPE_RENDERTOTEXTURE);
    auto* colour = static_cast<TEXTUREMASTER*>(textures->CreateAndAddMaster("flat"));
    colour->SetTextureType(TEXTUREMASTER::TYPE_COLOR);
    // Puts the texture name into the field that belongs to the shader type: layer 0 for a
    // composite, the diffuse for a multilayer. A special material has neither, so its null name is
    // never passed on.
    auto material = [&](const char* name, int32_t type, const char* texture) {
        auto* m = static_cast<SHADERMASTER*>(materials->CreateAndAddMaster(name));
        m->SetType(type);
        if (type == SHADERMASTER::TYPE_COMPOSITE)
            m->SetLayersDiffuseName(0, texture);
        else if (type == SHADERMASTER::TYPE_MULTILAYER)
            m->SetMultilayerDiffuse(texture);
    };
    material("tv_composite", SHADERMASTER::TYPE_COMPOSITE, "screen");
    material("tv_multi", SHADERMASTER::TYPE_MULTILAYER, "screen");
    material("tv_special", SHADERMASTER::TYPE_SPECIAL, nullptr);
    material("tv_missing", SHADERMASTER::TYPE_MULTILAYER, "nowhere");
    material("tv_flat", SHADERMASTER::TYPE_MULTILAYER, "flat");
    const std::string where = "VIDEOMASTER::SetRenderTextureFromShader> ";
    const struct {
        const char* shader;
        std::string message; // empty: the target is taken
    } rows[] = {
        {"tv_composite", ""},
        {"tv_multi", ""},
        {"no_such", where + "shader not found"},
        {"tv_special", "Videos use shader type MULTILAYER or COMPOSITE, this is: Special"},
        {"tv_missing", where + "texture not found"},
        {"tv_flat", where + "texture is not type rtt"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.shader);
        VIDEOWIN32MASTER* v = Video("v", "intro.avi");
        v->SetRenderShader(LITESTRING(row.shader)); // no renderer yet: stored only
        EXPECT_EQ(v->targetTexture, nullptr);
        // The shader's name is resolved here, once everything is loaded: name to material,
        // material to texture, texture to target. Each failing row breaks one link of that chain,
        // or uses a type that is not allowed, and expects the one message for it.
        v->OnAllLoaded();
        if (row.message.empty()) {
            EXPECT_TRUE(errors.Take().empty());
            EXPECT_EQ(v->targetTexture, rtt);
            EXPECT_EQ(v->playerTarget, rtt);
        } else {
            EXPECT_EQ(errors.Take(), (Names{row.message}));
            // A failed lookup must leave the target null, so that the medium never draws into a
            // texture that is not a render target.
            EXPECT_EQ(v->targetTexture, nullptr);
        }
        videos->UnloadMaster(v);
    }
}

TEST_F(MEDIATEMPLATES, VolumeFadesToItsTargetOverTheGivenTime)
{
    VIDEOWIN32MASTER* v = Video("v", "intro.avi");
    EXPECT_TRUE(Command(*v, VIDEOMASTER::s_commands, "FadeVolumeTo", {Float(0.0f), Float(1.0f)})
                    .GetBool());
    // The volume starts at 1, so a fade to 0 over one second loses 0.25 with each quarter-second
    // step and arrives after four. The fifth value shows that it then stays at 0 and does not go
    // below.
    kernel.gameStep = 0.25f;
    const float expected[] = {0.75f, 0.5f, 0.25f, 0.0f, 0.0f};
    for (float volume : expected) {
        v->Step();
        EXPECT_FLOAT_EQ(v->GetCurrentVolume(), volume);
    }
    EXPECT_EQ(v->GetFadeTimeLeft(), 0.0f);
    // A step longer than the time left lands on the target.
    v->FadeVolumeTo(1.0f, 0.1f);
    // The step is still 0.25 s against a fade of 0.1 s. Scaling the change by step over time would
    // overshoot to 2.5 from 0, so the volume has to be set to the target itself.
    v->Step();
    EXPECT_EQ(v->GetCurrentVolume(), 1.0f);
    // Unlike a fade this takes effect at once: no Step lies between the command and the check.
    Command(*v, VIDEOMASTER::s_commands, "ChangeVolume", {Float(0.3f)});
    EXPECT_FLOAT_EQ(v->GetCurrentVolume(), 0.3f);
}

TEST_F(MEDIATEMPLATES, PlayOfAMissingClipIsToldOnceAndFinishes)
{
    VIDEOWIN32MASTER* v = Video("v", "clips/missing.avi");
    v->SetEndingScript(LITESTRING("Ending"));
    // Play returns true even though the clip is missing. The failure shows in the single error, in
    // both states being back at stop and in the finished flag. The ending script is not queued,
    // because nothing was played to its end.
    EXPECT_TRUE(Command(*v, VIDEOMASTER::s_commands, "Play", {}).GetBool());
    EXPECT_EQ(errors.Take(), (Names{"VIDEOWIN32MASTER::InitPlayer> Could not find clips\\missing.avi"}));
    EXPECT_EQ(v->requestedState, MEDIAINSTANCE::STATE_STOP);
    EXPECT_EQ(v->currentState, MEDIAINSTANCE::STATE_STOP);
    EXPECT_TRUE(Command(*v, VIDEOMASTER::s_commands, "IsFinished", {}).GetBool());
    EXPECT_TRUE(player->QueuedScripts().empty());
    EXPECT_EQ(v->GetDurationMs(), 0);
    EXPECT_EQ(v->GetFrameRate(), 0.0f);
}

TEST_F(MEDIATEMPLATES, AttributesAreReachedByNameThroughThePlayerClasses)
{
    const int32_t videoClass = VIDEOWIN32MASTER::s_runner.id;
    ASSERT_GE(videoClass, 0);
    EXPECT_EQ(RunnerParentId(videoClass), runner::VIDEOMASTER.id);
    VIDEOWIN32MASTER* v = Video("v", "intro.avi");
    const ATTINFO* ending = FindAttributeRow(videoClass, "EndingState");
    ASSERT_NE(ending, nullptr);
    EXPECT_EQ(GetEnumIndex(ending->enumNames, "LASTFRAME"), 2);
    // The setter takes the index of the enum name as an integer, so the 2 found for LASTFRAME is
    // the value that must arrive as ENDING_LASTFRAME.
    ending->setter.i(v, 0, 2);
    EXPECT_EQ(v->GetEndingState(), ENDING_LASTFRAME);
    const ATTINFO* volume = FindAttributeRow(videoClass, "Volume");
    ASSERT_NE(volume, nullptr);
    // The attribute is an integer where the player works with a float: a fresh clip, whose volume
    // is 1.0 in the fade test, reads as 127 here.
    EXPECT_EQ(volume->getter.i(v, 0), 127);

    const int32_t webcamClass = WEBCAMWIN32MASTER::s_runner.id;
    EXPECT_EQ(RunnerParentId(webcamClass), runner::WEBCAMMASTER.id);
    const ATTINFO* resolution = FindAttributeRow(webcamClass, "WebcamResolution");
    ASSERT_NE(resolution, nullptr);
    // The position in the name list is the value that gets stored. Index 4 is the same 4 that
    // SetWebcamResolution turns into 640 by 480, so the order of the names has to match that
    // switch.
    EXPECT_EQ(GetEnumIndex(resolution->enumNames, "640x480(XBLA)"), 4);
    EXPECT_NE(FindCommand(webcamClass, "IsFinished"), nullptr);
    EXPECT_NE(FindCommand(runner::FLASHMASTER.id, "InvokeEval"), nullptr);
}

TEST_F(MEDIATEMPLATES, WebcamIdNamesItAndResolutionSizesIt)
{
    auto* w = static_cast<WEBCAMWIN32MASTER*>(webcams->CreateAndAddMaster("w"));
    // The id is written with two digits, so 3 gives "WebCam03". That name serves the template and
    // the medium, and it is also the last part of the name of the default resources.
    w->SetWebCamID(3);
    EXPECT_STREQ(w->ShortName(), "WebCam03");
    EXPECT_STREQ(w->MEDIAINSTANCE::name.CStr(), "WebCam03");
    EXPECT_TRUE(player->IsRegistered(w));
    EXPECT_EQ(w->width, 160); // no size yet: the first resolution
    EXPECT_EQ(w->height, 120);
    const struct {
        int32_t value;
        int32_t width, height;
        bool reported;
    } rows[] = {
        {1, 176, 144, false}, {4, 640, 480, false}, {6, 1280, 960, false}, {9, 160, 120, true}, {-1, 160, 120, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        // Values outside the list, tried on both sides with 9 and -1, are reported and fall back
        // to 160 by 120 instead of keeping the size of the row before. Whatever the size, the
        // medium must still hold the material found under its name.
        w->SetWebcamResolution(row.value);
        EXPECT_EQ(w->width, row.width);
        EXPECT_EQ(w->height, row.height);
        const Names expected = row.reported ? Names{"WEBCAMMASTER::SetResolutionFromEnum> Unhandled resolution type " +
                                                    std::to_string(row.value)}
                                            : Names{};
        EXPECT_EQ(errors.Take(), expected);
        EXPECT_EQ(w->materialId, materials->FindMaster("webcam/WebCam03")->id);
    }
    w->SetWebCamID(-2); // kept, nothing more
    EXPECT_EQ(w->GetWebCamID(), -2);
    EXPECT_STREQ(w->ShortName(), "WebCam03");
}

TEST_F(MEDIATEMPLATES, WebcamStatesAndItsFinishedFlag)
{
    auto* w = static_cast<WEBCAMWIN32MASTER*>(webcams->CreateAndAddMaster("w"));
    w->SetWebCamID(1);
    w->SetEndingScript(LITESTRING("CamDone"));
    EXPECT_TRUE(Command(*w, WEBCAMMASTER::s_commands, "IsFinished", {}).GetBool());
    // The commands only ask for a state; UpdatePlayer, called once a frame, moves the current
    // state there. It returns true while the camera plays or has just changed to pause, and false
    // once it is paused already or stopped.
    EXPECT_TRUE(Command(*w, WEBCAMMASTER::s_commands, "Play", {}).GetBool());
    EXPECT_EQ(w->currentState, MEDIAINSTANCE::STATE_STOP); // waits for the frame
    EXPECT_TRUE(w->UpdatePlayer());
    EXPECT_EQ(w->currentState, MEDIAINSTANCE::STATE_PLAY);
    // Cleared by hand, which shows that IsFinished reports this flag and lets the check at the end
    // prove that stopping sets it again.
    w->finished = false;
    EXPECT_FALSE(Command(*w, WEBCAMMASTER::s_commands, "IsFinished", {}).GetBool());
    Command(*w, WEBCAMMASTER::s_commands, "Pause", {});
    EXPECT_TRUE(w->UpdatePlayer());
    EXPECT_EQ(w->currentState, MEDIAINSTANCE::STATE_PAUSE);
    EXPECT_FALSE(w->UpdatePlayer()); // already there
    Command(*w, WEBCAMMASTER::s_commands, "Resume", {});
    EXPECT_TRUE(w->UpdatePlayer());
    EXPECT_EQ(w->currentState, MEDIAINSTANCE::STATE_PLAY);
    Command(*w, WEBCAMMASTER::s_commands, "Stop", {});
    // The update that carries out the stop also queues the ending script. The second update finds
    // the camera stopped already and must not queue it again, hence exactly one "CamDone" below.
    EXPECT_FALSE(w->UpdatePlayer());
    EXPECT_FALSE(w->UpdatePlayer());
    EXPECT_EQ(w->currentState, MEDIAINSTANCE::STATE_STOP);
    EXPECT_TRUE(w->finished);
    EXPECT_EQ(player->QueuedScripts(), (Names{"CamDone"}));
    EXPECT_FALSE(w->RenderPlayer()); // no target: nothing to fill
}

// A destroyed medium leaves the target's uses to the materials that hold them, and drops the one
// use it took itself (the webcam's default picture).
TEST_F(MEDIATEMPLATES, DestroyedMediaDropOnlyTheUsesTheyTook)
{
    VIDEOWIN32MASTER* v = Video("v", "intro.avi");
    auto* target = static_cast<TEXTUREMASTER*>(textures->FindMaster("video/intro"));
    ASSERT_NE(target, nullptr);
    target->AddRef(); // a material shows it; without a device the build only links the medium
    errors.Take();
    EXPECT_EQ(v->playerTarget, target);
    videos->UnloadMaster(v);
    // The one use left is the AddRef made above. A medium that released its target on destruction
    // would bring the count to 0 and take the texture away from a material still showing it.
    EXPECT_EQ(target->GetUseCount(), 1);

    auto* picture = static_cast<TEXTUREMASTER*>(textures->CreateAndAddMaster("cam_off"));
    picture->SetTextureType(TEXTUREMASTER::TYPE_COLOR);
    auto* w = static_cast<WEBCAMWIN32MASTER*>(webcams->CreateAndAddMaster("w"));
    w->SetWebCamID(2);
    // Here the medium does take a use of its own, which raises the count to 1. It has to give that
    // use back when the picture is replaced and again when the medium is destroyed, and both ways
    // are checked below.
    w->SetDefaultTexName(LITESTRING("cam_off"));
    EXPECT_EQ(w->GetDefaultTexture(), picture);
    EXPECT_EQ(picture->GetUseCount(), 1);
    auto* camTarget = static_cast<TEXTUREMASTER*>(textures->FindMaster("webcam/WebCam02"));
    camTarget->AddRef();
    errors.Take();
    EXPECT_EQ(w->playerTarget, camTarget);
    w->SetDefaultTexName(LITESTRING("none_such")); // the old use goes, no new one
    EXPECT_EQ(picture->GetUseCount(), 0);
    w->SetDefaultTexName(LITESTRING("cam_off"));
    webcams->UnloadMaster(w);
    EXPECT_EQ(picture->GetUseCount(), 0);
    EXPECT_EQ(camTarget->GetUseCount(), 1);
}

TEST_F(MEDIATEMPLATES, MediumStillReferencedIsReportedWhenDestroyed)
{
    VIDEOWIN32MASTER* v = Video("v", "intro.avi");
    // Set by hand to stand for two users that never let go. The destructor reports the count but
    // the unload goes through; the second clip, left at zero, shows that an ordinary unload says
    // nothing.
    v->referenceCount = 2;
    videos->UnloadMaster(v);
    EXPECT_EQ(errors.Take(), (Names{"MEDIAINSTANCE::~MEDIAINSTANCE > Refcount is:2 when deleting, should be zero"}));
    VIDEOWIN32MASTER* quiet = Video("q", "quiet.avi");
    videos->UnloadMaster(quiet);
    EXPECT_TRUE(errors.Take().empty());
}

// The target unloaded first: the medium's links no longer reach it.
TEST_F(MEDIATEMPLATES, UnloadedTargetIsNotReachedAgain)
{
    auto* w = static_cast<WEBCAMWIN32MASTER*>(webcams->CreateAndAddMaster("w"));
    w->SetWebCamID(4);
    auto* target = static_cast<TEXTUREMASTER*>(textures->FindMaster("webcam/WebCam04"));
    target->AddRef();
    ASSERT_EQ(w->playerTarget, target);
    // The use is given back first, so that the texture is unloaded with none outstanding and the
    // link from the medium is all that remains to be cut.
    target->ReleaseRef();
    textures->UnloadMaster(target);
    errors.Take();
    w->requestedState = MEDIAINSTANCE::STATE_PLAY;
    // The state still changes without a target, so the update returns true; only the drawing has
    // nothing to fill and returns false.
    EXPECT_TRUE(w->UpdatePlayer());
    EXPECT_FALSE(w->RenderPlayer());
    w->requestedState = MEDIAINSTANCE::STATE_STOP;
    EXPECT_FALSE(w->UpdatePlayer()); // the clear finds no target
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(MEDIATEMPLATES, MovieCopiesHoldTheirTargetWhileActive)
{
    auto* f = static_cast<FLASHMASTER*>(movies->CreateAndAddMaster("f"));
    f->SetFileName("menu.swf");
    // A movie keeps its extension in the name, with the dot as an underscore, where a clip drops
    // it: "menu.swf" gives "menu_swf", but "intro.avi" gives "intro".
    EXPECT_STREQ(f->ShortName(), "menu_swf");
    EXPECT_TRUE(player->IsRegistered(f));
    EXPECT_TRUE(Command(*f, FLASHMASTER::s_commands, "IsFinished", {}).GetBool());
    EXPECT_FALSE(Command(*f, FLASHMASTER::s_commands, "Invoke", {Text("go")}).GetBool());
    EXPECT_TRUE(Command(*f, FLASHMASTER::s_commands, "Play", {}).GetBool());
    // Play alone clears the finished state, although the template itself has nothing to update or
    // draw. The pictures belong to the copies made below.
    EXPECT_FALSE(Command(*f, FLASHMASTER::s_commands, "IsFinished", {}).GetBool());
    EXPECT_FALSE(f->UpdatePlayer());
    EXPECT_FALSE(f->RenderPlayer());

    f->width = 300; // height stays 0: raised to 8
    RESOURCE* copy = f->AcquireCopy();
    auto* movie = dynamic_cast<FLASHRESOURCE*>(copy);
    ASSERT_NE(movie, nullptr);
    movie->SetActive(true);
    char name[64];
    // Each copy has a target of its own, told apart by the copy's serial padded to three digits:
    // serial 7 would give "Internal/menu_swf/007". Two copies of one movie therefore do not share
    // a picture.
    std::snprintf(name, sizeof name, "Internal/menu_swf/%03d", int(copy->id.serial));
    RENDERTOTEXTUREMASTER* target = movie->GetRenderTarget();
    ASSERT_NE(target, nullptr);
    EXPECT_STREQ(target->ShortName(), name);
    EXPECT_EQ(targets->FindMaster(name), target);
    EXPECT_EQ(target->GetWidth(), 300.0f);
    EXPECT_EQ(target->GetHeight(), 8.0f);
    EXPECT_EQ(target->GetType(), 9);
    EXPECT_EQ(target->GetSizeType(), RENDERTOTEXTUREMASTER::SIZE_PIXELS);
    EXPECT_EQ(target->GetAntialising(), RENDERTOTEXTUREMASTER::ANTIALIAS_NONE);
    EXPECT_TRUE(target->IsAcquired());
    ASSERT_NE(movie->GetTexture(), nullptr);
    EXPECT_EQ(movie->GetTexture(), textures->GetRTTBitmap(name));
    // The ids are kept because the pointers are of no use once the copy is inactive. An id that no
    // longer leads to an object proves that the target and its texture were destroyed, not merely
    // let go by the copy.
    const SAFEID textureId = movie->GetTexture()->id;
    const SAFEID targetId = target->id;

    movie->SetActive(false);
    EXPECT_EQ(movie->GetRenderTarget(), nullptr);
    EXPECT_EQ(GetObjectFromSafeId(targetId), nullptr);
    EXPECT_EQ(GetObjectFromSafeId(textureId), nullptr);
    copy->Release();
}

// A movie copy that notes the keys it hears.
class HEARINGMOVIE : public FLASHRESOURCE {
public:
    using FLASHRESOURCE::FLASHRESOURCE;
    // Counts calls rather than keys, so the number tells how often the input reached this copy.
    bool OnKeyDown(int) override
    {
        ++keys;
        return false;
    }
    int keys = 0;
};

TEST_F(MEDIATEMPLATES, MovieCopiesListenOnlyWhenAskedAndWhileActive)
{
    for (bool handle : {true, false}) {
        SCOPED_TRACE(handle ? "HandleInput" : "no HandleInput");
        auto* f = static_cast<FLASHMASTER*>(movies->CreateAndAddMaster("f"));
        f->SetFileName("menu.swf");
        f->SetHandleInput(handle);
        {
            HEARINGMOVIE copy(f); // made before the input exists: not listening on its own
            // Declared after the copy, so it is destroyed before it. By then the copy is inactive
            // and the global is restored, and neither still leads to the dead input.
            INPUT input;
            IINPUT* saved = g_Input;
            g_Input = &input;
            kernel.realTime = 1.0f;
            copy.SetActive(true);
            kernel.realTime = 2.0f;
            input.DispatchKeyEvent(INPUTKEYNOTIFY::KEY_DOWN, 'A');
            EXPECT_EQ(copy.keys, handle ? 1 : 0);
            // The second key must leave the count where it was: 1 for a movie that listened while
            // active, 0 for one that never asked for input.
            copy.SetActive(false);
            kernel.realTime = 3.0f;
            input.DispatchKeyEvent(INPUTKEYNOTIFY::KEY_DOWN, 'A');
            EXPECT_EQ(copy.keys, handle ? 1 : 0);
            g_Input = saved;
        }
        // The copy was built on this template, so the inner block ends its life before the
        // template is unloaded. The unload also frees the name for the next round of the loop.
        movies->UnloadMaster(f);
    }
}

} // namespace
