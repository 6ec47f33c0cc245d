/*
 * Computes on the CPU, in float arithmetic, the colour of one pixel of the sky, silk and paper
 * backdrops. The entry point pixel turns a column and a top-down row into a Frame, lets the
 * painter for the kind compute the colour, and adds a small dither. The painters build their
 * patterns from noise, fractal and the two hashes, or from sines for the silk. All input comes
 * through Uniforms and nothing is kept between calls, so pixels can be computed in any order. The
 * order of the float operations matters, because the hashes magnify tiny rounding differences.
 */
#include "ShaderReference.hpp"

#include <algorithm>
#include <cmath>

namespace sorvenix::preview::reference {

namespace {

struct V2 {
  float x, y;
};
struct V3 {
  float x, y, z;
};

V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }
V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
V2 operator*(V2 a, float s) { return {a.x * s, a.y * s}; }
// Adds the number to both parts. There is no matching minus, so the painters write + -0.5f to
// centre a cell.
V2 operator+(V2 a, float s) { return {a.x + s, a.y + s}; }
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
V3 operator+(V3 a, float s) { return {a.x + s, a.y + s, a.z + s}; }

// Uses floor, not truncation, so negative coordinates continue the pattern: fract(-0.25) is 0.75.
float fract(float v) { return v - std::floor(v); }
float len(V2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }
float mixf(float a, float b, float t) { return a + (b - a) * t; }
V3 mix3(V3 a, V3 b, float t) { return {mixf(a.x, b.x, t), mixf(a.y, b.y, t), mixf(a.z, b.z, t)}; }
// The edges may be given in falling order, which turns the ramp round: smooth(0.034, 0.022, d) is
// 1 up to 0.022, 0.5 at 0.028 and 0 from 0.034. They must differ, or the division is by zero.
float smooth(float e0, float e1, float x) {
  const float s = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return s * s * (3 - 2 * s);
}
float stepf(float e, float x) { return x >= e ? 1.0f : 0.0f; }
V3 grey3(float g) { return {g, g, g}; }

// Hashes the four whole-numbered corners around p and blends them. At (2.5, 3) the result is the
// mean of the hashes at (2, 3) and (3, 3).
float noise(V2 p) {
  const V2 i{std::floor(p.x), std::floor(p.y)};
  V2 f{fract(p.x), fract(p.y)};
  // Eases the fractions so that the slope is zero at the cell borders; plain linear blending would
  // show the grid as creases.
  f = {f.x * f.x * (3 - 2 * f.x), f.y * f.y * (3 - 2 * f.y)};
  const float bottom = mixf(hash21(i.x, i.y), hash21(i.x + 1, i.y), f.x);
  const float top = mixf(hash21(i.x, i.y + 1), hash21(i.x + 1, i.y + 1), f.x);
  return mixf(bottom, top, f.y);
}

float fractal(V2 p, int octaves) {
  float sum = 0, amplitude = 0.5f;
  for (int o = 0; o < octaves; ++o) {
    sum += amplitude * noise(p);
    // Turns the point by about 37 degrees and doubles its length, since 1.6² + 1.2² = 4. Each
    // octave is thus twice as fine, and the turn keeps the grids from lining up.
    p = {1.6f * p.x - 1.2f * p.y, 1.2f * p.x + 1.6f * p.y};
    amplitude *= 0.5f;
  }
  // The amplitudes add up to less than 1: five octaves stay below 0.96875, three below 0.875. The
  // thresholds in sky depend on this.
  return sum;
}

struct Frame {
  V2 uv;     // 0...1, y up
  V2 pixel;  // pixel centre, y down
};

// Rows count downward but uv.y upward: in a picture 100 high, row 0 has uv.y 0.995.
Frame frameOf(const Uniforms& u, int column, int row) {
  const V2 pixel{column + 0.5f, row + 0.5f};
  return {{pixel.x / u.size[0], 1 - pixel.y / u.size[1]}, pixel};
}

// Paints from back to front: gradient, sun or stars and moon, clouds, lightning, fog, rain, snow.
// Each layer works on the colour left by those before it, so moving one changes what it covers;
// fog, for example, veils the clouds but not the rain.
V3 sky(const Uniforms& u, Frame f) {
  const float aspect = u.size[0] / u.size[1];
  const V2 p{(f.uv.x - 0.5f) * aspect, f.uv.y - 0.5f};
  const float cover = u.a[0], rain = u.a[1], snow = u.a[2], fog = u.a[3];
  const float day = u.b[0], thunder = u.b[1], seed = u.b[3], t = u.time;
  const V2 look = V2{u.pointer[0], u.pointer[1]} * 0.012f;

  const float grey = smooth(0.45f, 0.95f, cover);
  const float wet = std::clamp(std::max(rain, thunder), 0.0f, 1.0f);
  V3 top = mix3(mix3({0.012f, 0.022f, 0.075f}, {0.078f, 0.092f, 0.135f}, grey),
                mix3({0.075f, 0.300f, 0.720f}, {0.215f, 0.270f, 0.365f}, grey), day);
  V3 low = mix3(mix3({0.070f, 0.105f, 0.230f}, {0.180f, 0.205f, 0.270f}, grey),
                mix3({0.470f, 0.720f, 0.950f}, {0.465f, 0.530f, 0.615f}, grey), day);
  top = top * (1 - 0.30f * wet);
  low = low * (1 - 0.22f * wet);
  V3 col = mix3(low, top, std::pow(smooth(0.05f, 1.0f, f.uv.y), 0.85f));

  // p.x spans the aspect ratio, so scaling by it keeps the sun at 77% of the width whatever the
  // shape of the picture.
  const V2 sun = V2{0.27f * aspect, 0.33f} + look * 0.5f;
  const float d = len(p - sun);
  const float clear = 1 - grey;
  V3 glow{0, 0, 0};
  if (day > 0.5f) {
    const float disc = smooth(0.034f, 0.022f, d);
    glow =
        V3{1.0f, 0.92f, 0.78f} * (0.42f * std::exp(-4.5f * d) + 0.60f * std::exp(-15 * d) + 0.55f * std::exp(-42 * d)) +
        V3{1.0f, 0.985f, 0.94f} * disc;
    col = col + glow * (0.10f + 0.90f * clear);
  } else {
    const V2 g = p * 46;
    const V2 cell{std::floor(g.x), std::floor(g.y)};
    const float r = hash21(cell.x + seed, cell.y + seed);
    const V2 at = V2{hash21(cell.x + 3.7f, cell.y + 3.7f), hash21(cell.x + 9.1f, cell.y + 9.1f)} + -0.5f;
    // The centre moves at most 0.35 from the middle of the cell and the radius is 0.09, so a star
    // ends inside its own cell and isn't cut off. The step keeps only cells whose hash is at least
    // 0.90.
    float star = smooth(0.09f, 0, len(V2{fract(g.x), fract(g.y)} + -0.5f - at * 0.7f)) * stepf(0.90f, r);
    star *= 0.55f + 0.45f * std::sin(t * (0.6f + 1.8f * r) + 40 * r);
    col = col + V3{0.85f, 0.90f, 1.0f} * (star * clear * smooth(0.15f, 0.6f, f.uv.y));
    const float moon = smooth(0.040f, 0.034f, d);
    // A second disc of the same size, shifted up and right, is taken out of the moon to leave a
    // crescent. The factor 0.92 leaves the covered part faintly visible, and max stops the disc
    // from darkening the sky beside it.
    const float bite = smooth(0.040f, 0.034f, len(p - sun - V2{0.016f, 0.010f}));
    glow = V3{0.80f, 0.86f, 1.0f} * (0.22f * std::exp(-9 * d)) +
           V3{0.96f, 0.97f, 1.0f} * std::max(moon - 0.92f * bite, 0.0f);
    col = col + glow * (0.02f + 0.98f * clear);
  }

  const V3 ray{p.x + look.x, p.y + 0.36f + look.y, 1};
  const float rayLength = std::sqrt(ray.x * ray.x + ray.y * ray.y + ray.z * ray.z);
  const V3 rd = ray * (1 / rayLength);
  // Declared outside the cloud block because the lightning reads it; it stays 0 where there are no
  // clouds.
  float dens = 0;
  if (rd.y > 0 && cover > 0.01f) {
    // Follows the view ray up to a flat layer at height 1. Near the horizon rd.y nears 0 and the
    // distance grows, which makes the clouds smaller there; the test above keeps the division from
    // zero.
    const float dist = 1 / rd.y;
    const V2 c = V2{rd.x, rd.z} * dist * 0.85f + V2{0.035f * t, 0.012f * t} + seed;
    const float n = fractal(c, 5);
    // More cover lowers the threshold: at 0.5 it is 0.49, and clouds are dense from 0.75 upward.
    // The second factor fades them out at the horizon, where the noise would be too fine.
    const float thr = mixf(0.74f, 0.24f, cover);
    dens = smooth(thr, thr + 0.26f, n) * smooth(0.015f, 0.20f, rd.y);
    // Compares the noise with a point a short step away. Where it drops in that direction the
    // cloud counts as lit, which gives it a bright and a shaded side without tracing light.
    const float lit = std::clamp((n - fractal(c + V2{0.17f, 0.13f}, 4)) * 2.6f + 0.55f, 0.0f, 1.0f);
    const V3 shade = mix3(mix3({0.035f, 0.040f, 0.060f}, {0.070f, 0.080f, 0.110f}, grey),
                          mix3({0.560f, 0.640f, 0.780f}, {0.255f, 0.300f, 0.375f}, grey), day);
    const V3 bright = mix3(mix3({0.200f, 0.230f, 0.320f}, {0.215f, 0.240f, 0.300f}, grey),
                           mix3({1, 1, 1}, {0.640f, 0.690f, 0.760f}, grey), day);
    V3 cloud = mix3(shade, bright, lit) * (1 - 0.28f * wet);
    cloud = cloud + glow * (0.35f * (1 - dens) * clear);
    cloud = mix3(cloud, low, 0.8f * std::exp(-8 * rd.y));
    col = mix3(col, cloud, dens * (0.55f + 0.45f * cover));
  }

  if (thunder > 0) {
    // Cuts time into slots of about 2.4 seconds. The slot number k decides by hash whether and
    // where lightning strikes, so both hold for the whole slot, while fr makes the flash fade.
    const float ft = 0.42f * t + 7 * seed;
    const float k = std::floor(ft), fr = fract(ft);
    const float on = stepf(0.45f, hash11(k + 1.3f));
    const float flash = on * std::exp(-7 * fr) * (0.65f + 0.35f * std::sin(70 * fr));
    const V2 where{(hash11(k + 5.1f) - 0.5f) * aspect * 0.8f, 0.12f + 0.25f * hash11(k + 8.4f)};
    col = col + V3{0.62f, 0.68f, 0.95f} *
                    (thunder * flash * std::exp(-2.4f * len(p - where)) * (0.35f + 0.65f * dens) * 0.75f);
  }

  if (fog > 0) {
    const float n = fractal(V2{1.6f * p.x - 0.03f * t, 3.2f * p.y + 0.008f * t} + seed, 3);
    const float amount = fog * (0.50f + 0.50f * n);
    const V3 fogColour = mix3({0.150f, 0.160f, 0.185f}, {0.800f, 0.815f, 0.835f}, day);
    col = mix3(col, fogColour, std::clamp(amount * (1.15f - 0.65f * f.uv.y), 0.0f, 0.92f));
  }

  if (rain > 0) {
    float fall = 0;
    for (int i = 0; i < 3; ++i) {
      const float fi = static_cast<float>(i);
      const float columns = 38 + 30 * fi;
      const V2 q{(p.x + 0.10f * p.y + look.x * (3 - fi)) * columns, p.y};
      const float id = std::floor(q.x);
      const float r = hash11(id + 57 * fi + seed);
      // Adding time moves the pattern downward because p.y points up. The hash of the column
      // varies speed and phase, so neighbouring drops don't fall in step.
      const float y = q.y * (1.7f + 1.1f * fi) + t * (2.3f - 0.45f * fi + 0.6f * r) + 31 * r;
      const float fy = fract(y);
      const float length = 0.22f - 0.04f * fi;
      // Brightest at the lower end and fading upward, so each drop trails its tail; the second
      // ramp softens the sharp front.
      const float streak = smooth(length, 0, fy) * smooth(0, 0.02f, fy);
      const float fx = fract(q.x) - 0.5f + (hash11(1.7f * id + std::floor(y) + fi) - 0.5f) * 0.6f;
      const float line = smooth(0.09f, 0, std::fabs(fx));
      fall += streak * line * stepf(1 - (0.35f + 0.65f * rain), r) * (0.50f - 0.12f * fi);
    }
    col = col + mix3({0.42f, 0.50f, 0.68f}, {0.74f, 0.82f, 0.96f}, day) * (fall * 0.42f);
  }

  if (snow > 0) {
    float fall = 0;
    for (int i = 0; i < 3; ++i) {
      const float fi = static_cast<float>(i);
      V2 q = (p + look * (3 - fi)) * (7 + 6 * fi);
      q.y += t * (0.85f - 0.20f * fi);
      // Reads q.y after the fall was added to it, so a flake sways as it sinks; swapping the two
      // lines would change the motion.
      q.x += 0.28f * std::sin(0.5f * t + 0.9f * q.y + 2 * fi);
      const V2 cell{std::floor(q.x), std::floor(q.y)};
      const float r = hash21(cell.x + 13 * fi + seed, cell.y + 13 * fi + seed);
      const V2 at =
          V2{hash21(cell.x + 3.1f, cell.y + 3.1f) - 0.5f, hash21(cell.x + 7.7f, cell.y + 7.7f) - 0.5f} * 0.55f;
      const float size = mixf(0.035f, 0.105f, hash21(cell.x + 1.9f, cell.y + 1.9f));
      const float flake = smooth(size, 0.15f * size, len(V2{fract(q.x), fract(q.y)} + -0.5f - at));
      fall += flake * stepf(1 - (0.25f + 0.60f * snow), r) * (0.85f - 0.22f * fi);
    }
    // Flakes of the three layers can overlap and add up to more than 1, and mix3 doesn't limit its
    // weight, hence the clamp.
    col = mix3(col, mix3({0.62f, 0.68f, 0.80f}, {1, 1, 1}, day), std::clamp(fall, 0.0f, 1.0f) * 0.85f);
  }
  return col;
}

// Bends the coordinates twice before taking the waves, the second time starting from the first
// result, which makes the folds irregular. The three weights add up to 1, so the height stays
// within -1 and 1.
float silkHeight(const Uniforms& u, Frame f) {
  const float aspect = u.size[0] / u.size[1];
  const V2 p = V2{(f.uv.x - 0.5f) * aspect, f.uv.y - 0.5f} * 2.1f + V2{u.pointer[0], u.pointer[1]} * 0.03f;
  const float t = 0.10f * u.time + u.b[3];
  V2 q = p;
  q = q + V2{std::sin(1.7f * q.y + 1.3f * t), std::cos(1.3f * q.x - t)} * 0.38f;
  q = q + V2{std::sin(3.1f * q.y - 0.7f * t + 1.3f), std::cos(2.7f * q.x + 0.9f * t)} * 0.20f;
  return 0.50f * std::sin(2.2f * q.x + 1.4f * q.y + t) + 0.35f * std::sin(3.0f * q.y - 1.1f * q.x - 1.4f * t) +
         0.15f * std::sin(4.6f * (q.x + q.y) + 0.6f * t);
}

V3 silk(const Uniforms& u, int column, int row) {
  const Frame f = frameOf(u, column, row);
  // Screen-space derivatives as a GPU takes them: differences across the
  // 2 x 2 block of pixels (blocks aligned in GL's bottom-up rows), x to the
  // right, y downward.
  const int height = static_cast<int>(u.size[1]);
  const int left = column & ~1;
  // With height 100, row 0 is GL row 99 in the block 98 and 99, so rowBelow is 1 and rowAbove 0.
  // With an odd height the top row pairs with row -1 outside the picture, which is fine because
  // silkHeight takes any row.
  const int glRow = height - 1 - row;
  const int glBottom = glRow & ~1;
  const int rowBelow = height - 1 - glBottom;  // the lower row of the block, in top-down rows
  const int rowAbove = rowBelow - 1;
  const float dx = silkHeight(u, frameOf(u, left + 1, row)) - silkHeight(u, frameOf(u, left, row));
  const float dy = silkHeight(u, frameOf(u, column, rowBelow)) - silkHeight(u, frameOf(u, column, rowAbove));
  // The picture's height covers 2.1 units of the pattern, so this turns a difference per pixel
  // into a slope that doesn't depend on the resolution. The 0.80 sets how deep the folds look.
  const float k = u.size[1] / 2.1f * 0.80f;
  // A normal leans against the slope. dy was taken downward while y points up here, so its sign is
  // already turned.
  V3 n{-dx * k, dy * k, 1};
  const float nl = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  n = n * (1 / nl);
  V3 l{-0.45f, 0.60f, 0.66f};
  const float ll = std::sqrt(l.x * l.x + l.y * l.y + l.z * l.z);
  l = l * (1 / ll);
  const float nDotL = n.x * l.x + n.y * l.y + n.z * l.z;
  const float diffuse = std::clamp(nDotL, 0.0f, 1.0f);
  // reflect(-l, n).z = -l.z + 2 (n . l) n.z
  const float reflectedZ = -l.z + 2 * nDotL * n.z;
  // Negative values must be cut off first, since the even power would turn them into highlights on
  // folds facing away.
  const float shine = std::pow(std::clamp(reflectedZ, 0.0f, 1.0f), 22.0f);
  const V3 tint{u.tint[0], u.tint[1], u.tint[2]};
  const float calm = smooth(-0.10f, 0.85f, f.uv.y);
  if (u.dark > 0.5f) {
    const V3 base = tint * 0.075f + 0.030f;
    return base + tint * ((0.10f + 0.50f * diffuse * diffuse) * (0.25f + 0.75f * calm)) +
           (tint * 0.5f + 0.5f) * (shine * 0.30f * calm);
  }
  const V3 base = mix3(grey3(0.975f), tint, 0.07f);
  const float g = tint.x * 0.3f + tint.y * 0.6f + tint.z * 0.1f;
  const V3 fold = mix3(tint, grey3(g), 0.18f);
  return mix3(base, fold, (0.07f + 0.30f * (1 - diffuse)) * (0.25f + 0.75f * calm)) + shine * 0.30f * calm;
}

V3 paper(const Uniforms& u, Frame f) {
  // Divides by the scale, so the grain keeps its size when the same page is drawn with more
  // pixels; the floor of 1 also rules out a division by zero.
  const V2 pt = f.pixel * (1 / std::max(u.a[0], 1.0f));
  const float grain = fractal(pt * 1.9f, 3) - 0.5f;
  // Stretches the noise about 29 times longer across than down, and bends it with slower noise so
  // that the fibres aren't straight.
  const float fibre = noise(V2{0.045f * pt.x + 3.0f * noise(pt * 0.02f), 1.3f * pt.y}) - 0.5f;
  const float mottle = fractal(pt * 0.012f, 3) - 0.5f;
  const float light = 1 - 0.5f * len(f.uv - V2{0.18f, 0.95f});
  if (u.dark > 0.5f) {
    return V3{0.112f, 0.108f, 0.100f} * (0.82f + 0.26f * light) + (0.022f * grain + 0.008f * fibre + 0.012f * mottle);
  }
  const V3 col =
      V3{0.992f, 0.980f, 0.948f} * (0.955f + 0.060f * light) + (0.030f * grain + 0.012f * fibre + 0.016f * mottle);
  // The tint begins at 55% of the height and reaches at most 5% at the top edge; the dark paper
  // above takes none.
  return mix3(col, {u.tint[0], u.tint[1], u.tint[2]}, 0.05f * smooth(0.55f, 1.0f, f.uv.y));
}

}  // namespace

