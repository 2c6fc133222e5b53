// Ogg Vorbis writer on libvorbisenc: the headers on pages of their own, then the audio in
// blocks of 1024 frames, every complete page appended to the output.
#include "oggenc.h"

#include <vorbis/vorbisenc.h>

#include <cstdio>
#include <cstring>
#include <algorithm>

namespace {

// Encodes interleaved float samples into the bytes of an Ogg Vorbis file in memory. oggenc_encode
// sets up variable bit rate encoding, a comment block carrying the title, the analysis and block
// state and an Ogg stream with a fixed serial. It then flushes the three header packets so they
// end on pages of their own. After that it feeds the audio in chunks, draining blocks into packets
// and packets into pages, and appendPage copies each finished page's header and body onto `out`
// until the end-of-stream page arrives.
void appendPage(const ogg_page& page, std::vector<uint8_t>* out) {
  out->insert(out->end(), page.header, page.header + page.header_len);
  out->insert(out->end(), page.body, page.body + page.body_len);
}

}  // namespace

bool oggenc_encode(const float* samples, int64_t frames, const oggenc_optionst& options,
                   std::vector<uint8_t>* out, std::string* error) {
  // The output is emptied first, so a refused setup returns with `out` empty.
  out->clear();
  vorbis_info info;
  vorbis_info_init(&info);
  int r = vorbis_encode_init_vbr(&info, options.channels, options.rate, options.quality);
  if (r != 0) {
    vorbis_info_clear(&info);
    *error = "the Vorbis encoder refuses " + std::to_string(options.channels) + " channel(s) at " +
             std::to_string(options.rate) + " Hz (code " + std::to_string(r) + ")";
    return false;
  }
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  if (!options.title.empty()) vorbis_comment_add_tag(&comment, "TITLE", options.title.c_str());

  vorbis_dsp_state dsp;
  vorbis_block block;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block_init(&dsp, &block);
  ogg_stream_state os;
  ogg_stream_init(&os, options.serial);

  ogg_packet id, comm, code;
  vorbis_analysis_headerout(&dsp, &comment, &id, &comm, &code);
  ogg_stream_packetin(&os, &id);
  ogg_stream_packetin(&os, &comm);
  ogg_stream_packetin(&os, &code);
  // Flushing forces the headers out on their own pages even when those pages are not full, so
  // audio packets never share a page with them.
  ogg_page page;
  while (ogg_stream_flush(&os, &page) != 0) appendPage(page, out);

  const int chunk = 1024;
  int64_t done = 0;
  bool eos = false;
  // The loop stops only once a page with the end-of-stream flag has been appended, which happens
  // after the zero-length write below.
  while (!eos) {
    // Frames left, capped at the chunk size; 2500 frames go in as 1024, 1024 and 452, then 0
    // triggers the end marker.
    int n = (int)std::min<int64_t>(chunk, frames - done);
    if (n > 0) {
      float** buf = vorbis_analysis_buffer(&dsp, n);
      // The input is interleaved, but libvorbis takes one buffer per channel, so each frame is
      // split across them.
      const float* src = samples + done * options.channels;
      for (int i = 0; i < n; i++)
        for (int c = 0; c < options.channels; c++) buf[c][i] = src[i * options.channels + c];
      vorbis_analysis_wrote(&dsp, n);
      done += n;
    } else {
      vorbis_analysis_wrote(&dsp, 0);  // marks the end of the stream
    }
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
        ogg_stream_packetin(&os, &packet);
        while (ogg_stream_pageout(&os, &page) != 0) {
          appendPage(page, out);
          if (ogg_page_eos(&page)) eos = true;
        }
      }
    }
  }
  // Releases the encoder state in the reverse order of its setup.
  ogg_stream_clear(&os);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return true;
}
