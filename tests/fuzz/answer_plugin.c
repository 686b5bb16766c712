/* A stand-in plugin for the fuzz target of plugin answers: every answer it gives (the init record,
 * picture facts before and after a transform, stream facts and each read, anim facts, frames and
 * delays, format names) comes from the bytes the target hands it through AnswerFeed before it is
 * loaded. It keeps to its side of the interface: pixels are as large as the facts handed with them
 * say, a read writes no more frames than asked, and a handle it is given back must be one it made
 * and has not closed (anything else traps). Past the end of its bytes every answer reads as 0. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "qv_plugin.h"

static const uint8_t* gAt;
static const uint8_t* gEnd;
static int gOpen; /* handles made and not yet handed back */

/* The target's bytes for the next load (copied by the caller's lifetime: they stay until the
 * next feed). */
QV_PLUGIN_EXPORT void AnswerFeed(const uint8_t* data, size_t size) {
  gAt = data;
  gEnd = data + size;
}
/* Handles still open: the target checks that the host gave every one back. */
QV_PLUGIN_EXPORT int AnswerOpenHandles(void) { return gOpen; }

static uint8_t Byte(void) { return gAt < gEnd ? *gAt++ : 0; }
static int32_t Int(void) {
  uint32_t v = 0;
  int i;
  for (i = 0; i < 4; ++i) v = v << 8 | Byte();
  return (int32_t)v;
}

/* A size: small ones mostly, the edges now and then. */
static int32_t Size(void) {
  static const int32_t kEdges[] = {0,    -1,    1,         2,         7,      64,     255,   1000,
                                   4096, 65536, INT32_MAX, INT32_MIN, -65536, 100000, 16385, 3};
  uint8_t b = Byte();
  if (b >= 240) return kEdges[b - 240];
  if (b >= 200) return Int();
  return b % 40;
}

static int32_t Clamp(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int32_t)v;
}

/* The most pixels the plugin is willing to make for one picture or frame: beyond it the plugin
 * itself fails, as a real one would without the memory. */
#define kMaxPixels (1 << 20)

static uint32_t* NewPixels(int32_t perRow, int32_t height) {
  uint32_t* p;
  int64_t n;
  size_t i;
  if (perRow <= 0 || height <= 0) return NULL;
  n = (int64_t)perRow * height;
  if (n > kMaxPixels) return NULL;
  p = (uint32_t*)malloc((size_t)n * 4);
  if (p == NULL) return NULL;
  for (i = 0; i < (size_t)n; ++i) p[i] = (uint32_t)(i * 2654435761u);
  return p;
}

static const char* Text(void) {
  static const char kLong[] =
      "a name of some length with %s and %d in it, as a careless plugin might write one, longer "
      "than most buffers of a line and then some more to be sure that nothing cuts it short....";
  static const char* const kTexts[] = {"answer", "ANSWER", "answer.qvp", "other",
                                       "",       kLong,    "%s%n"};
  uint8_t b = Byte();
  return b < 210 ? kTexts[b % 7] : NULL;
}

QV_PLUGIN_EXPORT int32_t InitPlugin(qvPluginInit* init, const qvPluginApi* api, const char* path) {
  static const uint32_t kCaps[] = {QV_CAP_IMAGE | QV_CAP_SOUND | QV_CAP_ANIM,
                                   QV_CAP_IMAGE,
                                   QV_CAP_SOUND,
                                   QV_CAP_ANIM,
                                   0,
                                   0x400u,
                                   QV_CAP_LIBRARY | QV_CAP_IMAGE,
                                   0xFFFFFFFFu};
  uint8_t b = Byte();
  (void)api;
  (void)path;
  if (b >= 250) return 0;
  init->capabilities = b < 128 ? kCaps[0] : kCaps[b % 8];
  b = Byte();
  init->version = b < 128 ? b % 8 : (uint32_t)Int();
  b = Byte();
  init->revision = b < 128 ? b % 8 : (uint32_t)Int();
  b = Byte();
  if (b >= 192) {
    init->requiredVersion = QV_PLUGIN_VERSION + (b & 1);
    init->requiredRevision = QV_PLUGIN_REVISION + (b >> 1 & 3) - 1;
  }
  b = Byte();
  init->moduleName = b < 200 ? "answer" : b < 220 ? "Answer" : b < 240 ? "answers" : NULL;
  init->name = Text();
  init->author = Text();
  init->description = Text();
  init->copyright = Text();
  init->url = Text();
  init->date = Text();
  init->settings = Text();
  init->helpFile = Text();
  return 1;
}

