// Synthesizer of the soundtrack tool. Each note is rendered on its own into a scratch
// buffer and mixed into the buses (dry, echo send, reverb send); drums are shaped noise and
// swept sines. The kick drum's envelope ducks the instruments that ask for it.
#include "synth.h"

#include <algorithm>
#include <cmath>

namespace {

const double PI = 3.14159265358979323846;

// Zero-delay-feedback state-variable filter (low, band and high outputs).
struct svft {
  float ic1 = 0, ic2 = 0;
  float a1 = 0, a2 = 0, a3 = 0, k = 2;
  void set(float cutoff, float rate, float damping) {
    float fc = std::min(std::max(cutoff, 20.0f), rate * 0.45f);
    float g = (float)std::tan(PI * fc / rate);
    k = damping;
    a1 = 1.0f / (1.0f + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
  }
  // Returns the low-pass output; band and high through the pointers when asked.
  float run(float v0, float* band = nullptr, float* high = nullptr) {
    float v3 = v0 - ic2;
    float v1 = a1 * ic1 + a2 * v3;
    float v2 = ic2 + a2 * ic1 + a3 * v3;
    ic1 = 2 * v1 - ic1;
    ic2 = 2 * v2 - ic2;
    if (band) *band = v1;
    if (high) *high = v0 - k * v1 - v2;
    return v2;
  }
};

// A soft limiter shaped like tanh on -3..3 (a rational curve: cheap and exact to repeat).
inline float softClip(float x) {
  if (x > 3.0f) return 1.0f;
  if (x < -3.0f) return -1.0f;
  float x2 = x * x;
  return x * (27.0f + x2) / (27.0f + 9.0f * x2);
}

// Band-limited step correction for saw and square oscillators (two-sample polynomial).
inline float blep(float t, float dt) {
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0f;
  }
  if (t > 1.0f - dt) {
    t = (t - 1.0f) / dt;
    return t * t + t + t + 1.0f;
  }
  return 0.0f;
}

struct osct {
  float phase = 0;  // 0..1
  float next(score_wave wave, float dt, synth_noiset& noise) {
    float p = phase, out;
    switch (wave) {
      case WAVE_SINE: out = (float)std::sin(2 * PI * p); break;
      case WAVE_TRIANGLE: out = 4.0f * std::fabs(p - 0.5f) - 1.0f; break;
      case WAVE_SAW: out = 2.0f * p - 1.0f - blep(p, dt); break;
      case WAVE_SQUARE: {
        out = p < 0.5f ? 1.0f : -1.0f;
        out += blep(p, dt);
        float q = p + 0.5f;
        if (q >= 1.0f) q -= 1.0f;
        out -= blep(q, dt);
        break;
      }
      default: out = noise.next(); break;
    }
    phase += dt;
    if (phase >= 1.0f) phase -= std::floor(phase);
    return out;
  }
};

// ADSR level at `t` seconds into a note held `hold` seconds; 0 once the release is over.
float envelope(const score_instrumentt& ins, float t, float hold) {
  auto held = [&](float u) {
    if (u < ins.attack) return u / ins.attack;
    float d = (u - ins.attack) / ins.decay;
    return ins.sustain + (1.0f - ins.sustain) * std::exp(-4.0f * d);
  };
  if (t < hold) return held(t);
  float r = (t - hold) / ins.release;
  if (r >= 1.0f) return 0.0f;
  return held(hold) * std::exp(-4.0f * r) * (1.0f - r);
}

float keyFrequency(int key) { return 440.0f * (float)std::pow(2.0, (key - 69) / 12.0); }

float rampAt(float a, float b, double frac) {
  frac = std::min(1.0, std::max(0.0, frac));
  return (float)(a + (b - a) * frac);
}

struct contextt {
  const score_t* score;
  int rate;
  std::vector<float> scratch;
};

// A pitched (or noise) voice; returns the frames written into ctx.scratch.
int64_t renderTone(contextt& ctx, const score_eventt& e, const score_instrumentt& ins,
                   const score_trackt& tr, int64_t secStart, int64_t secFrames) {
  const float rate = (float)ctx.rate;
  const float hold = (float)e.length / rate;
  const int64_t frames = e.length + (int64_t)std::ceil(ins.release * rate);
  ctx.scratch.assign((size_t)frames, 0.0f);
  synth_noiset noise(ctx.score->seed ^ (e.serial * 0x9E3779B9u + 0x7F4A7C15u));
  const float f0 = e.key >= 0 ? keyFrequency(e.key) : 440.0f;
  osct osc[3];
  osc[0].phase = noise.next() * 0.5f + 0.5f;
  osc[1].phase = noise.next() * 0.5f + 0.5f;
  const bool two = ins.detune > 0;
  const float spread = (float)std::pow(2.0, ins.detune / 2400.0);
  const bool filtered = ins.cutoff < 19999.0f || ins.envmod > 0 || tr.bright0 != 1 || tr.bright1 != 1;
  const float damping = 2.0f * (1.0f - ins.reso) + 0.05f;
  svft filter;
  float env = 0;
  for (int64_t i = 0; i < frames; i++) {
    const float t = (float)i / rate;
    if ((i & 15) == 0) {
      env = envelope(ins, t, hold);
      if (filtered) {
        float bright = rampAt(tr.bright0, tr.bright1, (double)(e.start + i - secStart) / secFrames);
        filter.set((ins.cutoff + ins.envmod * env) * bright, rate, damping);
      }
    }
    float f = f0;
    if (ins.vibrato > 0) {
      float depth = ins.vibrato * std::min(1.0f, t / 0.4f);
      f *= (float)std::pow(2.0, depth * std::sin(2 * PI * 5.5 * t) / 1200.0);
    }
    float s;
    if (two) {
      s = 0.5f * (osc[0].next(ins.wave, f * spread / rate, noise) +
                  osc[1].next(ins.wave, f / spread / rate, noise));
    } else {
      s = osc[0].next(ins.wave, f / rate, noise);
    }
    if (ins.sub > 0) s += ins.sub * osc[2].next(WAVE_SINE, 0.5f * f / rate, noise);
    if (filtered) s = filter.run(s);
    ctx.scratch[(size_t)i] = s * env * e.velocity;
  }
  return frames;
}

// A drum hit: shaped noise and swept sines; its length is the instrument's own.
int64_t renderDrum(contextt& ctx, const score_eventt& e, const score_instrumentt& ins) {
  const float rate = (float)ctx.rate;
  static const float lengths[] = {0.6f, 0.35f, 0.45f, 0.15f, 0.7f, 3.0f};
  const float seconds = lengths[ins.wave - WAVE_KICK] + ins.release;
  const int64_t frames = (int64_t)(seconds * rate);
  ctx.scratch.assign((size_t)frames, 0.0f);
  synth_noiset noise(ctx.score->seed ^ (e.serial * 0x9E3779B9u + 0x7F4A7C15u));
  svft f1, f2;
  double phase = 0, phase2 = 0;
  const float decayScale = 1.0f + ins.decay;  // "decay" lengthens a drum
  switch (ins.wave) {
    case WAVE_SNARE: f1.set(1800, rate, 1.2f); f2.set(9000, rate, 1.4f); break;
    case WAVE_CLAP: f1.set(1300, rate, 0.9f); break;
    case WAVE_HAT: case WAVE_OPENHAT: f1.set(7500, rate, 1.3f); break;
    case WAVE_CRASH: f1.set(4200, rate, 1.0f); f2.set(11000, rate, 1.2f); break;
    default: break;
  }
  for (int64_t i = 0; i < frames; i++) {
    const float t = (float)i / rate;
    float s = 0, band, high;
    switch (ins.wave) {
      case WAVE_KICK: {
        float f = 46.0f + 130.0f * std::exp(-t / 0.035f);
        phase += f / rate;
        s = (float)std::sin(2 * PI * phase) * std::exp(-t / (0.3f * decayScale));
        s += noise.next() * 0.35f * std::exp(-t / 0.0025f);
        s = softClip(1.8f * s) / softClip(1.8f);
        break;
      }
      case WAVE_SNARE: {
        phase += 185.0 / rate;
        phase2 += 330.0 / rate;
        float tone = 0.55f * (float)std::sin(2 * PI * phase) * std::exp(-t / 0.05f) +
                     0.25f * (float)std::sin(2 * PI * phase2) * std::exp(-t / 0.035f);
        f1.run(noise.next(), nullptr, &high);
        float n = f2.run(high) * std::exp(-t / (0.11f * decayScale));
        s = tone + 1.3f * n;
        break;
      }
      case WAVE_CLAP: {
        float env = 0;
        for (int b = 0; b < 3; b++) {
          float u = t - b * 0.011f;
          if (u >= 0) env = std::max(env, std::exp(-u / 0.0035f));
        }
        if (t >= 0.033f) env = std::max(env, std::exp(-(t - 0.033f) / (0.12f * decayScale)));
        f1.run(noise.next(), &band);
        s = 2.2f * band * env;
        break;
      }
      case WAVE_HAT:
      case WAVE_OPENHAT: {
        f1.run(noise.next(), nullptr, &high);
        float d = ins.wave == WAVE_HAT ? 0.03f : 0.2f;
        s = high * std::exp(-t / (d * decayScale));
        break;
      }
      case WAVE_CRASH: {
        f1.run(noise.next(), nullptr, &high);
        f2.run(high, &band);
        s = (0.7f * high + 0.8f * band) * std::exp(-t / (0.9f * decayScale));
        break;
      }
      default: break;
    }
    ctx.scratch[(size_t)i] = s * e.velocity;
  }
  return frames;
}

// Fixed-length delay line with a one-pole damped feedback path.
struct linet {
  std::vector<float> buf;
  size_t pos = 0;
  explicit linet(size_t n) : buf(std::max<size_t>(n, 1), 0.0f) {}
  float read() const { return buf[pos]; }
  void write(float v) {
    buf[pos] = v;
    if (++pos == buf.size()) pos = 0;
  }
};

// Ping-pong echo of the (mono) echo send, `delay` frames apart; its repeats go into `out`
// and, at half level, into the reverb send.
void runEcho(const std::vector<float>& send, std::vector<float>& out, std::vector<float>& verb, size_t delay) {
  linet l(delay), r(delay);
  float lpL = 0, lpR = 0;
  const float feedback = 0.42f, damp = 0.35f;
  const size_t frames = send.size();
  for (size_t i = 0; i < frames; i++) {
    float dl = l.read(), dr = r.read();
    lpL += (dl - lpL) * (1.0f - damp);
    lpR += (dr - lpR) * (1.0f - damp);
    l.write(send[i] + feedback * lpR);
    r.write(feedback * lpL);
    out[2 * i] += dl;
    out[2 * i + 1] += dr;
    verb[2 * i] += 0.5f * dl;
    verb[2 * i + 1] += 0.5f * dr;
  }
}


// A reverb of parallel damped combs and serial all-pass diffusers, one set per channel
// with slightly different lengths so the two sides decorrelate.
void runReverb(const std::vector<float>& send, std::vector<float>& out, int rate) {
  static const float combMs[6] = {31.3f, 36.7f, 40.9f, 44.3f, 48.1f, 52.9f};
  static const float passMs[3] = {5.1f, 1.9f, 0.7f};
  const float feedback = 0.83f, damp = 0.3f, wet = 0.28f;
  const size_t frames = send.size() / 2;
  const size_t predelay = (size_t)(0.018f * rate);
  for (int ch = 0; ch < 2; ch++) {
    const float stretch = ch == 0 ? 1.0f : 1.037f;
    std::vector<linet> combs, passes;
    std::vector<float> lp(6, 0.0f);
    for (float ms : combMs) combs.emplace_back((size_t)(ms * stretch * rate / 1000.0f));
    for (float ms : passMs) passes.emplace_back((size_t)(ms * stretch * rate / 1000.0f));
    linet pre(predelay);
    for (size_t i = 0; i < frames; i++) {
      float in = pre.read();
      pre.write(send[2 * i + ch]);
      float sum = 0;
      for (int c = 0; c < 6; c++) {
        float y = combs[c].read();
        lp[c] += (y - lp[c]) * (1.0f - damp);
        combs[c].write(in + feedback * lp[c]);
        sum += y;
      }
      float s = sum * (1.0f / 6.0f);
      for (linet& ap : passes) {
        float d = ap.read();
        float v = s + 0.5f * d;
        ap.write(v);
        s = d - 0.5f * v;
      }
      out[2 * i + ch] += wet * s;
    }
  }
}

}  // namespace

