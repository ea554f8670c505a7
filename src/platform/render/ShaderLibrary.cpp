/*
 * Holds the GLSL ES sources of the renderer and compiles them into programs found by shader name.
 * Build compiles the whole set up front and needs a current GL context; it gives either a complete
 * library or the first error, and Get relies on that for its fallback. Mesh shaders are fetched
 * through Get, full-screen effects through PostProgram after IsPostProcess has said yes. The
 * metallic-roughness program is kept apart in material_ and cannot be reached by name.
 */
#include "platform/render/detail/ShaderLibrary.h"

#include <cassert>

#include "platform/base/Log.h"
#include "platform/scene/Shader.h"

namespace engine {

namespace {

// Shared by the mesh programs, so the attribute locations 0 to 2 must agree with the vertex layout
// of the mesh buffers. A fragment shader may leave out outputs it does not need, such as vWorld.
// The normal still carries the scale of the model matrix, which is why the lit fragment shaders
// normalise it.
const char* kMeshVertex = R"(#version 300 es
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
uniform mat4 uMvp;
uniform mat4 uModel;
out vec3 vNormal;
out vec3 vWorld;
out vec2 vUv;
void main() {
  vNormal = mat3(uModel) * aNormal;
  vWorld = (uModel * vec4(aPos, 1.0)).xyz;
  vUv = aUv;
  gl_Position = uMvp * vec4(aPos, 1.0);
})";

// Metallic-roughness shading of a model's surface: the base colour (texture in sRGB times the
// linear factor), one white light (GGX distribution, Schlick's Fresnel, Smith's geometry) and
// an environment of a sky above and a ground below, seen by the normal (diffuse) and by the
// reflection blurred with roughness (specular). Both faces lit, as for the other meshes.
const char* kMaterialFragment = R"(#version 300 es
precision highp float;
in vec3 vNormal;
in vec3 vWorld;
in vec2 vUv;
uniform vec4 uColor;
uniform vec3 uLightDir;
uniform vec3 uCamera;
uniform sampler2D uBaseColor;
uniform float uHasTexture;
uniform float uMetallic;
uniform float uRoughness;
out vec4 outColor;
const float kPi = 3.14159265;
vec3 Sky(float up) { return mix(vec3(0.22, 0.20, 0.18), vec3(0.62, 0.68, 0.78), clamp(up * 0.5 + 0.5, 0.0, 1.0)); }
void main() {
  vec4 tex = uHasTexture > 0.5 ? texture(uBaseColor, vUv) : vec4(1.0);
  vec3 base = pow(tex.rgb, vec3(2.2)) * uColor.rgb;
  float metal = clamp(uMetallic, 0.0, 1.0);
  float rough = clamp(uRoughness, 0.04, 1.0);
  vec3 n = normalize(vNormal);
  vec3 v = normalize(uCamera - vWorld);
  if (dot(n, v) < 0.0) n = -n;
  vec3 l = -uLightDir;
  vec3 h = normalize(l + v);
  float nl = max(dot(n, l), 0.0), nv = max(dot(n, v), 1e-4), nh = max(dot(n, h), 0.0), vh = max(dot(v, h), 0.0);
  vec3 f0 = mix(vec3(0.04), base, metal);
  float a2 = rough * rough * rough * rough;
  float dd = nh * nh * (a2 - 1.0) + 1.0;
  float d = a2 / (kPi * dd * dd);
  float k = (rough + 1.0) * (rough + 1.0) / 8.0;
  float g = nv / (nv * (1.0 - k) + k) * (nl / (nl * (1.0 - k) + k));
  vec3 f = f0 + (1.0 - f0) * pow(1.0 - vh, 5.0);
  vec3 direct = ((1.0 - f) * (1.0 - metal) * base / kPi + d * g * f / (4.0 * nv * max(nl, 1e-4))) * 2.6 * nl;
  vec3 fEnv = f0 + (max(vec3(1.0 - rough), f0) - f0) * pow(1.0 - nv, 5.0);
  vec3 envDiffuse = Sky(n.y);
  vec3 envSpecular = mix(envDiffuse, Sky(reflect(-v, n).y), 1.0 - rough);
  vec3 ambient = (1.0 - fEnv) * (1.0 - metal) * base * envDiffuse + fEnv * envSpecular;
  outColor = vec4(pow(clamp(direct + ambient, 0.0, 1.0), vec3(1.0 / 2.2)), uColor.a * tex.a);
})";

// Lambert light from above and in front of the scene with an ambient floor; both faces lit,
// as meshes come from content whose winding is not checked.
const char* kDiffuseFragment = R"(#version 300 es
precision mediump float;
in vec3 vNormal;
uniform vec4 uColor;
uniform vec3 uLightDir;
out vec4 outColor;
void main() {
  vec3 n = normalize(vNormal);
  float d = abs(dot(n, -uLightDir));
  outColor = vec4(uColor.rgb * (0.35 + 0.65 * d), uColor.a);
})";

// The test uses the alpha of the object's colour, not of a texture, so a mesh is kept or dropped
// as a whole. The threshold is never below 0.5, which also covers a _Cutoff left unset, as GL
// starts uniforms at 0. With _Cutoff 0.3, an alpha of 0.4 is still discarded and 0.5 is kept; what
// is kept comes out opaque.
const char* kCutoutFragment = R"(#version 300 es
precision mediump float;
in vec3 vNormal;
uniform vec4 uColor;
uniform vec3 uLightDir;
uniform float _Cutoff;
out vec4 outColor;
void main() {
  if (uColor.a < max(_Cutoff, 0.5)) discard;
  vec3 n = normalize(vNormal);
  float d = abs(dot(n, -uLightDir));
  outColor = vec4(uColor.rgb * (0.35 + 0.65 * d), 1.0);
})";

