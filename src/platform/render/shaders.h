#pragma once
// The GLSL ES 3.0 sources of the programs (shaders.cpp). Each is the body
// after the `#version` line, which the program builder adds with its defines.

namespace tp::render::shaders {

extern const char* const kLitVS;
extern const char* const kLitFS;
extern const char* const kDepthVS;
extern const char* const kDepthFS;
extern const char* const kSkyVS;
extern const char* const kSkyFS;
extern const char* const kParticleVS;
extern const char* const kParticleFS;
extern const char* const kUiVS;
extern const char* const kUiFS;

}  // namespace tp::render::shaders
