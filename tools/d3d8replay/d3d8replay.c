/* d3d8replay: plays a call stream recorded by our Direct3D 8 runtime against any Direct3D 8
   (ours beside it on Linux, the system's d3d8.dll on Windows or under Wine) and writes every
   frame it presents as OUT/frameNNNN.ppm, read back from the back buffer just before the
   present. Results that differ from the recorded ones are listed on standard error. Plain C
   so that it builds natively and with MinGW alike. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8rec.h"

/* Size of the table of recorded object ids; every id in the stream must be below it. */
#define MAX_IDS 65536
#define VERSION "d3d8replay 1.0"

/* The window and the library: replay_win32 below, replay_native.cpp on Linux. */
HWND replay_openWindow(int width, int height);
Direct3DCreate8t replay_loadD3D(void);

#ifdef _WIN32
static LRESULT CALLBACK replayProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }
/* Registers the window class on the first call only (the static atom remembers it) and sizes the
   window so its client area is width by height. */
HWND replay_openWindow(int width, int height) {
  static ATOM atom;
  WNDCLASSA wc;
  RECT r = {0, 0, width, height};
  if (!atom) {
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = replayProc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "d3d8replay";
    atom = RegisterClassA(&wc);
  }
  AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
  /* left hidden: the back buffer is read, never shown */
  return CreateWindowExA(0, "d3d8replay", "d3d8replay", WS_OVERLAPPEDWINDOW, 0, 0, r.right - r.left,
                               r.bottom - r.top, NULL, NULL, GetModuleHandleA(NULL), NULL);
}
Direct3DCreate8t replay_loadD3D(void) {
  HMODULE lib = LoadLibraryA("d3d8.dll");
  return lib ? (Direct3DCreate8t)(void*)GetProcAddress(lib, "Direct3DCreate8") : NULL;
}
#endif

/* A cursor over the stream's 32-bit words after the header: n words in all, at the next one to
   read, and record and file naming the current record and stream in messages. */
typedef struct {
  const uint32_t* w;
  size_t n, at;
  long record;
  const char* file;
} streamt;

/* A malformed stream ends the program with status 1, naming the record and word where reading
   stopped. */
static void fail(const streamt* s, const char* what) {
  fprintf(stderr, "d3d8replay: %s: record %ld, word %lu: %s\n", s->file, s->record, (unsigned long)s->at, what);
  exit(1);
}

/* Every read goes through here, so a record cut short by the end of the stream stops the replay. */
static uint32_t word(streamt* s) {
  if (s->at >= s->n) fail(s, "the stream ends inside a record");
  return s->w[s->at++];
}

static float fword(streamt* s) {
  uint32_t v = word(s);
  float f;
  memcpy(&f, &v, 4);
  return f;
}

/* A block is a byte count, then the bytes padded to whole words: a count of 6 returns a pointer to
   the next word and advances 2 words. The count is first compared with the bytes left. */
static const uint8_t* block(streamt* s, uint32_t* size) {
  const uint8_t* p;
  *size = word(s);
  if (*size > (s->n - s->at) * 4) fail(s, "a data block runs past the end of the stream");
  p = (const uint8_t*)(s->w + s->at);
  s->at += (*size + 3) / 4;
  return p;
}

/* Maps each recorded id to the object made for it in this replay; id 0 stays null and means no
   object. */
static void* objects[MAX_IDS];
static IDirect3DDevice8* dev;
static UINT bbWidth, bbHeight;
static int frames, differences;

/* Id 0 yields null, which the Set calls take as unbinding; any other id must name a live object. */
static void* object(streamt* s, uint32_t id) {
  if (id >= MAX_IDS) fail(s, "object id out of range");
  if (id && !objects[id]) fail(s, "object used before it was made or after it was released");
  return objects[id];
}

/* Each record ends with the result the recording saw. A different result here is counted and
   listed but does not stop the replay. */
