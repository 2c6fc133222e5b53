// The sound output's PortAudio callback, for the module itself, its tests and benchmarks; the
// module's header keeps PortAudio's types out of sight.
#pragma once
#include <portaudio.h>

#include "sound/ssab.h"

// The PortAudio callback: fills `frames` frames of `output` from the waiting frames and
// decode steps, reports the buffer to the clock; returns paContinue (0), or paComplete (1)
// once the music is used up (the rest of that buffer is silence). `timeInfo` may be null.
int ssab_paCallback(const void* input, void* output, unsigned long frames,
                    const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags flags,
                    void* userData);
