// The anim and anim-stream lists and what is done with their records.
#include "media/anims.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "base/errors.h"
#include "core/attribute_table.h"
#include "core/layer_system.h"
#include "core/plugins.h"
#include "core/vfile.h"
#include "display/picture_files.h"
#include "image/gif_io.h"
#include "image/quantize.h"
#include "media/anim_source.h"
#include "media/avi_writer.h"

namespace qv {

namespace {

// Head of the anim record list. Each entry is a qvAnim's header, and the list code casts a header
// straight back to its qvAnim, so the header must sit at the start of the record.
qvObjectHeader* gAnims = nullptr;
qvObjectHeader* gStreams = nullptr;

// Both parts must match. A record set aside for a layer has id 0 and its own address as handle, so
// a lookup by number alone no longer finds it.
bool SameId(const qvObjectHeader* h, qvObjectId id) {
  return h->id == id.number && h->handle == id.handle;
}

// Returns null when the allocation fails, and each caller turns that into ERR_MEM. The text must
// not be null, since strlen is called on it.
char* CopyText(const char* text) {
  const size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(std::malloc(n));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}

// One entry per frame, and at least one, so a count of 0 still gives a non-null table. Every entry
// starts at -1, meaning "no delay set", which makes LookupAnimFrameDelay fall back to the source's
// own delay.
int32_t* NewDelayTable(int32_t count) {
  auto* delays = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * size_t(std::max(count, 1))));
  if (delays != nullptr) std::fill(delays, delays + std::max(count, 1), -1);
  return delays;
}

// Frees everything the record owns. CloseAnimSource returns at once on null, so memory anims,
// which have no source, pass through it unharmed.
void FreeAnimRecord(qvScriptState* L, qvAnim* anim) {
  FreeObjectData(L, &anim->header);
  FreeAnimFrames(&anim->frames);
  CloseAnimSource(anim->source);
  std::free(anim->file);
  std::free(anim->delays);
  delete anim;
}

// Unlinks the record from the list.
void Unlink(qvAnim* anim) {
  // Walks the links by address, so removing the head needs no special case. A record not in the
  // list is left alone.
  for (qvObjectHeader** link = &gAnims; *link != nullptr; link = &(*link)->next) {
    if (*link == &anim->header) {
      *link = anim->header.next;
      return;
    }
  }
}

// An array of `count` null pointers to T.
template <typename T>
T** NewPointers(size_t count) {
  // The slots start null, so a cleanup may free every slot whether or not it was filled. The
  // result is null when the allocation fails.
  return static_cast<T**>(std::calloc(count, sizeof(T*)));
}

// -1 stays "no key". Any other colour keeps only its low 24 bits, so 0xFF123456 becomes 0x123456,
// and a real key can never equal -1.
int64_t Key(int32_t colour) { return colour == -1 ? -1 : int64_t{colour & 0xFFFFFF}; }

// A new anim record for frames of that size and count, appended under the id.
qvAnim* NewAnim(qvOptionalId id) {
  // The frames and the rest of the record stay zeroed for the caller to fill. An automatic id is
  // added with number 0 and the automatic flag set.
  auto* anim = new (std::nothrow) qvAnim{};
  if (anim == nullptr) return nullptr;
  AddObject(&gAnims, &anim->header, kObjectAnim, id.automatic ? 0 : id.number, id.automatic != 0);
  return anim;
}

// ---- the display code's access ----

int32_t AccessFind(qvScriptState* L, qvObjectId id, int32_t flags, qvAnimView* out) {
  // Looks the anim up with the display code's flags and copies out the facts it draws with. Width
  // and height are the current display size, which ScaleAnimObject may have changed from the
  // source size.
  qvAnim* anim = nullptr;
  int32_t code = FindAnimObject(L, id, flags, &anim);
  if (code != 0) return code;
  out->anim = anim;
  out->width = anim->frames.width;
  out->height = anim->frames.height;
  out->frames = anim->frames.count;
  out->fromDisk = anim->fromDisk;
  out->transparentColour = anim->frames.transparentColour;
  return 0;
}

// Never asks for unscaled frames, so a disk anim's frames come back already scaled to the anim's
// current size.
int32_t AccessFetch(void* anim, int32_t n, bool copy, qvAnimFramePlanes* out) {
  return FetchAnimFrame(static_cast<qvAnim*>(anim), n, copy, false, out);
}

int32_t AccessDelay(void* anim, int32_t n) {
  return LookupAnimFrameDelay(static_cast<qvAnim*>(anim), n);
}

// Hands out the addresses of a memory anim's frame slots, so the display code can replace a
// frame's planes in place. Disk anims have no slots and are refused before the range check.
int32_t AccessSlots(void* data, int32_t n, qvBitMap*** bitmap, qvPlane*** mask, qvPlane*** alpha) {
  auto* anim = static_cast<qvAnim*>(data);
  if (anim->fromDisk || anim->frames.bitmaps == nullptr) return ERR_ANIMDISK;
  if (n < 0 || n >= anim->frames.count) return ERR_ANIMFRAME;
  if (anim->frames.bitmaps[n] == nullptr) return ERR_LOADFRAME;
  *bitmap = &anim->frames.bitmaps[n];
  *mask = &anim->frames.masks[n];
  *alpha = &anim->frames.alphas[n];
  return 0;
}

// Display code raises the count while it uses the anim and lowers it after. While it is above
// zero, FindAnimObject refuses modification with ERR_LOCKEDOBJ.
void AccessUse(void* anim, int32_t delta) { static_cast<qvAnim*>(anim)->useCount += delta; }

// Turns the pixel buffers of frames decoded before any display into planes, for every anim that
// still has any. It stops at the first failure, and that anim keeps its pixelSources array.
int32_t ConvertPreloadedAnimFrames() {
  for (qvObjectHeader* h = gAnims; h != nullptr; h = h->next) {
    auto* anim = reinterpret_cast<qvAnim*>(h);
    qvAnimFrames& f = anim->frames;
    if (f.pixelSources == nullptr) continue;
    for (int32_t i = 0; i < f.count; ++i) {
      int32_t code = ConvertAnimFramePixels(f.width, f.height, f.transparentColour,
                                            &f.pixelSources[i], &f.bitmaps[i], &f.masks[i]);
      if (code != 0) return code;
    }
    // The array goes only after all its frames are converted, so a partly converted anim can still
    // convert lazily in FetchAnimFrame.
    std::free(f.pixelSources);
    f.pixelSources = nullptr;
  }
  return 0;
}

// The table OpenAnimObjects registers for the display code. The entries must follow the field
// order of qvAnimAccess.
const qvAnimAccess kAccess{AccessFind,
                           AccessFetch,
                           AccessDelay,
                           AccessSlots,
                           AccessUse,
                           FreePendingAnims,
                           ConvertPreloadedAnimFrames};

