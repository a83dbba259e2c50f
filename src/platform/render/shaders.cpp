// The GLSL ES 3.0 sources of the renderer's programs and the UI's, kept apart
// from the code that builds and feeds them.
#include "platform/render/shaders.h"

namespace tp::render::shaders {

// --- the world: lit meshes, shadow depth, sky, particles ----------------------

const char* const kLitVS = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUV;
layout(location = 3) in vec4 iM0;
layout(location = 4) in vec4 iM1;
layout(location = 5) in vec4 iM2;
layout(location = 6) in vec4 iM3;
layout(location = 7) in vec4 iColor;
layout(location = 8) in vec3 iN0;
layout(location = 9) in vec3 iN1;
layout(location = 10) in vec3 iN2;
uniform mat4 uViewProj;
uniform mat4 uLightVP;
uniform vec3 uCamPos;
uniform vec4 uUV;  // scale xy, offset zw
out vec3 vWorld;
out vec3 vNormal;
out vec2 vUV;
flat out vec4 vColor;  // one per instance: nothing to interpolate
out vec3 vLight;  // the shadow map's coordinate, 0..1 (the sun's view is orthographic)
#ifdef FAST
out vec3 vView;  // towards the camera, per corner
out float vFogDist;
#endif
void main() {
  mat4 m = mat4(iM0, iM1, iM2, iM3);
  vec4 w = m * vec4(aPos, 1.0);
  vWorld = w.xyz;
  vNormal = normalize(mat3(iN0, iN1, iN2) * aNormal);
  vUV = aUV * uUV.xy + uUV.zw;
  vColor = iColor;
  vec4 l = uLightVP * w;
  vLight = l.xyz / l.w * 0.5 + 0.5;
#ifdef FAST
  vec3 toCam = uCamPos - w.xyz;
  vFogDist = length(toCam);
  vView = toCam / max(vFogDist, 1e-4);
#endif
  gl_Position = uViewProj * w;
}
)";