static void check(streamt* s, int op, HRESULT hr) {
  uint32_t recorded = word(s);
  if ((uint32_t)hr != recorded) {
    ++differences;
    fprintf(stderr, "d3d8replay: record %ld (operation %d): recorded 0x%08x, this Direct3D 0x%08x\n", s->record, op,
            recorded, (unsigned)hr);
  }
}

/* Copies the back buffer into a new X8R8G8B8 image surface, locks it for reading and writes it as
   an RGB PPM. */
static void writeFrame(const char* outDir) {
  IDirect3DSurface8* back = NULL;
  IDirect3DSurface8* image = NULL;
  D3DLOCKED_RECT lr;
  char name[1024];
  FILE* f;
  UINT x, y;
  HRESULT hr;
  /* The frame number advances even when reading fails, so file numbers keep matching the count of
     presents. */
  snprintf(name, sizeof name, "%s/frame%04d.ppm", outDir, frames++);
  if (dev->lpVtbl->GetBackBuffer(dev, 0, D3DBACKBUFFER_TYPE_MONO, &back) != D3D_OK ||
      dev->lpVtbl->CreateImageSurface(dev, bbWidth, bbHeight, D3DFMT_X8R8G8B8, &image) != D3D_OK) {
    fprintf(stderr, "d3d8replay: %s: no back buffer or image surface to read it into\n", name);
    if (back) back->lpVtbl->Release(back);
    return;
  }
  hr = dev->lpVtbl->CopyRects(dev, back, NULL, 0, image, NULL);
  if (hr == D3D_OK) hr = image->lpVtbl->LockRect(image, &lr, NULL, D3DLOCK_READONLY);
  if (hr != D3D_OK) {
    fprintf(stderr, "d3d8replay: %s: reading the back buffer failed (0x%08x)\n", name, (unsigned)hr);
  } else if ((f = fopen(name, "wb")) != NULL) {
    fprintf(f, "P6\n%u %u\n255\n", bbWidth, bbHeight);
    for (y = 0; y < bbHeight; ++y) {
      const uint8_t* row = (const uint8_t*)lr.pBits + (size_t)y * lr.Pitch;
      for (x = 0; x < bbWidth; ++x) {
        /* X8R8G8B8 lies in memory as blue, green, red, unused, so bytes 2, 1, 0 give red, green,
           blue. */
        uint8_t rgb[3] = {row[4 * x + 2], row[4 * x + 1], row[4 * x]};
        fwrite(rgb, 1, 3, f);
      }
    }
    fclose(f);
    image->lpVtbl->UnlockRect(image);
  } else {
    fprintf(stderr, "d3d8replay: cannot write %s\n", name);
    exit(1);
  }
  image->lpVtbl->Release(image);
  back->lpVtbl->Release(back);
}

/* Reads one record at a time: the operation word, its operands, the matching call, then the
   recorded result, checked by check. */
