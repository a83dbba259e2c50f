/*
 * Turns shader text into linked programs and pixel rows into textures, through the GL table passed
 * in. A program is built in stages, and a failure at one releases what the earlier ones made, so
 * the caller gets 0 and owns nothing.
 */
#include "platform/render/gpu.h"

#include <vector>

namespace tp::render {

namespace {
GLuint Compile(const gl::Api& gl, GLenum kind, const char* body, std::string* error) {
  GLuint s = gl.CreateShader(kind);
  const char* parts[2] = {gl.ShaderHeader(), body};
  // The header goes first because #version must precede all other code; null lengths mean both
  // strings end in a zero byte.
  gl.ShaderSource(s, 2, parts, nullptr);
  gl.CompileShader(s);
  GLint ok = 0;
  gl.GetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048] = {0};
    gl.GetShaderInfoLog(s, sizeof log, nullptr, log);
    if (error) *error = std::string(kind == GL_VERTEX_SHADER ? "vertex shader: " : "fragment shader: ") + log;
    gl.DeleteShader(s);
    return 0;
  }
  return s;
}
}  // namespace

GLuint BuildProgram(const gl::Api& gl, const char* vs, const char* fs, std::string* error) {
  GLuint v = Compile(gl, GL_VERTEX_SHADER, vs, error);
  if (!v) return 0;
  GLuint f = Compile(gl, GL_FRAGMENT_SHADER, fs, error);
  if (!f) {
    gl.DeleteShader(v);
    return 0;
  }
  GLuint p = gl.CreateProgram();
  gl.AttachShader(p, v);
  gl.AttachShader(p, f);
  gl.LinkProgram(p);
  // An attached shader is only marked for deletion here and goes away with the program.
  gl.DeleteShader(v);
  gl.DeleteShader(f);
  GLint ok = 0;
  gl.GetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048] = {0};
    gl.GetProgramInfoLog(p, sizeof log, nullptr, log);
    if (error) *error = std::string("link: ") + log;
    gl.DeleteProgram(p);
    return 0;
  }
  return p;
}

GLuint UploadRGBA(const gl::Api& gl, GLuint tex, int w, int h, const uint8_t* rgba, bool mipmaps, bool repeat) {
  if (!tex) gl.GenTextures(1, &tex);
  gl.BindTexture(GL_TEXTURE_2D, tex);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  // Without mipmaps the filter must not ask for them: the texture would be incomplete and sample
  // as black.
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE);
  if (mipmaps) gl.GenerateMipmap(GL_TEXTURE_2D);
  return tex;
}

}  // namespace tp::render
