#include "../Resources/FileTestUtil.h"
#include "../core/ErrorCapture.h"
#include "SonoScene.h"
#include "core/interfaces/IResources.h"
#include "Resources/system/IActor.h"
#include "Resources/system/Resources.h"
#include "audio/api/Sono.h"
#include "audio/core/channels/ChannelI.h"
#include "audio/core/system/SystemI.h"
#include "audio/sound/SoundEnvironment.h"
#include "audio/sound/SoundFxMaster.h"
#include "audio/sound/SoundKinds.h"
#include "audio/sound/SoundResource.h"
#include "audio/sound/SoundSonoManager.h"
#include "audio/sound/SoundSonoMaster.h"
#include "core/kernel/App.h"
#include "core/objects/CmdArgs.h"
#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IScene.h"
#include "core/kernel/Kernel.h"
#include "core/objects/RunnerRegistry.h"
#include "core/objects/SResult.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace vossik;

namespace {

std::string MonoWav(uint32_t frames)
{
    const std::vector<uint8_t> d =
        sonotest::pcm16Wav(1, 44100, frames, [](uint32_t i, int) { return int16_t((i % 100) * 300 - 15000); });
    return std::string(d.begin(), d.end());
}

struct TESTENVIRONMENT : SOUNDENVIRONMENT {
    float real = 0.0f, game = 0.0f;
    bool paused = false;
    VECTOR3 camera;
    float RealStep() const override { return real; }
    float GameStep() const override { return paused ? 0.0f : game; }
    bool GamePaused() const override { return paused; }
    bool GetListener(VECTOR3& position, VECTOR3& forward, VECTOR3& up) const override
    {
        position = camera;
        forward = VECTOR3(0, 0, 1);
        up = VECTOR3(0, 1, 0);
        return true;
    }
};

// Records the timeline events its instances run.
class RECORDINGSOUND : public SOUNDSONORESOURCE {
public:
    using SOUNDSONORESOURCE::SOUNDSONORESOURCE;
    std::vector<int32_t> events;

protected:
    void RunTimelineEvent(int32_t event) override
    {
        if (event != kEventTime)
            events.push_back(event);
        SOUNDSONORESOURCE::RunTimelineEvent(event);
    }
};

class RECORDINGMASTER : public SOUNDSONOMASTER {
public:
    using SOUNDSONOMASTER::SOUNDSONOMASTER;
    RESOURCE* CreateNewCopy() override { return new RECORDINGSOUND(this); }
};

void ChooseNonRealTime(SONO::System* system) { ASSERT_EQ(system->setOutput(SONO::OUTPUT_NOSOUND_NRT), SONO::RESULT_OK); }

class SoundInstances : public GAMEFOLDERTEST {
protected:
    void SetUp() override
    {
        GAMEFOLDERTEST::SetUp();
        SOUNDSONOMANAGER::s_startupHookForTest = &ChooseNonRealTime;
        ASSERT_TRUE(SOUNDSONOMANAGER::InitSONOSystem());
        SOUNDENVIRONMENT::Set(&env);
        Write("data/sound/beep.wav", MonoWav(44100));
        Write("data/sound/blip.wav", MonoWav(4410)); // 100 ms
        manager = std::make_unique<SOUNDSONOMANAGER>();
    }
    void TearDown() override
    {
        templates.clear();
        manager.reset();
        SOUNDENVIRONMENT::Set(nullptr);
        SOUNDSONOMANAGER::ShutdownSONOSystem();
        SOUNDSONOMANAGER::s_startupHookForTest = nullptr;
        GAMEFOLDERTEST::TearDown();
    }
    SOUNDSONOMASTER* Template(const char* file, bool recording = false)
    {
        std::unique_ptr<SOUNDSONOMASTER> m(recording ? new RECORDINGMASTER("t", manager.get())
                                                     : new SOUNDSONOMASTER("t", manager.get()));
        m->SetFileName(LITESTRING(file));
        m->SetVolumeRange(VECTOR2(1.0f, 1.0f));
        templates.push_back(std::move(m));
        return templates.back().get();
    }
    SOUNDSONORESOURCE* Play(SOUNDSONOMASTER* t)
    {
        auto* s = dynamic_cast<SOUNDSONORESOURCE*>(t->AcquireCopy());
        EXPECT_NE(s, nullptr);
        if (s)
            s->SetActive(true);
        return s;
    }
    static SONO::ChannelI* ChannelOf(const SOUNDSONORESOURCE* s)
    {
        SONO::ChannelI* c = nullptr;
        return SONO::ChannelI::validate(s->Channel().handle, &c) == SONO::RESULT_OK ? c : nullptr;
    }
    static bool Playing(SONO::Channel ch)
    {
        bool playing = false;
        ch.isPlaying(&playing);
        return playing;
    }