static void replay(streamt* s, const char* outDir) {
  Direct3DCreate8t create = replay_loadD3D();
  IDirect3D8* d3d;
  if (!create) {
    fprintf(stderr, "d3d8replay: no d3d8.dll with Direct3DCreate8\n");
    exit(1);
  }
  d3d = create(D3D_SDK_VERSION);
  if (!d3d) {
    fprintf(stderr, "d3d8replay: Direct3DCreate8(220) returned null\n");
    exit(1);
  }
  while (s->at < s->n) {
    uint32_t op = word(s), id, a, b, c, d, e, i;
    float f[26];
    uint32_t size;
    const uint8_t* data;
    HRESULT hr = D3D_OK;
    ++s->record;
    if (op != REC_CREATEDEVICE && op != REC_RELEASE && !dev) fail(s, "a device call before any device");
    switch (op) {
      case REC_CREATEDEVICE: {
        D3DPRESENT_PARAMETERS pp;
        IDirect3DDevice8* nd = NULL;
        id = word(s);
        memset(&pp, 0, sizeof pp);
        /* Operands in order: id, width, height, windowed, back-buffer format, auto depth-stencil,
           its format, swap effect, behaviour flags. */
        pp.BackBufferWidth = bbWidth = word(s);
        pp.BackBufferHeight = bbHeight = word(s);
        pp.Windowed = (BOOL)word(s);
        pp.BackBufferFormat = (D3DFORMAT)word(s);
        pp.EnableAutoDepthStencil = (BOOL)word(s);
        pp.AutoDepthStencilFormat = (D3DFORMAT)word(s);
        pp.SwapEffect = (D3DSWAPEFFECT)word(s);
        a = word(s);
        if (id >= MAX_IDS || bbWidth == 0 || bbHeight == 0 || bbWidth > 8192 || bbHeight > 8192)
          fail(s, "bad device record");
        pp.Windowed = 1; /* always a window of the back buffer's size here */
        pp.hDeviceWindow = replay_openWindow((int)bbWidth, (int)bbHeight);
        hr = d3d->lpVtbl->CreateDevice(d3d, D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, pp.hDeviceWindow, a, &pp, &nd);
        /* Device creation checks its own result and ends the program on failure, since no later
           record can run without a device. */
        check(s, (int)op, hr);
        if (hr != D3D_OK) {
          fprintf(stderr, "d3d8replay: no device\n");
          exit(1);
        }
        /* Also entered in the object table, so a release record can find it. */
        objects[id] = dev = nd;
        continue;
      }
      /* A release record has no result word, so this case and device creation both skip the check
         at the bottom of the loop. */
      case REC_RELEASE:
        id = word(s);
        if (id >= MAX_IDS || !objects[id]) fail(s, "release of an unknown object");
        /* Releasing the device clears dev, so any later device call stops the replay until a new
           device is created. */
        if (objects[id] == dev) {
          dev->lpVtbl->Release(dev);
          dev = NULL;
        } else {
          /* every resource interface has Release at the same place */
          ((IDirect3DVertexBuffer8*)objects[id])->lpVtbl->Release((IDirect3DVertexBuffer8*)objects[id]);
        }
        objects[id] = NULL;
        continue;
      /* If creation fails the id is left null, so a later use of it stops the replay in object. */
      case REC_CREATETEXTURE: {
        IDirect3DTexture8* t = NULL;
        id = word(s), a = word(s), b = word(s), c = word(s), d = word(s), e = word(s), i = word(s);
        if (id >= MAX_IDS) fail(s, "object id out of range");
        hr = dev->lpVtbl->CreateTexture(dev, a, b, c, d, (D3DFORMAT)e, (D3DPOOL)i, &t);
        objects[id] = t;
        break;
      }
      case REC_CREATEVB: {
        IDirect3DVertexBuffer8* vb = NULL;
        id = word(s), a = word(s), b = word(s), c = word(s), d = word(s);
        if (id >= MAX_IDS) fail(s, "object id out of range");
        hr = dev->lpVtbl->CreateVertexBuffer(dev, a, b, c, (D3DPOOL)d, &vb);
        objects[id] = vb;
        break;
      }
      case REC_CREATEIB: {
        IDirect3DIndexBuffer8* ib = NULL;
        id = word(s), a = word(s), b = word(s), c = word(s), d = word(s);
        if (id >= MAX_IDS) fail(s, "object id out of range");
        hr = dev->lpVtbl->CreateIndexBuffer(dev, a, b, (D3DFORMAT)c, (D3DPOOL)d, &ib);
        objects[id] = ib;
        break;
      }
      /* Fills mip level a from a block of exactly Width × Height × 4 bytes (8192 for a 64 × 32
         level), copied row by row so the locked pitch is respected. */
      case REC_TEXDATA: {
        IDirect3DTexture8* t = (IDirect3DTexture8*)object(s, word(s));
        D3DLOCKED_RECT lr;
        D3DSURFACE_DESC desc;
        a = word(s);
        data = block(s, &size);
        if (!t) fail(s, "texture data for no texture");
        hr = t->lpVtbl->GetLevelDesc(t, a, &desc);
        if (hr == D3D_OK && size != desc.Width * desc.Height * 4) fail(s, "texture data of the wrong size");
        if (hr == D3D_OK) hr = t->lpVtbl->LockRect(t, a, &lr, NULL, 0);
        if (hr == D3D_OK) {
          for (i = 0; i < desc.Height; ++i)
            memcpy((uint8_t*)lr.pBits + (size_t)i * lr.Pitch, data + (size_t)i * desc.Width * 4, desc.Width * 4);
          hr = t->lpVtbl->UnlockRect(t, a);
        }
        break;
      }
      /* Copies the block into a vertex or index buffer at byte offset a, locking just size bytes
         there. */
      case REC_BUFDATA: {
        IDirect3DVertexBuffer8* vb = (IDirect3DVertexBuffer8*)object(s, word(s));
        BYTE* p = NULL;
        a = word(s);
        data = block(s, &size);
        if (!vb) fail(s, "buffer data for no buffer");
        /* vertex and index buffers have Lock and Unlock at the same places */
        hr = vb->lpVtbl->Lock(vb, a, size, &p, 0);
        if (hr == D3D_OK) {
          memcpy(p, data, size);
          hr = vb->lpVtbl->Unlock(vb);
        }
        break;
      }
      case REC_SETRS: a = word(s), b = word(s); hr = dev->lpVtbl->SetRenderState(dev, (D3DRENDERSTATETYPE)a, b); break;
      case REC_SETTSS:
        a = word(s), b = word(s), c = word(s);
        hr = dev->lpVtbl->SetTextureStageState(dev, a, (D3DTEXTURESTAGESTATETYPE)b, c);
        break;
      case REC_SETTRANSFORM:
      /* Both read a transform type, then the 16 floats of a 4 × 4 matrix. */
      case REC_MULTTRANSFORM: {
        D3DMATRIX m;
        a = word(s);
        for (i = 0; i < 16; ++i) m.m[i] = fword(s);
        hr = op == REC_SETTRANSFORM ? dev->lpVtbl->SetTransform(dev, (D3DTRANSFORMSTATETYPE)a, &m)
                                    : dev->lpVtbl->MultiplyTransform(dev, (D3DTRANSFORMSTATETYPE)a, &m);
        break;
      }
      case REC_SETVIEWPORT: {
        D3DVIEWPORT8 vp;
        vp.X = word(s), vp.Y = word(s), vp.Width = word(s), vp.Height = word(s);
        vp.MinZ = fword(s), vp.MaxZ = fword(s);
        hr = dev->lpVtbl->SetViewport(dev, &vp);
        break;
      }
      case REC_SETMATERIAL: {
        D3DMATERIAL8 m;
        for (i = 0; i < 17; ++i) f[i] = fword(s);
        memcpy(&m, f, sizeof m);
        hr = dev->lpVtbl->SetMaterial(dev, &m);
        break;
      }
      case REC_SETLIGHT: {
        D3DLIGHT8 l;
        a = word(s);
        /* The 26 words are copied bytewise into D3DLIGHT8, so its leading type field, an integer,
           keeps its recorded bits. */
        for (i = 0; i < 26; ++i) f[i] = fword(s);
        memcpy(&l, f, sizeof l);
        hr = dev->lpVtbl->SetLight(dev, a, &l);
        break;
      }
      case REC_LIGHTENABLE: a = word(s), b = word(s); hr = dev->lpVtbl->LightEnable(dev, a, (BOOL)b); break;
      case REC_SETTEXTURE:
        a = word(s), b = word(s);
        hr = dev->lpVtbl->SetTexture(dev, a, (IDirect3DBaseTexture8*)object(s, b));
        break;
      case REC_SETSTREAM:
        a = word(s), b = word(s), c = word(s);
        hr = dev->lpVtbl->SetStreamSource(dev, a, (IDirect3DVertexBuffer8*)object(s, b), c);
        break;
      case REC_SETINDICES:
        a = word(s), b = word(s);
        hr = dev->lpVtbl->SetIndices(dev, (IDirect3DIndexBuffer8*)object(s, a), b);
        break;
      case REC_SETFVF: hr = dev->lpVtbl->SetVertexShader(dev, word(s)); break;
      case REC_DRAW:
        a = word(s), b = word(s), c = word(s);
        hr = dev->lpVtbl->DrawPrimitive(dev, (D3DPRIMITIVETYPE)a, b, c);
        break;
      case REC_DRAWINDEXED:
        a = word(s), b = word(s), c = word(s), d = word(s), e = word(s);
        hr = dev->lpVtbl->DrawIndexedPrimitive(dev, (D3DPRIMITIVETYPE)a, b, c, d, e);
        break;
      /* Up to 64 rectangles of four words, then flags, colour, z and stencil; a count of 0 passes
         no rectangles, which clears the whole viewport. */
      case REC_CLEAR: {
        D3DRECT rects[64];
        uint32_t n = word(s), k;
        float z;
        if (n > 64) fail(s, "more than 64 clear rectangles");
        for (k = 0; k < n; ++k) {
          rects[k].x1 = (LONG)word(s), rects[k].y1 = (LONG)word(s);
          rects[k].x2 = (LONG)word(s), rects[k].y2 = (LONG)word(s);
        }
        a = word(s), b = word(s), z = fword(s), c = word(s);
        hr = dev->lpVtbl->Clear(dev, n, n ? rects : NULL, a, b, z, c);
        break;
      }
      case REC_BEGINSCENE: hr = dev->lpVtbl->BeginScene(dev); break;
      case REC_ENDSCENE: hr = dev->lpVtbl->EndScene(dev); break;
      case REC_PRESENT:
        /* The frame is read before Present, while the back buffer still holds what was drawn. */
        writeFrame(outDir);
        hr = dev->lpVtbl->Present(dev, NULL, NULL, NULL, NULL);
        break;
      default: fail(s, "unknown operation");
    }
    check(s, (int)op, hr);
  }
}

