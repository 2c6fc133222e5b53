// Score reader of the soundtrack tool: a readable text of instruments, step patterns and
// sections becomes a list of timed notes the synthesizer renders.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Sound source of an instrument.
enum score_wave {
  WAVE_SINE,
  WAVE_TRIANGLE,
  WAVE_SAW,
  WAVE_SQUARE,
  WAVE_NOISE,
  WAVE_KICK,
  WAVE_SNARE,
  WAVE_CLAP,
  WAVE_HAT,
  WAVE_OPENHAT,
  WAVE_CRASH,
};

struct score_instrumentt {
  std::string name;
  score_wave wave = WAVE_SINE;
  float detune = 0;      // cents between the two oscillators of a voice (0: one oscillator)
  float sub = 0;         // level of a sine one octave below
  float attack = 0.005f, decay = 0.1f, sustain = 1.0f, release = 0.05f;  // seconds, level
  float cutoff = 20000;  // low-pass cutoff in Hz at rest
  float envmod = 0;      // Hz added to the cutoff at the envelope's peak
  float reso = 0;        // filter resonance, 0..0.95
  float gain = 0.5f;     // output level
  float pan = 0;         // -1 left .. 1 right
  float delay = 0;       // send to the echo
  float reverb = 0;      // send to the reverb
  float duck = 0;        // how far the kick drum pushes this instrument down, 0..1
  float vibrato = 0;     // vibrato depth in cents (5.5 Hz), fading in over a note
  int line = 0;
};

struct score_notet {
  int step;                // first step, from the start of the pattern
  int length;              // steps held
  std::vector<int> keys;   // MIDI key numbers (C4 = 60); empty for a drum hit
  float velocity;
};

struct score_patternt {
  std::string name;
  int bars = 0;
  std::vector<score_notet> notes;
  int line = 0;
};

// One instrument's part in a section: patterns played in turn, repeated to fill the section.
struct score_trackt {
  int instrument = -1;
  std::vector<int> patterns;   // pattern indices; -1 is one bar of silence
  float gain0 = 1, gain1 = 1;      // level across the section (a linear ramp)
  float bright0 = 1, bright1 = 1;  // cutoff factor across the section (a linear ramp)
  int transpose = 0;               // semitones
};

struct score_sectiont {
  std::string name;
  int bars = 0;
  int firstBar = 0;  // counted from 0
  std::vector<score_trackt> tracks;
  int line = 0;
};

struct score_t {
  std::string title;
  double tempo = 120;   // beats per minute
  int meter = 4;        // beats per bar
  int steps = 4;        // steps per beat
  uint32_t seed = 1;    // noise seed
  double tail = 0;      // seconds after the last bar
  std::vector<score_instrumentt> instruments;
  std::vector<score_patternt> patterns;
  std::vector<score_sectiont> sections;
};

// A note placed in time, ready to render.
struct score_eventt {
  int64_t start;     // first frame
  int64_t length;    // frames held (the release follows)
  int instrument;
  int key;           // MIDI key; -1 for a drum hit
  float velocity;
  int section;
  int track;         // index in the section's tracks
  uint32_t serial;   // running number of the event (seeds its noise)
};

// Parses a score text; on failure returns false and sets `error` to "line N: reason".
bool score_parse(const std::string& text, score_t* score, std::string* error);
// Reads and parses a score file.
bool score_load(const char* path, score_t* score, std::string* error);

int score_totalBars(const score_t& score);
// Frame (at `rate`) where a step counted from the start of the music begins.
int64_t score_stepFrame(const score_t& score, int64_t step, int rate);
// Frames of the whole music: every bar plus the tail.
int64_t score_totalFrames(const score_t& score, int rate);
// Seconds from the start of the music to the start of bar `bar` (counted from 0).
double score_barTime(const score_t& score, int bar);
// Every note of every section, in order of start.
std::vector<score_eventt> score_events(const score_t& score, int rate);