    TESTENVIRONMENT env;
    std::unique_ptr<SOUNDSONOMANAGER> manager;
    std::vector<std::unique_ptr<SOUNDSONOMASTER>> templates;
    ERRORCAPTURE errors;
};

TEST_F(SoundInstances, LinealDistanceSetsTheFactorAndTheChannelVolume)
{
    SOUNDSONOMASTER* t = Template("beep.wav");
    t->SetLoop(true);
    t->SetPlayerDistVolume(true);
    t->SetMinPlayerDist(2);
    t->SetMaxPlayerDist(10);
    SOUNDSONORESOURCE* s = Play(t);
    ASSERT_NE(ChannelOf(s), nullptr);
    EXPECT_EQ(ChannelOf(s)->volume, 0.0f); // until the first step
    EXPECT_EQ(ChannelOf(s)->minDistance, 10000000.0f);
    struct Case {
        float distance, factor;
    };
    for (Case c : {Case{6, 0.5f}, Case{12, 0.0f}, Case{1, 1.0f}, Case{10, 0.0f}, Case{2, 1.0f}}) {
        env.camera = VECTOR3(c.distance, 0, 0);
        s->Step();
        EXPECT_FLOAT_EQ(s->VolumeFactor(), c.factor) << c.distance;
        EXPECT_FLOAT_EQ(ChannelOf(s)->volume, c.factor) << c.distance;
    }
    // Measured along the sound's forward axis only: beside it, any distance is full volume.
    t->SetUseProjectedDistance(true);
    env.camera = VECTOR3(500, 0, 0);
    s->Step();
    EXPECT_FLOAT_EQ(s->VolumeFactor(), 1.0f);
    env.camera = VECTOR3(0, 0, 6);
    s->Step();
    EXPECT_FLOAT_EQ(s->VolumeFactor(), 0.5f);
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(SoundInstances, VolumeFadeRunsInGameTimeAndStopsWhilePaused)
{
    SOUNDSONOMASTER* t = Template("beep.wav");
    t->SetLoop(true);
    SOUNDSONORESOURCE* s = Play(t);
    s->FadeVolumeTo(0.0f, 2.0f);
    env.game = 1.0f;
    s->Step();
    EXPECT_FLOAT_EQ(s->Volume(), 0.5f);
    env.paused = true;
    s->Step();
    EXPECT_FLOAT_EQ(s->Volume(), 0.5f);
    env.paused = false;
    s->Step();
    EXPECT_FLOAT_EQ(s->Volume(), 0.0f);
    s->Step();
    EXPECT_FLOAT_EQ(s->Volume(), 0.0f);
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(SoundInstances, RemovalDieFadesLoopsAndLetsOneShotsPlayOut)
{
    SOUNDSONOMASTER* loop = Template("beep.wav");
    loop->SetLoop(true);
    loop->SetDieFadeTime(1.5f);
    SOUNDSONORESOURCE* s = Play(loop);
    s->Remove();
    ASSERT_TRUE(s->Dying());
    env.paused = true; // a die fade runs on in real time
    env.real = 0.5f;
    for (float want : {1.0f / 1.5f, 0.5f / 1.5f}) {
        s->Step();
        EXPECT_FLOAT_EQ(s->VolumeFactor(), want);
        EXPECT_TRUE(s->InUse());
    }
    s->Step();
    EXPECT_FALSE(s->InUse());
    EXPECT_FALSE(s->Active());

    SOUNDSONOMASTER* once = Template("beep.wav");
    SOUNDSONORESOURCE* o = Play(once);
    const SONO::Channel ch = o->Channel();
    o->Remove();
    EXPECT_TRUE(o->Active());
    EXPECT_FALSE(o->Dying());
    EXPECT_TRUE(Playing(ch));
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(SoundInstances, SpecificValueAddsToTheBaseVolume)
{
    SOUNDSONOMASTER* t = Template("beep.wav");
    t->SetVolumeRange(VECTOR2(0.5f, 0.5f));
    SOUNDSONORESOURCE* s = Play(t);
    s->SetSpecific(51);
    s->Step();
    EXPECT_FLOAT_EQ(ChannelOf(s)->volume, 0.7f);
}

TEST_F(SoundInstances, SingleInstanceSharesOneChannelUntilTheLastStops)
{
    SOUNDSONOMASTER* t = Template("beep.wav");
    t->SetSingleInstance(true);
    t->SetLoop(true);
    SOUNDSONORESOURCE* a = Play(t);
    SOUNDSONORESOURCE* b = Play(t);
    ASSERT_NE(a->Channel().handle, 0u);
    EXPECT_EQ(a->Channel().handle, b->Channel().handle);
    EXPECT_EQ(t->instanceCount, 2);
    const SONO::Channel ch = a->Channel();
    a->SetActive(false);
    EXPECT_EQ(t->instanceCount, 1);
    EXPECT_TRUE(Playing(ch));
    b->SetActive(false);
    EXPECT_EQ(t->instanceCount, 0);
    EXPECT_FALSE(Playing(ch));
}

TEST_F(SoundInstances, LoopWrapsRunFirstLoopThenLoop)
{
    SOUNDSONOMASTER* t = Template("blip.wav", true);
    t->SetLoop(true);
    auto* s = dynamic_cast<RECORDINGSOUND*>(Play(t));
    ASSERT_NE(s, nullptr);
    SONO::System* system = SOUNDSONOMANAGER::GetSystem();
    // Each update mixes one block of the non-real-time output.
    for (int frame = 0; frame < 400 && s->events.size() < 3; ++frame) {
        system->update();
        s->Step();
    }
    ASSERT_GE(s->events.size(), 3u);
    EXPECT_EQ(s->events[0], SOUNDSONORESOURCE::kEventStart);
    EXPECT_EQ(s->events[1], SOUNDSONORESOURCE::kEventFirstLoop);
    EXPECT_EQ(s->events[2], SOUNDSONORESOURCE::kEventLoop);
}

// Sound and effect templates in the registry, where names and instance ids resolve.
class SoundInstanceEffects : public SoundInstances {
protected:
    void SetUp() override
    {
        SoundInstances::SetUp();
        InstallSoundKinds();
        LoadRunnersInformation();
        registry = std::make_unique<RESOURCES>();
        saved = g_Resources;
        g_Resources = registry.get();
        effects = new SOUNDFXSONOMANAGER();
        ASSERT_TRUE(registry->AddManager(effects, "SOUNDFX", 0x10));
        sounds = new SOUNDSONOMANAGER();
        ASSERT_TRUE(registry->AddManager(sounds, "SOUND", 0x02));
    }
    SOUNDSONOMASTER* Named(const char* name, const char* file)
    {
        auto* t = dynamic_cast<SOUNDSONOMASTER*>(sounds->CreateAndAddMaster(name));
        if (t) {
            t->SetFileName(LITESTRING(file));
            t->SetVolumeRange(VECTOR2(1.0f, 1.0f));
        }
        return t;
    }
    void TearDown() override
    {
        registry.reset();
        g_Resources = saved;
        SoundInstances::TearDown();
    }
    SOUNDFXSONOMASTER* Effect(const char* name, int32_t type)
    {
        auto* fx = dynamic_cast<SOUNDFXSONOMASTER*>(effects->CreateAndAddMaster(name));
        if (fx)
            fx->SetEffectType(type);
        return fx;
    }
    static SONO::DSP* Head(const SOUNDSONORESOURCE* s)
    {
        SONO::DSP* head = nullptr;
        SONO::Channel ch = s->Channel();
        EXPECT_EQ(ch.getDSPHead(&head), SONO::RESULT_OK);
        return head;
    }
    static SONO::DSP* Input(SONO::DSP* unit)
    {
        SONO::DSP* in = nullptr;
        EXPECT_EQ(unit->getInput(0, &in), SONO::RESULT_OK);
        return in;
    }
    SRESULT Command(SOUNDSONORESOURCE* s, const char* name, std::vector<SRESULT> args)
    {
        const CMDINFO* row = FindCommand(s->GetTypeId(), name);
        SRESULT result;
        if (!row) {
            ADD_FAILURE() << "no command " << name;
            return result;
        }
        // As scripts call: the command's name in element 0, the arguments after it.
        args.insert(args.begin(), SRESULT());
        args.front().SetString(name);
        CMDARGS list(args.data(), uint32_t(args.size()), 1, SAFEID());
        row->handler(s, result, list);
        return result;
    }
    std::unique_ptr<RESOURCES> registry;
    IRESOURCES* saved = nullptr;
    SOUNDFXSONOMANAGER* effects = nullptr;
    SOUNDSONOMANAGER* sounds = nullptr;
};

TEST_F(SoundInstanceEffects, AnExclusiveGroupKeepsOnlyTheLatestSound)
{
    SOUNDSONOMASTER* first = Named("first", "beep.wav");
    SOUNDSONOMASTER* second = Named("second", "blip.wav");
    SOUNDSONOMASTER* other = Named("other", "blip.wav");
    first->SetExclusiveGroup(3);
    second->SetExclusiveGroup(3);
    other->SetExclusiveGroup(4);
    SOUNDSONORESOURCE* a = Play(first);
    SOUNDSONORESOURCE* c = Play(other);
    SOUNDSONORESOURCE* b = Play(second);
    EXPECT_FALSE(a->InUse());
    EXPECT_TRUE(b->Active());
    EXPECT_TRUE(c->Active());
}

TEST_F(SoundInstanceEffects, PlayMusicFadesTheOldOutWhileTheNewStartsAtOnce)
{
    Named("calm", "beep.wav")->SetLoop(true);
    Named("battle", "beep.wav")->SetLoop(true);
    sounds->PlayMusic("calm", 0.0f);
    SOUNDSONORESOURCE* calm = sounds->CurrentMusic();
    ASSERT_NE(calm, nullptr);
    sounds->PlayMusic("battle", 2.0f);
    SOUNDSONORESOURCE* battle = sounds->CurrentMusic();
    ASSERT_NE(battle, nullptr);
    EXPECT_NE(battle, calm);
    EXPECT_TRUE(battle->Active());
    EXPECT_TRUE(Playing(battle->Channel()));
    EXPECT_TRUE(calm->Dying());
    env.real = env.game = 1.0f;
    calm->Step();
    EXPECT_FLOAT_EQ(calm->VolumeFactor(), 0.5f);
    calm->Step();
    EXPECT_FALSE(calm->InUse());
    EXPECT_TRUE(Playing(battle->Channel()));
}

TEST_F(SoundInstanceEffects, AttachSplicesAUnitOfItsOwnAndDetachRestoresTheChain)
{
    SOUNDFXSONOMASTER* echo = Effect("echo", SOUNDFXMASTER::kEcho);
    ASSERT_NE(echo, nullptr);
    SOUNDSONOMASTER* t = Template("beep.wav");
    SOUNDSONORESOURCE* a = Play(t);
    SOUNDSONORESOURCE* b = Play(t);
    SONO::DSP* headA = Head(a);
    SONO::DSP* source = Input(headA);
    ASSERT_NE(source, nullptr);

    EXPECT_EQ(a->AttachEffect("echo"), SONO::RESULT_OK);
    EXPECT_EQ(b->AttachEffect("echo"), SONO::RESULT_OK);
    SONO::DSP* unit = a->EffectUnit();
    ASSERT_NE(unit, nullptr);
    // Each channel has its own unit, never the template's reference unit.
    EXPECT_NE(unit, b->EffectUnit());
    EXPECT_NE(unit, echo->Unit());
    EXPECT_EQ(Input(headA), unit);
    EXPECT_EQ(Input(unit), source);
    int type = 0;
    bool bypass = true, active = false;
    unit->getType(&type);
    unit->getBypass(&bypass);
    unit->getActive(&active);
    EXPECT_EQ(type, 6);
    EXPECT_FALSE(bypass);
    EXPECT_TRUE(active);
    float delay = 0.0f;
    unit->getParameter(0, &delay);
    EXPECT_EQ(delay, 500.0f);

    a->DetachSoundFx();
    EXPECT_EQ(a->EffectUnit(), nullptr);
    EXPECT_EQ(a->AttachedEffect(), nullptr);
    EXPECT_EQ(Input(headA), source);
    EXPECT_EQ(Input(Head(b)), b->EffectUnit()); // the other channel keeps its effect
    // A stopped channel takes its unit out with it.
    b->SetActive(false);
    EXPECT_EQ(b->EffectUnit(), nullptr);
    EXPECT_EQ(b->AttachedEffect(), echo);
}

TEST_F(SoundInstanceEffects, AnEffectWithoutUnitOrChannelIsOnlyRemembered)
{
    Effect("none", 99); // a kind outside the table: no unit
    Effect("echo", SOUNDFXMASTER::kEcho);
    SOUNDSONOMASTER* t = Template("beep.wav");
    SOUNDSONORESOURCE* s = Play(t);
    SONO::DSP* head = Head(s);
    SONO::DSP* source = Input(head);

    EXPECT_EQ(s->AttachEffect("none"), SONO::ERR_INVALID_PARAM);
    EXPECT_NE(s->AttachedEffect(), nullptr);
    EXPECT_EQ(s->EffectUnit(), nullptr);
    EXPECT_EQ(Input(head), source);
    s->DetachSoundFx();
    EXPECT_EQ(s->AttachedEffect(), nullptr);
    EXPECT_EQ(Input(head), source);

    // Attached before playing: spliced when the channel starts.
    SOUNDSONORESOURCE* later = dynamic_cast<SOUNDSONORESOURCE*>(t->AcquireCopy());
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->AttachEffect("echo"), SONO::RESULT_OK);
    EXPECT_EQ(later->EffectUnit(), nullptr);
    later->SetActive(true);
    ASSERT_NE(later->EffectUnit(), nullptr);
    EXPECT_EQ(Input(Head(later)), later->EffectUnit());
}

TEST_F(SoundInstanceEffects, ScriptCommandsReachTheInstance)
{
    Effect("echo", SOUNDFXMASTER::kEcho);
    SOUNDSONOMASTER* t = Template("beep.wav");
    SOUNDSONORESOURCE* s = Play(t);
    auto text = [](const char* v) {
        SRESULT r;
        r.SetString(v);
        return r;
    };
    auto number = [](float v) {
        SRESULT r;
        r.SetFloat(v);
        return r;
    };
    EXPECT_TRUE(Command(s, "AddSoundFx", {text("echo")}).GetBool());
    EXPECT_NE(s->EffectUnit(), nullptr);
    EXPECT_TRUE(Command(s, "RemoveSoundFx", {}).GetBool());
    EXPECT_EQ(s->AttachedEffect(), nullptr);
    EXPECT_TRUE(Command(s, "ChangeVolume", {number(0.25f)}).GetBool());
    EXPECT_FLOAT_EQ(s->Volume(), 0.25f);
    EXPECT_TRUE(Command(s, "FadeVolumeTo", {number(1.0f), number(2.0f)}).GetBool());
    env.game = 1.0f;
    s->Step();
    EXPECT_FLOAT_EQ(s->Volume(), 0.625f);
}

TEST_F(SoundInstances, TurningLoopOnLoopsPlayingChannelsOverTheWholeSound)
{
    SOUNDSONOMASTER* t = Template("blip.wav");
    SOUNDSONORESOURCE* s = Play(t);
    SONO::ChannelI* c = ChannelOf(s);
    ASSERT_NE(c, nullptr);
    t->SetLoop(true);
    SONO::ChannelI::Info info{};
    c->getChannelInfo(&info);
    EXPECT_EQ(info.mode & SONO::MODE_LOOP_NORMAL, SONO::MODE_LOOP_NORMAL);
    EXPECT_EQ(info.loopStart, 0u);
    EXPECT_EQ(info.loopEnd, 4409u);
    // Looping, it is still playing well past its 100 ms.
    SONO::System* system = SOUNDSONOMANAGER::GetSystem();
    for (int frame = 0; frame < 100; ++frame)
        system->update();
    EXPECT_TRUE(Playing(s->Channel()));
}

TEST_F(SoundInstances, PauseFadesOutInRealTimeThenPausesAndFadesBackIn)
{
    SOUNDSONOMASTER* t = Template("beep.wav");
    t->SetPauseWithGame(true);
    t->SetFadeOnPause(true);
    t->SetPauseFadeTime(0.4f);
    SOUNDSONORESOURCE* s = Play(t);
    SONO::ChannelI* c = ChannelOf(s);
    ASSERT_NE(c, nullptr);
    auto paused = [&] {
        bool p = false;
        c->getPaused(&p);
        return p;
    };
    env.paused = true;
    env.real = 0.1f;
    const float falling[] = {0.75f, 0.5f, 0.25f, 0.0f};
    for (float expected : falling) {
        s->Step();
        EXPECT_NEAR(s->PauseFactor(), expected, 1e-6f);
        EXPECT_EQ(paused(), expected == 0.0f);
    }
    env.paused = false;
    s->Step();
    EXPECT_NEAR(s->PauseFactor(), 0.25f, 1e-6f);
    EXPECT_FALSE(paused());
}

// The game's own environment: the listener is wherever the renderer's active camera is.
class CAMERAACTOR : public CMDBASE, public IACTOR {
public:
    const VECTOR3& GetPos() const override { return position; }
    const QUATERNION& GetRotation() const override { return rotation; }
    const VECTOR3& GetScale() const override { return scale; }
    float GetOpacity() const override { return 1.0f; }
    int32_t GetZSort() const override { return 0; }
    int32_t GetLightMask() const override { return 0; }
    bool IsActive() const override { return true; }
    void MarkBoundingBoxDirty() override {}
    VECTOR3 position, scale{1, 1, 1};
    QUATERNION rotation;
};

class CAMERARENDERER : public IRENDERER {
public:
    CMDBASE* GetActiveCamera() override { return camera; }
    CMDBASE* camera = nullptr;
};

TEST_F(SoundInstances, TheListenerFollowsTheActiveCamera)
{
    SOUNDENVIRONMENT::Set(nullptr);
    CAMERAACTOR camera;
    camera.position = VECTOR3(1, 2, 3);
    camera.rotation = QUATERNION::FromDirection(VECTOR3(1, 0, 0), VECTOR3(0, 1, 0));
    CAMERARENDERER renderer;
    renderer.camera = &camera;
    IRENDERER* saved = g_Renderer;
    g_Renderer = &renderer;
    manager->Update();
    g_Renderer = saved;
    SONO::SystemI* system = nullptr;
    ASSERT_EQ(SONO::SystemI::validate(SOUNDSONOMANAGER::GetSystem(), &system), SONO::RESULT_OK);
    const SONO::Listener& l = system->listener(0);
    EXPECT_FLOAT_EQ(l.position.x, 1.0f);
    EXPECT_FLOAT_EQ(l.position.y, 2.0f);
    EXPECT_FLOAT_EQ(l.position.z, 3.0f);
    EXPECT_NEAR(l.forward.x, 1.0f, 1e-5f);
    EXPECT_NEAR(l.forward.z, 0.0f, 1e-5f);
    EXPECT_NEAR(l.up.y, 1.0f, 1e-5f);
}

void ChooseWavWriter(SONO::System* system) { ASSERT_EQ(system->setOutput(SONO::OUTPUT_WAVWRITER_NRT), SONO::RESULT_OK); }

// The mix written by the non-real-time WAV writer, measured by sox.
class SoundMixOracle : public SoundInstances {
protected:
    void SetUp() override
    {
        SoundInstances::SetUp();
        previousDirectory = std::filesystem::current_path();
        std::filesystem::current_path(root); // the writer's file lands here
        SOUNDSONOMANAGER::ShutdownSONOSystem();
        SOUNDSONOMANAGER::s_startupHookForTest = &ChooseWavWriter;
        ASSERT_TRUE(SOUNDSONOMANAGER::InitSONOSystem());
    }
    void TearDown() override
    {
        SoundInstances::TearDown();
        std::filesystem::current_path(previousDirectory);
    }
    static std::string Run(const std::string& command)
    {
        std::string out;
        if (FILE* p = popen(command.c_str(), "r")) {
            char buffer[256];
            while (fgets(buffer, sizeof buffer, p))
                out += buffer;
            pclose(p);
        }
        return out;
    }
    static double Field(const std::string& stat, const char* name)
    {
        const size_t at = stat.find(name);
        return at == std::string::npos ? -1.0 : std::atof(stat.c_str() + stat.find(':', at) + 1);
    }
    // Mixes about a second of a fresh copy of the template, closes the writer and answers
    // sox's statistics of one side of the file.
    std::string MixAndMeasure(bool positional, int side)
    {
        if (!SOUNDSONOMANAGER::IsSystemStarted() && !SOUNDSONOMANAGER::InitSONOSystem())
            return "no audio";
        SOUNDSONOMASTER* t = Template("sine.wav");
        t->SetVolumeRange(VECTOR2(0.5f, 0.5f));
        t->SetPlayerDistVolume(positional);
        t->SetMinPlayerDist(2.0f);
        t->SetMaxPlayerDist(10.0f);
        manager->SetGroupVolume(0, 0.5f);
        SOUNDSONORESOURCE* s = Play(t);
        for (int frame = 0; s && frame < 40; ++frame) {
            s->Step();
            SOUNDSONOMANAGER::GetSystem()->update();
        }
        if (s)
            s->Release();
        templates.clear(); // the template's sound goes before the engine does
        SOUNDSONOMANAGER::ShutdownSONOSystem();
        return Run("sox sonooutput.wav -n remix " + std::to_string(side) + " stat 2>&1");
    }
    std::filesystem::path previousDirectory;
};

TEST_F(SoundMixOracle, VolumeRangeGroupVolumeAndDistanceScaleTheMixedSine)
{
    if (Run("sox --version").empty())
        GTEST_SKIP() << "sox is not installed";
    Run("sox -n -r 44100 -c 1 -b 16 " + Game() + "data/sound/sine.wav synth 2 sine 440 vol 0.5");
    env.camera = VECTOR3(0, 0, -6); // facing +Z: the sound at the origin is 6 units ahead
    // The sine's RMS (0.3536) x volume 0.5 x group volume 0.5 x 1/sqrt(2) for a centred mono
    // source on each side; LINEAL 2/10 at 6 units halves it.
    const struct {
        bool positional;
        double rms;
    } cases[] = {{false, 0.0625}, {true, 0.03125}};
    for (const auto& c : cases)
        for (int side : {1, 2}) {
            const std::string stat = MixAndMeasure(c.positional, side);
            EXPECT_NEAR(Field(stat, "RMS     amplitude"), c.rms, c.rms * 0.01) << c.positional << side << stat;
            EXPECT_NEAR(Field(stat, "Rough   frequency"), 440.0, 4.4) << c.positional << side << stat;
        }
}

// The scene of one actor that a reverb zone follows.
class ZONESCENE : public ISCENE {
public:
    ZONESCENE()
    {
        owner.id.type = SAFEID_ACTOR;
        owner.id.index = 3;
        owner.id.serial = 11;
    }
    CMDBASE* GetActorBySafeId(const SAFEID& id) override { return present && id == owner.id ? &owner : nullptr; }
    VECTOR3 GetActorPos(CMDBASE*) override { return position; }
    CMDBASE owner;
    VECTOR3 position;
    bool present = true;
};

// A short burst at the listener, mixed through the real engine into the WAV writer, with a reverb
// zone around the listener or far away: inside, the burst comes out with the zone's tail (a
// second and a half of decay), outside as it went in. Measured by sox over half a second that
// starts 0.2 s after the burst has ended.
TEST_F(SoundMixOracle, AReverbZoneAroundTheListenerGivesTheSoundItsTail)
{
    if (Run("sox --version").empty())
        GTEST_SKIP() << "sox is not installed";
    env.camera = VECTOR3(0, 0, -1);
    struct CASE {
        const char* where;
        VECTOR3 zone;
    };
    double tail[2] = {};
    int n = 0;
    for (const CASE& c : {CASE{"inside", VECTOR3(0, 0, 0)}, CASE{"outside", VECTOR3(200, 0, 0)}}) {
        if (!SOUNDSONOMANAGER::IsSystemStarted()) {
            ASSERT_TRUE(SOUNDSONOMANAGER::InitSONOSystem());
        }
        ZONESCENE scene;
        scene.position = c.zone;
        ISCENE* saved = g_Scene;
        g_Scene = &scene;
        ASSERT_TRUE(manager->SetReverbZone(scene.owner.id, 6.0f, 12.0f, 1.5f, 0)) << c.where;
        manager->Update(); // the ambient reverb gets its unit before the burst starts
        SOUNDSONOMASTER* t = Template("blip.wav");
        t->SetPlayerDistVolume(true);
        t->SetMinPlayerDist(2.0f);
        t->SetMaxPlayerDist(10.0f);
        SOUNDSONORESOURCE* s = Play(t);
        for (int frame = 0; s && frame < 60; ++frame) {
            s->Step();
            manager->Update();
        }
        EXPECT_EQ(SOUNDSONOMANAGER::ReverbZoneCount(), 1u);
        if (s)
            s->Release();
        templates.clear();
        SOUNDSONOMANAGER::ShutdownSONOSystem();
        EXPECT_EQ(SOUNDSONOMANAGER::ReverbZoneCount(), 0u) << "the zones go with the engine";
        g_Scene = saved;
        const std::string burst = Run("sox sonooutput.wav -n trim 0 0.1 stat 2>&1");
        EXPECT_GT(Field(burst, "RMS     amplitude"), 0.05) << c.where << burst;
        const std::string stat = Run("sox sonooutput.wav -n trim 0.35 0.5 stat 2>&1");
        tail[n++] = Field(stat, "RMS     amplitude");
        ASSERT_GE(tail[n - 1], 0.0) << c.where << stat;
    }
    EXPECT_GT(tail[0], 0.005) << "inside: the tail";
    EXPECT_LT(tail[1], 0.0002) << "outside: silence after the burst";
}

// The zone follows its owner and goes when the owner leaves the scene; values out of range are
// refused with a report.
TEST_F(SoundInstances, AReverbZoneLivesWithItsOwner)
{
    ZONESCENE scene;
    ISCENE* saved = g_Scene;
    g_Scene = &scene;
    EXPECT_FALSE(manager->SetReverbZone(scene.owner.id, 8.0f, 4.0f, 1.0f, 0));
    EXPECT_FALSE(manager->SetReverbZone(scene.owner.id, 1.0f, 4.0f, 1.0f, 500));
    EXPECT_EQ(errors.Take().size(), 2u);
    ASSERT_TRUE(manager->SetReverbZone(scene.owner.id, 1.0f, 4.0f, 1.0f, -500));
    ASSERT_TRUE(manager->SetReverbZone(scene.owner.id, 2.0f, 5.0f, 2.0f, 0)) << "the same owner changes its zone";
    EXPECT_EQ(SOUNDSONOMANAGER::ReverbZoneCount(), 1u);
    manager->Update();
    EXPECT_EQ(SOUNDSONOMANAGER::ReverbZoneCount(), 1u);
    scene.present = false;
    manager->Update();
    EXPECT_EQ(SOUNDSONOMANAGER::ReverbZoneCount(), 0u);
    EXPECT_FALSE(manager->SetReverbZone(scene.owner.id, 1.0f, 4.0f, 1.0f, 0)) << "no owner to follow";
    g_Scene = saved;
}

TEST_F(SoundInstances, AOneShotReleasesItselfWhenItEnds)
{
    SOUNDSONOMASTER* t = Template("blip.wav");
    SOUNDSONORESOURCE* s = Play(t);
    SONO::System* system = SOUNDSONOMANAGER::GetSystem();
    for (int frame = 0; frame < 400 && s->InUse(); ++frame) {
        system->update();
        s->Step();
    }
    EXPECT_FALSE(s->InUse());
    EXPECT_EQ(s->Channel().handle, 0u);
}

TEST_F(SoundInstances, AMissingFileReportsAtEachActivationAndGetsNoChannel)
{
    SOUNDSONOMASTER* t = Template("none.wav");
    SOUNDSONORESOURCE* s = Play(t);
    EXPECT_EQ(t->GetLength(), 0u);
    EXPECT_EQ(s->Channel().handle, 0u);
    s->SetActive(false);
    s->SetActive(true);
    const std::vector<std::string> reports = errors.Take();
    int playing = 0;
    for (const std::string& m : reports)
        playing += m.rfind("Error playing sample:t (", 0) == 0;
    EXPECT_EQ(playing, 2);
    s->Step(); // nothing to step without a channel
    EXPECT_TRUE(s->Active());
}

} // namespace

namespace {

class SoundMusic : public SoundInstances {};

TEST_F(SoundMusic, UnknownMusicReportsOnceAndTheCurrentPlaysOn)
{
    SOUNDSONOMASTER* t = Template("beep.wav");
    t->SetLoop(true);
    SOUNDSONORESOURCE* current = Play(t);
    // Made current by hand: the registry that resolves names is not part of this test.
    manager->PlayMusic("nothing", 2.0f);
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"SOUNDMANAGER::PlayMusic> sound nothing not found"});
    EXPECT_TRUE(current->Active());
    EXPECT_FALSE(current->Dying());
}

TEST_F(SoundMusic, StoppedMusicDiesOverItsFadeEvenAsAOneShot)
{
    SOUNDSONOMASTER* t = Template("beep.wav"); // one second, no loop
    SOUNDSONORESOURCE* s = Play(t);
    s->StartDying(2.0f);
    env.real = 1.0f;
    s->Step();
    EXPECT_FLOAT_EQ(s->VolumeFactor(), 0.5f);
    EXPECT_TRUE(s->InUse());
    s->Step();
    EXPECT_FALSE(s->InUse());
}

} // namespace

