#include "server/slides/procedural_source.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace kestrova::server::slides {

namespace {

// --- deterministic noise -------------------------------------------------------------------------

inline uint32_t mix32(uint32_t h) {
  h ^= h >> 16;
  h *= 0x7feb352du;
  h ^= h >> 15;
  h *= 0x846ca68bu;
  h ^= h >> 16;
  return h;
}

inline uint32_t hash3(int64_t x, int64_t y, uint32_t key) {
  return mix32(mix32(static_cast<uint32_t>(x) ^ (key * 0x9e3779b9u)) +
               static_cast<uint32_t>(y) * 0x85ebca77u + static_cast<uint32_t>(y >> 32));
}

// One cheap round, for per-pixel grain where quality matters little.
inline uint32_t quickHash(int64_t x, int64_t y, uint32_t key) {
  uint32_t h =
      static_cast<uint32_t>(x) * 0x9e3779b1u ^ static_cast<uint32_t>(y) * 0x85ebca77u ^ key;
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  return h;
}

inline float unit(uint32_t h) {
  return static_cast<float>(h >> 8) * (1.0f / 16777216.0f);
}

inline float smooth(float t) {
  return t * t * (3 - 2 * t);
}

// Value noise in [-1, 1] with one lattice point per unit.
float valueNoise(double x, double y, uint32_t key) {
  const double fx = std::floor(x), fy = std::floor(y);
  const auto ix = static_cast<int64_t>(fx), iy = static_cast<int64_t>(fy);
  const float tx = smooth(static_cast<float>(x - fx)), ty = smooth(static_cast<float>(y - fy));
  const float a = unit(hash3(ix, iy, key)), b = unit(hash3(ix + 1, iy, key));
  const float c = unit(hash3(ix, iy + 1, key)), d = unit(hash3(ix + 1, iy + 1, key));
  const float top = a + (b - a) * tx, bottom = c + (d - c) * tx;
  return (top + (bottom - top) * ty) * 2 - 1;
}

// Fractal noise whose octaves fade out once their period shrinks below a few output pixels, so a
// coarse level shows the mean instead of aliasing (and costs less).
float fbm(double x, double y, double period, int octaves, uint32_t key, double pixel) {
  // Each octave is turned by a further 0.6 rad, so the lattices do not line up into squares.
  constexpr double kCos = 0.8253356149, kSin = 0.5646424734;
  float sum = 0, amplitude = 0.5f;
  double frequency = 1.0 / period;
  for (int i = 0; i < octaves; ++i) {
    const double outPixels = 1.0 / (frequency * pixel);  // octave period in output pixels
    const float weight = static_cast<float>(std::clamp((outPixels - 3.0) / 3.0, 0.0, 1.0));
    if (weight <= 0) break;
    sum += weight * amplitude * valueNoise(x * frequency, y * frequency, key + i * 101u);
    const double turned = x * kCos - y * kSin;
    y = x * kSin + y * kCos;
    x = turned;
    amplitude *= 0.5f;
    frequency *= 2;
  }
  return sum;
}

inline float smoothstep(float e0, float e1, float v) {
  return smooth(std::clamp((v - e0) / (e1 - e0), 0.0f, 1.0f));
}

struct Rgb {
  float r, g, b;
};

inline Rgb lerp(const Rgb& a, const Rgb& b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

constexpr Rgb kBackground{243, 241, 245};
constexpr Rgb kStromaLight{243, 200, 222};
constexpr Rgb kStromaDark{206, 100, 152};
constexpr Rgb kNucleusLight{138, 92, 176};
constexpr Rgb kNucleusDark{62, 30, 106};
constexpr Rgb kNucleusMean{98, 58, 140};

constexpr double kCell = 16.0;          // one possible nucleus per 16 × 16 full-resolution pixels
constexpr double kMaxRadius = 6.5;      // largest nucleus half-axis, full-resolution pixels
constexpr double kSplatUpTo = 8.0;      // coarser than this, nuclei are drawn as a mean tint
constexpr float kMeanCoverage = 0.21f;  // share of a cell a nucleus covers on average
constexpr double kFibrePeriod = 9.0;    // across collagen fibres, full-resolution pixels
// Smooth fields are evaluated on a grid of output pixels and interpolated in between; octaves
// finer than a few grid steps are left out. A grid step spans up to 32 full-resolution pixels
// (the smallest holes still get ~9 steps across) and 4 to 16 output pixels.
constexpr double kGridSpan = 32.0;
constexpr int kFinestGrid = 4;
constexpr int kCoarsestGrid = 16;
constexpr int kMargin = 1;  // grid points beyond each edge, for nuclei spilling into the tile

// Keys of the independent noise fields.
enum : uint32_t {
  kTissue = 1,
  kLumens = 20,
  kHoles = 40,
  kShade = 60,
  kFibreMix = 80,
  kWave = 100,
  kDensity = 120,
  kNuclei = 140,
  kGrain = 160,
  kFibreAmount = 180
};

// Smooth fields at one point, before thresholds (which are taken per pixel, so edges stay sharp
// between grid points).
struct Fields {
  float tissue;   // > 0 inside the tissue
  float holes;    // > ~0.3 inside a hole (lumen, fat)
  float shade;    // 0 light … 1 dark stroma
  float density;  // chance that a cell holds a nucleus
  float acrossA;  // position across the fibres of the first direction, in fibre periods
  float acrossB;  // the same for the second direction
  float mix;      // 0: fibres of the first direction … 1: of the second
  float fibres;   // how strongly fibres show, 0 … 1
};

inline Fields lerp(const Fields& a, const Fields& b, float t) {
  return {a.tissue + (b.tissue - a.tissue) * t,
          a.holes + (b.holes - a.holes) * t,
          a.shade + (b.shade - a.shade) * t,
          a.density + (b.density - a.density) * t,
          a.acrossA + (b.acrossA - a.acrossA) * t,
          a.acrossB + (b.acrossB - a.acrossB) * t,
          a.mix + (b.mix - a.mix) * t,
          a.fibres + (b.fibres - a.fibres) * t};
}

// How much of a point is tissue (holes removed), 0 … 1. The edges widen on coarse levels so that
// they do not alias.
struct TissueEdges {
  float soft, inverseTissue, inverseHoles;
  explicit TissueEdges(float s)
      : soft(s), inverseTissue(1 / (2 * s)), inverseHoles(1 / (0.01f + 2 * s)) {}
  float operator()(float tissue, float holes) const {
    const float inside = smooth(std::clamp((tissue + soft) * inverseTissue, 0.0f, 1.0f));
    const float hole = smooth(std::clamp((holes - 0.31f + soft) * inverseHoles, 0.0f, 1.0f));
    return inside * (1 - hole);
  }
  float operator()(const Fields& v) const { return (*this)(v.tissue, v.holes); }
};

// Fine grain of the picture: a fixed 256 × 256 pattern of ±0.5, placed per slide by its seed.
constexpr uint32_t kGrainSize = 256;
constexpr uint32_t kGrainMask = kGrainSize - 1;
const std::vector<float>& grain() {
  static const std::vector<float> table = [] {
    std::vector<float> t(kGrainSize * kGrainSize);
    for (uint32_t i = 0; i < t.size(); ++i) t[i] = unit(mix32(i * 0x9e3779b9u + 7)) - 0.5f;
    return t;
  }();
  return table;
}

// A cheap periodic ridge, −1 … 1, period 1 (floor written out so the loop vectorises).
inline float wave(float t) {
  const auto whole = static_cast<float>(static_cast<int>(t));
  t -= whole - (t < whole ? 1.0f : 0.0f);
  return 8 * t * (1 - t) - 1;
}

}  // namespace

ProceduralSource::ProceduralSource(uint64_t seed, int64_t width, int64_t height)
    : m_seed(mix32(static_cast<uint32_t>(seed) ^ mix32(static_cast<uint32_t>(seed >> 32)))),
      m_width(width),
      m_height(height),
      m_tissuePeriod(std::max(800.0, static_cast<double>(std::max(width, height)) / 2.5)) {}

RgbImage ProceduralSource::render(double factor, int64_t x0, int64_t y0, int width,
                                  int height) const {
  RgbImage out(width, height);
  if (width <= 0 || height <= 0 || m_width <= 0 || m_height <= 0) return out;
  const double f = factor;
  const uint32_t seed = m_seed;
  const double cx = m_width / 2.0, cy = m_height / 2.0;
  const int tissueOctaves = std::clamp(static_cast<int>(std::log2(m_tissuePeriod / 96.0)), 3, 9);
  const TissueEdges tissueAmount(static_cast<float>(std::clamp(0.0015 * f, 0.004, 0.06)));
  const float fibreWeight = static_cast<float>(std::clamp((8.0 / f - 2.0) / 2.0, 0.0, 1.0));
  const bool splat = f <= kSplatUpTo;
  int grid = kFinestGrid;
  while (grid < kCoarsestGrid && grid * 2 * f <= kGridSpan) grid *= 2;
  // Octaves fade out between 4 and 2 grid steps per period.
  const double cut = f * grid * 2 / 3;
  // Two fibre directions of this slide; each is a linear function of the position plus a smooth
  // waviness, so it interpolates exactly between grid points.
  const float angleA = unit(mix32(seed + kFibreMix)) * std::numbers::pi_v<float>;
  const float angleB = angleA + 1.1f;
  const double sinA = std::sin(angleA), cosA = std::cos(angleA);
  const double sinB = std::sin(angleB), cosB = std::cos(angleB);

  auto fieldsAt = [&](double X, double Y) {
    const double rx = (X - cx) / cx, ry = (Y - cy) / cy;
    const float shape = 0.5f - 0.9f * static_cast<float>(rx * rx + ry * ry);
    Fields v{};
    v.tissue = 0.9f * fbm(X, Y, m_tissuePeriod, tissueOctaves, seed + kTissue, cut) + shape;
    if (v.tissue < -0.3f) return v;  // far outside: nothing else shows
    // Large lumens and vessels, and small holes through the stroma.
    const float lumens = fbm(X, Y, 2200.0, 4, seed + kLumens, cut);
    const float holes = fbm(X, Y, 300.0, 2, seed + kHoles, cut);
    v.holes = std::max(lumens * 0.85f + 0.02f, holes);
    v.shade = std::clamp(0.45f + 0.8f * fbm(X, Y, 900.0, 4, seed + kShade, cut), 0.0f, 1.0f);
    v.density = std::clamp(0.35f + 1.3f * fbm(X, Y, 3000.0, 5, seed + kDensity, cut), 0.03f, 0.95f);
    if (fibreWeight > 0) {
      // Collagen fibres: bundles in two directions that wave a little, blended region by region.
      const double waviness = 30.0 * fbm(X, Y, 300.0, 2, seed + kWave, cut);
      v.acrossA = static_cast<float>((-X * sinA + Y * cosA + waviness) / kFibrePeriod);
      v.acrossB = static_cast<float>((-X * sinB + Y * cosB + waviness) / kFibrePeriod);
      v.mix = smoothstep(-0.25f, 0.25f, valueNoise(X / 700.0, Y / 700.0, seed + kFibreMix));
      // Bundles come and go, in patches and along their length.
      v.fibres =
          fibreWeight *
          std::clamp(0.5f + 1.6f * fbm(X, Y, 150.0, 2, seed + kFibreAmount, cut), 0.0f, 1.0f);
    }
    return v;
  };

  // Grid point k sits on output pixel (k − kMargin)·grid.
  const int gw = width / grid + 2 * kMargin + 2, gh = height / grid + 2 * kMargin + 2;
  std::vector<Fields> points(static_cast<size_t>(gw) * gh);
  for (int gy = 0; gy < gh; ++gy) {
    const double Y = (static_cast<double>(y0) + (gy - kMargin) * grid + 0.5) * f;
    for (int gx = 0; gx < gw; ++gx) {
      const double X = (static_cast<double>(x0) + (gx - kMargin) * grid + 0.5) * f;
      points[static_cast<size_t>(gy) * gw + gx] = fieldsAt(X, Y);
    }
  }
  // Fields at output position (px, py), for the few points off the pixel grid.
  auto sample = [&](double px, double py) {
    const double gxf = std::clamp(px / grid + kMargin, 0.0, gw - 1.001);
    const double gyf = std::clamp(py / grid + kMargin, 0.0, gh - 1.001);
    const int gx = static_cast<int>(gxf), gy = static_cast<int>(gyf);
    const float tx = static_cast<float>(gxf - gx), ty = static_cast<float>(gyf - gy);
    const Fields* top = &points[static_cast<size_t>(gy) * gw + gx];
    const Fields* bottom = top + gw;
    return lerp(lerp(top[0], top[1], tx), lerp(bottom[0], bottom[1], tx), ty);
  };

  std::vector<Rgb> canvas(static_cast<size_t>(width) * height);
  const auto& grainTable = grain();
  const auto grainX = static_cast<uint32_t>(x0) + seed,
             grainY = static_cast<uint32_t>(y0) + (seed >> 8);
  // One row of fields at a time, one array per field, so the per-pixel loops vectorise.
  const int span = (width / grid + 1) * grid;
  std::vector<float> tissueRow(span), holesRow(span), shadeRow(span), densityRow(span),
      acrossARow(span), acrossBRow(span), mixRow(span), fibresRow(span);
  std::vector<Fields> line(gw);
  for (int y = 0; y < height; ++y) {
    // Fields between two grid rows, then along the row between grid columns.
    const int gy = y / grid + kMargin;
    const float ty = static_cast<float>(y % grid) / grid;
    const Fields* top = &points[static_cast<size_t>(gy) * gw];
    for (int gx = 0; gx < gw; ++gx) line[gx] = lerp(top[gx], top[gx + gw], ty);
    for (int start = 0, gx = kMargin; start < width; start += grid, ++gx) {
      const Fields& a = line[gx];
      const Fields& b = line[gx + 1];
      auto fill = [&](std::vector<float>& out, float from, float to) {
        const float step = (to - from) / grid;
        for (int i = 0; i < grid; ++i) out[start + i] = from + step * i;
      };
      fill(tissueRow, a.tissue, b.tissue);
      fill(holesRow, a.holes, b.holes);
      fill(shadeRow, a.shade, b.shade);
      fill(densityRow, a.density, b.density);
      if (fibreWeight > 0) {
        fill(acrossARow, a.acrossA, b.acrossA);
        fill(acrossBRow, a.acrossB, b.acrossB);
        fill(mixRow, a.mix, b.mix);
        fill(fibresRow, a.fibres, b.fibres);
      }
    }
    if (fibreWeight > 0) {
      for (int x = 0; x < width; ++x) {
        const float wa = wave(acrossARow[x]), wb = wave(acrossBRow[x]);
        shadeRow[x] = std::clamp(shadeRow[x] + 0.25f * fibresRow[x] * (wa + (wb - wa) * mixRow[x]),
                                 0.0f, 1.0f);
      }
    }
    const float* grainRow = &grainTable[((grainY + y) & kGrainMask) * kGrainSize];
    Rgb* row = &canvas[static_cast<size_t>(y) * width];
    const float tint = splat ? 0.0f : kMeanCoverage;
    for (int x = 0; x < width; ++x) {
      const float tissue = tissueAmount(tissueRow[x], holesRow[x]);
      const float shade = shadeRow[x];
      const float stromaR = kStromaLight.r + (kStromaDark.r - kStromaLight.r) * shade;
      const float stromaG = kStromaLight.g + (kStromaDark.g - kStromaLight.g) * shade;
      const float stromaB = kStromaLight.b + (kStromaDark.b - kStromaLight.b) * shade;
      float r = kBackground.r + (stromaR - kBackground.r) * tissue;
      float g = kBackground.g + (stromaG - kBackground.g) * tissue;
      float b = kBackground.b + (stromaB - kBackground.b) * tissue;
      const float nuclei = tint * densityRow[x] * tissue;
      r += (kNucleusMean.r - r) * nuclei;
      g += (kNucleusMean.g - g) * nuclei;
      b += (kNucleusMean.b - b) * nuclei;
      const float noise = grainRow[(grainX + x) & kGrainMask] * (4.0f + 8.0f * tissue);
      row[x] = {r + noise, g + noise, b + noise};
    }
  }

  if (splat) {
    // Nuclei: at most one per cell, drawn as soft-edged ellipses.
    const double left = x0 * f - kMaxRadius, right = (x0 + width) * f + kMaxRadius;
    const double top = y0 * f - kMaxRadius, bottom = (y0 + height) * f + kMaxRadius;
    const auto cellLeft = static_cast<int64_t>(std::floor(left / kCell));
    const auto cellRight = static_cast<int64_t>(std::floor(right / kCell));
    const auto cellTop = static_cast<int64_t>(std::floor(top / kCell));
    const auto cellBottom = static_cast<int64_t>(std::floor(bottom / kCell));
    for (int64_t cy = cellTop; cy <= cellBottom; ++cy) {
      for (int64_t cx = cellLeft; cx <= cellRight; ++cx) {
        uint32_t h = hash3(cx, cy, seed + kNuclei);
        const float u1 = unit(h);
        h = mix32(h + 1);
        const double X = (cx + 0.1 + 0.8 * unit(h)) * kCell;
        h = mix32(h + 1);
        const double Y = (cy + 0.1 + 0.8 * unit(h)) * kCell;
        if (X < 0 || Y < 0 || X >= m_width || Y >= m_height) continue;
        const Fields at = sample(X / f - x0 - 0.5, Y / f - y0 - 0.5);
        if (u1 >= at.density * tissueAmount(at)) continue;
        h = mix32(h + 1);
        const double a = 3.0 + 3.5 * unit(h);
        h = mix32(h + 1);
        const double b = a * (0.55 + 0.45 * unit(h));
        h = mix32(h + 1);
        const double phi = unit(h) * std::numbers::pi;
        h = mix32(h + 1);
        const Rgb colour = lerp(kNucleusLight, kNucleusDark, 0.35f + 0.6f * unit(h));
        const double cphi = std::cos(phi), sphi = std::sin(phi);
        const double meanRadius = (a + b) / 2;
        const float areaShare =
            static_cast<float>(std::min(1.0, std::numbers::pi * a * b / (f * f)));

        const int px0 = std::max(0, static_cast<int>(std::floor((X - a) / f - x0)));
        const int px1 = std::min(width - 1, static_cast<int>(std::floor((X + a) / f - x0)));
        const int py0 = std::max(0, static_cast<int>(std::floor((Y - a) / f - y0)));
        const int py1 = std::min(height - 1, static_cast<int>(std::floor((Y + a) / f - y0)));
        // In pixels of the output, relative to the nucleus centre.
        const auto ia = static_cast<float>(f / a), ib = static_cast<float>(f / b);
        const auto rimScale = static_cast<float>(meanRadius / f);
        const auto c = static_cast<float>(cphi), s = static_cast<float>(sphi);
        for (int py = py0; py <= py1; ++py) {
          const auto dy = static_cast<float>((y0 + py + 0.5) - Y / f);
          for (int px = px0; px <= px1; ++px) {
            const auto dx = static_cast<float>((x0 + px + 0.5) - X / f);
            const float p = (dx * c + dy * s) * ia, q = (-dx * s + dy * c) * ib;
            const float e = std::sqrt(p * p + q * q);
            const float edge = (e - 1) * rimScale;  // ≈ output pixels outside the rim
            const float alpha = std::min(std::clamp(0.5f - edge, 0.0f, 1.0f), areaShare);
            if (alpha <= 0) continue;
            // Chromatin: a little grain inside the nucleus.
            const float chroma =
                1.0f + 0.2f * (unit(quickHash(x0 + px, y0 + py, seed + kNuclei + 7)) - 0.5f);
            Rgb& dst = canvas[static_cast<size_t>(py) * width + px];
            dst = lerp(dst, {colour.r * chroma, colour.g * chroma, colour.b * chroma}, alpha);
          }
        }
      }
    }
  }

  // Pixels whose centre lies outside the slide stay white.
  int inside = 0;
  while (inside < width && (x0 + inside + 0.5) * f < m_width) ++inside;
  for (int y = 0; y < height; ++y) {
    if ((y0 + y + 0.5) * f >= m_height) break;
    uint8_t* row = out.row(y);
    const Rgb* src = &canvas[static_cast<size_t>(y) * width];
    for (int x = 0; x < inside; ++x) {
      row[x * 3] = static_cast<uint8_t>(std::clamp(src[x].r + 0.5f, 0.0f, 255.0f));
      row[x * 3 + 1] = static_cast<uint8_t>(std::clamp(src[x].g + 0.5f, 0.0f, 255.0f));
      row[x * 3 + 2] = static_cast<uint8_t>(std::clamp(src[x].b + 0.5f, 0.0f, 255.0f));
    }
  }
  return out;
}

}  // namespace kestrova::server::slides
