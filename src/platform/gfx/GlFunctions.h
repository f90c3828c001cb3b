/*
 * Turns one macro list of OpenGL functions into a table of typed function pointers, through which
 * the GL calls of the back end go. The same list is expanded twice: here it declares the members
 * of the table, and in the loader it fills each of them by asking SDL for the address. Both
 * expansions read the same rows, so a member can't be declared and then forgotten by the loader.
 * The order of calls matters: a context has to be current first, then Load has to run, and only
 * then may a member be called, since each one is null until that point.
 */
#pragma once
// The OpenGL entry points the GL back end calls, loaded through SDL for the current context (no
// loader library). Internal to src/platform/gfx.
#include <GL/glcorearb.h>

namespace vossik {

// Each row gives the pointer type from glcorearb.h and the function's name without its gl prefix.
// The loader puts the prefix back when it builds the string to look up, so the row with Clear asks
// SDL for "glClear"; a misspelt name therefore still compiles and shows up only when Load runs.
// The type must belong to the same function as the name: the loader casts the address to whatever
// type stands there, and the compiler can't notice a wrong pair. A new row needs no other edit to
// be declared and loaded, but it also becomes required, as one null address makes Load return
// false. Each row except the last ends in a backslash; a // comment inside the list would swallow
// the rows after it.
#define VOSSIK_GL_FUNCTIONS(X)                                                                                   \
    X(PFNGLGETSTRINGPROC, GetString)                                                                             \
    X(PFNGLGETSTRINGIPROC, GetStringi)                                                                           \
    X(PFNGLGETINTEGERVPROC, GetIntegerv)                                                                         \
    X(PFNGLGETFLOATVPROC, GetFloatv)                                                                             \
    X(PFNGLGETERRORPROC, GetError)                                                                               \
    X(PFNGLENABLEPROC, Enable)                                                                                   \
    X(PFNGLDISABLEPROC, Disable)                                                                                 \
    X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate)                                                             \
    X(PFNGLBLENDEQUATIONSEPARATEPROC, BlendEquationSeparate)                                                     \
    X(PFNGLDEPTHFUNCPROC, DepthFunc)                                                                             \
    X(PFNGLDEPTHMASKPROC, DepthMask)                                                                             \
    X(PFNGLDEPTHRANGEPROC, DepthRange)                                                                           \
    X(PFNGLCOLORMASKPROC, ColorMask)                                                                             \
    X(PFNGLCULLFACEPROC, CullFace)                                                                               \
    X(PFNGLFRONTFACEPROC, FrontFace)                                                                             \
    X(PFNGLPOLYGONMODEPROC, PolygonMode)                                                                         \
    X(PFNGLPOINTSIZEPROC, PointSize)                                                                             \
    X(PFNGLPOINTPARAMETERIPROC, PointParameteri)                                                                 \
    X(PFNGLVIEWPORTPROC, Viewport)                                                                               \
    X(PFNGLSCISSORPROC, Scissor)                                                                                 \
    X(PFNGLCLEARCOLORPROC, ClearColor)                                                                           \
    X(PFNGLCLEARDEPTHPROC, ClearDepth)                                                                           \
    X(PFNGLCLEARSTENCILPROC, ClearStencil)                                                                       \
    X(PFNGLCLEARPROC, Clear)                                                                                     \
    X(PFNGLSTENCILFUNCPROC, StencilFunc)                                                                         \
    X(PFNGLSTENCILOPPROC, StencilOp)                                                                             \
    X(PFNGLSTENCILMASKPROC, StencilMask)                                                                         \
    X(PFNGLGENTEXTURESPROC, GenTextures)                                                                         \
    X(PFNGLDELETETEXTURESPROC, DeleteTextures)                                                                   \
    X(PFNGLBINDTEXTUREPROC, BindTexture)                                                                         \
    X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                                                                     \
    X(PFNGLTEXIMAGE2DPROC, TexImage2D)                                                                           \
    X(PFNGLTEXSUBIMAGE2DPROC, TexSubImage2D)                                                                     \
    X(PFNGLCOMPRESSEDTEXIMAGE2DPROC, CompressedTexImage2D)                                                       \
    X(PFNGLTEXIMAGE3DPROC, TexImage3D)                                                                           \
    X(PFNGLTEXSUBIMAGE3DPROC, TexSubImage3D)                                                                     \
    X(PFNGLCOMPRESSEDTEXIMAGE3DPROC, CompressedTexImage3D)                                                       \
    X(PFNGLTEXPARAMETERIPROC, TexParameteri)                                                                     \
    X(PFNGLTEXPARAMETERIVPROC, TexParameteriv)                                                                   \
    X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                                                                 \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                                                           \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                                                                 \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)                                                       \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)                                                   \
    X(PFNGLDRAWBUFFERSPROC, DrawBuffers)                                                                         \
    X(PFNGLREADBUFFERPROC, ReadBuffer)                                                                           \
    X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer)                                                                 \
    X(PFNGLREADPIXELSPROC, ReadPixels)                                                                           \
    X(PFNGLPIXELSTOREIPROC, PixelStorei)                                                                         \
    X(PFNGLGENBUFFERSPROC, GenBuffers)                                                                           \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                                                                     \
    X(PFNGLBINDBUFFERPROC, BindBuffer)                                                                           \
    X(PFNGLBUFFERDATAPROC, BufferData)                                                                           \
    X(PFNGLBUFFERSUBDATAPROC, BufferSubData)                                                                     \
    X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                                                                 \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                                                           \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                                                                 \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)                                                 \
    X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, DisableVertexAttribArray)                                               \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                                                         \
    X(PFNGLVERTEXATTRIBIPOINTERPROC, VertexAttribIPointer)                                                       \
    X(PFNGLVERTEXATTRIB4FPROC, VertexAttrib4f)                                                                   \
    X(PFNGLCREATESHADERPROC, CreateShader)                                                                       \
    X(PFNGLSHADERSOURCEPROC, ShaderSource)                                                                       \
    X(PFNGLCOMPILESHADERPROC, CompileShader)                                                                     \
    X(PFNGLGETSHADERIVPROC, GetShaderiv)                                                                         \
    X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                                                               \
    X(PFNGLDELETESHADERPROC, DeleteShader)                                                                       \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram)                                                                     \
    X(PFNGLATTACHSHADERPROC, AttachShader)                                                                       \
    X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation)                                                           \
    X(PFNGLBINDFRAGDATALOCATIONPROC, BindFragDataLocation)                                                       \
    X(PFNGLLINKPROGRAMPROC, LinkProgram)                                                                         \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                                                       \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                                                             \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                                                     \
    X(PFNGLUSEPROGRAMPROC, UseProgram)                                                                           \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                                                           \
    X(PFNGLUNIFORM1IPROC, Uniform1i)                                                                             \
    X(PFNGLUNIFORM1FPROC, Uniform1f)                                                                             \
    X(PFNGLUNIFORM1FVPROC, Uniform1fv)                                                                           \
    X(PFNGLUNIFORM2FVPROC, Uniform2fv)                                                                           \
    X(PFNGLUNIFORM3FVPROC, Uniform3fv)                                                                           \
    X(PFNGLUNIFORM4FVPROC, Uniform4fv)                                                                           \
    X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv)                                                               \
    X(PFNGLDRAWARRAYSPROC, DrawArrays)                                                                           \
    X(PFNGLDRAWELEMENTSBASEVERTEXPROC, DrawElementsBaseVertex)                                                   \
    X(PFNGLGENSAMPLERSPROC, GenSamplers)                                                                         \
    X(PFNGLDELETESAMPLERSPROC, DeleteSamplers)                                                                   \
    X(PFNGLBINDSAMPLERPROC, BindSampler)                                                                         \
    X(PFNGLSAMPLERPARAMETERIPROC, SamplerParameteri)                                                             \
    X(PFNGLSAMPLERPARAMETERFPROC, SamplerParameterf)                                                             \
    X(PFNGLSAMPLERPARAMETERFVPROC, SamplerParameterfv)                                                           \
    X(PFNGLFINISHPROC, Finish)