// Built in variants, chosen by the #defines put before it (see LitVariant):
// UNLIT, TEXTURED, FOG, SHADOW_1X1 / SHADOW_3X3, FAST.
const char* const kLitFS = R"(
in vec3 vWorld;
in vec3 vNormal;
in vec2 vUV;
flat in vec4 vColor;
in vec3 vLight;
#ifdef FAST
in vec3 vView;
in float vFogDist;
#endif
uniform sampler2D uTex;
uniform sampler2DShadow uShadow;
uniform float uShadowTexel;
uniform vec3 uSunDir;
uniform vec3 uSunColor;
uniform vec3 uAmbSky;
uniform vec3 uAmbEquator;
uniform vec3 uAmbGround;
uniform vec3 uCamPos;
uniform vec3 uEmission;
uniform float uSmooth;
uniform vec4 uFog;  // rgb, density
out vec4 frag;
#if defined(SHADOW_1X1) || defined(SHADOW_3X3)
float Shadow(vec3 n) {
  vec3 p = vLight;
  if (p.x <= 0.0 || p.x >= 1.0 || p.y <= 0.0 || p.y >= 1.0 || p.z >= 1.0) return 1.0;
  float bias = 0.0008 + 0.0025 * (1.0 - abs(dot(n, -uSunDir)));
#ifdef SHADOW_3X3
  float s = 0.0;
  for (int x = -1; x <= 1; ++x)
    for (int y = -1; y <= 1; ++y)
      s += texture(uShadow, vec3(p.xy + vec2(float(x), float(y)) * uShadowTexel * 1.3, p.z - bias));
  return s / 9.0;
#else
  return texture(uShadow, vec3(p.xy, p.z - bias));  // one tap, filtered over 2×2 texels
#endif
}
#else
float Shadow(vec3 n) { return 1.0; }
#endif
void main() {
#ifdef TEXTURED
  vec4 base = vColor * texture(uTex, vUV);
#else
  vec4 base = vColor;
#endif
#ifdef UNLIT
  frag = base;
#else
  vec3 n = normalize(vNormal);
  if (!gl_FrontFacing) n = -n;
  float up = n.y;
  vec3 amb = up > 0.0 ? mix(uAmbEquator, uAmbSky, up) : mix(uAmbEquator, uAmbGround, -up);
  vec3 l = -uSunDir;
  float ndl = max(dot(n, l), 0.0);
  float wrap = max((dot(n, l) + 0.35) / 1.35, 0.0);  // a softer terminator for rounded toys
  float sh = Shadow(n);
#ifdef FAST
  // The view direction from the corners, and no highlight: the small toys
  // this draws show too few pixels of one to be missed.
  vec3 c = vec3(0.0);
  float facing = 1.0 - max(dot(n, vView), 0.0);
#else
  vec3 v = normalize(uCamPos - vWorld);
  vec3 h = normalize(l + v);
  float nh = max(dot(n, h), 0.0), power = mix(8.0, 80.0, uSmooth);
  float specular = pow(nh, power) * uSmooth * 0.6 * ndl;
  vec3 c = uSunColor * specular * sh;
  float facing = 1.0 - max(dot(n, v), 0.0);
#endif
  float rim = facing * facing * facing * 0.18;
  vec3 diffuse = uSunColor * mix(ndl, wrap, 0.4) * mix(0.08, 1.0, sh);
  c += base.rgb * (amb * 0.6 + diffuse * 0.95) + rim * uAmbSky + uEmission;
#ifdef FOG
#ifdef FAST
  float d = vFogDist;
#else
  float d = length(uCamPos - vWorld);
#endif
  float f = 1.0 - exp(-d * uFog.w);
  c = mix(c, uFog.rgb, f);
#endif
  // A soft shoulder: bright toys keep their colour instead of clipping to white.
  vec3 over = max(c - 0.8, 0.0);
#ifdef FAST
  c = min(c, 0.8) + over / (1.0 + over * 5.0);  // the same curve near 0.8, without exp
#else
  c = min(c, 0.8) + 0.2 * (1.0 - exp(-over * 5.0));
#endif
  frag = vec4(c, base.a);
#endif
}
)";

// The attribute locations are a contract with kLitVS: position at 0 and the four matrix columns at
// 3 to 6 in both, so mesh and instance data laid out for one program fits the other, and moving a
// location means changing both. The matrix is built from columns, so iM3 carries the translation,
// and the 1.0 after aPos lets it take effect. For shadow lookups in kLitFS to agree, uViewProj
// here has to hold the same matrix that kLitVS gets as uLightVP. That shader remaps clip space by
// 0.5 and 0.5, so a depth of 0 after the divide is compared as 0.5.
const char* const kDepthVS = R"(
layout(location = 0) in vec3 aPos;
layout(location = 3) in vec4 iM0;
layout(location = 4) in vec4 iM1;
layout(location = 5) in vec4 iM2;
layout(location = 6) in vec4 iM3;
uniform mat4 uViewProj;
void main() { gl_Position = uViewProj * mat4(iM0, iM1, iM2, iM3) * vec4(aPos, 1.0); }
)";

// The depth value comes from the rasteriser, through gl_Position in kDepthVS; the constant white
// matters only if a colour buffer is attached. With no discard and no write to gl_FragDepth, the
// GPU is free to run the depth test before this shader. No texture or alpha is read either, so a
// triangle drawn with it fills its whole outline, even where its picture would be transparent. The
// text has no version line and no float precision, and GLSL ES gives fragment shaders no default
// for floats, so both must be put in front before it compiles.
const char* const kDepthFS = R"(
out vec4 frag;
void main() { frag = vec4(1.0); }
)";

