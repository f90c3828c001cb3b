#pragma once
// Real game processes in a LAN session on 127.0.0.1: each runs this build's program from a folder
// of its own (a hard link beside a pack built from a copy of content/ whose scripts drive the
// session), headless, with its own lock, documents and port. The host makes a match of the demo
// level, the clients find and join it, everyone plays; the driver prints what the tests read:
// its milestones and, every frame, the position of the first player's fighter. The test reads
// the processes' standard outputs as lines stamped with the time they arrived; every wait is on a
// line, with a real-time limit. Processes are killed and reaped when the object goes.
#include "../ShellCommand.h"
#include "platform/UdpSocket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace lanprocess {

namespace fs = std::filesystem;

inline double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces the one `from` in the text; false when it is not there exactly once.
inline bool ReplaceOnce(std::string& text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    if (at == std::string::npos || text.find(from, at + 1) != std::string::npos)
        return false;
    text.replace(at, from.size(), to);
    return true;
}

// The text as an XML element's content.
inline std::string XmlText(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    return out;
}

// A UDP port on 127.0.0.1 that nothing holds now (the system's pick, let go at once).
inline uint16_t FreePort()
{
    vossik::UDPSOCKET probe;
    if (!probe.Open(vossik::kUdpLoopback, 0))
        return 0;
    return probe.LocalAddress().port;
}

// The driver the tests' pack adds to the "Init" script. lanRole and lanPlayers come from "Demo".
inline const char* DriverScript()
{
    return R"LUA(
-- LAN driver of the process tests.
function LanStart()
  -- What the content's ShowIngameMsg is shown with: whether the content has one, and whether
  -- the game switched to one player (its message up).
  local contentShow = ShowIngameMsg
  function ShowIngameMsg()
    local single = guimessage.IsMessageDisplayed('disconnection/toSinglePlayerMode')
    print('lan ingame message' .. (contentShow and ' content' or '') .. (single and ' single player' or ''))
    if contentShow then contentShow() end
  end
  -- The score screen: what it shows of each player, and what each player's result is.
  local contentScores = ShowScores
  function ShowScores(screen)
    contentScores(screen)
    for i = 0, 3 do
      if game['player' .. i] then
        print(string.format('lan result %d %d %d %d', i, gui.GetClearedLevelStats('SCORE', i),
                            gui.GetClearedLevelStats('DAMAGES', i), game.GetSurvivorBonus(i)))
      end
    end
    print('lan results shown')
  end
  for i = 0, 3 do gui.PlayerCharacter[i] = i + 1 end
  if lanRole == 'host' then
    gui.ResetLevelSelection()
    if netman.CreateMatch(0, 0, false) then
      print('lan hosting')
      LanHostWait()
    else
      print('lan failed')
    end
  else
    LanSearch()
  end
end
function LanSearch()
  if netman.LoadGameList(0) then DelayFrames(5, "LanSearchWait()") else Delay(0.5, "LanSearch()") end
end
function LanSearchWait()
  if netman.State == 'SEARCHING' then DelayFrames(5, "LanSearchWait()") return end
  if netman.SelectGame(0) then
    print('lan joining')
    LanJoinWait()
  else
    Delay(0.3, "LanSearch()")
  end
end
function LanJoinWait()
  local s = netman.State
  if s == 'LOBBY' or s == 'STARTING' or s == 'PLAYING' then
    print('lan joined ' .. netman.GetLocalPeerIdx())
    LanWaitGame()
  elseif s == 'IDLE' then
    print('lan join failed')
    Delay(0.3, "LanSearch()")
  else
    DelayFrames(5, "LanJoinWait()")
  end
end
function LanHostWait()
  if netman.GetPlayersCount() >= lanPlayers then
    netman.LaunchGame()
    LanHostStart()
  else
    DelayFrames(5, "LanHostWait()")
  end
end
function LanHostStart()
  if netman.State == 'PLAYING' then
    netman.StartLoadingProcess()
    LanWaitGame()
  else
    DelayFrames(5, "LanHostStart()")
  end
end
-- In the lobby, the players this peer counts, at each change.
function LanWaitGame()
  if GameExist() and game.IsPlaying() then
    lanWasHost = netman.IsHost()
    print('lan playing')
    -- A test that plays the level out (lanPlayOut) has no fighter held or moved.
    if lanWasHost and not lanPlayOut then Delay(4, "LanMove()") end
    LanTick()
  else
    local n = netman.GetPlayersCount()
    if n ~= lanLobbyPlayers then
      lanLobbyPlayers = n
      print('lan players ' .. n)
    end
    DelayFrames(5, "LanWaitGame()")
  end
end
-- Every frame: the first player's fighter where this peer shows it; a host that was not one at
-- the start says so once; a lost session's message is answered as a player would.
function LanTick()
  if guimessage.IsMessageDisplayed('disconnection/toMainMenu') then
    print('lan disconnected')
    guimessage.DoButtonAction('OK')
    return
  end
  if not GameExist() then return end
  if netman.IsHost() and not lanWasHost then
    lanWasHost = true
    print('lan host now')
    Delay(2, "LanMove()")
  end
  -- A test's own report of the frame (its settings may define one).
  if LanReport then LanReport() end
  local p = game.player0
  if p and lanWalk and netman.IsHost() then LanWalk(p) end
  if p then
    if lanHold then p.BlockMovement(1) end
    local v = p.Pos
    print(string.format('pos %.4f %.4f %.4f', v.x, v.y, v.z))
  end
  DelayFrames(1, "LanTick()")
end
-- A test that walks the host's fighter (lanWalk) steps it every frame, 0.05 units at a time, 2
-- units ahead of where it stood and back, as a player running to and fro would move it.
function LanWalk(p)
  lanWalkFrom = lanWalkFrom or p.Pos
  lanWalkStep = ((lanWalkStep or 0) + 1) % 80
  local ahead = (lanWalkStep < 40 and lanWalkStep or 80 - lanWalkStep) * 0.05
  p.TeleportTo(CreateV3(lanWalkFrom.x, lanWalkFrom.y, lanWalkFrom.z + ahead))
end
-- The host holds the first player's fighter: whoever drives it, the AI after a migration
-- included, it walks no more. A second later, once it stands, the host moves it 2 units ahead of
-- the row the fighters start in, where no other fighter stands (onto the navigation mesh; behind
-- the row the shared camera's view would push it back), and it stands there: what the peers show
-- does not hang on what the level does meanwhile.
function LanMove()
  local p = game.player0
  -- A busy machine may not have made the fighter yet: wait for it.
  if not p then
    Delay(0.5, "LanMove()")
    return
  end
  lanHold = true
  p.BlockMovement(1)
  Delay(1, "LanJump()")
end
function LanJump()
  local p = game.player0
  if not p then
    Delay(0.5, "LanJump()")
    return
  end
  local from = p.Pos
  p.TeleportTo(CreateV3(from.x, from.y, from.z + 2))
  print('lan move')
  Delay(2, "print('lan moved')")
end
)LUA";
}