// One table per process: the back end runs one context at a time.
struct GLFUNCS {
// Makes one row into one data member: X(PFNGLCLEARPROC, Clear) becomes PFNGLCLEARPROC Clear =
// nullptr; and is then called as g_GL.Clear(mask). The null start value is what a caller finds
// before Load has run, and calling through it is undefined behaviour, as the table has no wrapper
// that checks the pointer first. The semicolon belongs to the macro because the list puts nothing
// between its rows.
#define VOSSIK_GL_MEMBER(type, name) type name = nullptr;
    // Expands to one pointer per row, in the order of the list, with no semicolon of its own since
    // each row brings one. Load walks the same rows and assigns every member even after one has
    // come back null, so a false result leaves the entries that were found in place and the
    // missing ones null; it doesn't say which were missing. A second Load overwrites all the
    // pointers, which matters when the context is replaced: on some platforms, Windows among them,
    // the addresses belong to the context that was current when they were fetched.
    VOSSIK_GL_FUNCTIONS(VOSSIK_GL_MEMBER)
#undef VOSSIK_GL_MEMBER
    // Loads every entry for the current context; false when one is missing.
    bool Load();
};

// Defined once in GlResources.cpp. Its members start from constant null values, so the table is
// already in a defined state before any constructor of a global object runs. No lock guards it:
// Load writes plain pointers, so it must have finished before another thread reads them. Calls
// through the table also need the context to be current on the calling thread, which is why image
// uploads and the deletion of buried names assert that they run on the main thread. Destructors of
// images, buffers and shader stages may run elsewhere, so they don't call through this table but
// hand their names to the graveyard, whose Drain makes the delete calls later.
extern GLFUNCS g_GL;

} // namespace vossik