// ---- GetAttribute ----

int32_t AnimAttribute(const qvAttrQuery& q, qvAttrAnswer* out) {
  // Flags 0: records waiting to be freed are not found, and no copy-on-modify happens.
  qvAnim* anim = nullptr;
  int32_t code = FindAnimObject(q.L, q.id, 0, &anim);
  if (code != 0) return code;
  const qvAnimFrames& f = anim->frames;
  // A disk anim keys its frames as it decodes them: a colour means a mask.
  const bool mask = anim->fromDisk ? f.transparentColour != -1 && !anim->loadAlpha
                                   : f.masks != nullptr && f.count > 0 && f.masks[0] != nullptr;
  // A disk anim has alpha only when it was loaded with alpha. A memory anim is judged by its first
  // frame alone.
  const bool alpha = anim->fromDisk ? anim->loadAlpha
                                    : f.alphas != nullptr && f.count > 0 && f.alphas[0] != nullptr;
  switch (q.attribute) {
    case attr::kWidth:
      out->Number(f.width);
      return 0;
    case attr::kHeight:
      out->Number(f.height);
      return 0;
    case attr::kTransparentColor:
      out->Number(f.transparentColour);
      return 0;
    case attr::kNumFrames:
      out->Number(f.count);
      return 0;
    case attr::kHasMask:
      out->Number(mask ? 1 : 0);
      return 0;
    case attr::kHasAlpha:
      out->Number(alpha ? 1 : 0);
      return 0;
    case attr::kFrameDelay: {
      // The frame counts from 1.
      const int32_t frame = q.parameter;
      // With 3 frames, parameter 3 passes and asks for index 2. Parameters 0 and 4 give
      // ERR_ANIMFRAME.
      if (frame < 1 || frame > f.count) return ERR_ANIMFRAME;
      out->Number(LookupAnimFrameDelay(anim, frame - 1));
      return 0;
    }
    default:
      return ERR_UNKNOWNATTR;
  }
}

// ---- saving ----

// The frame's pixels as ARGB words, masked-out pixels in the key colour.
uint32_t* FramePixels(const qvAnimFramePlanes& p, int32_t width, int32_t height, int64_t key,
                      bool keepAlpha) {
  // Without a key, 0 is passed as the fill colour. When keepAlpha is false the alpha plane is left
  // out, so the words carry no alpha.
  return BuildARGBPixels(p.bitmap, width, height, p.mask, keepAlpha ? p.alpha : nullptr,
                         key == -1 ? 0 : static_cast<uint32_t>(key), keepAlpha);
}

// One GIF frame: quantised to the colours; with a transparent colour its pixels take the entry
// behind the others, which becomes the transparent pen; without one that last entry is kept
// free, since the writer marks it transparent.
int32_t WriteGifFrame(qvGifWriter* writer, const uint32_t* pixels, int32_t width, int32_t height,
                      int32_t delayMs, int64_t key, int32_t colours, bool dither, bool optimise) {
  // One pen byte per pixel. A failed resize throws, and that is returned as ERR_MEM instead of
  // escaping.
  std::vector<uint8_t> pens;
  try {
    pens.resize(size_t(width) * size_t(height));
  } catch (const std::bad_alloc&) {
    return ERR_MEM;
  }
  uint32_t palette[256] = {};
  // In: the colour count asked for. Out: the number of palette entries QuantizeBitMap used.
  int32_t count = colours;
  const uint32_t transparent = key == -1 ? kNoTransparentRGB : static_cast<uint32_t>(key);
  if (!QuantizeBitMap(reinterpret_cast<const uint8_t*>(pixels), kPixARGB32, 4, width, height, width,
                      pens.data(), palette, &count, transparent, key == -1, dither)) {
    return ERR_MEM;
  }
  qvGifFrame frame;
  frame.pens = pens.data();
  frame.width = width;
  frame.height = height;
  frame.delayMs = delayMs;
  frame.palette = palette;
  frame.colours = count;
  // The transparent pen is the last entry used. With count 16, pen 15 is transparent.
  frame.transparentPen = key == -1 ? -1 : count - 1;
  frame.optimise = optimise;
  return SaveAnimGif(writer, frame);
}

// Writes every frame through FetchAnimFrame, so disk anims are decoded and scaled as they are
// written. The loop stops at the first error, but FinishAnimGif is still called so the writer is
// released. A frame error takes precedence over the finish code.
int32_t WriteAnimGif(qvAnim* anim, const char* file, const qvAnimSaveOptions& o) {
  const int32_t width = anim->frames.width, height = anim->frames.height;
  qvGifWriter* writer = nullptr;
  int32_t code = SaveGif(file, width, height, &writer);
  if (code != 0) return code;
  for (int32_t n = 0; n < anim->frames.count && code == 0; ++n) {
    qvAnimFramePlanes planes;
    code = FetchAnimFrame(anim, n, false, false, &planes);
    if (code != 0) break;
    // GIF keeps no alpha, so keepAlpha is false. The planes are released right after, because the
    // pixel words are a separate buffer.
    uint32_t* pixels = FramePixels(planes, width, height, o.transparentColour, false);
    ReleaseAnimFramePlanes(&planes);
    if (pixels == nullptr) {
      code = ERR_LOCKBMAP;
      break;
    }
    code = WriteGifFrame(writer, pixels, width, height, LookupAnimFrameDelay(anim, n),
                         o.transparentColour, o.colours, o.dither != 0, o.optimise);
    std::free(pixels);
  }
  const int32_t finished = FinishAnimGif(writer);
  return code != 0 ? code : finished;
}

// The name a file shows in titles: its last component.
const char* DisplayName(const char* file) {
  // Only '/' is treated as a separator.
  const char* slash = std::strrchr(file, '/');
  return slash != nullptr ? slash + 1 : file;
}

// MJPEG frames carry no transparency, hence key -1. On a failure the writer is dropped with
// FreeAVIWriter and never finished. Only a run that wrote every frame reaches FinishAVIFile.
int32_t WriteAnimMjpeg(qvAnim* anim, const char* file, const qvAnimSaveOptions& o) {
  const int32_t width = anim->frames.width, height = anim->frames.height;
  qvAviWriter* writer = nullptr;
  int32_t code = OpenAVIWriter(file, o.fps, width, height, o.quality, DisplayName(file), &writer);
  if (code != 0) return code;
  for (int32_t n = 0; n < anim->frames.count; ++n) {
    qvAnimFramePlanes planes;
    code = FetchAnimFrame(anim, n, false, false, &planes);
    if (code != 0) break;
    uint32_t* pixels = FramePixels(planes, width, height, -1, false);
    ReleaseAnimFramePlanes(&planes);
    if (pixels == nullptr) {
      code = ERR_LOCKBMAP;
      break;
    }
    // The row stride passed is width, in words.
    code = WriteAVIFrame(writer, pixels, width, width, height);
    std::free(pixels);
    if (code != 0) break;
  }
  if (code != 0) {
    FreeAVIWriter(writer);
    return code;
  }
  return FinishAVIFile(writer);
}