struct LINE {
    double at = 0.0; // when the test read it
    std::string text;
};

struct GAMEPROCESS {
    std::string name;
    pid_t pid = -1;
    int out = -1; // read end of its standard output
    std::string partial;
    std::vector<LINE> lines;
    fs::path errors; // its standard error
    bool reaped = false;
    int status = 0;
};

// A position line: "pos x y z".
inline bool ParsePos(const std::string& text, double& x, double& y, double& z)
{
    return std::sscanf(text.c_str(), "pos %lf %lf %lf", &x, &y, &z) == 3;
}

class LANWORLD {
public:
    LANWORLD()
        : m_root("/tmp/vossik-lan-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name())
    {
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        m_hostPort = FreePort();
    }
    ~LANWORLD()
    {
        for (auto& p : m_processes)
            Stop(*p);
        // VOSSIK_LAN_KEEP keeps the outputs of a passing test too.
        if (!::testing::Test::HasFailure() && !std::getenv("VOSSIK_LAN_KEEP"))
            fs::remove_all(m_root);
    }
    uint16_t HostPort() const { return m_hostPort; }
    // More NAME=value settings for the processes started from now on.
    std::vector<std::string> environment;
    LANWORLD(const LANWORLD&) = delete;
    LANWORLD& operator=(const LANWORLD&) = delete;

    // The folder a role's processes run from: the program and a pack whose "Demo" names the role.
    // `settings` is Lua run after the demo's own settings.
    bool Prepare(const std::string& role, int players, const std::string& settings = "")
    {
        const fs::path dir = m_root / role;
        fs::create_directories(dir / "bin");
        fs::copy(fs::path(VOSSIK_SOURCE_DIR) / "content", dir / "content", fs::copy_options::recursive);
        const fs::path scripts = dir / "content/data/templates/scripts.qxr";
        std::string text = ReadFile(scripts);
        const bool patched =
            ReplaceOnce(text, "demoPlaySeconds = 540",
                        "demoPlaySeconds = 900\nlanRole = '" + role + "'\nlanPlayers = " + std::to_string(players) + "\n" + settings) &&
            ReplaceOnce(text, "gui.LoadMainMenuFromVideo()</p>", XmlText(DriverScript()) + "gui.LoadMainMenuFromVideo()</p>") &&
            ReplaceOnce(text, "function StartDemoGame()\n", "function StartDemoGame()\n  if lanRole then LanStart() return end\n");
        if (!patched)
            return false;
        std::ofstream(scripts) << text;
        std::error_code linked;
        fs::create_hard_link(fs::path(VOSSIK_BINARY_DIR) / "bin/vossik", dir / "bin/vossik", linked);
        if (linked)
            fs::copy_file(fs::path(VOSSIK_BINARY_DIR) / "bin/vossik", dir / "bin/vossik");
        const testshell::SHELLRESULT pack = testshell::Run(std::string(VOSSIK_BINARY_DIR) + "/bin/vossik-tool pack build " +
                                                           (dir / "bin/data_common.pak").string() + " " +
                                                           (dir / "content").string() + " 2>&1");
        EXPECT_EQ(pack.code, 0) << pack.out;
        return pack.code == 0;
    }

    // Starts a process of the role; the host takes the world's host port, each client a port of
    // its own, and every search goes to the host on 127.0.0.1.
    GAMEPROCESS* Start(const std::string& role, const std::string& name)
    {
        const fs::path home = m_root / name;
        fs::create_directories(home / "lock");
        fs::create_directories(home / "docs");
        const uint16_t port = role == "host" ? m_hostPort : FreePort();
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string key = entry.substr(0, entry.find('='));
            if (key.rfind("VOSSIK_", 0) == 0 || key == "TEMP" || key == "XDG_DOCUMENTS_DIR" || key == "SDL_VIDEODRIVER" ||
                key == "SDL_AUDIODRIVER" || key == "DISPLAY")
                continue;
            env.push_back(entry);
        }
        for (const std::string& s :
             {std::string("SDL_VIDEODRIVER=dummy"), std::string("SDL_AUDIODRIVER=dummy"), std::string("VOSSIK_LOG=1"),
              "TEMP=" + home.string(), "XDG_DOCUMENTS_DIR=" + (home / "docs").string(),
              "VOSSIK_INSTANCE_LOCK_DIR=" + (home / "lock").string(), std::string("VOSSIK_FRAMES=400000"),
              std::string("VOSSIK_NET=udp"), "VOSSIK_NET_PORT=" + std::to_string(port),
              "VOSSIK_NET_SEARCH=127.0.0.1:" + std::to_string(m_hostPort)})
            env.push_back(s);
        env.insert(env.end(), environment.begin(), environment.end());
        auto p = std::make_unique<GAMEPROCESS>();
        p->name = name;
        p->errors = home / "stderr.txt";
        int pipeFds[2];
        if (pipe(pipeFds) != 0)
            return nullptr;
        const std::string binDir = (m_root / role / "bin").string();
        const std::string program = binDir + "/vossik";
        const std::string errors = p->errors.string();
        std::vector<char*> envp;
        for (std::string& s : env)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(pipeFds[1], 1);
            const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (err >= 0)
                dup2(err, 2);
            close(pipeFds[0]);
            if (chdir(binDir.c_str()) != 0)
                _exit(126);
            char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("-demo"), nullptr};
            execve(program.c_str(), argv, envp.data());
            _exit(127);
        }
        close(pipeFds[1]);
        if (pid < 0) {
            close(pipeFds[0]);
            return nullptr;
        }
        fcntl(pipeFds[0], F_SETFL, fcntl(pipeFds[0], F_GETFL) | O_NONBLOCK);
        p->pid = pid;
        p->out = pipeFds[0];
        m_processes.push_back(std::move(p));
        return m_processes.back().get();
    }

    // Reads what the processes wrote, waiting at most `seconds` for something.
    void Pump(double seconds)
    {
        std::vector<pollfd> fds;
        for (auto& p : m_processes)
            if (p->out >= 0)
                fds.push_back({p->out, POLLIN, 0});
        if (fds.empty()) {
            usleep(useconds_t(seconds * 1e6));
            return;
        }
        poll(fds.data(), fds.size(), int(seconds * 1000.0));
        const double at = Now();
        for (auto& p : m_processes) {
            if (p->out < 0)
                continue;
            char buffer[65536];
            for (;;) {
                const ssize_t n = read(p->out, buffer, sizeof buffer);
                if (n > 0) {
                    p->partial.append(buffer, size_t(n));
                    continue;
                }
                if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    close(p->out);
                    p->out = -1;
                }
                break;
            }
            for (size_t end; (end = p->partial.find('\n')) != std::string::npos;) {
                p->lines.push_back({at, p->partial.substr(0, end)});
                p->partial.erase(0, end + 1);
            }
            if (!p->reaped && waitpid(p->pid, &p->status, WNOHANG) == p->pid)
                p->reaped = true;
        }
    }

    // Waits until the process has printed the line (after line index `from`); the line's index,
    // -1 when the limit passed or the process ended first.
    int WaitFor(GAMEPROCESS& p, const std::string& text, double seconds, size_t from = 0)
    {
        const double end = Now() + seconds;
        for (;;) {
            for (size_t i = from; i < p.lines.size(); ++i)
                if (p.lines[i].text == text)
                    return int(i);
            if (Now() >= end || (p.out < 0 && p.reaped))
                return -1;
            Pump(0.05);
        }
    }
    // Pumps for the given real time.
    void Run(double seconds)
    {
        const double end = Now() + seconds;
        while (Now() < end)
            Pump(std::min(0.05, end - Now()));
    }
    void Kill(GAMEPROCESS& p)
    {
        if (p.pid > 0 && !p.reaped)
            kill(p.pid, SIGKILL);
    }
    // Every report the process wrote to standard error.
    std::string Errors(const GAMEPROCESS& p) const { return ReadFile(p.errors); }
    std::string Describe(const GAMEPROCESS& p) const
    {
        std::string text = p.name + " printed:\n";
        size_t shown = 0;
        for (const LINE& l : p.lines)
            if (l.text.rfind("pos ", 0) != 0 && shown++ < 200)
                text += "  " + l.text + "\n";
        const std::string errors = Errors(p);
        text += p.name + " reported (tail):\n" + errors.substr(errors.size() > 4000 ? errors.size() - 4000 : 0);
        return text;
    }

