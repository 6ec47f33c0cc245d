/*
 * Supplies the GLSL ES 3.00 text for the backdrop: a vertex stage shared by the kinds and a
 * fragment stage for each. The three shade() functions sit in one string, each behind an #ifdef,
 * and fragmentSource() puts a define in front that selects one; main() then dithers its colour and
 * writes it opaque. Scene values arrive through the Uniforms block, which the view refills for
 * each frame it draws. The uv from the vertex stage rises from 0 at the bottom to 1 at the top,
 * whereas pixelPosition() counts rows from the top.
 */
#include "SorvenixPreviewUI/Backdrop/ShaderSource.hpp"

namespace sorvenix::preview::shaders {

namespace {

// Window positions in GL count rows from the bottom; the formulas are written
// for rows counted from the top (pixel below), and their vertical derivative
// grows downward, hence the negated dFdy in silk.
constexpr const char* kFragmentCommon = R"GLSL(
precision highp float;
precision highp int;

layout(std140) uniform Uniforms {
  vec2 size;
  float time;
  float dark;
  vec4 a;
  vec4 b;
  vec4 tint;
  vec2 pointer;
  vec2 unused;
};

in vec2 uv;
out vec4 fragColor;

float hash11(float n) {
  n = fract(n * 0.1031);
  n = n * (n + 33.33);
  n = n * (n + n);
  return fract(n);
}

float hash21(vec2 p) {
  vec3 q = fract(vec3(p.x, p.y, p.x) * 0.1031);
  q += dot(q, q.yzx + 33.33);
  return fract((q.x + q.y) * q.z);
}

float vnoise(vec2 p) {
  vec2 i = floor(p);
  vec2 f = fract(p);
  f = f * f * (3.0 - 2.0 * f);
  return mix(mix(hash21(i), hash21(i + vec2(1.0, 0.0)), f.x),
             mix(hash21(i + vec2(0.0, 1.0)), hash21(i + vec2(1.0, 1.0)), f.x), f.y);
}

float fbm(vec2 p, int octaves) {
  float sum = 0.0;
  float amplitude = 0.5;
  for (int o = 0; o < octaves; o++) {
    sum += amplitude * vnoise(p);
    p = vec2(1.6 * p.x - 1.2 * p.y, 1.2 * p.x + 1.6 * p.y);
    amplitude *= 0.5;
  }
  return sum;
}

vec3 dithered(vec3 c, vec2 pixel) {
  return c + (hash21(pixel) - 0.5) / 255.0;
}

vec2 pixelPosition() {
  return vec2(gl_FragCoord.x, size.y - gl_FragCoord.y);
}

#ifdef sky_fragment
vec3 shade() {
  float aspect = size.x / size.y;
  vec2 p = vec2((uv.x - 0.5) * aspect, uv.y - 0.5);
  float cover = a.x, rain = a.y, snow = a.z, fog = a.w;
  float day = b.x, thunder = b.y, seed = b.w;
  float t = time;
  vec2 look = pointer * 0.012;

  float grey = smoothstep(0.45, 0.95, cover);
  float wet = clamp(max(rain, thunder), 0.0, 1.0);
  vec3 top = mix(mix(vec3(0.012, 0.022, 0.075), vec3(0.078, 0.092, 0.135), grey),
                 mix(vec3(0.075, 0.300, 0.720), vec3(0.215, 0.270, 0.365), grey), day);
  vec3 low = mix(mix(vec3(0.070, 0.105, 0.230), vec3(0.180, 0.205, 0.270), grey),
                 mix(vec3(0.470, 0.720, 0.950), vec3(0.465, 0.530, 0.615), grey), day);
  top *= 1.0 - 0.30 * wet;
  low *= 1.0 - 0.22 * wet;
  vec3 col = mix(low, top, pow(smoothstep(0.05, 1.0, uv.y), 0.85));

  vec2 sp = vec2(0.27 * aspect, 0.33) + look * 0.5;
  float d = length(p - sp);
  float clear = 1.0 - grey;
  vec3 glow = vec3(0.0);
  if (day > 0.5) {
    float disc = smoothstep(0.034, 0.022, d);
    glow = vec3(1.0, 0.92, 0.78) * (0.42 * exp(-4.5 * d) + 0.60 * exp(-15.0 * d) + 0.55 * exp(-42.0 * d)) +
           disc * vec3(1.0, 0.985, 0.94);
    col += glow * (0.10 + 0.90 * clear);
  } else {
    vec2 g = p * 46.0;
    vec2 cell = floor(g);
    float r = hash21(cell + seed);
    vec2 at = vec2(hash21(cell + 3.7), hash21(cell + 9.1)) - 0.5;
    float star = smoothstep(0.09, 0.0, length(fract(g) - 0.5 - 0.7 * at)) * step(0.90, r);
    star *= 0.55 + 0.45 * sin(t * (0.6 + 1.8 * r) + 40.0 * r);
    col += star * clear * smoothstep(0.15, 0.6, uv.y) * vec3(0.85, 0.90, 1.0);
    float moon = smoothstep(0.040, 0.034, d);
    float bite = smoothstep(0.040, 0.034, length(p - sp - vec2(0.016, 0.010)));
    glow = vec3(0.80, 0.86, 1.0) * 0.22 * exp(-9.0 * d) + max(moon - 0.92 * bite, 0.0) * vec3(0.96, 0.97, 1.0);
    col += glow * (0.02 + 0.98 * clear);
  }

  vec3 rd = normalize(vec3(p.x + look.x, p.y + 0.36 + look.y, 1.0));
  float dens = 0.0;
  if (rd.y > 0.0 && cover > 0.01) {
    float dist = 1.0 / rd.y;
    vec2 c = vec2(rd.x, rd.z) * dist * 0.85 + vec2(0.035 * t, 0.012 * t) + seed;
    float n = fbm(c, 5);
    float thr = mix(0.74, 0.24, cover);
    dens = smoothstep(thr, thr + 0.26, n) * smoothstep(0.015, 0.20, rd.y);
    float lit = clamp((n - fbm(c + vec2(0.17, 0.13), 4)) * 2.6 + 0.55, 0.0, 1.0);
    vec3 dim = mix(mix(vec3(0.035, 0.040, 0.060), vec3(0.070, 0.080, 0.110), grey),
                   mix(vec3(0.560, 0.640, 0.780), vec3(0.255, 0.300, 0.375), grey), day);
    vec3 bright = mix(mix(vec3(0.200, 0.230, 0.320), vec3(0.215, 0.240, 0.300), grey),
                      mix(vec3(1.0, 1.0, 1.0), vec3(0.640, 0.690, 0.760), grey), day);
    vec3 cloud = mix(dim, bright, lit) * (1.0 - 0.28 * wet);
    cloud += glow * 0.35 * (1.0 - dens) * clear;
    cloud = mix(cloud, low, 0.8 * exp(-8.0 * rd.y));
    col = mix(col, cloud, dens * (0.55 + 0.45 * cover));
  }

  if (thunder > 0.0) {
    float ft = 0.42 * t + 7.0 * seed;
    float k = floor(ft);
    float fr = fract(ft);
    float on = step(0.45, hash11(k + 1.3));
    float flash = on * exp(-7.0 * fr) * (0.65 + 0.35 * sin(70.0 * fr));
    vec2 where = vec2((hash11(k + 5.1) - 0.5) * aspect * 0.8, 0.12 + 0.25 * hash11(k + 8.4));
    col += thunder * flash * exp(-2.4 * length(p - where)) * (0.35 + 0.65 * dens) * vec3(0.62, 0.68, 0.95) * 0.75;
  }

  if (fog > 0.0) {
    float f = fog * (0.50 + 0.50 * fbm(vec2(1.6 * p.x - 0.03 * t, 3.2 * p.y + 0.008 * t) + seed, 3));
    vec3 fogColour = mix(vec3(0.150, 0.160, 0.185), vec3(0.800, 0.815, 0.835), day);
    col = mix(col, fogColour, clamp(f * (1.15 - 0.65 * uv.y), 0.0, 0.92));
  }

  if (rain > 0.0) {
    float fall = 0.0;
    for (int i = 0; i < 3; i++) {
      float fi = float(i);
      float columns = 38.0 + 30.0 * fi;
      vec2 q = vec2((p.x + 0.10 * p.y + look.x * (3.0 - fi)) * columns, p.y);
      float id = floor(q.x);
      float r = hash11(id + 57.0 * fi + seed);
      float y = q.y * (1.7 + 1.1 * fi) + t * (2.3 - 0.45 * fi + 0.6 * r) + 31.0 * r;
      float fy = fract(y);
      float len = 0.22 - 0.04 * fi;
      float streak = smoothstep(len, 0.0, fy) * smoothstep(0.0, 0.02, fy);
      float fx = fract(q.x) - 0.5 + (hash11(1.7 * id + floor(y) + fi) - 0.5) * 0.6;
      float line = smoothstep(0.09, 0.0, abs(fx));
      fall += streak * line * step(1.0 - (0.35 + 0.65 * rain), r) * (0.50 - 0.12 * fi);
    }
    col += fall * mix(vec3(0.42, 0.50, 0.68), vec3(0.74, 0.82, 0.96), day) * 0.42;
  }

  if (snow > 0.0) {
    float fall = 0.0;
    for (int i = 0; i < 3; i++) {
      float fi = float(i);
      vec2 q = (p + look * (3.0 - fi)) * (7.0 + 6.0 * fi);
      q.y += t * (0.85 - 0.20 * fi);
      q.x += 0.28 * sin(0.5 * t + 0.9 * q.y + 2.0 * fi);
      vec2 cell = floor(q);
      float r = hash21(cell + 13.0 * fi + seed);
      vec2 at = (vec2(hash21(cell + 3.1), hash21(cell + 7.7)) - 0.5) * 0.55;
      float flakeSize = mix(0.035, 0.105, hash21(cell + 1.9));
      float flake = smoothstep(flakeSize, 0.15 * flakeSize, length(fract(q) - 0.5 - at));
      fall += flake * step(1.0 - (0.25 + 0.60 * snow), r) * (0.85 - 0.22 * fi);
    }
    col = mix(col, mix(vec3(0.62, 0.68, 0.80), vec3(1.0), day), clamp(fall, 0.0, 1.0) * 0.85);
  }
  return col;
}
#endif

#ifdef silk_fragment
vec3 shade() {
  float aspect = size.x / size.y;
  vec2 p = vec2((uv.x - 0.5) * aspect, uv.y - 0.5) * 2.1 + pointer * 0.03;
  float t = 0.10 * time + b.w;
  vec2 q = p;
  q += 0.38 * vec2(sin(1.7 * q.y + 1.3 * t), cos(1.3 * q.x - t));
  q += 0.20 * vec2(sin(3.1 * q.y - 0.7 * t + 1.3), cos(2.7 * q.x + 0.9 * t));
  float h = 0.50 * sin(2.2 * q.x + 1.4 * q.y + t) + 0.35 * sin(3.0 * q.y - 1.1 * q.x - 1.4 * t) +
            0.15 * sin(4.6 * (q.x + q.y) + 0.6 * t);
  float k = size.y / 2.1 * 0.80;
  vec3 n = normalize(vec3(-dFdx(h) * k, -dFdy(h) * k, 1.0));
  vec3 l = normalize(vec3(-0.45, 0.60, 0.66));
  float diffuse = clamp(dot(n, l), 0.0, 1.0);
  float shine = pow(clamp(dot(reflect(-l, n), vec3(0.0, 0.0, 1.0)), 0.0, 1.0), 22.0);
  vec3 colour = tint.rgb;
  float calm = smoothstep(-0.10, 0.85, uv.y);
  if (dark > 0.5) {
    vec3 base = colour * 0.075 + 0.030;
    return base + colour * (0.10 + 0.50 * diffuse * diffuse) * (0.25 + 0.75 * calm) +
           shine * (colour * 0.5 + 0.5) * 0.30 * calm;
  }
  vec3 base = mix(vec3(0.975), colour, 0.07);
  float g = dot(colour, vec3(0.3, 0.6, 0.1));
  vec3 fold = mix(colour, vec3(g), 0.18);
  return mix(base, fold, (0.07 + 0.30 * (1.0 - diffuse)) * (0.25 + 0.75 * calm)) + shine * 0.30 * calm;
}
#endif

#ifdef paper_fragment
vec3 shade() {
  vec2 pt = pixelPosition() / max(a.x, 1.0);
  float grain = fbm(1.9 * pt, 3) - 0.5;
  float fibre = vnoise(vec2(0.045 * pt.x + 3.0 * vnoise(0.02 * pt), 1.3 * pt.y)) - 0.5;
  float mottle = fbm(0.012 * pt, 3) - 0.5;
  float light = 1.0 - 0.5 * length(uv - vec2(0.18, 0.95));
  if (dark > 0.5) {
    return vec3(0.112, 0.108, 0.100) * (0.82 + 0.26 * light) + 0.022 * grain + 0.008 * fibre + 0.012 * mottle;
  }
  vec3 col = vec3(0.992, 0.980, 0.948) * (0.955 + 0.060 * light) + 0.030 * grain + 0.012 * fibre + 0.016 * mottle;
  return mix(col, tint.rgb, 0.05 * smoothstep(0.55, 1.0, uv.y));
}
#endif

void main() {
  fragColor = vec4(dithered(shade(), pixelPosition()), 1.0);
}
)GLSL";

}  // namespace