void synth_render(const score_t& score, int rate, std::vector<float>* stereo,
                  const std::function<void(double)>& progress) {
  const int64_t total = score_totalFrames(score, rate);
  std::vector<float> dry((size_t)total * 2, 0.0f), verbSend(dry.size(), 0.0f), echoSend((size_t)total, 0.0f);
  std::vector<score_eventt> events = score_events(score, rate);

  // The kick drum's envelope, which the ducking instruments follow.
  std::vector<float> duckEnv((size_t)total, 0.0f);
  for (const score_eventt& e : events) {
    if (score.instruments[e.instrument].wave != WAVE_KICK) continue;
    int64_t n = std::min<int64_t>(total - e.start, (int64_t)(0.45 * rate));
    for (int64_t i = 0; i < n; i++) {
      float t = (float)i / rate;
      float v = e.velocity * std::min(1.0f, t / 0.004f) * std::exp(-t / 0.11f);
      float& d = duckEnv[(size_t)(e.start + i)];
      d = std::max(d, v);
    }
  }

  contextt ctx;
  ctx.score = &score;
  ctx.rate = rate;
  // The notes are most of the work; the effects after them the rest.
  size_t done = 0;
  for (const score_eventt& e : events) {
    if (progress && done++ % 64 == 0) progress(0.9 * static_cast<double>(done) / static_cast<double>(events.size()));
    const score_instrumentt& ins = score.instruments[e.instrument];
    const score_sectiont& sec = score.sections[e.section];
    const score_trackt& tr = sec.tracks[e.track];
    const int64_t secStart = score_stepFrame(score, (int64_t)sec.firstBar * score.meter * score.steps, rate);
    const int64_t secFrames =
        score_stepFrame(score, (int64_t)(sec.firstBar + sec.bars) * score.meter * score.steps, rate) - secStart;
    int64_t frames = ins.wave >= WAVE_KICK ? renderDrum(ctx, e, ins) : renderTone(ctx, e, ins, tr, secStart, secFrames);
    frames = std::min(frames, total - e.start);
    // Constant-power pan.
    const float angle = (float)((ins.pan + 1.0f) * PI / 4.0);
    const float gl = std::cos(angle) * ins.gain, gr = std::sin(angle) * ins.gain;
    for (int64_t i = 0; i < frames; i++) {
      const size_t at = (size_t)(e.start + i);
      float g = rampAt(tr.gain0, tr.gain1, (double)(e.start + i - secStart) / secFrames);
      if (ins.duck > 0) g *= 1.0f - ins.duck * duckEnv[at];
      const float s = ctx.scratch[(size_t)i] * g;
      const float l = s * gl, r = s * gr;
      dry[2 * at] += l;
      dry[2 * at + 1] += r;
      if (ins.delay > 0) echoSend[at] += 0.5f * (l + r) * ins.delay;
      if (ins.reverb > 0) {
        verbSend[2 * at] += l * ins.reverb;
        verbSend[2 * at + 1] += r * ins.reverb;
      }
    }
  }

  // The echo is three steps long (a dotted eighth in 4/4 with sixteenth steps) and its
  // repeats also feed the reverb.
  runEcho(echoSend, dry, verbSend, (size_t)score_stepFrame(score, 3, rate));
  runReverb(verbSend, dry, rate);

  // Master: remove any DC, bring the peak to full scale, then round the loudest peaks off
  // gently so the result sits just below it.
  float peak = 0;
  for (int ch = 0; ch < 2; ch++) {
    float x1 = 0, y1 = 0;
    for (int64_t i = 0; i < total; i++) {
      float x = dry[(size_t)(2 * i + ch)];
      float y = x - x1 + 0.9995f * y1;
      x1 = x;
      y1 = y;
      dry[(size_t)(2 * i + ch)] = y;
      peak = std::max(peak, std::fabs(y));
    }
  }
  const float norm = peak > 0 ? 1.0f / peak : 1.0f;
  const float drive = 1.6f, outPeak = 0.89f / softClip(drive);
  for (float& v : dry) v = outPeak * softClip(drive * v * norm);
  stereo->swap(dry);
  if (progress) progress(1.0);
}
