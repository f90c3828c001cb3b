// Keyframed-effect templates: the tracks' command-list texts compiled into one multimap of key
// commands by key time. A text is cut at ";" into entries "FRAME COMMAND OPTION VALUE ...": the
// first blank ends the frame field, the rest is split into words by the command tokenizer, the
// first word names the command and the others pair up as option and value.
#include "fx/keys/KeyFxMaster.h"

#include "Resources/system/AttachableResource.h"
#include "Resources/system/Resources.h"
#include "core/base/ErrorLog.h"
#include "core/text/GenString.h"
#include "fx/keys/KeyCommand.h"
#include "fx/keys/KeyFxResource.h"
#include "fx/keys/KeyFxTrack.h"
#include "gui/base/GuiControl.h"
#include "platform/Assert.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace vossik {

// Attribute rows: the loop switch, the length and up to kMaxTracks track names.
ATTINFO KEYFXMASTER::s_attributes[] = {
    VSK_ATT(KEYFXMASTER, "Loop", ATT_BOOL, GetLoop, SetLoop),
    VSK_ATT(KEYFXMASTER, "TotalLength", ATT_FLOAT, GetTotalLength, SetTotalLength),
    VSK_ATT(KEYFXMASTER, "Tracks", ATT_STRING, GetTracks, SetTracks, KEYFXMASTER::kMaxTracks),
    ATTINFO{},
};

namespace {

// The name a track getter answers for a track not yet written.
const LITESTRING& EmptyName()
{
    static const LITESTRING empty;
    return empty;
}

// A key command by its name (case ignored); null for an unknown name.
std::unique_ptr<KEYBASECOMMAND> MakeCommand(const char* word)
{
    if (strcasecmp(word, "add") == 0)
        return std::make_unique<KEYADDCOMMAND>();
    if (strcasecmp(word, "addGui") == 0)
        return std::make_unique<ADDGUI>();
    if (strcasecmp(word, "addActor") == 0)
        return std::make_unique<ADDACTOR>();
    if (strcasecmp(word, "fade") == 0)
        return std::make_unique<KEYOPACITYINTERPOLATE>();
    if (strcasecmp(word, "scale") == 0)
        return std::make_unique<KEYSCALEINTERPOLATE>();
    if (strcasecmp(word, "moveTo") == 0)
        return std::make_unique<KEYPOSINTERPOLATE>();
    if (strcasecmp(word, "rotateTo") == 0)
        return std::make_unique<KEYANGINTERPOLATE>();
    if (strcasecmp(word, "goto") == 0)
        return std::make_unique<KEYGOTOCMD>();
    return nullptr;
}

// The running track template manager, or null.
RESOURCEMANAGER* TrackManager()
{
    RESOURCES* registry = RESOURCES::Instance();
    return registry ? registry->FindManager("KEYFXTRACK") : nullptr;
}

} // namespace

KEYFXMASTER::KEYFXMASTER(const char* shortName, RESOURCEMANAGER* manager_) : RESOURCEMASTER(shortName, manager_) {}

KEYFXMASTER::~KEYFXMASTER()
{
    // The copies go while the command list they walk still exists.
    DestroyCopies(true);
}

RESOURCE* KEYFXMASTER::CreateNewCopy()
{
    if (!m_parsed) {
        ParseCommandList();
        m_parsed = true;
    }
    return new KEYFXRESOURCE(this);
}

// The track name of an index, or empty.
const LITESTRING& KEYFXMASTER::GetTracks(int32_t index) const
{
    return index >= 0 && index < TrackCount() ? m_trackNames[size_t(index)] : EmptyName();
}

// Track names grow in steps of four.
void KEYFXMASTER::SetTracks(int32_t index, const LITESTRING& text)
{
    if (index < 0 || index >= kMaxTracks) {
        ERRORLOG::LogError("%s> track index %d out of range for %s", "KEYFXMASTER::SetTracks", index, FullName());
        return;
    }
    if (index >= TrackCount())
        m_trackNames.resize(std::min<size_t>((size_t(index) + 4) / 4 * 4, kMaxTracks));
    m_trackNames[size_t(index)] = text;
    if (m_parsed)
        ParseCommandList();
}

// Drops every compiled command.
void KEYFXMASTER::ClearCommands()
{
    VSK_ASSERT(m_walking == 0, "a key effect's commands dropped while they run");
    m_commands.clear();
}

KEYBASECOMMAND* KEYFXMASTER::AddCommand(std::unique_ptr<KEYBASECOMMAND> command, float time)
{
    VSK_ASSERT(m_walking == 0, "a key effect's command filed while the list runs");
    const double frames = std::trunc(double(time) * kFramesPerSecond + 0.5);
    // Far keys are kept far but finite, so the frame stays a whole number in range.
    command->frame = int32_t(std::fmax(-1e9, std::fmin(1e9, std::isnan(frames) ? 0.0 : frames)));
    KEYBASECOMMAND* filed = command.get();
    m_commands.emplace(float(command->frame) / kFramesPerSecond, std::move(command));
    return filed;
}

