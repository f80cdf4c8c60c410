/*
 * Holds the GLSL sources of the backend's six programs and turns them into linked programs with
 * known uniform locations. Build hands each pair of sources to Link, which has Compile make the
 * two stages; a failure is logged and passed up as id 0, which makes Build return false. The
 * image, splat and dome programs share one vertex shader that covers the target without vertex
 * data. Uniforms are looked up by name, so renaming one in a source means changing its lookup in
 * Build too.
 */
#include "engine/render/GlShaders.h"

#include <string>

#include "engine/core/HostLog.h"

namespace engine {
namespace {

// With uSizeScale above 0 the size shrinks with clip-space w: scale 12 at w 5 gives 2.4, rounded
// to 2, then held between uPointSize and uMaxSize. Otherwise uPointSize is used as it is. GL reads
// gl_PointSize only while GL_PROGRAM_POINT_SIZE is enabled.
const char* kPointVs = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec4 aColor;
uniform mat4 uMvp;
uniform float uPointSize;
uniform float uSizeScale;
uniform float uMaxSize;
uniform vec4 uTint;
out vec4 vColor;
void main() {
  // A cleared slot (all zero, alpha 0) is sent outside the clip volume: nothing is drawn.
  if (aColor.a == 0.0) {
    gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
    gl_PointSize = 1.0;
    vColor = vec4(0.0);
    return;
  }
  gl_Position = uMvp * vec4(aPos, 1.0);
  // Sized by distance: the patch a point stands for, in whole pixels, clamped (as the CPU
  // splatter does it).
  gl_PointSize = uSizeScale > 0.0
                     ? clamp(floor(uSizeScale / gl_Position.w + 0.5), uPointSize, uMaxSize)
                     : uPointSize;
  vColor = aColor * uTint;
})";
// Alpha is written as 1 whatever the point's own alpha, so points come out opaque.
const char* kPointFs = R"(#version 330 core
in vec4 vColor;
out vec4 fragColor;
void main() { fragColor = vec4(vColor.rgb, 1.0); })";

// uModel turns the normal alone; the position uses uMvp. The normal's length does not matter here,
// as the fragment shader normalises it.
const char* kMeshVs = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
uniform mat4 uMvp;
uniform mat4 uModel;
out vec3 vNormal;
void main() {
  gl_Position = uMvp * vec4(aPos, 1.0);
  vNormal = mat3(uModel) * aNormal;
})";
const char* kMeshFs = R"(#version 330 core
in vec3 vNormal;
uniform vec4 uColor;
out vec4 fragColor;
void main() {
  vec3 n = normalize(vNormal);
  // Two-sided light from above and in front, so shapes read without a light setup.
  float d = abs(dot(n, normalize(vec3(0.3, 0.8, -0.5))));
  fragColor = vec4(uColor.rgb * (0.45 + 0.55 * d), uColor.a);
})";

const char* kTextVs = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aUv;
uniform mat4 uMvp;
out vec2 vUv;
void main() { gl_Position = uMvp * vec4(aPos, 1.0); vUv = aUv; })";
// The atlas keeps coverage in its red channel. Discarding faint pixels also keeps them out of the
// depth buffer, so a glyph's empty corners do not hide what is behind them. The colour's alpha
// counts too: coverage 0.4 at alpha 0.5 gives 0.2 and is dropped.
const char* kTextFs = R"(#version 330 core
in vec2 vUv;
uniform sampler2D uAtlas;
uniform vec4 uColor;
out vec4 fragColor;
void main() {
  float a = texture(uAtlas, vUv).r * uColor.a;
  if (a < 0.25) discard;
  fragColor = vec4(uColor.rgb, a);
})";

// The corners come from gl_VertexID in triangle strip order, so a draw is four vertices with no
// attributes; a core context still needs a vertex array bound. The splat and dome shaders ignore
// vUv and address texels by gl_FragCoord.
const char* kQuadVs = R"(#version 330 core
const vec2 corners[4] = vec2[](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(-1.0, 1.0), vec2(1.0, 1.0));
out vec2 vUv;
void main() {
  vec2 p = corners[gl_VertexID];
  gl_Position = vec4(p, 0.0, 1.0);
  // Images hold their top row first.
  vUv = vec2(p.x * 0.5 + 0.5, 0.5 - p.y * 0.5);
})";
const char* kQuadFs = R"(#version 330 core
in vec2 vUv;
uniform sampler2D uImage;
out vec4 fragColor;
void main() { fragColor = vec4(texture(uImage, vUv).rgb, 1.0); })";

// Points splatted on the CPU: window depth as float bits and RGBA bytes per pixel, rows bottom
// first like the target. Texels with depth 1 hold no point and leave the target as it is.
const char* kSplatFs = R"(#version 330 core
uniform usampler2D uSplat;
out vec4 fragColor;
void main() {
  uvec2 t = texelFetch(uSplat, ivec2(gl_FragCoord.xy), 0).xy;
  float d = uintBitsToFloat(t.x);
  if (d >= 1.0) discard;
  gl_FragDepth = d;
  fragColor = vec4(float(t.y & 255u), float((t.y >> 8) & 255u), float((t.y >> 16) & 255u), 255.0)
              / 255.0;
})";

