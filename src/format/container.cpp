// The relocatable container: checks R, N and the entries against the file, then relocates.
#include "format/container.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

static int fault(char* why, size_t whyLen, const char* format, ...) __attribute__((format(printf, 3, 4)));
static int fault(char* why, size_t whyLen, const char* format, ...) {
  if (why && whyLen) {
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(why, whyLen, format, ap);
    va_end(ap);
  }
  return 0;
}

int container_relocate(uint8_t* file, uint32_t size, uint32_t add, uint32_t* payloadSize, char* why,
                       size_t whyLen) {
  if (size < CONTAINER_MINIMUM)
    return fault(why, whyLen, "the file is %u bytes long, too short for a document", size);
  const uint32_t R = container_word(file + 4);
  if (static_cast<uint64_t>(R) + CONTAINER_MINIMUM > size)
    return fault(why, whyLen, "the relocation table offset %u lies beyond the end of the file (%u bytes)", R, size);
  uint8_t* payload = file + CONTAINER_PAYLOAD;
  const uint8_t* table = payload + R;
  const int32_t N = static_cast<int32_t>(container_word(table));
  if (N < 0) return fault(why, whyLen, "the relocation count %d is negative", N);
  if (CONTAINER_MINIMUM + static_cast<uint64_t>(R) + 4 * static_cast<uint64_t>(N) > size)
    return fault(why, whyLen, "the relocation table of %d entries runs past the end of the file (%u bytes)", N,
                 size);

  // Every listed field gets `add` once per listing; the first entry is never applied. A field
  // must be a whole word of the payload, short of the table.
  const uint8_t* entries = table + 4;
  for (int32_t i = 1; i < N; ++i) {
    const uint32_t at = container_word(entries + 4 * static_cast<size_t>(i));
    if (static_cast<uint64_t>(at) + 4 > R)
      return fault(why, whyLen, "relocation entry %d (offset %u) lies outside the payload (%u bytes)", i, at, R);
    uint32_t field = container_word(payload + at) + add;
    std::memcpy(payload + at, &field, 4);
  }
  if (payloadSize) *payloadSize = R;
  return 1;
}
