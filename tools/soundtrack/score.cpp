// Score reader: parses the soundtrack's score text (see content/music/README.md for the
// language) and lays its notes out in time.
#include "score.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "common/file.h"

namespace {

// Parses a line-based score text into a score_t, then lays its notes out as timed events.
// score_parse reads the text line by line and strips '#' comments. Unindented lines go to
// headerLine, which opens an instrument, pattern or section block in the shared parsert; indented
// lines are routed by that block to setInstrumentKey, patternLine or sectionLine. A pattern's step
// count is checked by finishPattern when the next header or the end of the text closes it.
// score_events then walks sections, tracks and cycling pattern lists, converting steps to frames
// with score_stepFrame.
struct parsert {
  score_t* score;
  std::string* error;
  // Current line, counted from 1 by score_parse; it prefixes every error message.
  int line = 0;
  // Which kind of block the following indented lines belong to; only headerLine changes it.
  enum { NONE, INSTRUMENT, PATTERN, SECTION } block = NONE;
  // pattern being read
  int steps = 0;           // steps read so far
  int lastNote = -1;       // index of the note a tie extends
};

// Always returns false, so callers can write `return fail(...)`.
bool fail(parsert& p, const std::string& why) {
  *p.error = "line " + std::to_string(p.line) + ": " + why;
  return false;
}

// Splits on runs of whitespace, so a blank line gives no words.
std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

// Accepts only text that strtod consumes completely and whose value is finite, so "12x", "inf" and
// "nan" all fail.
bool toNumber(const std::string& s, double* v) {
  if (s.empty()) return false;
  char* end = nullptr;
  *v = std::strtod(s.c_str(), &end);
  return end && *end == 0 && std::isfinite(*v);
}

// Whole numbers within plus or minus 1e9, so the cast cannot overflow: "3.0" gives 3, "3.5" fails.
bool toInt(const std::string& s, int* v) {
  double d;
  if (!toNumber(s, &d) || d != std::floor(d) || std::fabs(d) > 1e9) return false;
  *v = (int)d;
  return true;
}

// A range "a:b", or one number meaning "a:a".
bool toRange(const std::string& s, float* a, float* b) {
  // "0.5:1" gives 0.5 and 1; "0.7" gives 0.7 for both ends.
  size_t colon = s.find(':');
  double x, y;
  if (colon == std::string::npos) {
    if (!toNumber(s, &x)) return false;
    *a = *b = (float)x;
    return true;
  }
  if (!toNumber(s.substr(0, colon), &x) || !toNumber(s.substr(colon + 1), &y)) return false;
  *a = (float)x;
  *b = (float)y;
  return true;
}

// "C4", "Eb3", "F#2" -> MIDI key (C4 = 60); -1 when it is not a note name.
int noteKey(const std::string& s) {
  // Semitone offset from C of each letter, indexed by the letter minus 'A'.
  static const int base[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (s.size() < 2 || s[0] < 'A' || s[0] > 'G') return -1;
  int key = base[s[0] - 'A'];
  size_t i = 1;
  if (s[i] == '#') key += 1, i++;
  else if (s[i] == 'b') key -= 1, i++;
  if (i >= s.size()) return -1;
  bool neg = false;
  if (s[i] == '-') neg = true, i++;
  // Exactly one digit must close the name, so octaves run from -9 to 9.
  if (i + 1 != s.size() || s[i] < '0' || s[i] > '9') return -1;
  int octave = s[i] - '0';
  if (neg) octave = -octave;
  // Octave n begins at key (n+1)*12: "Eb3" is 4 - 1 + 48 = 51, and "C-1" is 0.
  key += (octave + 1) * 12;
  // Names outside the MIDI range, such as "Cb-1" (-1) or "G#9" (128), count as no note.
  return (key >= 0 && key <= 127) ? key : -1;
}

// Linear search returning the first match, or -1; duplicate instrument names are refused when they
// are defined.
int findByName(const std::vector<score_instrumentt>& v, const std::string& name) {
  for (size_t i = 0; i < v.size(); i++)
    if (v[i].name == name) return (int)i;
  return -1;
}
int findPattern(const std::vector<score_patternt>& v, const std::string& name) {
  for (size_t i = 0; i < v.size(); i++)
    if (v[i].name == name) return (int)i;
  return -1;
}

// Applies one key=value setting. "wave" takes a name from the map, and every other key takes a
// number checked against its row's bounds, so reso=0.99 fails because its limit is 0.95.
bool setInstrumentKey(parsert& p, score_instrumentt& ins, const std::string& kv) {
  size_t eq = kv.find('=');
  if (eq == std::string::npos) return fail(p, "expected key=value, got '" + kv + "'");
  std::string k = kv.substr(0, eq), v = kv.substr(eq + 1);
  if (k == "wave") {
    static const std::map<std::string, score_wave> waves = {
        {"sine", WAVE_SINE},   {"triangle", WAVE_TRIANGLE}, {"saw", WAVE_SAW},
        {"square", WAVE_SQUARE}, {"noise", WAVE_NOISE},     {"kick", WAVE_KICK},
        {"snare", WAVE_SNARE}, {"clap", WAVE_CLAP},         {"hat", WAVE_HAT},
        {"openhat", WAVE_OPENHAT}, {"crash", WAVE_CRASH}};
    auto it = waves.find(v);
    if (it == waves.end()) return fail(p, "unknown wave '" + v + "'");
    ins.wave = it->second;
    return true;
  }
  struct keyt {
    const char* name;
    float* field;
    float lo, hi;
  } keys[] = {
      {"detune", &ins.detune, 0, 100},      {"sub", &ins.sub, 0, 2},
      {"attack", &ins.attack, 0, 30},       {"decay", &ins.decay, 0.001f, 30},
      {"sustain", &ins.sustain, 0, 1},      {"release", &ins.release, 0.001f, 30},
      {"cutoff", &ins.cutoff, 20, 20000},   {"envmod", &ins.envmod, 0, 20000},
      {"reso", &ins.reso, 0, 0.95f},        {"gain", &ins.gain, 0, 4},
      {"pan", &ins.pan, -1, 1},             {"delay", &ins.delay, 0, 1},
      {"reverb", &ins.reverb, 0, 1},        {"duck", &ins.duck, 0, 1},
      {"vibrato", &ins.vibrato, 0, 100},
  };
  // The matching row both validates the value and writes it through its field pointer.
  for (auto& key : keys) {
    if (k != key.name) continue;
    double d;
    if (!toNumber(v, &d)) return fail(p, "'" + k + "' needs a number");
    if (d < key.lo || d > key.hi)
      return fail(p, "'" + k + "' must lie between " + std::to_string(key.lo) + " and " +
                         std::to_string(key.hi));
    *key.field = (float)d;
    return true;
  }
  return fail(p, "unknown instrument setting '" + k + "'");
}

// One step token of a pattern (after "*N" repetition has been split off).
bool patternToken(parsert& p, score_patternt& pat, const std::string& tok) {
  // Every token, rests and holds included, takes one step, and finishPattern checks the total of
  // all of them.
  int step = p.steps++;
  if (tok == ".") {
    // A rest breaks the tie chain, so a '-' straight after it is an error.
    p.lastNote = -1;
    return true;
  }
  if (tok == "-") {
    if (p.lastNote < 0) return fail(p, "'-' holds nothing (no note before it)");
    // A hold lengthens the last note instead of adding one, so "C4 - -" is one note three steps
    // long.
    pat.notes[p.lastNote].length++;
    return true;
  }
  score_notet n;
  n.step = step;
  n.length = 1;
  n.velocity = 0.8f;
  // Drum hits have no keys: 'X' plays at 1, 'x' at 0.8 and 'o' at 0.45.
  if (tok == "x" || tok == "X" || tok == "o") {
    n.velocity = tok == "X" ? 1.0f : tok == "o" ? 0.45f : 0.8f;
  } else {
    std::string body = tok;
    // A trailing '!' or '?' sets the accent before the chord is split on '+'; "C4+E4+G4!" is one
    // note with keys 60, 64 and 67 at velocity 1.
    if (body.back() == '!') n.velocity = 1.0f, body.pop_back();
    else if (body.back() == '?') n.velocity = 0.5f, body.pop_back();
    size_t start = 0;
    // Each '+'-separated name must be a note; a trailing '+' leaves an empty name, which noteKey
    // rejects.
    while (start <= body.size()) {
      size_t plus = body.find('+', start);
      std::string name = body.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
      int key = noteKey(name);
      if (key < 0) return fail(p, "'" + tok + "' is not a note, chord, hit, rest or hold");
      n.keys.push_back(key);
      if (plus == std::string::npos) break;
      start = plus + 1;
    }
  }
  pat.notes.push_back(n);
  p.lastNote = (int)pat.notes.size() - 1;
  return true;
}

// '|' only marks bars for the reader and takes no step. "tok*N" runs the token N times (1 to
// 4096), each on its own step, so "-*3" extends the last note by three steps.
bool patternLine(parsert& p, const std::vector<std::string>& words) {
  score_patternt& pat = p.score->patterns.back();
  for (const std::string& w : words) {
    if (w == "|") continue;
    std::string tok = w;
    int repeat = 1;
    size_t star = w.find('*');
    if (star != std::string::npos) {
      tok = w.substr(0, star);
      if (!toInt(w.substr(star + 1), &repeat) || repeat < 1 || repeat > 4096)
        return fail(p, "bad repetition in '" + w + "'");
    }
    for (int i = 0; i < repeat; i++)
      if (!patternToken(p, pat, tok)) return false;
  }
  return true;
}

// Steps read must equal bars * meter * steps; for example 2 bars in 4 beats with 4 steps per beat
// need 32. The error is reported at the pattern's header line, not at the line that closed it.
bool finishPattern(parsert& p) {
  if (p.block != parsert::PATTERN) return true;
  score_patternt& pat = p.score->patterns.back();
  int want = pat.bars * p.score->meter * p.score->steps;
  if (p.steps != want) {
    p.line = pat.line;
    return fail(p, "pattern '" + pat.name + "' has " + std::to_string(p.steps) + " steps; " +
                       std::to_string(pat.bars) + " bar(s) need " + std::to_string(want));
  }
  return true;
}

// A track line: the instrument name first, then pattern names or '_' in playing order, with
// key=value settings allowed anywhere after the name. gain needs ends of 0 or more, bright ends
// above 0, and transpose at most 48 semitones either way.
bool sectionLine(parsert& p, const std::vector<std::string>& words) {
  score_sectiont& sec = p.score->sections.back();
  score_trackt tr;
  tr.instrument = findByName(p.score->instruments, words[0]);
  if (tr.instrument < 0) return fail(p, "unknown instrument '" + words[0] + "'");
  for (size_t i = 1; i < words.size(); i++) {
    const std::string& w = words[i];
    size_t eq = w.find('=');
    if (eq != std::string::npos) {
      std::string k = w.substr(0, eq), v = w.substr(eq + 1);
      bool ok = false;
      if (k == "gain") ok = toRange(v, &tr.gain0, &tr.gain1) && tr.gain0 >= 0 && tr.gain1 >= 0;
      else if (k == "bright") ok = toRange(v, &tr.bright0, &tr.bright1) && tr.bright0 > 0 && tr.bright1 > 0;
      else if (k == "transpose") ok = toInt(v, &tr.transpose) && std::abs(tr.transpose) <= 48;
      else return fail(p, "unknown track setting '" + k + "'");
      if (!ok) return fail(p, "bad value in '" + w + "'");
      continue;
    }
    if (w == "_") {
      tr.patterns.push_back(-1);
      continue;
    }
    int pat = findPattern(p.score->patterns, w);
    if (pat < 0) return fail(p, "unknown pattern '" + w + "'");
    tr.patterns.push_back(pat);
  }
  // score_events cycles the list by index modulo its size, so it must hold at least one entry.
  if (tr.patterns.empty()) return fail(p, "track '" + words[0] + "' plays no pattern");
  sec.tracks.push_back(tr);
  return true;
}

bool headerLine(parsert& p, const std::vector<std::string>& words, const std::string& raw) {
  const std::string& cmd = words[0];
  score_t& s = *p.score;
  // Any header closes the open block, so a pending pattern's step count is checked first.
  if (!finishPattern(p)) return false;
  p.block = parsert::NONE;
  // The title is taken from the raw line rather than the split words, so spacing inside it is
  // kept.
  if (cmd == "title") {
    // The rest of the line after the word, without surrounding blanks.
    size_t from = raw.find_first_not_of(" \t", raw.find("title") + 5);
    s.title = from == std::string::npos ? std::string() : raw.substr(from);
    while (!s.title.empty() && (s.title.back() == ' ' || s.title.back() == '\t')) s.title.pop_back();
    return true;
  }
  if (cmd == "tempo" || cmd == "meter" || cmd == "steps" || cmd == "seed" || cmd == "tail") {
    if (words.size() != 2) return fail(p, "'" + cmd + "' takes one number");
    double v;
    if (!toNumber(words[1], &v)) return fail(p, "'" + cmd + "' takes one number");
    // meter and steps feed the step count finishPattern expects, so these settings must come
    // before any block.
    if (!s.instruments.empty() || !s.patterns.empty() || !s.sections.empty())
      return fail(p, "'" + cmd + "' must come before instruments, patterns and sections");
    if (cmd == "tempo") {
      if (v < 20 || v > 400) return fail(p, "tempo must lie between 20 and 400");
      s.tempo = v;
    } else if (cmd == "meter" || cmd == "steps") {
      if (v != std::floor(v) || v < 1 || v > 16) return fail(p, "'" + cmd + "' must be 1 to 16");
      (cmd == "meter" ? s.meter : s.steps) = (int)v;
    } else if (cmd == "seed") {
      if (v != std::floor(v) || v < 1 || v > 4294967295.0) return fail(p, "seed must be 1 to 4294967295");
      s.seed = (uint32_t)v;
    } else {
      if (v < 0 || v > 60) return fail(p, "tail must lie between 0 and 60 seconds");
      s.tail = v;
    }
    return true;
  }
  if (cmd == "instrument") {
    if (words.size() < 2) return fail(p, "instrument needs a name");
    if (findByName(s.instruments, words[1]) >= 0) return fail(p, "instrument '" + words[1] + "' defined twice");
    score_instrumentt ins;
    ins.name = words[1];
    ins.line = p.line;
    for (size_t i = 2; i < words.size(); i++)
      if (!setInstrumentKey(p, ins, words[i])) return false;
    s.instruments.push_back(ins);
    p.block = parsert::INSTRUMENT;
    return true;
  }
  if (cmd == "pattern" || cmd == "section") {
    int bars;
    if (words.size() != 3 || !toInt(words[2], &bars) || bars < 1 || bars > 1000)
      return fail(p, "'" + cmd + "' takes a name and a number of bars");
    if (cmd == "pattern") {
      if (words[1] == "_") return fail(p, "'_' is the silent bar and cannot name a pattern");
      if (findPattern(s.patterns, words[1]) >= 0) return fail(p, "pattern '" + words[1] + "' defined twice");
      score_patternt pat;
      pat.name = words[1];
      pat.bars = bars;
      pat.line = p.line;
      s.patterns.push_back(pat);
      p.block = parsert::PATTERN;
      p.steps = 0;
      p.lastNote = -1;
    } else {
      score_sectiont sec;
      sec.name = words[1];
      sec.bars = bars;
      sec.line = p.line;
      // Sections follow each other without gaps: 8 bars and then 16 bars give firstBar values of 0
      // and 8.
      sec.firstBar = s.sections.empty() ? 0 : s.sections.back().firstBar + s.sections.back().bars;
      s.sections.push_back(sec);
      p.block = parsert::SECTION;
    }
    return true;
  }
  return fail(p, "unknown word '" + cmd + "'");
}

}  // namespace

// The score is reset first; on failure it keeps whatever was parsed before the error.
bool score_parse(const std::string& text, score_t* score, std::string* error) {
  *score = score_t();
  parsert p;
  p.score = score;
  p.error = error;
  std::istringstream in(text);
  std::string raw;
  while (std::getline(in, raw)) {
    p.line++;
    size_t hash = raw.find('#');
    // '#' starts a comment anywhere on a line, so its text never reaches split or the indentation
    // test.
    if (hash != std::string::npos) raw.erase(hash);
    std::vector<std::string> words = split(raw);
    if (words.empty()) continue;
    // A line that starts with a blank or tab continues the current block; any other line is a
    // header.
    bool indented = raw[0] == ' ' || raw[0] == '\t';
    if (!indented) {
      if (!headerLine(p, words, raw)) return false;
      continue;
    }
    switch (p.block) {
      case parsert::INSTRUMENT:
        for (const std::string& w : words)
          if (!setInstrumentKey(p, score->instruments.back(), w)) return false;
        break;
      case parsert::PATTERN:
        if (!patternLine(p, words)) return false;
        break;
      case parsert::SECTION:
        if (!sectionLine(p, words)) return false;
        break;
      default:
        return fail(p, "indented line outside an instrument, pattern or section");
    }
  }
  // Moves past the last line, so an error raised at the end of the text, such as a missing
  // section, names the line after it.
  p.line++;
  if (!finishPattern(p)) return false;
  if (score->sections.empty()) return fail(p, "the score has no section");
  return true;
}

bool score_load(const char* path, score_t* score, std::string* error) {
  std::string text, why;
  if (!tools::readTextFile(path, &text, &why)) {
    *error = "cannot read: " + why;
    return false;
  }
  return score_parse(text, score, error);
}

// The bar after the last section, which is the number of bars because sections are contiguous from
// bar 0.
int score_totalBars(const score_t& score) {
  return score.sections.empty() ? 0 : score.sections.back().firstBar + score.sections.back().bars;
}

// A step lasts 60 / (tempo * steps) seconds: at 120 BPM with 4 steps per beat that is 0.125 s, so
// step 8 at 44100 Hz is frame 44100. Each step is rounded from its own time, so rounding errors
// never add up.
int64_t score_stepFrame(const score_t& score, int64_t step, int rate) {
  double seconds = (double)step * 60.0 / (score.tempo * score.steps);
  return (int64_t)std::llround(seconds * rate);
}

// A bar is meter beats of 60 / tempo seconds: at 120 BPM in 4, bar 3 starts at 6 s.
double score_barTime(const score_t& score, int bar) {
  return (double)bar * score.meter * 60.0 / score.tempo;
}

int64_t score_totalFrames(const score_t& score, int rate) {
  // The frame of the step just past the last bar.
  int64_t bars = score_stepFrame(score, (int64_t)score_totalBars(score) * score.meter * score.steps, rate);
  return bars + (int64_t)std::llround(score.tail * rate);
}

std::vector<score_eventt> score_events(const score_t& score, int rate) {
  std::vector<score_eventt> out;
  const int stepsPerBar = score.meter * score.steps;
  // Counts every event, each key of a chord included, in generation order before sorting.
  uint32_t serial = 0;
  for (size_t si = 0; si < score.sections.size(); si++) {
    const score_sectiont& sec = score.sections[si];
    const int64_t secStart = (int64_t)sec.firstBar * stepsPerBar;
    const int64_t secEnd = secStart + (int64_t)sec.bars * stepsPerBar;
    for (size_t ti = 0; ti < sec.tracks.size(); ti++) {
      const score_trackt& tr = sec.tracks[ti];
      int bar = 0;
      // Cycles the track's pattern list until the section's bars are filled; '_' advances one bar
      // and a pattern advances its own bars. A pattern running past the section's end is cut: its
      // notes starting at or after secEnd are dropped, and the others are shortened.
      for (size_t k = 0; bar < sec.bars; k++) {
        int pi = tr.patterns[k % tr.patterns.size()];
        if (pi < 0) {
          bar++;
          continue;
        }
        const score_patternt& pat = score.patterns[pi];
        const int64_t patStart = secStart + (int64_t)bar * stepsPerBar;
        for (const score_notet& n : pat.notes) {
          int64_t s0 = patStart + n.step;
          if (s0 >= secEnd) continue;
          int64_t s1 = std::min<int64_t>(s0 + n.length, secEnd);  // a note ends with its section
          std::vector<int> keys = n.keys;
          // A drum hit with no keys still yields one event, with key -1.
          if (keys.empty()) keys.push_back(-1);
          for (int key : keys) {
            score_eventt e;
            e.start = score_stepFrame(score, s0, rate);
            // The length is the difference of two rounded frames, so back-to-back notes meet with
            // no gap or overlap.
            e.length = score_stepFrame(score, s1, rate) - e.start;
            e.instrument = tr.instrument;
            // The transposed key is clamped to 0..127, while drum hits keep -1.
            e.key = key < 0 ? -1 : std::min(127, std::max(0, key + tr.transpose));
            e.velocity = n.velocity;
            e.section = (int)si;
            e.track = (int)ti;
            e.serial = serial++;
            out.push_back(e);
          }
        }
        bar += pat.bars;
      }
    }
  }
  // A stable sort keeps the generation order of section, track and pattern among events that start
  // on the same frame, so the order is the same on every run.
  std::stable_sort(out.begin(), out.end(),
                   [](const score_eventt& a, const score_eventt& b) { return a.start < b.start; });
  return out;
}