// Eye-dome lighting, as CpuPointSplatter::Shade does it: minus log2 of the eye distance per
// pixel, darkened by the steps to nearer neighbours. Pixels without a point are left alone.
const char* kDomeFs = R"(#version 330 core
uniform sampler2D uDepth;
uniform vec2 uNearFar;
uniform int uRadius;
uniform float uThreshold;
uniform float uStrength;
uniform float uMinShade;
out vec4 fragColor;
float L(ivec2 p) {
  p = clamp(p, ivec2(0), textureSize(uDepth, 0) - 1);
  float d = texelFetch(uDepth, p, 0).r;
  if (d >= 1.0) return -1e30;
  float n = uNearFar.x, f = uNearFar.y;
  return log2(2.0 * f - 2.0 * (f - n) * d) - log2(2.0 * n * f);
}
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  float c = L(p);
  if (c < -1e29) discard;
  float limit = c + uThreshold;
  int r = uRadius;
  float sum = 0.0;
  sum += max(0.0, L(p + ivec2(-r, 0)) - limit);
  sum += max(0.0, L(p + ivec2(r, 0)) - limit);
  sum += max(0.0, L(p + ivec2(0, -r)) - limit);
  sum += max(0.0, L(p + ivec2(0, r)) - limit);
  sum += max(0.0, L(p + ivec2(-r, -r)) - limit);
  sum += max(0.0, L(p + ivec2(r, -r)) - limit);
  sum += max(0.0, L(p + ivec2(-r, r)) - limit);
  sum += max(0.0, L(p + ivec2(r, r)) - limit);
  if (sum <= 0.0) discard;
  float shade = max(uMinShade, exp2(-uStrength * sum));
  fragColor = vec4(shade, shade, shade, 1.0);
})";

// Returns 0 on failure, with the driver's message logged up to the size of the buffer.
GLuint Compile(GLenum type, const char* src) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    HostLog::Error(std::string("GlRenderer: shader does not compile: ") + log);
    glDeleteShader(s);
    return 0;
  }
  return s;
}

GLuint Link(const char* vs, const char* fs) {
  // Both stages are compiled before either is checked, so errors in both reach the log in one run.
  GLuint v = Compile(GL_VERTEX_SHADER, vs), f = Compile(GL_FRAGMENT_SHADER, fs);
  if (v == 0 || f == 0) return 0;
  GLuint p = glCreateProgram();
  glAttachShader(p, v);
  glAttachShader(p, f);
  glLinkProgram(p);
  // Attached shaders are just marked for deletion here and go when the program does.
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    HostLog::Error("GlRenderer: shader program does not link");
    glDeleteProgram(p);
    return 0;
  }
  return p;
}

}  // namespace

GlPrograms::~GlPrograms() {
  // Ids can be 0 after a failed Build; those that did link are still freed here.
  for (GLuint p : {point.id, mesh.id, text.id, quad.id, splat.id, dome.id})
    if (p != 0) glDeleteProgram(p);
}

bool GlPrograms::Build() {
  point.id = Link(kPointVs, kPointFs);
  mesh.id = Link(kMeshVs, kMeshFs);
  text.id = Link(kTextVs, kTextFs);
  quad.id = Link(kQuadVs, kQuadFs);
  // Unpacks a point from two integers per texel: the depth's float bits, then the colour with red
  // in the lowest byte, so 0x00FF8040 reads as red 64, green 128, blue 255. The texture must have
  // an unsigned integer format, since the sampler is a usampler2D.
  splat.id = Link(kQuadVs, kSplatFs);
  dome.id = Link(kQuadVs, kDomeFs);
  // Checked after all six links, so one run logs each program that fails.
  if (!point.id || !mesh.id || !text.id || !quad.id || !splat.id || !dome.id) return false;
  // A uniform the driver finds unused gets location -1, which glUniform calls ignore.
  point.mvp = glGetUniformLocation(point.id, "uMvp");
  point.pointSize = glGetUniformLocation(point.id, "uPointSize");
  point.sizeScale = glGetUniformLocation(point.id, "uSizeScale");
  point.maxSize = glGetUniformLocation(point.id, "uMaxSize");
  point.tint = glGetUniformLocation(point.id, "uTint");
  mesh.mvp = glGetUniformLocation(mesh.id, "uMvp");
  mesh.model = glGetUniformLocation(mesh.id, "uModel");
  mesh.color = glGetUniformLocation(mesh.id, "uColor");
  text.mvp = glGetUniformLocation(text.id, "uMvp");
  text.color = glGetUniformLocation(text.id, "uColor");
  text.atlas = glGetUniformLocation(text.id, "uAtlas");
  quad.image = glGetUniformLocation(quad.id, "uImage");
  splat.splat = glGetUniformLocation(splat.id, "uSplat");
  dome.depth = glGetUniformLocation(dome.id, "uDepth");
  // Near and far turn window depth back into eye distance. A pixel at distance 8 has the value -3
  // and a neighbour at 4 has -2; with threshold 0.25 that neighbour adds 0.75, and at strength 1
  // the shade is about 0.59, unless uMinShade is higher. Eight neighbours at uRadius pixels are
  // summed, and those without a point add nothing.
  dome.nearFar = glGetUniformLocation(dome.id, "uNearFar");
  dome.radius = glGetUniformLocation(dome.id, "uRadius");
  dome.threshold = glGetUniformLocation(dome.id, "uThreshold");
  dome.strength = glGetUniformLocation(dome.id, "uStrength");
  dome.minShade = glGetUniformLocation(dome.id, "uMinShade");
  return true;
}

}  // namespace engine
