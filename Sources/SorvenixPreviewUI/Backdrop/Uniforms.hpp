// The 80-byte uniform block every backdrop fragment shader reads, laid out
// as the shaders' std140 block `Uniforms` expects: vec2 on 8 bytes, vec4 on
// 16. Filled anew for each frame and uploaded whole.
#pragma once

#include <cstddef>

namespace sorvenix::preview {

struct Uniforms {
  float size[2];     // the drawable's width and height in pixels
  float time;        // seconds since the view was created
  float dark;        // 1 in dark appearance, else 0
  float a[4];        // scene.a (paper: x = pixels per point)
  float b[4];        // scene.b
  float tint[4];     // scene.tint, w = 1
  float pointer[2];  // eased pointer, -1...1 on both axes
  float unused[2];   // always 0
};

static_assert(offsetof(Uniforms, size) == 0);
static_assert(offsetof(Uniforms, time) == 8);
static_assert(offsetof(Uniforms, dark) == 12);
static_assert(offsetof(Uniforms, a) == 16);
static_assert(offsetof(Uniforms, b) == 32);
static_assert(offsetof(Uniforms, tint) == 48);
static_assert(offsetof(Uniforms, pointer) == 64);
static_assert(offsetof(Uniforms, unused) == 72);
static_assert(sizeof(Uniforms) == 80);

}  // namespace sorvenix::preview