float hash11(float n) {
  n = fract(n * 0.1031f);
  n = n * (n + 33.33f);
  n = n * (n + n);
  return fract(n);
}

float hash21(float x, float y) {
  float q0 = fract(x * 0.1031f), q1 = fract(y * 0.1031f), q2 = fract(x * 0.1031f);
  // Must be complete before any of the three values changes, because each of them enters the sum.
  const float d = q0 * (q1 + 33.33f) + q1 * (q2 + 33.33f) + q2 * (q0 + 33.33f);
  q0 += d;
  q1 += d;
  q2 += d;
  return fract((q0 + q1) * q2);
}

Colour pixel(BackdropScene::Kind kind, const Uniforms& u, int column, int row) {
  const Frame f = frameOf(u, column, row);
  V3 c{};
  switch (kind) {
    case BackdropScene::Kind::sky:
      c = sky(u, f);
      break;
    case BackdropScene::Kind::silk:
      c = silk(u, column, row);
      break;
    case BackdropScene::Kind::paper:
      c = paper(u, f);
      break;
  }
  // At most half of one 8-bit step either way, the same for all channels, which breaks up bands in
  // slow gradients without tinting them. Nothing is clamped, so a result can lie slightly outside
  // 0 to 1.
  const float dither = (hash21(f.pixel.x, f.pixel.y) - 0.5f) / 255;
  return {c.x + dither, c.y + dither, c.z + dither};
}

}  // namespace sorvenix::preview::reference