namespace {

// The WAV writer's file on the kernel's clock, frame by frame as the kernel runs them: the clock,
// the sounds the frame's scripts start, then the resource step that writes the blocks due. The
// frames last 1/60 s, not a whole number of the writer's blocks.
class SoundRecording : public SoundInstances {
protected:
    void SetUp() override
    {
        SoundInstances::SetUp();
        SOUNDSONOMANAGER::ShutdownSONOSystem();
        SOUNDSONOMANAGER::s_startupHookForTest = nullptr;
        savedKernel = g_Kernel;
        kernel = std::make_unique<KERNEL>();
        errors.Forget("No default plugin"); // a bare kernel: its clock is all this needs
        g_Kernel = kernel.get();
        SOUNDSONOMANAGER::s_wavOutputFile = (root / "recording.wav").string();
        // A burst (a 1 kHz square near full scale) and a quiet music sound, both at the mix rate.
        Write("data/sound/burst.wav", Wav48k(4800, [](uint32_t i) { return int16_t(i % 48 < 24 ? 24000 : -24000); }));
        Write("data/sound/music.wav", Wav48k(96000, [](uint32_t i) { return int16_t(i % 240 < 120 ? 300 : -300); }));
    }
    void TearDown() override
    {
        SoundInstances::TearDown();
        SOUNDSONOMANAGER::s_wavOutputFile.clear();
        g_Kernel = savedKernel;
        kernel.reset();
    }
    template <class SAMPLE>
    static std::string Wav48k(uint32_t frames, SAMPLE sample)
    {
        const std::vector<uint8_t> d = sonotest::pcm16Wav(1, 48000, frames, [&](uint32_t i, int) { return sample(i); });
        return std::string(d.begin(), d.end());
    }
    // Plays 40 frames; the music (when asked) starts in the first, at time 0, the burst in the
    // given frame. Answers the file's left side, at its rate.
    std::vector<int16_t> Record(bool music, int burstFrame, int* rate)
    {
        *rate = 0;
        kernel->realTime = 0.0f;
        if (!SOUNDSONOMANAGER::InitSONOSystem())
            return {};
        SOUNDSONOMASTER* tune = Template("music.wav");
        tune->SetGroup(kSoundGroupMusic);
        SOUNDSONOMASTER* burst = Template("burst.wav");
        std::vector<SOUNDSONORESOURCE*> played;
        if (music)
            played.push_back(Play(tune));
        manager->Update();
        for (int frame = 1; frame <= 40; ++frame) {
            kernel->realTime = float(frame) / 60.0f;
            if (frame == burstFrame)
                played.push_back(Play(burst));
            manager->Update();
        }
        for (SOUNDSONORESOURCE* s : played)
            if (s)
                s->Release();
        templates.clear();
        SOUNDSONOMANAGER::ShutdownSONOSystem(); // the writer closes its file
        std::ifstream in(SOUNDSONOMANAGER::s_wavOutputFile, std::ios::binary);
        const std::vector<char> wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto u16 = [&](size_t at) { return uint32_t(uint8_t(wav[at])) | uint32_t(uint8_t(wav[at + 1])) << 8; };
        auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
        if (wav.size() < 44 || std::memcmp(wav.data() + 12, "fmt ", 4) != 0)
            return {};
        const uint32_t channels = u16(22), bits = u16(34);
        size_t at = 12;
        while (at + 8 <= wav.size() && std::memcmp(wav.data() + at, "data", 4) != 0)
            at += 8 + u32(at + 4);
        if (bits != 16 || channels == 0 || at + 8 > wav.size())
            return {};
        *rate = int(u32(24));
        std::vector<int16_t> left;
        for (size_t i = at + 8; i + 2 * channels <= wav.size(); i += 2 * channels)
            left.push_back(int16_t(u16(i)));
        return left;
    }
    std::unique_ptr<KERNEL> kernel;
    KERNEL* savedKernel = nullptr;
};

// A sound started at a frame of time t begins at t in the file, to the sample, and a music
// sound started before it does not move it: the music's start once wrote a block of its own (every
// later sound 21.3 ms late), and a sound started in a frame played from where the writer had got
// to, up to a frame and a block early.
TEST_F(SoundRecording, ASoundStartsAtItsFramesTimeInTheFileWithOrWithoutMusicBefore)
{
    const struct {
        bool music;
        int burstFrame;
    } cases[] = {{false, 20}, {true, 20}, {true, 31}};
    for (const auto& c : cases) {
        int rate = 0;
        const std::vector<int16_t> left = Record(c.music, c.burstFrame, &rate);
        ASSERT_GT(rate, 0) << "no recording";
        size_t onset = 0;
        while (onset < left.size() && std::abs(int(left[onset])) < 1000)
            ++onset;
        ASSERT_LT(onset, left.size()) << "the burst is not in the file";
        // The frame's time on the kernel's clock, in the file's frames; the burst's first two
        // frames may still be in the voice's ramp below the threshold.
        const double t = double(float(c.burstFrame) / 60.0f) * rate;
        EXPECT_NEAR(double(onset), t, 2.0) << "music " << c.music << ", frame " << c.burstFrame << ": "
                                           << (double(onset) - t) / rate * 1000.0 << " ms off";
        int before = 0;
        for (size_t i = 0; i < onset; ++i)
            before = std::max(before, std::abs(int(left[i])));
        if (c.music) {
            EXPECT_GT(before, 100) << "the music plays before the burst";
        } else {
            EXPECT_EQ(before, 0);
        }
    }
}

} // namespace
