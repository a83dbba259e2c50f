/*
 * Fills the GL function table by name, stopping at the first one absent, and picks the text that
 * shaders start with.
 */
#include "platform/render/gl.h"

namespace tp::gl {

bool Api::Load(void* (*getProc)(const char*), std::string* missing) {
// Stringizing rebuilds the full name, so ActiveTexture is asked for as "glActiveTexture".
#define TP_GL_LOAD(type, name)                                       \
  name = reinterpret_cast<type>(getProc("gl" #name));                \
  if (!name) {                                                       \
    if (missing) *missing = "gl" #name;                              \
    return false;                                                    \
  }
  TP_GL_FUNCTIONS(TP_GL_LOAD)
#undef TP_GL_LOAD
  return true;
}

const char* Api::ShaderHeader() const {
  return desktopCore ? "#version 330 core\n"
                     : "#version 300 es\nprecision highp float;\nprecision highp int;\n"
                       "precision highp sampler2DShadow;\n";
}

}  // namespace tp::gl