QV_PLUGIN_EXPORT void ClosePlugin(void) {}

/* ---- pictures ---- */

typedef struct Image {
  qvImageFacts facts; /* what GetImage answers next */
  uint32_t* pixels;
} Image;

static void PictureFacts(qvImageFacts* f) {
  uint8_t b;
  f->width = Size();
  f->height = Size();
  b = Byte();
  f->pixelsPerRow = b < 128 ? f->width : b < 192 ? Clamp((int64_t)f->width + b % 5 - 2) : Size();
  b = Byte();
  f->alpha = b & 1;
  f->forceAlpha = b >> 1 & 1;
  f->kind = b >> 2 & 3;
}

QV_PLUGIN_EXPORT int32_t IsImage(const char* file, qvImageFacts* facts) {
  (void)file;
  if (Byte() < 64) return 0;
  PictureFacts(facts);
  return 1;
}

QV_PLUGIN_EXPORT void* LoadImage(const char* file, qvImageFacts* facts) {
  Image* image;
  (void)file;
  if (Byte() < 32) return NULL;
  image = (Image*)calloc(1, sizeof(Image));
  if (image == NULL) return NULL;
  PictureFacts(facts);
  image->facts = *facts;
  /* GetImage may describe the picture otherwise than the load did. */
  if (Byte() >= 224) PictureFacts(&image->facts);
  ++gOpen;
  return image;
}

QV_PLUGIN_EXPORT uint32_t* GetImage(void* handle, qvImageFacts* facts) {
  Image* image = (Image*)handle;
  if (image == NULL) __builtin_trap();
  if (image->pixels == NULL) {
    image->pixels = NewPixels(image->facts.pixelsPerRow, image->facts.height);
  }
  if (image->pixels == NULL) return NULL;
  *facts = image->facts;
  return image->pixels;
}

QV_PLUGIN_EXPORT void FreeImage(void* handle) {
  Image* image = (Image*)handle;
  if (image == NULL || gOpen <= 0) __builtin_trap();
  free(image->pixels);
  free(image);
  --gOpen;
}

QV_PLUGIN_EXPORT int32_t TransformImage(void* handle, const double matrix[6], int32_t width,
                                        int32_t height) {
  Image* image = (Image*)handle;
  uint8_t b = Byte();
  (void)matrix;
  if (image == NULL) __builtin_trap();
  if (b < 32) return 0;
  /* The old pixels are gone either way: a host that kept their address reads freed memory. */
  free(image->pixels);
  image->pixels = NULL;
  if (b < 160) {
    image->facts.width = width;
    image->facts.height = height;
    image->facts.pixelsPerRow = Clamp((int64_t)width + (b & 3));
    image->facts.alpha = b >> 2 & 1;
  } else {
    PictureFacts(&image->facts);
  }
  return 1;
}

/* ---- sound streams ---- */

typedef struct Stream {
  uint32_t frameBytes;
} Stream;