// ---- streams ----

void FreeStreamRecord(qvScriptState* L, qvAnimStream* s) {
  // Does not touch the writer, so every caller runs FinishStreamWriter first.
  FreeObjectData(L, &s->header);
  delete s;
}

// Completes the stream's file and frees its writer.
using BeginAnimStreamEntry = void* (*)(const char*, int32_t, int32_t, uint32_t, int32_t);
using WriteAnimFrameEntry = int32_t (*)(void*, const qvAnimFrameSave*);
using FinishAnimStreamEntry = int32_t (*)(void*);

// A stream has one writer set, so only one of the three branches runs. A plugin's finish entry,
// slot 3, reports success as non-zero. The pointers are cleared so a second call finishes nothing
// again.
int32_t FinishStreamWriter(qvAnimStream* s) {
  int32_t code = 0;
  if (s->gif != nullptr) code = FinishAnimGif(s->gif);
  if (s->avi != nullptr) code = FinishAVIFile(s->avi);
  if (s->pluginStream != nullptr) {
    const auto finish = reinterpret_cast<FinishAnimStreamEntry>(s->saver->animSaver[3]);
    code = finish(s->pluginStream) != 0 ? 0 : ERR_SAVEANIM;
  }
  s->gif = nullptr;
  s->avi = nullptr;
  s->pluginStream = nullptr;
  if (s->beside != nullptr) {
    // The first frame failure recorded by WriteAnimStreamFrame is passed on in place of the finish
    // code, and EndBeside's answer becomes the result.
    code = EndBeside(s->beside, s->failed != 0 ? s->failed : code);
    delete s->beside;
    s->beside = nullptr;
  }
  return code;
}

}  // namespace

// Registers the two lists, then the attribute kinds, and stops at the first failure. The display
// access is registered only when all of those succeeded.
int32_t OpenAnimObjects() {
  int32_t code = RegisterObjectList(&gAnims);
  if (code == 0) code = RegisterObjectList(&gStreams);
  // The row with kind 0 and no handler closes the table.
  static const qvAttrKind kRows[] = {{kObjectAnim, qvAttrIdForm::kObject, AnimAttribute},
                                     {0, qvAttrIdForm::kObject, nullptr}};
  if (code == 0) code = RegisterAttributeKinds(kRows);
  if (code == 0) RegisterAnimAccess(&kAccess);
  return code;
}

// Flags: pending records are skipped unless kAnimFindPending is set. kAnimFindModify refuses an
// anim in use. Without kAnimFindNoCopy, a modified anim that a layer shows first hands that layer
// a copy.
int32_t FindAnimObject(qvScriptState* L, qvObjectId id, int32_t flags, qvAnim** out) {
  *out = nullptr;
  for (qvObjectHeader* h = gAnims; h != nullptr; h = h->next) {
    auto* anim = reinterpret_cast<qvAnim*>(h);
    if (!SameId(h, id) || (anim->pendingFree && !(flags & kAnimFindPending))) continue;
    if ((flags & kAnimFindModify) && anim->useCount > 0) return ERR_LOCKEDOBJ;
    if ((flags & kAnimFindModify) && !(flags & kAnimFindNoCopy) &&
        IsShownByLayer(kObjectAnim, id, nullptr)) {
      // The layers that show it keep what they show: they get a copy of their own.
      qvAnim* copy = nullptr;
      // The copy gets an automatic id. CopyAnimObject looks the source up with kAnimFindNoCopy, so
      // this call does not come back here.
      int32_t code = CopyAnimObject(L, id, {0, 1}, &copy);
      if (code != 0) return code;
      // Marked pending so FreePendingAnims frees it once no layer shows it. The caller then
      // changes the original, which the layers no longer point at.
      copy->pendingFree = true;
      RepointLayers(kObjectAnim, id, copy->header.handle);
    }
    *out = anim;
    return 0;
  }
  return ObjectNotFound(id, ERR_FINDANIM);
}

// *out is cleared first, so a caller may release it after any error. Disk frames are decoded,
// keyed or given alpha, then scaled to the display size, and are always owned by the caller.
// Memory frames are the anim's own planes unless copy is set.
int32_t FetchAnimFrame(qvAnim* anim, int32_t n, bool copy, bool unscaled, qvAnimFramePlanes* out) {
  *out = qvAnimFramePlanes{};
  qvAnimFrames& f = anim->frames;
  if (n < 0 || n >= f.count) return ERR_ANIMFRAME;
  if (anim->fromDisk) {
    uint32_t* pixels = LoadAnimSourceFrame(anim->source, n);
    if (pixels == nullptr) return ERR_LOADFRAME;
    const int32_t sw = anim->sourceWidth, sh = anim->sourceHeight;
    qvBitMap* bitmap = nullptr;
    qvPlane* mask = nullptr;
    qvPlane* alpha = nullptr;
    // With alpha, -1 is passed so no mask is made. Otherwise Key gives the 24-bit colour.
    int32_t code = AllocBitMapFromARGB(pixels, anim->loadAlpha ? -1 : Key(f.transparentColour), sw,
                                       sh, sw, &bitmap, &mask);
    if (code == 0 && anim->loadAlpha) {
      alpha = AllocAlphaChannel(sw, sh, false);
      if (alpha == nullptr) code = ERR_MEM;
      // The code check also ends the loop when the alpha plane could not be allocated. Rows are
      // addressed by bytesPerRow, which may exceed the width.
      for (int32_t y = 0; code == 0 && y < sh; ++y) {
        for (int32_t x = 0; x < sw; ++x) {
          alpha->data[size_t(y) * alpha->bytesPerRow + size_t(x)] = static_cast<uint8_t>(
              pixels[size_t(y) * sw + size_t(x)] >> 24);
        }
      }
    }
    // The decoded words are handed back to the source whether or not conversion worked, and before
    // any scaling.
    FreeAnimSourceFrame(anim->source, pixels);
    // Scaling happens only when the sizes differ. A 320x200 source after ScaleAnimObject to
    // 640x400 is scaled here on every fetch.
    if (code == 0 && !unscaled && (sw != f.width || sh != f.height)) {
      qvBitMap* b = nullptr;
      qvPlane* m = nullptr;
      qvPlane* a = nullptr;
      code = ScaleBitMap(bitmap, mask, alpha, 0, 0, nullptr, sw, sh, f.width, f.height,
                         anim->smooth, &b, &m, &a);
      FreeBitMap(bitmap);
      FreeMaskOrAlpha(mask);
      FreeMaskOrAlpha(alpha);
      bitmap = b;
      mask = m;
      alpha = a;
    }
    if (code != 0) {
      FreeBitMap(bitmap);
      FreeMaskOrAlpha(mask);
      FreeMaskOrAlpha(alpha);
      return code;
    }
    *out = {bitmap, mask, alpha, true};
    return 0;
  }
  // Pending pixel buffers are checked frame by frame, so frames already converted are skipped.
  if (f.pixelSources != nullptr && f.pixelSources[n] != nullptr) {
    // Decoded before any display: made into planes now.
    int32_t code = ConvertAnimFramePixels(f.width, f.height, f.transparentColour,
                                          &f.pixelSources[n], &f.bitmaps[n], &f.masks[n]);
    if (code != 0) return code;
  }
  if (f.bitmaps[n] == nullptr) return ERR_LOADFRAME;
  if (!copy) {
    *out = {f.bitmaps[n], f.masks[n], f.alphas[n], false};
    return 0;
  }
  int32_t code = CopyBitMapRegion(f.bitmaps[n], f.masks[n], f.alphas[n], 0, 0, f.width, f.height,
                                  false, &out->bitmap, &out->mask, &out->alpha);
  // The copy is marked owned only when it succeeded.
  out->owned = code == 0;
  return code;
}

