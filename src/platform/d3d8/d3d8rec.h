/* The call stream our Direct3D 8 runtime writes when ZORVAN_D3D8_RECORD names a file, and
   the replayer reads: "D3D8REC1", then records of 32-bit little-endian words: the operation,
   its arguments (objects by the id the stream gave them, 0 for none), data blocks as a byte
   count and the bytes padded to a whole word, and last the result the runtime returned.
   Texture levels and buffer ranges are recorded when they are unlocked after writing. */
#ifndef ZORVAN_D3D8REC_H
#define ZORVAN_D3D8REC_H

#define D3D8REC_MAGIC "D3D8REC1"

enum {
  REC_CREATEDEVICE = 1,  /* id, width, height, windowed, format, autoDepth, depthFormat, swap, behaviour */
  REC_RELEASE = 2,       /* id */
  REC_CREATETEXTURE = 3, /* id, width, height, levels, usage, format, pool */
  REC_CREATEVB = 4,      /* id, length, usage, fvf, pool */
  REC_CREATEIB = 5,      /* id, length, usage, format, pool */
  REC_TEXDATA = 6,       /* id, level, block */
  REC_BUFDATA = 7,       /* id, offset, block */
  REC_SETRS = 8,         /* state, value */
  REC_SETTSS = 9,        /* stage, type, value */
  REC_SETTRANSFORM = 10, /* state, 16 floats */
  REC_MULTTRANSFORM = 11,/* state, 16 floats */
  REC_SETVIEWPORT = 12,  /* X, Y, Width, Height, MinZ, MaxZ */
  REC_SETMATERIAL = 13,  /* 17 floats */
  REC_SETLIGHT = 14,     /* index, 26 words */
  REC_LIGHTENABLE = 15,  /* index, enable */
  REC_SETTEXTURE = 16,   /* stage, id */
  REC_SETSTREAM = 17,    /* stream, id, stride */
  REC_SETINDICES = 18,   /* id, base */
  REC_SETFVF = 19,       /* fvf */
  REC_DRAW = 20,         /* type, start, count */
  REC_DRAWINDEXED = 21,  /* type, minIndex, numVertices, startIndex, count */
  REC_CLEAR = 22,        /* count, 4 x count words, flags, color, z, stencil */
  REC_BEGINSCENE = 23,
  REC_ENDSCENE = 24,
  REC_PRESENT = 25,
  REC_LAST = 25
};

#endif