QV_PLUGIN_EXPORT void* OpenStream(const char* file, qvStreamFacts* facts) {
  static const uint32_t kBits[] = {8, 16, 8, 16, 0, 24, 1, 32};
  static const uint32_t kRates[] = {22050, 44100, 8000, 1, 0, 0xFFFFFFFFu, 0x80000000u, 3};
  Stream* s;
  uint8_t b = Byte();
  (void)file;
  if (b < 32) return NULL;
  s = (Stream*)calloc(1, sizeof(Stream));
  if (s == NULL) return NULL;
  b = Byte();
  facts->channels = b < 224 ? 1 + (b & 1) : b % 5;
  facts->bits = kBits[Byte() % 8];
  facts->frequency = kRates[Byte() % 8];
  b = Byte();
  facts->frames = b < 128 ? b : b < 192 ? (uint32_t)Size() : (uint32_t)Int();
  facts->flags = Byte();
  s->frameBytes = facts->bits / 8 * facts->channels;
  ++gOpen;
  return s;
}

QV_PLUGIN_EXPORT void CloseStream(void* stream) {
  if (stream == NULL || gOpen <= 0) __builtin_trap();
  free(stream);
  --gOpen;
}

QV_PLUGIN_EXPORT void SeekStream(void* stream, uint32_t frame) {
  (void)frame;
  if (stream == NULL) __builtin_trap();
}

QV_PLUGIN_EXPORT void StreamSamples(void* stream, qvStreamRead* read) {
  Stream* s = (Stream*)stream;
  uint8_t b = Byte();
  uint32_t written;
  if (s == NULL || read == NULL) __builtin_trap();
  switch (b % 6) {
    case 0:
      read->delivered = 0;
      break;
    case 1:
      read->delivered = read->wanted;
      break;
    case 2:
      read->delivered = read->wanted / 2 + 1;
      break;
    case 3:
      read->delivered = 0xFFFFFFFFu; /* more than asked: only the asked part is written */
      break;
    case 4:
      read->delivered = read->wanted + 1;
      break;
    default:
      read->delivered = Byte();
      break;
  }
  read->end = b >= 200;
  written = read->delivered < read->wanted ? read->delivered : read->wanted;
  if (written > 0 && s->frameBytes > 0) memset(read->buffer, b, (size_t)written * s->frameBytes);
}

QV_PLUGIN_EXPORT const char* GetFormatName(void* stream) {
  if (stream == NULL) __builtin_trap();
  return Text();
}

/* ---- anims ---- */

typedef struct Anim {
  qvAnimFacts facts;
  int frames; /* frames handed out and not yet back */
} Anim;

QV_PLUGIN_EXPORT void* OpenAnim(const char* file, qvAnimFacts* facts) {
  Anim* a;
  uint8_t b = Byte();
  (void)file;
  if (b < 32) return NULL;
  a = (Anim*)calloc(1, sizeof(Anim));
  if (a == NULL) return NULL;
  facts->width = Size();
  facts->height = Size();
  b = Byte();
  facts->frames = b < 192 ? b % 8 : Size();
  facts->alpha = Byte() & 1;
  a->facts = *facts;
  ++gOpen;
  return a;
}

QV_PLUGIN_EXPORT uint32_t* LoadFrame(void* anim, int32_t frame) {
  Anim* a = (Anim*)anim;
  uint32_t* pixels;
  if (a == NULL) __builtin_trap();
  if (frame < 0 || frame >= a->facts.frames || Byte() < 16) return NULL;
  pixels = NewPixels(a->facts.width, a->facts.height);
  if (pixels != NULL) ++a->frames;
  return pixels;
}

QV_PLUGIN_EXPORT void FreeFrame(void* anim, uint32_t* pixels) {
  Anim* a = (Anim*)anim;
  if (a == NULL || (pixels != NULL && a->frames <= 0)) __builtin_trap();
  if (pixels != NULL) --a->frames;
  free(pixels);
}

QV_PLUGIN_EXPORT int32_t GetFrameDelay(void* anim, int32_t frame) {
  (void)frame;
  if (anim == NULL) __builtin_trap();
  return Byte() < 128 ? Byte() * 10 : Int();
}

QV_PLUGIN_EXPORT void CloseAnim(void* anim) {
  Anim* a = (Anim*)anim;
  if (a == NULL || gOpen <= 0) __builtin_trap();
  if (a->frames != 0) __builtin_trap(); /* a frame never handed back */
  free(a);
  --gOpen;
}