// The view direction is found at the corners: points of the far plane map
// to the world in an affine way, so it interpolates exactly.
const char* const kSkyVS = R"(
uniform mat4 uInvViewProj;
uniform vec3 uCamPos;
out vec3 vDir;
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
  vec4 w = uInvViewProj * vec4(p, 1.0, 1.0);
  vDir = w.xyz / w.w - uCamPos;
  gl_Position = vec4(p, 1.0, 1.0);
}
)";

// Interpolated directions lose unit length, so vDir is normalised before its y serves as the sine
// of the elevation. Above the horizon the power 0.55 lifts the top colour early: y = 0.25 is
// already about 47% uTop. Below it the blend is complete at y = -1/3, some 19 degrees down.
// Testing t first keeps pow from a negative base, which GLSL leaves undefined, and the max does
// the same for the sun. uSunDir is the way the light travels, hence the minus. It must have unit
// length: 1% too long, and the power 900 multiplies the disc by thousands. The power 12 term is
// the wide halo.
const char* const kSkyFS = R"(
in vec3 vDir;
uniform vec3 uTop;
uniform vec3 uHorizon;
uniform vec3 uBottom;
uniform vec3 uSunDir;
uniform vec3 uSunColor;
out vec4 frag;
void main() {
  vec3 d = normalize(vDir);
  float t = d.y;
  vec3 c = t > 0.0 ? mix(uHorizon, uTop, pow(t, 0.55)) : mix(uHorizon, uBottom, min(1.0, -t * 3.0));
  float s = max(dot(d, -uSunDir), 0.0);
  c += uSunColor * (pow(s, 900.0) * 1.2 + pow(s, 12.0) * 0.12);
  frag = vec4(c, 1.0);
}
)";

// Built once per look, by the LOOK defined before it (0 spark, 1 star, 2 smoke,
// 3 trail, 4 coin, 5 confetti, 6 fire): each look's particles are drawn with
// its own program, and no pixel pays for the other looks.
const char* const kParticleVS = R"(
layout(location = 0) in vec2 aCorner;
layout(location = 1) in vec4 iPosSize;
layout(location = 2) in vec4 iColor;
layout(location = 3) in vec4 iMisc;  // rotation (rad), look, seed, age 0..1
uniform mat4 uViewProj;
uniform vec3 uRight;
uniform vec3 uUp;
out vec2 vUV;
out vec4 vColor;
vec3 Palette(float s) {
  int i = int(mod(s * 7.0, 6.0));
  if (i == 0) return vec3(1.0, 0.3, 0.45);
  if (i == 1) return vec3(0.25, 0.75, 1.0);
  if (i == 2) return vec3(1.0, 0.85, 0.2);
  if (i == 3) return vec3(0.45, 0.95, 0.4);
  if (i == 4) return vec3(0.75, 0.45, 1.0);
  return vec3(1.0, 0.55, 0.2);
}
void main() {
  float r = iMisc.x;
  vec2 c = aCorner;
  vColor = iColor;
#if LOOK == 4
  c.x *= abs(cos(r * 2.0)) * 0.85 + 0.15;  // coins spin
#endif
#if LOOK == 5
  c = vec2(c.x * cos(r) - c.y * sin(r), c.x * sin(r) + c.y * cos(r));
  vColor.rgb *= Palette(iMisc.z);  // one colour a piece
#endif
  vec3 w = iPosSize.xyz + (uRight * c.x + uUp * c.y) * iPosSize.w;
  vUV = aCorner + 0.5;
  gl_Position = uViewProj * vec4(w, 1.0);
}
)";