// A delay set on the record wins, and -1 means none is set. A disk anim then asks its source. A
// memory anim answers 0.
int32_t LookupAnimFrameDelay(const qvAnim* anim, int32_t n) {
  if (n < 0 || n >= anim->frames.count) return 0;
  if (anim->delays != nullptr && anim->delays[n] != -1) return anim->delays[n];
  if (anim->fromDisk) return GetAnimSourceFrameDelay(anim->source, n);
  return 0;
}

// Takes over the frames and clears the caller's struct, so the caller's later FreeAnimFrames on it
// frees nothing twice. A same-numbered anim is freed first; a missing one is no error, a locked
// one is.
int32_t AddAnimObject(qvScriptState* L, qvOptionalId id, qvAnimFrames* frames, qvAnim** out) {
  if (!id.automatic) {
    int32_t code = FreeAnimById(L, {id.number, nullptr}, false);
    if (code != 0) return code;
  }
  int32_t* delays = NewDelayTable(frames->count);
  if (delays == nullptr) return ERR_MEM;
  // Memory anims keep the delays their frames came with.
  for (int32_t i = 0; frames->delays != nullptr && i < frames->count; ++i) {
    delays[i] = frames->delays[i];
  }
  qvAnim* anim = NewAnim(id);
  if (anim == nullptr) {
    std::free(delays);
    return ERR_MEM;
  }
  // Each frame delay was already copied into the table above, so frames.delays goes on being owned
  // with the frames but is not the table lookups read.
  anim->frames = *frames;
  *frames = qvAnimFrames{};
  anim->sourceWidth = anim->frames.width;
  anim->sourceHeight = anim->frames.height;
  anim->delays = delays;
  *out = anim;
  return 0;
}

// Checks the options, frees the old anim under the number, then opens a disk source or loads every
// frame into memory. The old anim is gone even when the load below fails.
int32_t LoadAnimFile(qvScriptState* L, qvOptionalId id, const char* file,
                     const qvAnimLoadOptions& o, qvAnim** out) {
  if (o.loadAlpha && o.transparentColour != -1) return ERR_MASKNALPHA;
  if (o.frames > 0 && o.fromDisk) return ERR_WRONGUSAGE;
  if (!id.automatic) {
    int32_t code = FreeAnimById(L, {id.number, nullptr}, false);
    if (code != 0) return code;
  }
  // A disk anim keeps its source open and decodes a frame at each fetch; a picture is never read
  // from disk.
  qvAnimSource* source = nullptr;
  // A cached load name forces a memory load. Without fromDisk nothing is opened here.
  if (o.fromDisk && o.cachedLoadName == nullptr) {
    int32_t code = OpenAnimSourceIfAnim(file, &source);
    if (code != 0) return code;
  }
  // OpenAnimSourceIfAnim leaves source null for a picture, and the file then goes through
  // LoadAnimObject like any memory load.
  if (source != nullptr) {
    // Only a plugin source reports alpha, so alpha asked of a built-in format is refused here.
    if (o.loadAlpha && !source->alpha) {
      CloseAnimSource(source);
      return ERR_NOALPHA;
    }
    char* name = CopyText(file);
    int32_t* delays = NewDelayTable(source->frames);
    // The record is made only after the name and delay table exist, so no half-built record enters
    // the list.
    qvAnim* anim = name != nullptr && delays != nullptr ? NewAnim(id) : nullptr;
    if (anim == nullptr) {
      std::free(name);
      std::free(delays);
      CloseAnimSource(source);
      return ERR_MEM;
    }
    anim->fromDisk = true;
    anim->source = source;
    anim->file = name;
    anim->delays = delays;
    anim->loadAlpha = o.loadAlpha;
    anim->frames.width = anim->sourceWidth = source->width;
    anim->frames.height = anim->sourceHeight = source->height;
    anim->frames.count = source->frames;
    anim->frames.transparentColour = o.transparentColour == -1
                                         ? -1
                                         : static_cast<int32_t>(o.transparentColour & 0xFFFFFF);
    *out = anim;
    return 0;
  }
  qvAnimFrames frames;
  int32_t code = LoadAnimObject(L, file, o, kAnimTargetAnim, &frames);
  if (code != 0) return code;
  code = AddAnimObject(L, id, &frames, out);
  if (code != 0) FreeAnimFrames(&frames);
  return code;
}