// Covers the viewport with a single triangle made from gl_VertexID, so no vertex buffer is needed
// and the draw call must ask for three vertices. The bit operations turn IDs 0, 1 and 2 into p =
// (0, 0), (2, 0) and (0, 2), which become the clip positions (-1, -1), (3, -1) and (-1, 3). The
// parts outside the viewport are clipped away, and uv, interpolated from p, runs from 0 to 1
// across what remains: clip position (1, 1) gets uv (1, 1).
const std::string& vertexSource() {
  // The #version directive has to be on the shader's first line, so the raw string opens with it
  // and no line break comes before. The output name uv must match the fragment stage's input, or
  // the program will not link.
  static const std::string source = R"GLSL(#version 300 es
precision highp float;
out vec2 uv;
void main() {
  int v = gl_VertexID;
  vec2 p = vec2(float((v << 1) & 2), float(v & 2));
  gl_Position = vec4(2.0 * p - 1.0, 0.0, 1.0);
  uv = p;
}
)GLSL";
  // The static string is built on the first call, so the returned reference stays valid between
  // calls and needs no copy.
  return source;
}

// Assembles one kind's fragment shader as a new string. For silk the text starts with the version
// line and "#define silk_fragment 1", so only the silk #ifdef block survives and exactly one
// shade() is left for main() to call. A kind without a matching block would leave shade()
// undefined and fail to compile, so a new kind needs both a name in rawValue() and a block in the
// shared text.
std::string fragmentSource(BackdropScene::Kind kind) {
  // The version line must come before the define, which is why it is added here and cannot be part
  // of the shared text.
  std::string source = "#version 300 es\n#define ";
  // Changing a string in rawValue() without renaming its #ifdef breaks that kind's shader.
  source += rawValue(kind);
  // The #ifdef tests only whether the name is defined, so the value 1 has no effect. The shader
  // library uses the same name to label compile errors.
  source += "_fragment 1\n";
  // The std140 block in this text fixes where each value lies: size at byte 0, time at 8, dark at
  // 12, a at 16, b at 32, tint at 48 and pointer at 64, 80 bytes in all. The view uploads its
  // Uniforms struct as raw bytes, so a member moved on one side must move on the other.
  source += kFragmentCommon;
  // Some terms in the finished text keep the picture steady across drawable sizes. Paper divides
  // the pixel position by a.x, so its grain is measured in points, and silk scales its derivatives
  // by size.y, because the slope per pixel shrinks as rows are added. In the sky, cover lowers the
  // noise threshold for clouds: 0.5 gives 0.49, so density begins there and is full at 0.75.
  return source;
}

}  // namespace sorvenix::preview::shaders