private:
    void Stop(GAMEPROCESS& p)
    {
        // Kept beside its standard error for a failed test's reader.
        std::ofstream out(p.errors.parent_path() / "stdout.txt");
        for (const LINE& l : p.lines)
            out << l.at << " " << l.text << "\n";
        if (p.pid > 0 && !p.reaped) {
            kill(p.pid, SIGKILL);
            waitpid(p.pid, &p.status, 0);
            p.reaped = true;
        }
        if (p.out >= 0)
            close(p.out);
        p.out = -1;
    }

    fs::path m_root;
    uint16_t m_hostPort = 0;
    std::vector<std::unique_ptr<GAMEPROCESS>> m_processes;
};

// The positions a process printed from line `from` on, with their arrival times.
struct SAMPLE {
    double at;
    double x, y, z;
};
inline std::vector<SAMPLE> Positions(const GAMEPROCESS& p, size_t from = 0, size_t to = size_t(-1))
{
    std::vector<SAMPLE> out;
    for (size_t i = from; i < p.lines.size() && i < to; ++i) {
        SAMPLE s{p.lines[i].at, 0, 0, 0};
        if (ParsePos(p.lines[i].text, s.x, s.y, s.z))
            out.push_back(s);
    }
    return out;
}

inline double Distance(const SAMPLE& a, const SAMPLE& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// The distance of p from the segment a-b.
inline double SegmentDistance(const SAMPLE& a, const SAMPLE& b, const SAMPLE& p)
{
    const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    const double len = dx * dx + dy * dy + dz * dz;
    double u = len > 0.0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy + (p.z - a.z) * dz) / len : 0.0;
    u = std::clamp(u, 0.0, 1.0);
    const SAMPLE q{0.0, a.x + u * dx, a.y + u * dy, a.z + u * dz};
    return Distance(q, p);
}

} // namespace lanprocess