// Makes a memory copy of every frame at the display size. The delays are resolved through
// LookupAnimFrameDelay, so a disk source's delays are filled in. On any failure, what was made is
// freed through FreeAnimFrames.
int32_t CopyAnimFrames(qvAnim* anim, qvAnimFrames* out) {
  *out = qvAnimFrames{};
  const int32_t count = anim->frames.count;
  out->bitmaps = NewPointers<qvBitMap>(size_t(count));
  out->masks = NewPointers<qvPlane>(size_t(count));
  out->alphas = NewPointers<qvPlane>(size_t(count));
  out->delays = static_cast<int32_t*>(std::calloc(size_t(count), sizeof(int32_t)));
  out->count = count;
  out->width = anim->frames.width;
  out->height = anim->frames.height;
  out->transparentColour = anim->frames.transparentColour;
  if (out->bitmaps == nullptr || out->masks == nullptr || out->alphas == nullptr ||
      out->delays == nullptr) {
    FreeAnimFrames(out);
    return ERR_MEM;
  }
  for (int32_t n = 0; n < count; ++n) {
    qvAnimFramePlanes planes;
    int32_t code = FetchAnimFrame(anim, n, true, false, &planes);
    if (code != 0) {
      FreeAnimFrames(out);
      return code;
    }
    out->bitmaps[n] = planes.bitmap;
    out->masks[n] = planes.mask;
    out->alphas[n] = planes.alpha;
    out->delays[n] = LookupAnimFrameDelay(anim, n);
  }
  return 0;
}

int32_t CopyAnimObject(qvScriptState* L, qvObjectId sourceId, qvOptionalId target, qvAnim** out) {
  // Copying a number onto itself is refused, because the target is freed before the source is
  // read.
  if (!target.automatic && sourceId.handle == nullptr && sourceId.number == target.number) {
    return ERR_WRONGUSAGE;
  }
  qvAnim* source = nullptr;
  // kAnimFindNoCopy keeps FindAnimObject from calling back into this function. kAnimFindPending
  // lets a record waiting for its layer be copied.
  int32_t code = FindAnimObject(L, sourceId, kAnimFindPending | kAnimFindNoCopy, &source);
  if (code != 0) return code;
  if (!target.automatic) {
    code = FreeAnimById(L, {target.number, nullptr}, false);
    if (code != 0) return code;
  }
  qvObjectDataItem* data = nullptr;
  // The object data is copied first, and every failure path below frees it with FreeRefList.
  code = CopyObjectDataList(L, source->header.data, &data);
  if (code != 0) return code;
  qvAnim* anim = nullptr;
  if (source->fromDisk) {
    // A disk anim opens its file again: the copy decodes on its own.
    qvAnimSource* reopened = nullptr;
    // OpenAnimSource asks the plugins again, so the copy may be opened by the same reader as the
    // original or by another.
    code = OpenAnimSource(source->file, &reopened);
    char* name = code == 0 ? CopyText(source->file) : nullptr;
    int32_t* delays = code == 0 ? NewDelayTable(source->frames.count) : nullptr;
    if (code == 0 && (name == nullptr || delays == nullptr)) code = ERR_MEM;
    if (code == 0) {
      anim = NewAnim(target);
      if (anim == nullptr) code = ERR_MEM;
    }
    if (code != 0) {
      CloseAnimSource(reopened);
      std::free(name);
      std::free(delays);
      FreeRefList(L, data);
      return code;
    }
    // The raw table is copied, so frames with no delay set stay -1 and keep asking the new source.
    std::copy(source->delays, source->delays + source->frames.count, delays);
    anim->source = reopened;
    anim->file = name;
    anim->delays = delays;
    anim->frames.width = source->frames.width;
    anim->frames.height = source->frames.height;
    anim->frames.count = source->frames.count;
    anim->frames.transparentColour = source->frames.transparentColour;
  } else {
    qvAnimFrames frames;
    code = CopyAnimFrames(source, &frames);
    if (code == 0) {
      // The resolved delays are dropped. AddAnimObject then builds an all -1 table, which the
      // source's raw table overwrites below, so unset frames stay unset.
      std::free(frames.delays);
      frames.delays = nullptr;
      code = AddAnimObject(L, target, &frames, &anim);
      if (code != 0) FreeAnimFrames(&frames);
    }
    if (code != 0) {
      FreeRefList(L, data);
      return code;
    }
    std::copy(source->delays, source->delays + source->frames.count, anim->delays);
  }
  // Fields the two paths share, set once both have made the record.
  anim->fromDisk = source->fromDisk;
  anim->sourceWidth = source->sourceWidth;
  anim->sourceHeight = source->sourceHeight;
  anim->smooth = source->smooth;
  anim->loadAlpha = source->loadAlpha;
  anim->header.data = data;
  *out = anim;
  return 0;
}

// A lock is always reported. A missing anim is an error only when mustExist is set.
int32_t FreeAnimById(qvScriptState* L, qvObjectId id, bool mustExist) {
  qvAnim* anim = nullptr;
  int32_t code = FindAnimObject(L, id, kAnimFindModify | kAnimFindNoCopy, &anim);
  if (code != 0) return mustExist || code == ERR_LOCKEDOBJ ? code : 0;
  // The layers are pointed at the record itself. The id becomes 0 and the handle the record's
  // address, so the number is free again at once and FreePendingAnims frees the record later.
  if (IsShownByLayer(kObjectAnim, id, nullptr)) {
    // The layer keeps showing it: the id goes, the record waits for the layer.
    RepointLayers(kObjectAnim, id, anim);
    anim->header.id = 0;
    anim->header.handle = anim;
    anim->pendingFree = true;
    return 0;
  }
  Unlink(anim);
  FreeAnimRecord(L, anim);
  return 0;
}

// Frees each pending record that no layer shows any more. It advances the link only when nothing
// was removed, so the record after a removed one is still checked.
void FreePendingAnims(qvScriptState* L) {
  for (qvObjectHeader** link = &gAnims; *link != nullptr;) {
    auto* anim = reinterpret_cast<qvAnim*>(*link);
    if (anim->pendingFree &&
        !IsShownByLayer(kObjectAnim, {anim->header.id, anim->header.handle}, nullptr)) {
      *link = anim->header.next;
      FreeAnimRecord(L, anim);
    } else {
      link = &anim->header.next;
    }
  }
}

// A disk anim only records the new size, and each fetch scales to it. A memory anim scales every
// frame into a side vector first, and the old planes are replaced only after all succeed, so a
// failure leaves the frames as they were.
int32_t ScaleAnimObject(qvAnim* anim, int32_t width, int32_t height, bool smooth) {
  qvAnimFrames& f = anim->frames;
  anim->smooth = smooth;
  if (anim->fromDisk) {
    // Frames are scaled as they are fetched.
    f.width = width;
    f.height = height;
    return 0;
  }
  std::vector<qvAnimFramePlanes> scaled(size_t(f.count));
  for (int32_t n = 0; n < f.count; ++n) {
    qvAnimFramePlanes planes;
    // copy is false: these are the anim's own planes, freed only in the replacement loop below.
    int32_t code = FetchAnimFrame(anim, n, false, false, &planes);
    if (code == 0) {
      code = ScaleBitMap(planes.bitmap, planes.mask, planes.alpha, 0, 0, nullptr, f.width, f.height,
                         width, height, smooth, &scaled[size_t(n)].bitmap, &scaled[size_t(n)].mask,
                         &scaled[size_t(n)].alpha);
      // Marked owned so that on a later failure ReleaseAnimFramePlanes frees the planes made so
      // far.
      scaled[size_t(n)].owned = true;
    }
    if (code != 0) {
      for (qvAnimFramePlanes& p : scaled) ReleaseAnimFramePlanes(&p);
      return code;
    }
  }
  for (int32_t n = 0; n < f.count; ++n) {
    FreeBitMap(f.bitmaps[n]);
    FreeMaskOrAlpha(f.masks[n]);
    FreeMaskOrAlpha(f.alphas[n]);
    f.bitmaps[n] = scaled[size_t(n)].bitmap;
    f.masks[n] = scaled[size_t(n)].mask;
    f.alphas[n] = scaled[size_t(n)].alpha;
  }
  f.width = width;
  f.height = height;
  return 0;
}

