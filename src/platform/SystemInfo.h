#pragma once
#include <string>

// Facts about the process and the machine, and the few file-system calls the shell makes.
namespace vossik {

// Full path of the running program, or empty when it cannot be read or is longer than 4095 bytes.
std::string GetExecutablePath();
bool SetWorkingFolder(const std::string& folder);

// $XDG_DOCUMENTS_DIR, else the one the user-dirs file ($XDG_CONFIG_HOME or ~/.config) names,
// else $HOME/Documents; empty when none is known. Never created here, and it may not exist.
std::u16string GetDocumentsFolder();
// The XDG_DOCUMENTS_DIR a user-dirs file's text sets ("$HOME/..." or an absolute path, quoted or
// not, with backslash escapes; the last valid line winning), without a trailing '/'; empty when it
// sets none or names the home itself.
std::string DocumentsFolderFromUserDirs(const std::string& text, const std::string& home);
// True when the path names an existing folder.
bool FolderExists(const std::u16string& path);

// Makes one folder level; true when the folder exists afterwards.
bool CreateFolder(const std::u16string& path);

// Asks for the calling thread to run on the first processor the process could use at start-up;
// failure is ignored. Threads created afterwards set their own mask (platform/Processors.h).
void PinCurrentThreadToFirstProcessor();
// The opt-in setting VOSSIK_PIN_MAIN_THREAD: "1" asks for the pin; anything else (or unset) not.
bool MainThreadPinRequested(const char* value);

// The version the engine's version table expects of a current system: 6.1 build 7601.
void GetOsVersion(int& major, int& minor, int& build);

unsigned GetProcessorCount();

// True unless SDL_VIDEODRIVER is dummy or offscreen, or neither DISPLAY nor WAYLAND_DISPLAY names a
// display.
bool DisplayExpected();

// Always printed on stderr; also shown in an SDL message box when a display is there and the
// run is attended (no VOSSIK_FRAMES, no VOSSIK_NO_MESSAGEBOX).
void ShowFatalMessageBox(const char* caption, const char* text);

} // namespace vossik
