#pragma once
// The OpenGL 3.3 core back end of the device interface, on an SDL2 context. Everything draws into
// framebuffer objects, the back buffer too, with row 0 of every target and texture at the top as
// on the original device; Present draws the back buffer through the gamma ramp into the presented
// image, shows it flipped in the window and swaps. The desktop's gamma is never touched. A draw
// with neither program set is drawn through the fixed pipeline's state (GlFixedFunction.h).
//
// Threads: textures and buffers may be created, locked, filled and released on any thread; their
// GL objects are made, filled and deleted on the thread that created the device, at first use or
// at the next draw, clear or present. Every other call is for that thread.
#include "platform/gfx/Direct3D9.h"
#include "platform/gfx/GlslSource.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vossik {

// The GL Direct3D object, probed on a hidden window; null when SDL's video is not started, the
// driver is headless (dummy, offscreen) or no 3.3 core context can be made.
IDirect3D9* MakeGlDirect3D();

// Why the last MakeGlDirect3D gave null on a display, with SDL's own words (the step that failed
// and SDL_GetError, or why video fell back to a headless driver); empty after a success or when
// no display was asked for.
const std::string& GlUnavailableReason();
// Kept by the window layer when the display's video driver cannot start and the dummy one is used.
void NoteVideoFallback(const std::string& reason);

// The compile entry point with macros and includes; the device's CompileShader calls it with
// neither. profile "vs_*" or "ps_*". On failure *messages holds the reason or the driver's log.
HRESULT GlCompileShader(IDirect3DDevice9* device, const char* source, size_t length, const GLSLMACRO* macros,
                        const GLSLINCLUDE& include, const char* entry, const char* profile, ID3DXBuffer** code,
                        ID3DXBuffer** messages);

// The constant table of compiled code: empty for code not made by GlCompileShader.
std::vector<GLSLCONSTANT> GlConstantTable(ID3DXBuffer* code);

// False when size bytes of code carry the GL code tag but not the whole program they announce
// (code read from a file is checked before a device reads it); true for code without the tag.
bool GlCodeIsSafe(const void* code, size_t size);

// Pixels of a surface of a GL device (render target, back buffer or texture level), B, G, R, A
// bytes per pixel as a locked A8R8G8B8 surface holds them, row 0 at the top.
HRESULT GlReadSurface(IDirect3DDevice9* device, IDirect3DSurface9* surface, std::vector<uint8_t>* bgra,
                      uint32_t* width, uint32_t* height);

// The image the last Present showed, as GlReadSurface gives it; D3DERR_INVALIDCALL before the
// first Present or for another back end.
HRESULT GlCapturePresented(IDirect3DDevice9* device, std::vector<uint8_t>* bgra, uint32_t* width, uint32_t* height);

// The driver's log of the last program pair that failed to link at a draw ("" when none did).
std::string GlLinkLog(IDirect3DDevice9* device);

// Writes B, G, R, A rows (row 0 at the top) as an 8-bit RGBA PNG; false when the file cannot be
// written or the size does not match the pixels.
bool WriteBgraPng(const std::string& path, const std::vector<uint8_t>& bgra, uint32_t width, uint32_t height);

// The GL error code still pending on the device's context (0: none); reading clears it.
uint32_t GlTakeError(IDirect3DDevice9* device);

} // namespace vossik
