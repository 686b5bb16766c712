/* An anim plugin, in C: anims of the format "QVAM", read frame by frame in any order.
 *
 * QVAM: "QVAM", width, height, frames, alpha flag, then per frame its delay in milliseconds and
 * width x height ARGB words (all little-endian 32-bit).
 *
 * Each CloseAnim notes in the log how many frames the player still held ("CloseAnim 0 out"), so a
 * test sees every frame handed back. A file named "hostile-<mode>.<anything>" misbehaves as the
 * mode says: "zerowidth", "negheight", "noframes", "huge" (frames of 32768 x 32768 pixels),
 * "widest" (2147483647 x 2147483647, whose byte count passes 64 bits) and
 * "manyframes" (2^31 - 1 frames) report such facts; "nullframe" decodes frame 0 only;
 * "negdelay" gives every frame the delay -500. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "plugin_log.h"
#include "qv_plugin.h"

typedef struct Anim {
  FILE* file;
  int32_t width, height, frames, alpha;
  int nullFrames, negativeDelays;
  int out; /* frames handed to the player and not yet back */
} Anim;

static int ReadWords(FILE* f, uint32_t* words, size_t n) { return fread(words, 4, n, f) == n; }

/* The hostile mode the file's name asks for, or "". */
static const char* HostileMode(const char* file, char* mode, size_t size) {
  const char* base = strrchr(file, '/');
  base = base != NULL ? base + 1 : file;
  mode[0] = 0;
  if (strncmp(base, "hostile-", 8) == 0) {
    size_t n = strcspn(base + 8, ".");
    if (n >= size) n = size - 1;
    memcpy(mode, base + 8, n);
    mode[n] = 0;
  }
  return mode;
}

QV_PLUGIN_EXPORT int32_t InitPlugin(qvPluginInit* init, const qvPluginApi* api, const char* path) {
  (void)api;
  (void)path;
  init->capabilities = QV_CAP_ANIM;
  init->version = 1;
  init->revision = 0;
  init->name = "Anim source";
  init->moduleName = "animsrc";
  init->description = "QVAM anims";
  return 1;
}
QV_PLUGIN_EXPORT void ClosePlugin(void) {}

QV_PLUGIN_EXPORT void* OpenAnim(const char* file, qvAnimFacts* facts) {
  FILE* f = fopen(file, "rb");
  char magic[4];
  uint32_t words[4];
  char mode[32];
  Anim* a;
  if (f == NULL) return NULL;
  if (fread(magic, 1, 4, f) != 4 || memcmp(magic, "QVAM", 4) != 0 || !ReadWords(f, words, 4)) {
    fclose(f);
    return NULL;
  }
  a = (Anim*)calloc(1, sizeof(Anim));
  if (a == NULL) {
    fclose(f);
    return NULL;
  }
  a->file = f;
  a->width = (int32_t)words[0];
  a->height = (int32_t)words[1];
  a->frames = (int32_t)words[2];
  a->alpha = (int32_t)words[3];
  HostileMode(file, mode, sizeof mode);
  if (strcmp(mode, "zerowidth") == 0) a->width = 0;
  if (strcmp(mode, "negheight") == 0) a->height = -5;
  if (strcmp(mode, "noframes") == 0) a->frames = 0;
  if (strcmp(mode, "huge") == 0) a->width = a->height = 32768;
  if (strcmp(mode, "widest") == 0) a->width = a->height = 0x7FFFFFFF;
  if (strcmp(mode, "manyframes") == 0) a->frames = 0x7FFFFFFF;
  a->nullFrames = strcmp(mode, "nullframe") == 0;
  a->negativeDelays = strcmp(mode, "negdelay") == 0;
  facts->width = a->width;
  facts->height = a->height;
  facts->frames = a->frames;
  facts->alpha = a->alpha;
  facts->reserved = 0x5A5A5A5A; /* not read by the player */
  PluginLog("animsrc", "OpenAnim");
  return a;
}

/* Where frame n's delay word lies. */
static long FrameOffset(const Anim* a, int32_t n) {
  return 20L + (long)n * (4L + 4L * (long)a->width * (long)a->height);
}

QV_PLUGIN_EXPORT uint32_t* LoadFrame(void* anim, int32_t frame) {
  Anim* a = (Anim*)anim;
  size_t count = (size_t)a->width * (size_t)a->height;
  uint32_t* pixels;
  if (frame < 0 || frame >= a->frames || (a->nullFrames && frame > 0)) return NULL;
  pixels = (uint32_t*)malloc(count * 4);
  if (pixels == NULL) return NULL;
  if (fseek(a->file, FrameOffset(a, frame) + 4, SEEK_SET) != 0 ||
      !ReadWords(a->file, pixels, count)) {
    free(pixels);
    return NULL;
  }
  a->out++;
  return pixels;
}

QV_PLUGIN_EXPORT void FreeFrame(void* anim, uint32_t* pixels) {
  Anim* a = (Anim*)anim;
  if (pixels == NULL) return;
  a->out--;
  free(pixels);
}

QV_PLUGIN_EXPORT int32_t GetFrameDelay(void* anim, int32_t frame) {
  Anim* a = (Anim*)anim;
  uint32_t delay = 0;
  if (a->negativeDelays) return -500;
  if (frame < 0 || frame >= a->frames || fseek(a->file, FrameOffset(a, frame), SEEK_SET) != 0 ||
      !ReadWords(a->file, &delay, 1)) {
    return 0;
  }
  return (int32_t)delay;
}

QV_PLUGIN_EXPORT void CloseAnim(void* anim) {
  Anim* a = (Anim*)anim;
  char line[64];
  snprintf(line, sizeof line, "CloseAnim %d out", a->out);
  PluginLog("animsrc", line);
  fclose(a->file);
  free(a);
}