// The output is premultiplied: colour is already scaled by a, while alpha says how much of the
// background to hide. It therefore needs the blend factors ONE and ONE_MINUS_SRC_ALPHA. With add
// at 1 alpha is 0 and the particle only brightens; a star with a = 0.5 and add = 0.4 writes alpha
// 0.3, so 70% of the background stays. For corners at plus and minus 0.5, p runs from -1 to 1 and
// d reaches about 1.41 in the corners. Confetti can test p against a plain rectangle because
// kParticleVS turns the quad but takes vUV from the unturned corner. The discard spares blending
// where almost nothing would show.
const char* const kParticleFS = R"(
in vec2 vUV;
in vec4 vColor;
out vec4 frag;
void main() {
  vec2 p = vUV * 2.0 - 1.0;
  float d = length(p);
  vec4 c = vColor;
  float a = 0.0;
  float add = 0.0;  // 1: glows (added to what is behind)
#if LOOK == 0 || LOOK == 3  // spark, trail
  a = exp(-d * d * 5.0) + exp(-d * d * 40.0) * 0.8;
  add = 1.0;
#elif LOOK == 1  // star
  float ang = atan(p.y, p.x);
  float k = abs(fract(ang / 6.2831853 * 5.0 + 0.25) - 0.5) * 2.0;
  float edge = 0.45 + 0.5 * k;
  a = 1.0 - smoothstep(edge - 0.08, edge, d);
  a = max(a, exp(-d * d * 4.0) * 0.35);
  add = 0.4;
#elif LOOK == 2  // smoke
  a = (1.0 - smoothstep(0.3, 1.0, d)) * 0.75;
#elif LOOK == 4  // coin
  a = 1.0 - smoothstep(0.85, 0.95, d);
  float ring = smoothstep(0.6, 0.7, d) * (1.0 - smoothstep(0.8, 0.9, d));
  c.rgb = mix(vec3(1.0, 0.78, 0.15), vec3(1.0, 0.95, 0.55), ring + max(0.0, p.y) * 0.4) * c.rgb;
#elif LOOK == 5  // confetti
  a = step(abs(p.x), 0.9) * step(abs(p.y), 0.5);
#else  // fire
  a = exp(-d * d * 3.0);
  c.rgb *= mix(vec3(1.0, 0.35, 0.05), vec3(1.0, 0.9, 0.4), exp(-d * d * 6.0));
  add = 1.0;
#endif
  a *= c.a;
  if (a < 0.003) discard;
  frag = vec4(c.rgb * a, a * (1.0 - add));
}
)";

// --- the UI: sprites, nine-slices and text ------------------------------------

const char* const kUiVS = R"(
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUV;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec4 aOutline;
layout(location = 4) in vec2 aParams;
uniform mat4 uMvp;
out vec2 vUV;
out vec4 vColor;
out vec4 vOutline;
out vec2 vParams;
void main() {
  vUV = aUV;
  vColor = aColor;
  vOutline = aOutline;
  vParams = aParams;
  gl_Position = uMvp * vec4(aPos, 0.0, 1.0);
}
)";

// Built in three variants by the #defines put before it: pictures (none),
// distance-field glyphs (TEXT), and glyphs with an outline below the fill
// (TEXT and OUTLINE). Each batch of quads is one of them, so no pixel pays
// for what another kind of quad needs.
const char* const kUiFS = R"(
in vec2 vUV;
in vec4 vColor;
in vec4 vOutline;
in vec2 vParams;
uniform sampler2D uTex;
out vec4 frag;
void main() {
#ifdef TEXT
  float d = texture(uTex, vUV).r;
  float w = max(fwidth(d) * 0.7, 0.004);
  const float edge = 0.502;
  float fill = smoothstep(edge - w, edge + w, d);
#ifdef OUTLINE
  float ow = vParams.y;
  float outl = smoothstep(edge - ow - w, edge - ow + w, d);
  float fa = fill * vColor.a;
  float oa = (1.0 - fill) * outl * vOutline.a;
  float a = fa + oa;
  vec4 c = vec4((vColor.rgb * fa + vOutline.rgb * oa) / max(a, 0.0001), a);
#else
  vec4 c = vec4(vColor.rgb, fill * vColor.a);
#endif
#else
  vec4 c = texture(uTex, vUV) * vColor;
#endif
  if (c.a < 0.002) discard;
  frag = c;
}
)";

}  // namespace tp::render::shaders