std::unique_ptr<KEYBASECOMMAND> KEYFXMASTER::ParseCommand(const char* text)
{
    GENSTRING words;
    words.Tokenize(text ? text : ""); // a failure reports itself and leaves no words
    const int32_t count = words.TokensValid() ? words.TokenCount() : 0;
    const char* word = count > 0 ? words.GetToken(0) : "";
    std::unique_ptr<KEYBASECOMMAND> command = MakeCommand(word);
    if (!command) {
        ERRORLOG::LogError("Unknown command %s on scfx master %s", word, GetName());
        return nullptr;
    }
    for (int32_t i = 1; i < count; i += 2) {
        const char* value = i + 1 < count ? words.GetToken(i + 1) : "";
        if (!command->Parse(words.GetToken(i), value))
            ERRORLOG::LogError("Incorrect argument %s on command %s", words.GetToken(i), text ? text : "");
    }
    return command;
}

void KEYFXMASTER::ParseCommandList()
{
    if (m_walking > 0) {
        // Commands are running from this list: it is rebuilt at the next chance instead.
        m_parsed = false;
        return;
    }
    // Each named track in turn, up to the first empty name; an unknown track is reported and skipped.
    ClearCommands();
    RESOURCEMANAGER* tracks = TrackManager();
    for (int32_t t = 0; t < TrackCount() && !m_trackNames[size_t(t)].Empty(); ++t) {
        const char* name = m_trackNames[size_t(t)].CStr();
        auto* track = dynamic_cast<KEYFXTRACKMASTER*>(tracks ? tracks->GetMaster(name) : nullptr);
        if (!track) {
            ERRORLOG::LogError("%s> could not find KEYFXTRACKMASTER '%s'", "KEYFXMASTER::ParseCommandList", name);
            continue;
        }
        float latestEnd = 0.0f;
        KEYADDCOMMAND* lastAdd = nullptr;
        GENSTRING entries;
        entries.Split(track->GetScript().CStr(), ";");
        // Entries with no command after the frame field are skipped.
        for (int32_t e = 0; e < entries.TokenCount(); ++e) {
            const char* entry = entries.GetToken(e);
            const char* blank = std::strchr(entry, ' ');
            if (!blank || !blank[1])
                continue;
            const std::string frameField(entry, size_t(blank - entry));
            const float time = float(std::strtod(frameField.c_str(), nullptr)) / kFramesPerSecond;
            std::unique_ptr<KEYBASECOMMAND> parsed = ParseCommand(blank + 1);
            if (!parsed)
                continue;
            parsed->track = t;
            KEYBASECOMMAND* cmd = AddCommand(std::move(parsed), time);
            // The latest end of any tween stretches the length; the track's last add is remembered.
            if (auto* tween = dynamic_cast<KEYINTERPOLATECMD*>(cmd))
                latestEnd = std::fmax(latestEnd, time + tween->duration);
            else
                lastAdd = dynamic_cast<KEYADDCOMMAND*>(cmd);
        }
        AddTrackStartKey(t, lastAdd);
        if (latestEnd > m_totalLength)
            SetTotalLength(latestEnd);
    }
    // A looping effect jumps back to the start at its length.
    if (GetLoop()) {
        auto loop = std::make_unique<KEYGOTOCMD>();
        loop->track = 0;
        AddCommand(std::move(loop), m_totalLength);
    }
}

// Binds a track's object: to its last add command, or, without one, to a new add at time 0 that
// starts from the object's current transform. Only actors, GUI controls with a template and
// attachable copies get one.
void KEYFXMASTER::AddTrackStartKey(int32_t t, KEYADDCOMMAND* lastAdd)
{
    if (t < 0 || t >= kMaxTracks)
        return;
    if (lastAdd) {
        // Only the track's last add is bound; earlier ones keep the null target and do nothing.
        lastAdd->target = trackObjects[t];
        return;
    }
    CMDBASE* object = GetObjectFromSafeId(trackObjects[t]);
    if (!object)
        return;
    std::unique_ptr<KEYADDCOMMAND> key;
    if (object->GetTypeId() == runner::ACTOR.id) {
        key = std::make_unique<ADDACTOR>();
    } else if (auto* control = dynamic_cast<GUICONTROL*>(object)) {
        if (!control->Template())
            return;
        key = std::make_unique<ADDGUI>();
    } else if (dynamic_cast<ATTACHABLERESOURCE*>(object)) {
        key = std::make_unique<KEYADDCOMMAND>();
    } else {
        return;
    }
    key->CaptureFrom(object);
    key->target = trackObjects[t];
    key->track = t;
    AddCommand(std::move(key), 0.0f);
}

void KEYFXMASTER::RunCommands(float from, float to, KEYFXRESOURCE& instance)
{
    ++m_walking;
    for (auto it = m_commands.lower_bound(from); it != m_commands.end() && it->first <= to; ++it)
        if (it->second)
            it->second->Execute(instance, to - it->first);
    --m_walking;
}

} // namespace vossik
