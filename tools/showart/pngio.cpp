// PNG output of the art generator (see pngio.h), with a median-cut colour reduction for
// colour-mapped pictures.
#include "pngio.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>

using pixel4 = std::array<unsigned char, 4>;

static unsigned char to8(float v) { return (unsigned char)std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f); }

static std::vector<pixel4> toBytes(const canvast& c, bool keepAlpha) {
  std::vector<pixel4> out((size_t)c.width * c.height);
  for (size_t i = 0; i < out.size(); i++) {
    const float* p = &c.px[i * 4];
    out[i] = {to8(p[0]), to8(p[1]), to8(p[2]), keepAlpha ? to8(p[3]) : (unsigned char)255};
  }
  return out;
}

// Median cut over the distinct colours, weighted by how often each occurs: split the box with
// the widest channel range at its weighted median until there are `maxColours` boxes.
static std::vector<pixel4> medianCut(const std::map<pixel4, size_t>& hist, int maxColours) {
  struct boxt {
    std::vector<std::pair<pixel4, size_t>> entries;
  };
  std::vector<boxt> boxes(1);
  for (auto& e : hist) boxes[0].entries.push_back(e);
  auto range = [](const boxt& b, int* channel) {
    int best = -1;
    for (int ch = 0; ch < 4; ch++) {
      int lo = 255, hi = 0;
      for (auto& e : b.entries) lo = std::min(lo, (int)e.first[ch]), hi = std::max(hi, (int)e.first[ch]);
      if (hi - lo > best) best = hi - lo, *channel = ch;
    }
    return best;
  };
  while ((int)boxes.size() < maxColours) {
    int pick = -1, pickChannel = 0, pickRange = 0;
    for (size_t i = 0; i < boxes.size(); i++) {
      int ch = 0;
      int r = boxes[i].entries.size() > 1 ? range(boxes[i], &ch) : 0;
      if (r > pickRange) pick = (int)i, pickChannel = ch, pickRange = r;
    }
    if (pick < 0) break;
    auto& es = boxes[pick].entries;
    std::sort(es.begin(), es.end(), [&](auto& a, auto& b) {
      return a.first[pickChannel] != b.first[pickChannel] ? a.first[pickChannel] < b.first[pickChannel]
                                                          : a.first < b.first;
    });
    size_t total = 0, acc = 0, cut = 1;
    for (auto& e : es) total += e.second;
    for (size_t i = 0; i + 1 < es.size(); i++) {
      acc += es[i].second;
      cut = i + 1;
      if (acc * 2 >= total) break;
    }
    boxt other;
    other.entries.assign(es.begin() + cut, es.end());
    es.resize(cut);
    boxes.push_back(std::move(other));
  }
  std::vector<pixel4> palette;
  for (auto& b : boxes) {
    double sum[4] = {0, 0, 0, 0}, n = 0;
    for (auto& e : b.entries)
      for (int ch = 0; ch < 4; ch++) sum[ch] += e.first[ch] * (double)e.second;
    for (auto& e : b.entries) n += (double)e.second;
    pixel4 p;
    for (int ch = 0; ch < 4; ch++) p[ch] = (unsigned char)std::lround(sum[ch] / n);
    palette.push_back(p);
  }
  return palette;
}

static int nearest(const std::vector<pixel4>& pal, const pixel4& p) {
  int best = 0;
  long bestD = -1;
  for (size_t i = 0; i < pal.size(); i++) {
    long d = 0;
    for (int ch = 0; ch < 4; ch++) {
      long k = (long)pal[i][ch] - p[ch];
      d += k * k;
    }
    if (bestD < 0 || d < bestD) bestD = d, best = (int)i;
  }
  return best;
}

bool png_write(const std::string& path, const canvast& c, pngkindt kind, int maxColours,
               std::string* error) {
  std::vector<pixel4> px = toBytes(c, kind != PNG_RGB);
  std::vector<pixel4> palette;
  std::vector<unsigned char> index;
  bool paletteAlpha = false;
  if (kind == PNG_INDEXED) {
    std::map<pixel4, size_t> hist;
    for (auto& p : px) hist[p]++;
    palette = medianCut(hist, std::clamp(maxColours, 1, 256));
    std::map<pixel4, unsigned char> memo;
    index.resize(px.size());
    for (size_t i = 0; i < px.size(); i++) {
      auto it = memo.find(px[i]);
      if (it == memo.end()) it = memo.emplace(px[i], (unsigned char)nearest(palette, px[i])).first;
      index[i] = it->second;
    }
    for (auto& p : palette) paletteAlpha |= p[3] != 255;
  }

  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    *error = "cannot write " + path;
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    *error = "PNG encoder failed on " + path;
    return false;
  }
  png_init_io(png, f);
  int colorType = kind == PNG_RGB ? PNG_COLOR_TYPE_RGB
                  : kind == PNG_RGBA ? PNG_COLOR_TYPE_RGB_ALPHA
                                     : PNG_COLOR_TYPE_PALETTE;
  png_set_IHDR(png, info, c.width, c.height, 8, colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> plte;
  std::vector<png_byte> trns;
  if (kind == PNG_INDEXED) {
    for (auto& p : palette) {
      plte.push_back({p[0], p[1], p[2]});
      trns.push_back(p[3]);
    }
    png_set_PLTE(png, info, plte.data(), (int)plte.size());
    if (paletteAlpha) png_set_tRNS(png, info, trns.data(), (int)trns.size(), nullptr);
  }
  // No time stamp or other varying chunks: the same picture always gives the same bytes.
  png_write_info(png, info);
  int channels = kind == PNG_RGB ? 3 : kind == PNG_RGBA ? 4 : 1;
  std::vector<png_byte> row((size_t)c.width * channels);
  for (int y = 0; y < c.height; y++) {
    for (int x = 0; x < c.width; x++) {
      size_t i = (size_t)y * c.width + x;
      if (kind == PNG_INDEXED) row[x] = index[i];
      else
        for (int ch = 0; ch < channels; ch++) row[(size_t)x * channels + ch] = px[i][ch];
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (std::fclose(f) != 0) {
    *error = "cannot finish " + path;
    return false;
  }
  return true;
}