/* Reads a binary PPM as written above; null when it is not one. */
static uint8_t* readPPM(const char* name, unsigned* w, unsigned* h) {
  /* Expects "P6 W H 255", then one whitespace byte, which fgetc skips, and 1 to 8192 pixels a
     side; a file shorter than W × H × 3 pixel bytes gives null. */
  FILE* f = fopen(name, "rb");
  uint8_t* px;
  if (!f) return NULL;
  if (fscanf(f, "P6 %u %u 255", w, h) != 2 || fgetc(f) == EOF || *w == 0 || *h == 0 || *w > 8192 || *h > 8192) {
    fclose(f);
    return NULL;
  }
  px = (uint8_t*)malloc((size_t)*w * *h * 3);
  if (px && fread(px, 1, (size_t)*w * *h * 3, f) != (size_t)*w * *h * 3) {
    free(px);
    px = NULL;
  }
  fclose(f);
  return px;
}

/* --compare A B LIMIT: the frames of two replays, mean difference per channel each. */
static int compareFrames(const char* dirA, const char* dirB, double limit) {
  /* Walks frame numbers from 0 until neither directory has the next frame. A frame found in only
     one directory, or differing in size, fails at once with status 1. */
  int n, bad = 0;
  for (n = 0;; ++n) {
    char a[1024], b[1024];
    unsigned wa, ha, wb, hb;
    uint8_t *pa, *pb;
    size_t i, apart = 0;
    double sum = 0;
    snprintf(a, sizeof a, "%s/frame%04d.ppm", dirA, n);
    snprintf(b, sizeof b, "%s/frame%04d.ppm", dirB, n);
    pa = readPPM(a, &wa, &ha);
    pb = readPPM(b, &wb, &hb);
    if (!pa && !pb) break;
    if (!pa || !pb || wa != wb || ha != hb) {
      fprintf(stderr, "d3d8replay: frame %d is missing or differs in size in one of the replays\n", n);
      free(pa);
      free(pb);
      return 1;
    }
    /* Each pixel's three channel differences add to sum, and a pixel counts as apart when its
       largest difference exceeds 24: (10,20,30) against (40,20,30) adds 30 and counts once. */
    for (i = 0; i < (size_t)wa * ha * 3; i += 3) {
      int k, worst = 0;
      for (k = 0; k < 3; ++k) {
        int d = abs(pa[i + k] - pb[i + k]);
        sum += d;
        worst = d > worst ? d : worst;
      }
      apart += worst > 24;
    }
    sum /= (double)wa * ha * 3;
    printf("frame %04d: mean difference %.3f per channel, %.2f%% of pixels more than 24 apart\n", n, sum,
           100.0 * (double)apart / ((double)wa * ha));
    bad += sum > limit;
    free(pa);
    free(pb);
  }
  if (n == 0) fprintf(stderr, "d3d8replay: no frames to compare\n");
  /* Status 1 when nothing was compared or any frame's mean exceeded limit; every frame is printed
     first. */
  return n == 0 || bad ? 1 : 0;
}