// A positive count inserts that many blank frames before the 1-based position. A negative count
// removes -count frames starting there. Disk anims and a count of 0 are refused.
int32_t ModifyAnimObjectFrames(qvAnim* anim, int32_t count, int32_t position) {
  if (anim->fromDisk) return ERR_ANIMDISK;
  qvAnimFrames& f = anim->frames;
  if (count == 0) return ERR_WRONGUSAGE;
  // Frames still waiting for the first display are made into planes first.
  for (int32_t n = 0; f.pixelSources != nullptr && n < f.count; ++n) {
    qvAnimFramePlanes unused;
    int32_t code = FetchAnimFrame(anim, n, false, false, &unused);
    if (code != 0) return code;
  }
  const int64_t old = f.count;
  // The sum is kept in 64 bits, so an insert past INT32_MAX is refused instead of wrapping.
  int64_t newCount = old + count;
  if (count > 0) {
    if (position < 1 || position > old + 1 || newCount > INT32_MAX) return ERR_WRONGUSAGE;
  } else if (position < 1 || int64_t{position} - 1 - count > old || newCount < 1) {
    return ERR_WRONGUSAGE;
  }
  const size_t n = size_t(newCount);
  auto* bitmaps = NewPointers<qvBitMap>(n);
  auto* masks = NewPointers<qvPlane>(n);
  auto* alphas = NewPointers<qvPlane>(n);
  auto* delays = static_cast<int32_t*>(std::calloc(n, sizeof(int32_t)));
  // Frees the frames already made at the insert slots, then the new arrays. The anim's own arrays
  // are not touched before success.
  auto cleanup = [&](int32_t made) {
    for (int32_t i = 0; i < made; ++i) {
      FreeBitMap(bitmaps[position - 1 + i]);
      FreeMaskOrAlpha(masks[position - 1 + i]);
      FreeMaskOrAlpha(alphas[position - 1 + i]);
    }
    std::free(bitmaps);
    std::free(masks);
    std::free(alphas);
    std::free(delays);
  };
  if (bitmaps == nullptr || masks == nullptr || alphas == nullptr || delays == nullptr) {
    cleanup(0);
    return ERR_MEM;
  }
  const int32_t at = position - 1;
  if (count > 0) {
    // New frames get a mask or alpha only when the first existing frame has one, so the anim's
    // frames stay alike.
    const bool hasMask = old > 0 && f.masks[0] != nullptr;
    const bool hasAlpha = old > 0 && f.alphas[0] != nullptr;
    for (int32_t i = 0; i < count; ++i) {
      qvBitMap* b = AllocClearedBitMap(f.width, f.height);
      qvPlane* m = hasMask ? AllocMask(f.width, f.height, true) : nullptr;
      qvPlane* a = hasAlpha ? AllocAlphaChannel(f.width, f.height, false) : nullptr;
      bitmaps[at + i] = b;
      masks[at + i] = m;
      alphas[at + i] = a;
      if (b == nullptr || (hasMask && m == nullptr) || (hasAlpha && a == nullptr)) {
        cleanup(i + 1);
        return ERR_MEM;
      }
      // The new mask is all zero bytes, and the new alpha all 255.
      if (m != nullptr) std::memset(m->data, 0, size_t(m->bytesPerRow) * size_t(f.height));
      if (a != nullptr) std::memset(a->data, 255, size_t(a->bytesPerRow) * size_t(f.height));
      // -1: a new frame has no delay set.
      delays[at + i] = -1;
    }
    for (int32_t i = 0; i < at; ++i) {
      bitmaps[i] = f.bitmaps[i];
      masks[i] = f.masks[i];
      alphas[i] = f.alphas[i];
      delays[i] = anim->delays[i];
    }
    // Frames from the insert point on move up by count. With 5 frames, 3 inserted at position 3,
    // old indexes 2..4 go to 5..7.
    for (int64_t i = at; i < old; ++i) {
      bitmaps[i + count] = f.bitmaps[i];
      masks[i + count] = f.masks[i];
      alphas[i + count] = f.alphas[i];
      delays[i + count] = anim->delays[i];
    }
  } else {
    const int32_t removed = -count;
    int64_t j = 0;
    // Frames inside the removed range are freed. The rest are packed down in order, keeping their
    // delays.
    for (int64_t i = 0; i < old; ++i) {
      if (i >= at && i < at + removed) {
        FreeBitMap(f.bitmaps[i]);
        FreeMaskOrAlpha(f.masks[i]);
        FreeMaskOrAlpha(f.alphas[i]);
        continue;
      }
      bitmaps[j] = f.bitmaps[i];
      masks[j] = f.masks[i];
      alphas[j] = f.alphas[i];
      delays[j] = anim->delays[i];
      ++j;
    }
  }
  // Only the old arrays are freed; the kept frames now live in the new ones. f.delays goes as
  // well, since anim->delays is the table every lookup reads.
  std::free(f.bitmaps);
  std::free(f.masks);
  std::free(f.alphas);
  std::free(f.pixelSources);
  std::free(f.delays);
  std::free(anim->delays);
  f.pixelSources = nullptr;
  f.delays = nullptr;
  f.bitmaps = bitmaps;
  f.masks = masks;
  f.alphas = alphas;
  anim->delays = delays;
  f.count = static_cast<int32_t>(newCount);
  return 0;
}

// 0 is allowed. Negative values are refused because -1 marks "not set". The table exists for disk
// anims too, so this overrides a source's delay.
int32_t SetAnimObjectFrameDelay(qvAnim* anim, int32_t n, int32_t delayMs) {
  if (n < 0 || n >= anim->frames.count) return ERR_ANIMFRAME;
  if (delayMs < 0) return ERR_WRONGUSAGE;
  anim->delays[n] = delayMs;
  return 0;
}

