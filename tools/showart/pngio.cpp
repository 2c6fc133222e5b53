// PNG output of the art generator (see pngio.h): the pictures as 8-bit samples, with a
// median-cut colour reduction for colour-mapped ones; the toolbox writes the files.
#include "pngio.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>

#include "common/png.h"

namespace showart {

using pixel4 = tools::rgbat;

// Clamps to 0–1, scales to 255 and rounds half away from zero. For example, 0.5 gives 127.5, which
// becomes 128.
static unsigned char to8(float v) { return (unsigned char)std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f); }

// The values stay premultiplied. When alpha is not kept, every pixel gets 255 in that channel.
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
  // Returns the widest spread over all four channels, alpha included; on equal spreads the lower
  // channel wins.
  auto range = [](const boxt& b, int* channel) {
    int best = -1;
    for (int ch = 0; ch < 4; ch++) {
      int lo = 255, hi = 0;
      for (auto& e : b.entries) lo = std::min(lo, (int)e.first[ch]), hi = std::max(hi, (int)e.first[ch]);
      if (hi - lo > best) best = hi - lo, *channel = ch;
    }
    return best;
  };
  // The loop also stops early when no box of two or more colours has any spread, so a picture with
  // few distinct colours gets fewer palette entries.
  while ((int)boxes.size() < maxColours) {
    int pick = -1, pickChannel = 0, pickRange = 0;
    for (size_t i = 0; i < boxes.size(); i++) {
      int ch = 0;
      int r = boxes[i].entries.size() > 1 ? range(boxes[i], &ch) : 0;
      if (r > pickRange) pick = (int)i, pickChannel = ch, pickRange = r;
    }
    if (pick < 0) break;
    auto& es = boxes[pick].entries;
    // Ties on the chosen channel are broken by the whole colour, so the split is the same on every
    // run.
    std::sort(es.begin(), es.end(), [&](auto& a, auto& b) {
      return a.first[pickChannel] != b.first[pickChannel] ? a.first[pickChannel] < b.first[pickChannel]
                                                          : a.first < b.first;
    });
    size_t total = 0, acc = 0, cut = 1;
    for (auto& e : es) total += e.second;
    // The cut lies after the first entry where half the total weight is reached, but never past
    // the last entry, so both halves keep at least one colour. For example, weights 5, 1, 1, 1 cut
    // after the first.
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
    // Each palette entry is the count-weighted mean of its box's colours, alpha included.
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

// Squared RGBA distance; the first entry wins on a tie.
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

bool writePicture(const std::string& path, const canvast& c, pngkindt kind, int maxColours, std::string* error) {
  std::vector<pixel4> px = toBytes(c, kind != PNG_RGB);
  if (kind != PNG_INDEXED) {
    int channels = kind == PNG_RGB ? 3 : 4;
    tools::rastert picture(c.width, c.height, channels);
    for (size_t i = 0; i < px.size(); i++)
      for (int ch = 0; ch < channels; ch++) picture.samples[i * size_t(channels) + size_t(ch)] = px[i][size_t(ch)];
    return tools::writePng(path, picture, error);
  }
  std::map<pixel4, size_t> hist;
  for (auto& p : px) hist[p]++;
  // The requested size is held to 1–256 before the cut.
  std::vector<pixel4> palette = medianCut(hist, std::clamp(maxColours, 1, 256));
  // The palette search runs once per distinct colour, and repeated pixels reuse the stored index.
  std::map<pixel4, unsigned char> memo;
  std::vector<uint8_t> index(px.size());
  for (size_t i = 0; i < px.size(); i++) {
    auto it = memo.find(px[i]);
    if (it == memo.end()) it = memo.emplace(px[i], (unsigned char)nearest(palette, px[i])).first;
    index[i] = it->second;
  }
  return tools::writeIndexedPng(path, c.width, c.height, index, palette, error);
}

}  // namespace showart