// The colour goes out as given, alpha included. There is no light uniform here, in step with the
// lit flag being false in the table in Build.
const char* kUnlitFragment = R"(#version 300 es
precision mediump float;
in vec3 vNormal;
uniform vec4 uColor;
out vec4 outColor;
void main() { outColor = uColor; })";

// One triangle covers the screen without a vertex buffer: vertex ids 0, 1 and 2 give (-1,-1),
// (3,-1) and (-1,3), and clipping cuts it down to the screen square. vUv reaches 2 at the far
// corners, so it runs from 0 to 1 over the visible part. It has to be drawn with three vertices
// starting at id 0.
const char* kPostVertex = R"(#version 300 es
out vec2 vUv;
void main() {
  vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
  vUv = p * 0.5 + 0.5;
  gl_Position = vec4(p, 0.0, 1.0);
})";

// The picture in negative grey; within a small circle around a touch (in -1..1 screen units)
// the true colours show through. A touch of (2, 2) means none.
const char* kNegativeGrayscaleFragment = R"(#version 300 es
precision mediump float;
in vec2 vUv;
uniform sampler2D uScene;
uniform float _TouchX;
uniform float _TouchY;
uniform float uAspect;
out vec4 outColor;
void main() {
  vec4 c = texture(uScene, vUv);
  float grey = dot(c.rgb, vec3(0.299, 0.587, 0.114));
  vec3 negative = vec3(1.0 - grey);
  vec2 p = vUv * 2.0 - 1.0;
  vec2 d = vec2((p.x - _TouchX) * uAspect, p.y - _TouchY);
  float reveal = 1.0 - smoothstep(0.22, 0.25, length(d));
  outColor = vec4(mix(negative, c.rgb, reveal), 1.0);
})";

}  // namespace

Result<std::unique_ptr<ShaderLibrary>> ShaderLibrary::Build() {
  auto lib = std::make_unique<ShaderLibrary>();
  // One row per shader that can be asked for by name. The kind decides whether Get or PostProgram
  // hands it out, so a wrong kind makes the shader unreachable through the other one.
  struct Def {
    const char* name;
    const char* vs;
    const char* fs;
    Kind kind;
    bool cutout;
    bool lit;
  };
  const Def defs[] = {
      {kDiffuseShader, kMeshVertex, kDiffuseFragment, Kind::Mesh, false, true},
      {kCutoutDiffuseShader, kMeshVertex, kCutoutFragment, Kind::Mesh, true, true},
      {kUnlitShader, kMeshVertex, kUnlitFragment, Kind::Mesh, false, false},
      {kNegativeGrayscaleShader, kPostVertex, kNegativeGrayscaleFragment, Kind::PostProcess, false, false},
  };
  for (const Def& d : defs) {
    auto p = GlProgram::Build(d.name, d.vs, d.fs);
    // One failure gives up the whole library; the programs built so far are released with lib.
    if (!p) return Error{p.error()};
    Entry e;
    e.program = std::move(*p);
    e.kind = d.kind;
    e.cutout = d.cutout;
    e.lit = d.lit;
    lib->entries_.emplace(d.name, std::move(e));
  }
  // Stored outside entries_, so Names does not list it and a scene's shader name cannot select it.
  auto material = GlProgram::Build("metallic-roughness", kMeshVertex, kMaterialFragment);
  if (!material) return Error{material.error()};
  lib->material_ = std::move(*material);
  return lib;
}

// Finds the program for a mesh and falls back to the diffuse one. A post-process name counts as
// unknown here, since its vertex shader ignores the mesh: asking for kNegativeGrayscaleShader
// returns the diffuse entry and logs a warning.
const ShaderLibrary::Entry& ShaderLibrary::Get(std::string_view name) {
  auto it = entries_.find(name);
  if (it != entries_.end() && it->second.kind == Kind::Mesh) return it->second;
  // One warning per name; a shader asked for on each frame would otherwise flood the log.
  if (!warned_.count(name)) {
    warned_.emplace(name);
    LogWarning("render: no mesh program for the shader \"" + std::string(name) + "\"; drawn as " + kDiffuseShader);
  }
  // No check for end() is needed on a library that came from Build, which returns one only after
  // the diffuse program is in the table.
  return entries_.find(kDiffuseShader)->second;
}

// An unknown name gives false, so SceneView treats it as a mesh shader and the object still
// reaches the list.
bool ShaderLibrary::IsPostProcess(std::string_view name) const {
  auto it = entries_.find(name);
  return it != entries_.end() && it->second.kind == Kind::PostProcess;
}

// Precondition: IsPostProcess(name) holds. Unlike Get there is no fallback, and the assert checks
// this in debug builds only.
const GlProgram& ShaderLibrary::PostProgram(std::string_view name) const {
  auto it = entries_.find(name);
  assert(it != entries_.end() && it->second.kind == Kind::PostProcess);
  return it->second.program;
}

// Post-process names are included, and the set puts them in sorted order.
std::set<std::string> ShaderLibrary::Names() const {
  std::set<std::string> out;
  for (const auto& [n, _] : entries_) out.insert(n);
  return out;
}

}  // namespace engine