namespace {

// One frame for an anim-saver plugin: ARGB words for a saver that takes them, else pens
// quantised as for GIF, the last entry standing for the transparent colour.
int32_t WritePluginFrame(const qvPluginInfo* saver, void* stream, const uint32_t* pixels,
                         int32_t width, int32_t height, int32_t delay, bool alpha,
                         const qvAnimSaveOptions& o) {
  // The frame is built on the stack, and the pens and palette it points at live until the write
  // entry returns.
  qvAnimFrameSave frame{};
  frame.width = width;
  frame.height = height;
  frame.delay = delay;
  frame.transparentPen = -1;
  std::vector<uint8_t> pens;
  uint32_t palette[256] = {};
  // A true-colour saver takes the ARGB words directly, with a stride of four bytes per pixel.
  if (saver->animSaverRecord.flags & QV_ANIMSAVE_TRUECOLOUR) {
    frame.pixels = pixels;
    frame.bytesPerRow = width * 4;
    if (alpha) frame.flags |= QV_ANIMFRAME_HASALPHA;
  } else {
    try {
      pens.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    } catch (const std::bad_alloc&) {
      return ERR_MEM;
    }
    const bool keyed = o.transparentColour != -1;
    int32_t colours = o.colours;
    // Unlike WriteGifFrame, the key is cut to its low 24 bits here.
    if (!QuantizeBitMap(
            reinterpret_cast<const uint8_t*>(pixels), kPixARGB32, 4, width, height, width,
            pens.data(), palette, &colours,
            keyed ? static_cast<uint32_t>(o.transparentColour) & 0xFFFFFF : kNoTransparentRGB,
            false, o.dither != 0)) {
      return ERR_MEM;
    }
    frame.pixels = pens.data();
    frame.bytesPerRow = width;
    frame.palette = palette;
    frame.paletteSize = colours;
    if (keyed) {
      frame.flags |= QV_ANIMFRAME_TRANSPARENTPEN;
      // As for GIF, the last palette entry used is the transparent pen: with 16 colours, pen 15.
      frame.transparentPen = colours - 1;
    }
  }
  // Slot 2 of the saver's entries writes a frame, and non-zero is success.
  const auto write = reinterpret_cast<WriteAnimFrameEntry>(saver->animSaver[2]);
  return write(stream, &frame) != 0 ? 0 : ERR_SAVEANIM;
}

// The saver's stream: ERR_SAVERALPHA when alpha is asked of a saver that cannot write it,
// ERR_SAVEANIM when the plugin refuses.
int32_t BeginPluginStream(const qvPluginInfo* saver, const char* file, int32_t width,
                          int32_t height, bool useAlpha, int32_t quality, void** out) {
  // Alpha asked of a saver without QV_ANIMSAVE_CANALPHA is refused before the plugin is called. A
  // saver without true colour is told it will get pens.
  const uint32_t saverFlags = saver->animSaverRecord.flags;
  uint32_t flags = 0;
  if (useAlpha) {
    if ((saverFlags & QV_ANIMSAVE_CANALPHA) == 0) return ERR_SAVERALPHA;
    flags |= QV_ANIMSTREAM_ALPHA;
  }
  if ((saverFlags & QV_ANIMSAVE_TRUECOLOUR) == 0) flags |= QV_ANIMSTREAM_PENS;
  // Slot 1 begins the stream. A null stream is the plugin's refusal.
  const auto begin = reinterpret_cast<BeginAnimStreamEntry>(saver->animSaver[1]);
  *out = begin(file, width, height, flags, quality);
  return *out != nullptr ? 0 : ERR_SAVEANIM;
}

// As with GIF, the finish entry runs even after a frame failed, and the frame error takes
// precedence over the finish result.
int32_t WriteAnimPlugin(const qvPluginInfo* saver, qvAnim* anim, const char* file,
                        const qvAnimSaveOptions& o) {
  const int32_t width = anim->frames.width, height = anim->frames.height;
  void* stream = nullptr;
  int32_t begun = BeginPluginStream(saver, file, width, height, o.useAlpha, o.quality, &stream);
  if (begun != 0) return begun;
  int32_t code = 0;
  for (int32_t n = 0; n < anim->frames.count && code == 0; ++n) {
    qvAnimFramePlanes planes;
    code = FetchAnimFrame(anim, n, false, false, &planes);
    if (code != 0) break;
    // Alpha goes out only when it was asked for and the fetched frame has an alpha plane.
    const bool alpha = o.useAlpha && planes.alpha != nullptr;
    uint32_t* pixels = FramePixels(planes, width, height, o.transparentColour, alpha);
    ReleaseAnimFramePlanes(&planes);
    if (pixels == nullptr) {
      code = ERR_LOCKBMAP;
      break;
    }
    code = WritePluginFrame(saver, stream, pixels, width, height, LookupAnimFrameDelay(anim, n),
                            alpha, o);
    std::free(pixels);
  }
  const auto finish = reinterpret_cast<FinishAnimStreamEntry>(saver->animSaver[3]);
  const bool finished = finish(stream) != 0;
  return code != 0 ? code : finished ? 0 : ERR_SAVEANIM;
}

}  // namespace

// Options are checked before any file is touched. GIF and MJPEG are built in, and any other format
// number must name an anim-saver plugin.
int32_t SaveAnimObject(qvAnim* anim, const char* file, int32_t format, const qvAnimSaveOptions& o) {
  if (o.colours < 2 || o.colours > 256) return ERR_WRONGUSAGE;
  if (o.useAlpha && o.transparentColour != -1) return ERR_MASKNALPHA;
  const qvPluginInfo* saver = nullptr;
  if (format != kAnimStreamGif && format != kAnimStreamMjpeg) {
    saver = FindSaverPlugin(QV_CAP_ANIMSAVER, static_cast<uint32_t>(format));
    if (saver == nullptr) return ERR_UNKNOWNANMOUT;
    if (o.useAlpha && (saver->animSaverRecord.flags & QV_ANIMSAVE_CANALPHA) == 0) {
      return ERR_SAVERALPHA;
    }
  }
  // Written beside the file: a failed save keeps what was there.
  return WriteBeside(file, [&](const char* temp) {
    // The writers get the temporary name WriteBeside gives, never the target file.
    if (saver != nullptr) return WriteAnimPlugin(saver, anim, temp, o);
    return format == kAnimStreamGif ? WriteAnimGif(anim, temp, o) : WriteAnimMjpeg(anim, temp, o);
  });
}

int32_t FindAnimStream(qvObjectId id, qvAnimStream** out) {
  return FindObjectAs(kObjectAnimStream, id, ERR_FINDANIMSTREAM, out);
}

