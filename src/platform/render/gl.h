/*
 * Keeps OpenGL behind a table of function pointers, so this code needs no GL library at link time
 * and the same drawing code runs on whichever context the window got. One macro list names the
 * functions; it is expanded here to declare the pointers and again in Load to fill them, so the
 * two can't drift apart. The order is: make a context current, call Load, set desktopCore if the
 * context is a desktop one, then compile shaders and draw through the same Api object. The GL
 * header serves for its types and constants only.
 */
#pragma once
// Our small OpenGL ES 3.0 function table, loaded through the window's
// GetProcAddress. One dialect for the desktop and the web edition: shaders are
// GLSL ES 3.00 (a desktop GL 3.3 core context, used only where no ES context
// can be had, gets the same sources with another #version line).
#ifndef GL_GLES_PROTOTYPES
#define GL_GLES_PROTOTYPES 0
#endif
#include <GLES3/gl3.h>

#include <string>

namespace tp::gl {

// Each entry gives the pointer type from gl3.h and the function's name without its gl prefix.
// X(PFNGLCLEARPROC, Clear), for one, becomes the member Clear below and a lookup of "glClear" in
// Load. To use another GL function, add one line here; the member and its loading follow from it.
// Everything listed is required: a driver that lacks even one entry makes Load fail, so a merely
// optional function doesn't belong here. Every line but the last must end in a backslash with
// nothing after it, or the list is cut short there. The order matters only for which missing name
// is reported.
#define TP_GL_FUNCTIONS(X)                                          \
  X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                          \
  X(PFNGLATTACHSHADERPROC, AttachShader)                            \
  X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation)                \
  X(PFNGLBINDBUFFERPROC, BindBuffer)                                \
  X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                      \
  X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer)                    \
  X(PFNGLBINDTEXTUREPROC, BindTexture)                              \
  X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                      \
  X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate)                  \
  X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer)                      \
  X(PFNGLBUFFERDATAPROC, BufferData)                                \
  X(PFNGLBUFFERSUBDATAPROC, BufferSubData)                          \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)        \
  X(PFNGLCLEARPROC, Clear)                                          \
  X(PFNGLCLEARCOLORPROC, ClearColor)                                \
  X(PFNGLCLEARDEPTHFPROC, ClearDepthf)                              \
  X(PFNGLCOLORMASKPROC, ColorMask)                                  \
  X(PFNGLCOMPILESHADERPROC, CompileShader)                          \
  X(PFNGLCREATEPROGRAMPROC, CreateProgram)                          \
  X(PFNGLCREATESHADERPROC, CreateShader)                            \
  X(PFNGLCULLFACEPROC, CullFace)                                    \
  X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                          \
  X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                \
  X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                          \
  X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers)              \
  X(PFNGLDELETESHADERPROC, DeleteShader)                            \
  X(PFNGLDELETETEXTURESPROC, DeleteTextures)                        \
  X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                \
  X(PFNGLDEPTHFUNCPROC, DepthFunc)                                  \
  X(PFNGLDEPTHMASKPROC, DepthMask)                                  \
  X(PFNGLDISABLEPROC, Disable)                                      \
  X(PFNGLDRAWARRAYSPROC, DrawArrays)                                \
  X(PFNGLDRAWARRAYSINSTANCEDPROC, DrawArraysInstanced)              \
  X(PFNGLDRAWELEMENTSPROC, DrawElements)                            \
  X(PFNGLDRAWELEMENTSINSTANCEDPROC, DrawElementsInstanced)          \
  X(PFNGLENABLEPROC, Enable)                                        \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)      \
  X(PFNGLFINISHPROC, Finish)                                        \
  X(PFNGLFLUSHPROC, Flush)                                          \
  X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer)      \
  X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)            \
  X(PFNGLFRONTFACEPROC, FrontFace)                                  \
  X(PFNGLGENBUFFERSPROC, GenBuffers)                                \
  X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                      \
  X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers)                    \
  X(PFNGLGENTEXTURESPROC, GenTextures)                              \
  X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                      \
  X(PFNGLGENERATEMIPMAPPROC, GenerateMipmap)                        \
  X(PFNGLGETERRORPROC, GetError)                                    \
  X(PFNGLGETINTEGERVPROC, GetIntegerv)                              \
  X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                  \
  X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                            \
  X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                    \
  X(PFNGLGETSHADERIVPROC, GetShaderiv)                              \
  X(PFNGLGETSTRINGPROC, GetString)                                  \
  X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                \
  X(PFNGLLINKPROGRAMPROC, LinkProgram)                              \
  X(PFNGLPIXELSTOREIPROC, PixelStorei)                              \
  X(PFNGLPOLYGONOFFSETPROC, PolygonOffset)                          \
  X(PFNGLREADPIXELSPROC, ReadPixels)                                \
  X(PFNGLRENDERBUFFERSTORAGEPROC, RenderbufferStorage)              \
  X(PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC, RenderbufferStorageMultisample) \
  X(PFNGLSCISSORPROC, Scissor)                                      \
  X(PFNGLSHADERSOURCEPROC, ShaderSource)                            \
  X(PFNGLTEXIMAGE2DPROC, TexImage2D)                                \
  X(PFNGLTEXPARAMETERIPROC, TexParameteri)                          \
  X(PFNGLTEXSUBIMAGE2DPROC, TexSubImage2D)                          \
  X(PFNGLUNIFORM1FPROC, Uniform1f)                                  \
  X(PFNGLUNIFORM1IPROC, Uniform1i)                                  \
  X(PFNGLUNIFORM2FPROC, Uniform2f)                                  \
  X(PFNGLUNIFORM3FPROC, Uniform3f)                                  \
  X(PFNGLUNIFORM4FPROC, Uniform4f)                                  \
  X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv)                    \
  X(PFNGLUSEPROGRAMPROC, UseProgram)                                \
  X(PFNGLVERTEXATTRIBDIVISORPROC, VertexAttribDivisor)              \
  X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)              \
  X(PFNGLVIEWPORTPROC, Viewport)

// The table, plus the one fact about the context that shader text depends on. Pointers are null
// until Load fills them, so a call made before that, or after Load returned false, may jump
// through null. A failed Load keeps the entries it got before the gap and leaves the later ones as
// they were. Load doesn't touch desktopCore; it must be set before the first shader is compiled,
// since ShaderHeader reads it at each call. Code holding a const Api can still make GL calls,
// because only the pointers are const.
struct Api {
#define TP_GL_MEMBER(type, name) type name = nullptr;
  TP_GL_FUNCTIONS(TP_GL_MEMBER)
#undef TP_GL_MEMBER
  bool desktopCore = false;  // a GL 3.3 core context rather than ES 3.0

  // Fills the table; false (with the first missing name) when a function is absent.
  bool Load(void* (*getProc)(const char*), std::string* missing);
  // "#version 300 es" + precision lines, or the desktop equivalent.
  const char* ShaderHeader() const;
};

}  // namespace tp::gl