/* Accepts --version; --compare with two directories and a limit (read with atof, so a non-number
   gives 0); or a stream and an output directory. Anything else prints the usage, with status 0
   only for a lone --help. */
int main(int argc, char** argv) {
  FILE* f;
  long size;
  streamt s;
  uint8_t* bytes;
  if (argc == 2 && !strcmp(argv[1], "--version")) {
    printf("%s\n", VERSION);
    return 0;
  }
  if (argc == 5 && !strcmp(argv[1], "--compare")) return compareFrames(argv[2], argv[3], atof(argv[4]));
  if (argc != 3 || !strcmp(argv[1], "--help")) {
    printf("usage: d3d8replay STREAM OUTDIR\n"
           "       d3d8replay --compare DIR1 DIR2 LIMIT\n"
           "Plays a call stream recorded by the Direct3D 8 runtime (ZORVAN_D3D8_RECORD=file) against\n"
           "the d3d8.dll found by the loader and writes each presented frame as OUTDIR/frameNNNN.ppm.\n"
           "Results that differ from the recorded ones are listed on standard error. --compare\n"
           "prints the mean difference per channel of the frames of two replays and fails when one\n"
           "exceeds LIMIT.\n");
    return argc == 2 && !strcmp(argv[1], "--help") ? 0 : 2;
  }
  f = fopen(argv[1], "rb");
  if (!f) {
    fprintf(stderr, "d3d8replay: cannot open %s\n", argv[1]);
    return 1;
  }
  fseek(f, 0, SEEK_END);
  size = ftell(f);
  fseek(f, 0, SEEK_SET);
  /* A stream is the 8-byte header followed by whole 32-bit words. */
  if (size < 8 || size % 4) {
    fprintf(stderr, "d3d8replay: %s: not a call stream (size %ld)\n", argv[1], size);
    return 1;
  }
  bytes = (uint8_t*)malloc((size_t)size);
  if (!bytes || fread(bytes, 1, (size_t)size, f) != (size_t)size || memcmp(bytes, D3D8REC_MAGIC, 8)) {
    fprintf(stderr, "d3d8replay: %s: not a call stream\n", argv[1]);
    return 1;
  }
  fclose(f);
  s.w = (const uint32_t*)(bytes + 8);
  s.n = (size_t)(size - 8) / 4;
  s.at = 0;
  s.record = 0;
  s.file = argv[1];
  replay(&s, argv[2]);
  /* Releases a device the stream never released. */
  if (dev) dev->lpVtbl->Release(dev);
  /* Returns 0 even when results differ; the count is only reported. */
  fprintf(stderr, "d3d8replay: %ld records, %d frames, %d results differ\n", s.record, frames, differences);
  free(bytes);
  return 0;
}