// Checks the arguments and finds the saver, then completes any open stream with the same number.
// It starts the writer on the file's beside name, and adds the stream only once its writer is
// open.
int32_t BeginAnimStreamObject(qvScriptState* L, qvOptionalId id, const char* file, int32_t width,
                              int32_t height, int32_t format, int32_t quality, int32_t fps,
                              bool useAlpha, qvAnimStream** out) {
  if (file == nullptr || file[0] == '\0' || width < 1 || height < 1) return ERR_WRONGUSAGE;
  const qvPluginInfo* saver = nullptr;
  if (format != kAnimStreamGif && format != kAnimStreamMjpeg) {
    saver = FindSaverPlugin(QV_CAP_ANIMSAVER, static_cast<uint32_t>(format));
    if (saver == nullptr) return ERR_UNKNOWNANMOUT;
  }
  if (!id.automatic) {
    qvAnimStream* old = nullptr;
    if (FindAnimStream({id.number, nullptr}, &old) == 0) {
      // The old stream's file is completed, not discarded. Its failure stops the new stream from
      // starting.
      int32_t code = FinishAnimStreamById(L, {id.number, nullptr});
      if (code != 0) return code;
    }
  }
  auto* s = new (std::nothrow) qvAnimStream{};
  if (s == nullptr) return ERR_MEM;
  s->width = width;
  s->height = height;
  s->kind = format;
  s->useAlpha = useAlpha;
  s->saver = saver;
  s->beside = new (std::nothrow) qvBesideFile{};
  if (s->beside == nullptr) {
    delete s;
    return ERR_MEM;
  }
  int32_t code = BeginBeside(file, s->beside);
  if (code == 0) {
    const char* name = s->beside->WriteName();
    code = saver != nullptr
               ? BeginPluginStream(saver, name, width, height, useAlpha, quality, &s->pluginStream)
           : format == kAnimStreamGif
               ? SaveGif(name, width, height, &s->gif)
               : OpenAVIWriter(name, fps, width, height, quality, DisplayName(file), &s->avi);
    // The writer's failure is handed to EndBeside, so the beside file is ended along with it.
    if (code != 0) EndBeside(s->beside, code);
  }
  if (code != 0) {
    delete s->beside;
    delete s;
    SetErrorString(file);
    return code;
  }
  AddObject(&gStreams, &s->header, kObjectAnimStream, id.automatic ? 0 : id.number,
            id.automatic != 0);
  *out = s;
  return 0;
}

int32_t WriteAnimStreamFrame(qvAnimStream* s, const qvBitMap* bitmap, const qvPlane* mask,
                             const qvPlane* alpha, int32_t width, int32_t height,
                             const qvAnimStreamFrameOptions& o) {
  if (o.colours < 2 || o.colours > 256) return ERR_WRONGUSAGE;
  if (s->useAlpha && o.transparentColour != -1) return ERR_MASKNALPHA;
  // Kept in 64 bits so -1 stays apart from any 24-bit colour.
  const int64_t key = o.transparentColour;
  uint32_t* source = BuildARGBPixels(bitmap, width, height, mask, s->useAlpha ? alpha : nullptr,
                                     key == -1 ? 0 : static_cast<uint32_t>(key), s->useAlpha);
  if (source == nullptr) return ERR_MEM;
  uint32_t* pixels = source;
  std::vector<uint32_t> padded;
  // Padding is built whenever the brush size or place differs from the stream's, even for a
  // full-size brush at an offset.
  if (width != s->width || height != s->height || o.x != 0 || o.y != 0) {
    // A frame of the stream's size in the transparent colour (transparent black with alpha),
    // the brush copied in at x, y and cut to it.
    const uint32_t fill = key == -1 ? 0 : static_cast<uint32_t>(key);
    try {
      padded.assign(size_t(s->width) * size_t(s->height), fill);
    } catch (const std::bad_alloc&) {
      std::free(source);
      return ERR_MEM;
    }
    for (int32_t y = 0; y < height; ++y) {
      const int64_t ty = int64_t{o.y} + y;
      if (ty < 0 || ty >= s->height) continue;
      for (int32_t x = 0; x < width; ++x) {
        const int64_t tx = int64_t{o.x} + x;
        if (tx < 0 || tx >= s->width) continue;
        padded[size_t(ty) * size_t(s->width) + size_t(tx)] = source[size_t(y) * width + x];
      }
    }
    pixels = padded.data();
  }
  int32_t code = 0;
  if (s->saver != nullptr) {
    // Only the quantising fields are set; the others keep their defaults.
    qvAnimSaveOptions quantising;
    quantising.dither = o.dither;
    quantising.colours = o.colours;
    quantising.transparentColour = key;
    code = WritePluginFrame(s->saver, s->pluginStream, pixels, s->width, s->height, o.delayMs,
                            s->useAlpha && alpha != nullptr, quantising);
  } else if (s->kind == kAnimStreamGif) {
    code = WriteGifFrame(s->gif, pixels, s->width, s->height, o.delayMs, key, o.colours,
                         o.dither != 0, o.optimise);
  } else {
    code = WriteAVIFrame(s->avi, pixels, s->width, s->width, s->height);
  }
  // The source buffer goes only after writing, since pixels may still point at it.
  std::free(source);
  // The first failure is kept. FinishStreamWriter hands it to EndBeside instead of the finish
  // code.
  if (code != 0 && s->failed == 0) s->failed = code;
  return code;
}

// The record is unlinked before its writer is finished, and the finish code is what the caller
// gets.
int32_t FinishAnimStreamById(qvScriptState* L, qvObjectId id) {
  for (qvObjectHeader** link = &gStreams; *link != nullptr; link = &(*link)->next) {
    if (!SameId(*link, id)) continue;
    auto* s = reinterpret_cast<qvAnimStream*>(*link);
    *link = s->header.next;
    const int32_t code = FinishStreamWriter(s);
    FreeStreamRecord(L, s);
    return code;
  }
  return ObjectNotFound(id, ERR_FINDANIMSTREAM);
}

// Frees every anim, whether pending, shown by a layer or in use.
void FreeAllAnims(qvScriptState* L) {
  while (gAnims != nullptr) {
    auto* anim = reinterpret_cast<qvAnim*>(gAnims);
    gAnims = anim->header.next;
    FreeAnimRecord(L, anim);
  }
  // An open stream is completed: its file stays valid.
  while (gStreams != nullptr) {
    auto* s = reinterpret_cast<qvAnimStream*>(gStreams);
    gStreams = s->header.next;
    // The finish code is not kept here.
    FinishStreamWriter(s);
    FreeStreamRecord(L, s);
  }
}

}  // namespace qv
