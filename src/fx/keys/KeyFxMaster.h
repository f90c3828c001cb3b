#pragma once
// Keyframed-effect templates ("KYFX"): up to eight tracks, each naming a track template and bound
// to one object, compiled into one time-ordered list of key commands; a total length and a loop
// flag. Templates are made on demand, one per container (an actor, or a user-interface group or
// its template), and named after it.
#include "Resources/system/ResourceMaster.h"
#include "core/objects/AttInfo.h"
#include "core/text/LiteString.h"
#include "core/objects/SafeId.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace vossik {

class KEYADDCOMMAND;
class KEYBASECOMMAND;
class KEYFXRESOURCE;

class KEYFXMASTER : public RESOURCEMASTER {
public:
    static constexpr int32_t kMaxTracks = 8;
    static constexpr uint32_t FLAG_LOOP = 0x01;
    static constexpr float kFramesPerSecond = 30.0f;

    KEYFXMASTER(const char* shortName, RESOURCEMANAGER* manager);
    ~KEYFXMASTER() override;
    VSK_RUNNER_TYPE(runner::KEYFXMASTER)

    // Builds the command list before the first copy.
    RESOURCE* CreateNewCopy() override;

    // ---- attributes, in row order ----
    virtual void SetLoop(bool on) { m_flags = on ? (m_flags | FLAG_LOOP) : (m_flags & ~FLAG_LOOP); }
    virtual void SetTotalLength(float seconds) { m_totalLength = seconds; }
    // Track name i (0..7; another index is reported); rebuilds the command list once parsed.
    virtual void SetTracks(int32_t index, const LITESTRING& name);

    bool GetLoop() const { return (m_flags & FLAG_LOOP) != 0; }
    float GetTotalLength() const { return m_totalLength; }
    const LITESTRING& GetTracks(int32_t index) const;
    int32_t TrackCount() const { return int32_t(m_trackNames.size()); }

    // Rebuilds the command list from the tracks' texts: start keys for tracks without an add,
    // the total length grown to cover the interpolations, the loop goto.
    void ParseCommandList();
    // The command of one entry's text: the command word, then option and value pairs (a lone last
    // option gets an empty value); none (reported) for an unknown word. An option the command
    // refuses is reported and skipped.
    std::unique_ptr<KEYBASECOMMAND> ParseCommand(const char* text);
    // Files the command at the whole frame nearest time x 30 (a half up), after equal keys.
    KEYBASECOMMAND* AddCommand(std::unique_ptr<KEYBASECOMMAND> command, float time);
    void AddTrackStartKey(int32_t track, KEYADDCOMMAND* lastAdd);
    void ClearCommands();
    // Runs every command keyed from `from` to `to` (both inclusive) on the instance, in key
    // order, each with the time since its key.
    void RunCommands(float from, float to, KEYFXRESOURCE& instance);

    using COMMANDLIST = std::multimap<float, std::unique_ptr<KEYBASECOMMAND>>;
    const COMMANDLIST& Commands() const { return m_commands; }
    bool Parsed() const { return m_parsed; }

    static ATTINFO s_attributes[];

    SAFEID trackObjects[kMaxTracks]; // the object each track animates
    SAFEID container;                // the object it was made for; its instances go with it

private:
    float m_totalLength = 5.0f;
    uint32_t m_flags = 0;
    std::vector<LITESTRING> m_trackNames;
    COMMANDLIST m_commands;
    bool m_parsed = false;
    int32_t m_walking = 0; // RunCommands in progress: the list must not be rebuilt under it
};

} // namespace vossik
