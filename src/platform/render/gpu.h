#pragma once
// Small GL helpers shared by the scene and UI drawing.
#include <cstdint>
#include <string>

#include "platform/render/gl.h"

namespace tp::render {

// Builds a program from GLSL ES 3.00 bodies (the #version line is added);
// 0 and the log in `error` on failure.
GLuint BuildProgram(const gl::Api& gl, const char* vertexBody, const char* fragmentBody, std::string* error);
// Creates (or refills) an RGBA8 texture from rows that start at the top.
GLuint UploadRGBA(const gl::Api& gl, GLuint tex, int w, int h, const uint8_t* rgba, bool mipmaps, bool repeat);

}  // namespace tp::render
