// The sprite list and the on-screen entries of the output targets: finding, linking, deleting
// and showing sprites, and what their commands do below the script.
#include "display/sprites.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <new>
#include <unordered_map>
#include <vector>

#include "base/errors.h"
#include "core/attribute_table.h"
#include "core/layer_system.h"
#include "display/bgpics.h"
#include "display/brushes.h"
#include "display/clip_regions.h"
#include "display/displays.h"
#include "display/internal.h"
#include "display/output.h"

namespace qv {

namespace {

qvObjectHeader* gSprites = nullptr;

// The first listed record of each id: a mover or a game shows hundreds of sprites a frame, each
// found by its id, where a walk of the list cost a quarter of the time.
struct IdKey {
  int32_t number;
  const void* handle;
  bool operator==(const IdKey&) const = default;
};
struct IdHash {
  size_t operator()(const IdKey& k) const {
    return std::hash<const void*>()(k.handle) ^
           (static_cast<size_t>(k.number) * 0x9E3779B97F4A7C15u);
  }
};
std::unordered_map<IdKey, qvSprite*, IdHash> gIndex;
// Scripts number their sprites from 1 up: the small plain numbers are looked up in an array,
// without the hash.
constexpr int32_t kDirectIds = 4096;
std::vector<qvSprite*> gDirect;

bool IsDirect(const IdKey& k) {
  return k.handle == nullptr && k.number >= 0 && k.number < kDirectIds;
}

qvSprite* IndexFind(const IdKey& k) {
  if (IsDirect(k)) {
    auto at = static_cast<size_t>(k.number);
    return at < gDirect.size() ? gDirect[at] : nullptr;
  }
  auto it = gIndex.find(k);
  return it != gIndex.end() ? it->second : nullptr;
}

// Throws bad_alloc.
void IndexSet(const IdKey& k, qvSprite* sprite) {
  if (IsDirect(k)) {
    auto at = static_cast<size_t>(k.number);
    if (at >= gDirect.size()) gDirect.resize(std::max(at + 1, gDirect.size() * 2), nullptr);
    gDirect[at] = sprite;
    return;
  }
  if (sprite == nullptr) {
    gIndex.erase(k);
  } else {
    gIndex.insert_or_assign(k, sprite);
  }
}

void IndexAdd(qvSprite* sprite) {
  IdKey key{sprite->header.id, sprite->header.handle};
  if (IndexFind(key) == nullptr) IndexSet(key, sprite);
}

// After the record left the list: the index points at the next record of its id, if any.
void IndexRemove(const qvSprite* sprite) {
  IdKey key{sprite->header.id, sprite->header.handle};
  if (IndexFind(key) != sprite) return;
  qvSprite* next = nullptr;
  for (qvObjectHeader* h = gSprites; h != nullptr; h = h->next) {
    if (h->id == key.number && h->handle == key.handle) {
      next = reinterpret_cast<qvSprite*>(h);
      break;
    }
  }
  // Neither form allocates here: the slot exists, and erasing or assigning a present key
  // takes no memory.
  IndexSet(key, next);
}

bool SameId(const qvObjectHeader* header, qvObjectId id) {
  return header->id == id.number && header->handle == id.handle;
}

qvSprite* AsSprite(qvObjectHeader* h) { return reinterpret_cast<qvSprite*>(h); }

// Every listed BGPic: the only records that hold sprite entries (sprites are shown on the
// display's own background only).
template <typename Visit>
void ForEachTarget(Visit visit) {
  for (qvObjectHeader* h = *BGPicListHead(); h != nullptr; h = h->next) {
    visit(reinterpret_cast<qvBGPic*>(h));
  }
}

// What qvBGPic::sprites points at while the target shows sprites (null when it shows none): the
// entries in drawing order, linked through their next fields as well, with their rectangles and
// sprites side by side for the walks made per frame.
struct EntryTable {
  std::vector<qvSpriteEntry*> entries;
  std::vector<const qvSprite*> sprites;
  std::vector<int32_t> left, top, right, bottom;
  std::vector<qvSpriteDraw> draws;

  // Every array at once, so that they stay the same length.
  void Reserve(size_t n) {
    entries.reserve(n);
    sprites.reserve(n);
    left.reserve(n);
    top.reserve(n);
    right.reserve(n);
    bottom.reserve(n);
    draws.reserve(n);
  }
  void Erase(size_t slot) {
    auto at = static_cast<ptrdiff_t>(slot);
    entries.erase(entries.begin() + at);
    sprites.erase(sprites.begin() + at);
    left.erase(left.begin() + at);
    top.erase(top.begin() + at);
    right.erase(right.begin() + at);
    bottom.erase(bottom.begin() + at);
    draws.erase(draws.begin() + at);
  }
  // The entry's rectangle and what draws it into its slot (see qvSpriteBoxes, qvSpriteDraw).
  void SetBox(const qvSpriteEntry* e) {
    auto slot = static_cast<size_t>(e->slot);
    auto end = [](int32_t at, int64_t size) {
      return static_cast<int32_t>(std::min<int64_t>(int64_t{at} + size, INT32_MAX));
    };
    bool empty = e->width < 1 || e->height < 1;
    left[slot] = empty ? INT32_MAX : e->x;
    top[slot] = e->y;
    right[slot] = empty ? INT32_MIN : end(e->x, e->width);
    bottom[slot] = empty ? INT32_MIN : end(e->y, e->height);
    qvSpriteDraw& d = draws[slot];
    d = {};
    if (empty || e->clipRegion != nullptr) return;
    qvBitMap* bitmap = nullptr;
    qvPlane* mask = nullptr;
    qvPlane* alpha = nullptr;
    GetSpriteFrameBitMaps(e->sprite, e->frame - 1, &bitmap, &mask, &alpha);
    if (bitmap == nullptr || bitmap->pixels == nullptr || bitmap->bytesPerPixel != 4 ||
        mask == nullptr || mask->data == nullptr) {
      return;
    }
    // The cut a masked blit makes: the bitmap, and the mask where it knows its size.
    int64_t w = std::min(e->width, bitmap->width), h = std::min(e->height, bitmap->height);
    if (mask->width > 0 || mask->height > 0) {
      w = std::min<int64_t>(w, mask->width);
      h = std::min<int64_t>(h, mask->height);
    }
    if (w < 1 || h < 1) return;
    d.pixels = reinterpret_cast<const uint32_t*>(bitmap->pixels);
    d.mask = mask->data;
    d.pixelsPerRow = bitmap->bytesPerRow / 4;
    d.maskBytesPerRow = mask->bytesPerRow;
    d.right = end(e->x, w);
    d.bottom = end(e->y, h);
  }
};

EntryTable* TableOf(const qvBGPic* target) {
  return target != nullptr ? static_cast<EntryTable*>(target->sprites) : nullptr;
}

// The entry of the record on the target, or null.
qvSpriteEntry* EntryOfSprite(const qvBGPic* target, const qvSprite* sprite) {
  const EntryTable* t = TableOf(target);
  if (t == nullptr) return nullptr;
  auto it = std::find(t->sprites.begin(), t->sprites.end(), sprite);
  return it != t->sprites.end() ? t->entries[static_cast<size_t>(it - t->sprites.begin())]
                                : nullptr;
}

// Appends the entry (drawn above the others). False (nothing changed) when memory runs out.
bool AppendEntry(qvBGPic* target, qvSpriteEntry* e) {
  EntryTable* t = TableOf(target);
  bool fresh = t == nullptr;
  try {
    if (fresh) t = new EntryTable;
    t->Reserve(t->entries.size() + 1);
  } catch (const std::bad_alloc&) {
    if (fresh) delete t;
    return false;
  }
  e->next = nullptr;
  e->slot = static_cast<int32_t>(t->entries.size());
  if (!t->entries.empty()) t->entries.back()->next = e;
  // No throw: the room is there.
  t->entries.push_back(e);
  t->sprites.push_back(e->sprite);
  t->left.push_back(0);
  t->top.push_back(0);
  t->right.push_back(0);
  t->bottom.push_back(0);
  t->draws.push_back({});
  t->SetBox(e);
  target->sprites = t;
  return true;
}

// Takes the entry out of the target's list (it is not freed); the last one gone, the target
// shows no sprites.
void UnlistEntry(qvBGPic* target, qvSpriteEntry* e) {
  EntryTable* t = TableOf(target);
  auto slot = static_cast<size_t>(e->slot);
  if (slot > 0) t->entries[slot - 1]->next = e->next;
  t->Erase(slot);
  for (size_t i = slot; i < t->entries.size(); ++i) t->entries[i]->slot = static_cast<int32_t>(i);
  if (t->entries.empty()) {
    delete t;
    target->sprites = nullptr;
  }
}

bool LinksTo(const qvSprite* sprite, const qvSprite* other) {
  if (sprite->links == nullptr) return false;
  for (qvSprite** l = sprite->links; *l != nullptr; ++l) {
    if (*l == other) return true;
  }
  return false;
}

// Frees what the record holds and the record (it is unlinked already).
void FreeSpriteRecord(qvScriptState* L, qvSprite* sprite) {
  if (sprite->links == nullptr) {
    for (int32_t i = 0; i < sprite->frames; ++i) {
      if (sprite->bitmaps != nullptr) FreeBitMap(sprite->bitmaps[i]);
      if (sprite->masks != nullptr) FreeMaskOrAlpha(sprite->masks[i]);
      if (sprite->alphas != nullptr) FreeMaskOrAlpha(sprite->alphas[i]);
      if (sprite->pixelSources != nullptr) std::free(sprite->pixelSources[i]);
    }
  }
  std::free(sprite->bitmaps);
  std::free(sprite->masks);
  std::free(sprite->alphas);
  std::free(sprite->pixelSources);
  std::free(sprite->links);
  FreeObjectData(L, &sprite->header);
  delete sprite;
}

// Removes every entry of every target that shows the record; with `refresh` the current
// display's rectangles are brought up to date.
void RemoveEntriesOf(qvScriptState* L, const qvSprite* sprite) {
  qvBGPic* current = OutputTarget();
  ForEachTarget([&](qvBGPic* target) {
    // One entry per sprite and target.
    qvSpriteEntry* e = EntryOfSprite(target, sprite);
    if (e == nullptr) return;
    UnlistEntry(target, e);
    if (target == current) RefreshLayerRect(L, e->x, e->y, e->width, e->height);
    delete e;
  });
}

// The sprite's planes were replaced: the entries that show it, on every target, draw from the
// new ones.
void RedoDrawsOf(const qvSprite* sprite) {
  ForEachTarget([&](qvBGPic* target) {
    if (qvSpriteEntry* e = EntryOfSprite(target, sprite)) TableOf(target)->SetBox(e);
  });
}

void ForgetRegion(const qvClipRegion* region) {
  ForEachTarget([&](qvBGPic* target) {
    for (qvSpriteEntry* e = TargetSpriteEntries(target); e != nullptr; e = e->next) {
      if (e->clipRegion != region) continue;
      e->clipRegion = nullptr;
      TableOf(target)->SetBox(e);
    }
  });
}

int CloneForLayers(qvScriptState* L, void* object, qvObjectHeader** clone) {
  qvObjectId id{0, nullptr};
  qvSprite* copy = nullptr;
  int code = CopySpriteRecord(L, static_cast<qvSprite*>(object), &id, true, &copy);
  if (code == 0) *clone = &copy->header;
  return code;
}

// GetAttribute of SPRITE: the position and frame are those of its entry on the current target
// (0 when it is not shown there); mask and alpha those of its first frame.
int32_t SpriteAttribute(const qvAttrQuery& q, qvAttrAnswer* out) {
  qvSprite* s = nullptr;
  int code = FindSprite(q.L, q.id, &s, 0);
  if (code != 0) return code;
  const qvSpriteEntry* entry = EntryOfSprite(OutputTarget(), s);
  qvBitMap* bitmap = nullptr;
  qvPlane* mask = nullptr;
  qvPlane* alpha = nullptr;
  GetSpriteFrameBitMaps(s, 0, &bitmap, &mask, &alpha);
  switch (q.attribute) {
    case attr::kWidth:
      out->Number(s->width);
      return 0;
    case attr::kHeight:
      out->Number(s->height);
      return 0;
    case attr::kTransparentColor:
      out->Number(static_cast<uint32_t>(s->transparentColour));
      return 0;
    case attr::kXPos:
      out->Number(entry != nullptr ? entry->x : 0);
      return 0;
    case attr::kYPos:
      out->Number(entry != nullptr ? entry->y : 0);
      return 0;
    case attr::kNumFrames:
      out->Number(s->frames);
      return 0;
    case attr::kCurFrame:
      out->Number(entry != nullptr ? entry->frame : 0);
      return 0;
    case attr::kHasMask:
      out->Number(mask != nullptr ? 1 : 0);
      return 0;
    case attr::kHasAlpha:
      out->Number(alpha != nullptr ? 1 : 0);
      return 0;
    case attr::kOnScreen:
      out->Number(entry != nullptr ? 1 : 0);
      return 0;
    default:
      return ERR_UNKNOWNATTR;
  }
}

const qvAttrKind kAttributeRows[] = {
    {kObjectSprite, qvAttrIdForm::kObject, SpriteAttribute},
    {0, qvAttrIdForm::kObject, nullptr},
};

template <typename T>
T** AllocArray(int32_t count) {
  return static_cast<T**>(std::calloc(static_cast<size_t>(std::max(count, 1)), sizeof(T*)));
}

// Frees the planes of n frames and their three arrays, any of which may be missing (a build that
// failed half-way).
void FreeFrameArrays(qvBitMap** bitmaps, qvPlane** masks, qvPlane** alphas, int32_t n) {
  for (int32_t i = 0; bitmaps != nullptr && i < n; ++i) {
    FreeBitMap(bitmaps[i]);
    if (masks != nullptr) FreeMaskOrAlpha(masks[i]);
    if (alphas != nullptr) FreeMaskOrAlpha(alphas[i]);
  }
  std::free(bitmaps);
  std::free(masks);
  std::free(alphas);
}

}  // namespace

qvSpriteEntry* TargetSpriteEntries(const qvBGPic* target) {
  const EntryTable* t = TableOf(target);
  return t != nullptr ? t->entries.front() : nullptr;
}

qvSpriteBoxes TargetSpriteBoxes(const qvBGPic* target) {
  const EntryTable* t = TableOf(target);
  if (t == nullptr) return {};
  return {t->left.data(),    t->top.data(),   t->right.data(),  t->bottom.data(),
          t->entries.data(), t->draws.data(), t->entries.size()};
}

int32_t OpenSprites() {
  int32_t code = RegisterObjectList(&gSprites);
  if (code == 0) code = RegisterAttributeKinds(kAttributeRows);
  return code != 0 ? code : AddClipRegionHolder(ForgetRegion);
}

void FreeAllSprites(qvScriptState* L) {
  ForEachTarget([](qvBGPic* target) { FreeTargetSpriteEntries(target); });
  while (gSprites != nullptr) {
    qvSprite* sprite = AsSprite(gSprites);
    gSprites = sprite->header.next;
    FreeSpriteRecord(L, sprite);
  }
  gIndex.clear();
  gDirect.clear();
  RemoveClipRegionHolder(ForgetRegion);
}

void FreeTargetSpriteEntries(qvBGPic* target) {
  EntryTable* t = TableOf(target);
  if (t == nullptr) return;
  for (qvSpriteEntry* e : t->entries) delete e;
  delete t;
  target->sprites = nullptr;
}

bool SpriteOpaqueAt(const qvBGPic* target, int32_t x, int32_t y) {
  for (const qvSpriteEntry* e = TargetSpriteEntries(target); e != nullptr; e = e->next) {
    const int64_t sx = int64_t{x} - e->x, sy = int64_t{y} - e->y;
    if (sx < 0 || sy < 0 || sx >= e->width || sy >= e->height) continue;
    qvBitMap* bitmap = nullptr;
    qvPlane* mask = nullptr;
    qvPlane* alpha = nullptr;
    GetSpriteFrameBitMaps(e->sprite, e->frame - 1, &bitmap, &mask, &alpha);
    // What the compositor draws of the frame: its bitmap, cut where the bitmap ends.
    if (bitmap == nullptr || sx >= bitmap->width || sy >= bitmap->height) continue;
    // A plane that knows its size covers no more than it (wrapped rows know none).
    auto within = [&](const qvPlane* p) {
      return p->data != nullptr && (p->width <= 0 || (sx < p->width && sy < p->height));
    };
    if (mask != nullptr) {
      const uint8_t* row = mask->data + sy * mask->bytesPerRow;
      if (within(mask) && ((row[sx >> 3] >> (7 - (sx & 7))) & 1) != 0) return true;
    } else if (alpha != nullptr) {
      if (within(alpha) && alpha->data[sy * alpha->bytesPerRow + sx] != 0) return true;
    } else {
      return true;
    }
  }
  return false;
}

void TakeOffTargetSprites(qvScriptState* L, qvBGPic* target, bool refresh) {
  auto* table = TableOf(target);
  if (table == nullptr) return;
  // The list goes first: each rectangle is recomposed without the sprites.
  target->sprites = nullptr;
  for (qvSpriteEntry* e : table->entries) {
    if (refresh) RefreshLayerRect(L, e->x, e->y, e->width, e->height);
    delete e;
  }
  delete table;
}

int AddSprite(qvObjectId* id, bool automatic, int32_t width, int32_t height,
              uint32_t** pixelSources, qvBitMap** bitmaps, qvPlane** masks, qvPlane** alphas,
              int32_t frames, int32_t transparentColour, qvSprite** links, qvSprite** out) {
  auto* sprite = new (std::nothrow) qvSprite{};
  if (sprite == nullptr) return ERR_MEM;
  sprite->header.type = kObjectSprite;
  if (automatic) *id = {0, sprite};
  sprite->header.id = id->number;
  sprite->header.handle = id->handle;
  sprite->width = width;
  sprite->height = height;
  sprite->frames = frames;
  sprite->links = links;
  sprite->transparentColour = transparentColour;
  sprite->bitmaps = bitmaps;
  sprite->masks = masks;
  sprite->alphas = alphas;
  sprite->pixelSources = pixelSources;
  try {
    IndexAdd(sprite);
  } catch (const std::bad_alloc&) {
    delete sprite;
    return ERR_MEM;
  }
  AppendToList(&gSprites, &sprite->header);
  if (out != nullptr) *out = sprite;
  return 0;
}

int FindSprite(qvScriptState* L, qvObjectId id, qvSprite** out, int32_t flags) {
  *out = nullptr;
  // The index gives the first record of the id; a layer copy there (when they are skipped)
  // sends the search along the list.
  qvSprite* first = IndexFind({id.number, id.handle});
  qvObjectHeader* start = first != nullptr ? &first->header : nullptr;
  for (qvObjectHeader* h = start; h != nullptr; h = h->next) {
    if (!SameId(h, id)) continue;
    qvSprite* sprite = AsSprite(h);
    if (sprite->layerCopy && !(flags & kFindSpriteLayerCopies)) continue;
    if ((flags & kFindSpriteModify) && sprite->locked) return ERR_LOCKEDOBJ;
    if ((flags & kFindSpriteModify) && !(flags & kFindSpriteNoCopy)) {
      qvObjectHeader* clone = nullptr;
      int code = DetachFromLayers(L, kObjectSprite, id, CloneForLayers, sprite, &clone);
      if (code != 0) return code;
      if (clone != nullptr) AsSprite(clone)->layerCopy = 1;
    }
    *out = sprite;
    return 0;
  }
  return ObjectNotFound(id, ERR_FINDSPRITE);
}

int FindSpriteEntry(qvObjectId id, qvSpriteEntry** out) {
  *out = nullptr;
  for (qvSpriteEntry* e = TargetSpriteEntries(OutputTarget()); e != nullptr; e = e->next) {
    if (e->id.number == id.number && e->id.handle == id.handle) {
      *out = e;
      return 0;
    }
  }
  if (id.handle != nullptr) return ERR_SPRITEONSCREEN2;
  SetErrorNumber(id.number);
  return ERR_SPRITEONSCREEN;
}

int RemoveSpriteEntry(qvScriptState* L, const qvSprite* sprite) {
  qvDisplay* d = CurrentDisplay();
  if (d == nullptr || d->bgpic == nullptr) return 0;
  qvSpriteEntry* e = EntryOfSprite(d->bgpic, sprite);
  if (e == nullptr) return 0;
  UnlistEntry(d->bgpic, e);
  RefreshLayerRect(L, e->x, e->y, e->width, e->height);
  delete e;
  return 1;
}

int DeleteSprite(qvScriptState* L, qvObjectId id, qvSprite* sprite) {
  (void)id;
  UnlinkFromList(&gSprites, &sprite->header);
  IndexRemove(sprite);
  // Entries on every target, not only the current one: a sprite freed while another display
  // shows it must leave no entry behind that still points at it.
  RemoveEntriesOf(L, sprite);
  if (sprite->links == nullptr) {
    // The sprites that show its frames go with it.
    qvObjectHeader* h = gSprites;
    while (h != nullptr) {
      qvSprite* other = AsSprite(h);
      h = h->next;
      if (LinksTo(other, sprite)) {
        qvObjectId otherId{other->header.id, other->header.handle};
        DeleteSprite(L, otherId, other);
        h = gSprites;  // the walk starts again: the list changed
      }
    }
  }
  FreeSpriteRecord(L, sprite);
  return 0;
}

int FreeSpriteById(qvScriptState* L, qvObjectId id, bool mustExist) {
  qvSprite* sprite = nullptr;
  int code = FindSprite(L, id, &sprite, kFindSpriteModify);
  if (code != 0) return mustExist || code == ERR_LOCKEDOBJ ? code : 0;
  return DeleteSprite(L, id, sprite);
}

int CheckSpriteModifiable(const qvSprite* sprite) {
  if (EntryOfSprite(OutputTarget(), sprite) != nullptr) return ERR_MODIFYSPRITE;
  if (sprite->links != nullptr) return ERR_MODIFYSPRITE2;
  for (qvObjectHeader* h = gSprites; h != nullptr; h = h->next) {
    if (LinksTo(AsSprite(h), sprite)) return ERR_MODIFYSPRITE2;
  }
  return 0;
}

void GetSpriteFrameBitMaps(const qvSprite* sprite, int32_t frame, qvBitMap** bitmap, qvPlane** mask,
                           qvPlane** alpha) {
  if (frame < 0) return;
  if (sprite->links != nullptr) {
    for (qvSprite** l = sprite->links; *l != nullptr; ++l) {
      if (frame < (*l)->frames) {
        GetSpriteFrameBitMaps(*l, frame, bitmap, mask, alpha);
        return;
      }
      frame -= (*l)->frames;
    }
    return;
  }
  if (frame >= sprite->frames) return;
  *bitmap = sprite->bitmaps != nullptr ? sprite->bitmaps[frame] : nullptr;
  *mask = sprite->masks != nullptr ? sprite->masks[frame] : nullptr;
  *alpha = sprite->alphas != nullptr ? sprite->alphas[frame] : nullptr;
}

int ResolvePreloadedSprites() {
  for (qvObjectHeader* h = gSprites; h != nullptr; h = h->next) {
    qvSprite* sprite = AsSprite(h);
    if (sprite->pixelSources == nullptr || sprite->links != nullptr) continue;
    if (sprite->bitmaps == nullptr) sprite->bitmaps = AllocArray<qvBitMap>(sprite->frames);
    if (sprite->masks == nullptr) sprite->masks = AllocArray<qvPlane>(sprite->frames);
    if (sprite->alphas == nullptr) sprite->alphas = AllocArray<qvPlane>(sprite->frames);
    if (sprite->bitmaps == nullptr || sprite->masks == nullptr || sprite->alphas == nullptr) {
      return ERR_MEM;
    }
    for (int32_t i = 0; i < sprite->frames; ++i) {
      uint32_t* source = sprite->pixelSources[i];
      if (source == nullptr) continue;
      qvBitMap* bitmap = nullptr;
      qvPlane* mask = nullptr;
      int code = AllocBitMapFromARGB(source, sprite->transparentColour, sprite->width,
                                     sprite->height, sprite->width, &bitmap, &mask);
      if (code != 0) return code;
      FreeBitMap(sprite->bitmaps[i]);
      FreeMaskOrAlpha(sprite->masks[i]);
      sprite->bitmaps[i] = bitmap;
      sprite->masks[i] = mask;
      std::free(source);
      sprite->pixelSources[i] = nullptr;
    }
    std::free(sprite->pixelSources);
    sprite->pixelSources = nullptr;
    RedoDrawsOf(sprite);
  }
  return 0;
}

void RefreshLayerRect(qvScriptState* L, int32_t x, int32_t y, int32_t width, int32_t height) {
  qvDisplay* d = CurrentDisplay();
  if (d == nullptr || d->bgpic == nullptr) return;
  const qvBGPic* bgpic = d->bgpic;
  int64_t x1 = std::max<int64_t>(x, 0), y1 = std::max<int64_t>(y, 0);
  int64_t x2 = std::min<int64_t>(int64_t{x} + width, bgpic->width);
  int64_t y2 = std::min<int64_t>(int64_t{y} + height, bgpic->height);
  if (x1 >= x2 || y1 >= y2) return;
  auto rx = static_cast<int32_t>(x1), ry = static_cast<int32_t>(y1);
  auto rw = static_cast<int32_t>(x2 - x1), rh = static_cast<int32_t>(y2 - y1);
  const qvBitMap* from = IsScaledDisplay(d) ? d->windowBitmap : d->displayBitmap;
  if (HasCompositor()) {
    RedrawLayers(L, d, d->bgpic, d->windowBitmap, rx, ry, rw, rh, 0, kRecomposeAll);
    from = d->windowBitmap;
  }
  RefreshDisplayRect(from, rx, ry, d, rx, ry, rw, rh, kRefreshStretch);
}

int DisplaySpriteCore(qvScriptState* L, qvObjectId id, int32_t x, int32_t y, int32_t frame) {
  qvSprite* sprite = nullptr;
  int code = FindSprite(L, id, &sprite, 0);
  if (code != 0) return code;
  if (frame < 0 || frame > sprite->frames) return ERR_ANIMFRAME;
  qvBGPic* target = OutputTarget();
  if (target == nullptr) return ERR_WRONGUSAGE;
  x = ResolveCoordX(x, sprite->width, target->width, 0.0);
  y = ResolveCoordY(y, sprite->height, target->height, 0.0);
  qvSpriteEntry* entry = EntryOfSprite(target, sprite);
  if (entry != nullptr) {
    int32_t next = frame != 0 ? frame : entry->frame % std::max(sprite->frames, 1) + 1;
    if (next == entry->frame && x == entry->x && y == entry->y) return 0;
    int32_t ox = entry->x, oy = entry->y;
    entry->x = x;
    entry->y = y;
    entry->frame = next;
    static_cast<EntryTable*>(target->sprites)->SetBox(entry);
    int64_t w = sprite->width, h = sprite->height;
    // Inclusive edges: rectangles that only touch are refreshed as one.
    bool overlap = int64_t{x} <= ox + w && int64_t{ox} <= x + w && int64_t{y} <= oy + h &&
                   int64_t{oy} <= y + h;
    if (overlap) {
      int64_t ux = std::min(x, ox), uy = std::min(y, oy);
      int64_t uw = std::max<int64_t>(x, ox) + w - ux, uh = std::max<int64_t>(y, oy) + h - uy;
      RefreshLayerRect(L, static_cast<int32_t>(ux), static_cast<int32_t>(uy),
                       static_cast<int32_t>(std::min<int64_t>(uw, INT32_MAX)),
                       static_cast<int32_t>(std::min<int64_t>(uh, INT32_MAX)));
    } else {
      RefreshLayerRect(L, ox, oy, sprite->width, sprite->height);
      RefreshLayerRect(L, x, y, sprite->width, sprite->height);
    }
    return 0;
  }
  auto* e = new (std::nothrow) qvSpriteEntry{};
  if (e == nullptr) return ERR_MEM;
  e->id = id;
  e->x = x;
  e->y = y;
  e->width = sprite->width;
  e->height = sprite->height;
  e->frame = frame != 0 ? frame : 1;
  e->sprite = sprite;
  e->clipRegion = target->clipRegion;
  if (!AppendEntry(target, e)) {
    delete e;
    return ERR_MEM;
  }
  RefreshLayerRect(L, x, y, sprite->width, sprite->height);
  return 0;
}

// ---- what the commands do below the script ----

int CheckSpriteOutput() {
  const qvDisplay* d = CurrentDisplay();
  if (d == nullptr) return ERR_WRONGUSAGE;
  int code = CheckOutputIsDisplay(d);
  if (code != 0) return code;
  const qvBGPic* target = OutputTarget();
  if (d->layersOn || (target != nullptr && CountLayers(target) > 0)) return ERR_LAYERSOFF;
  return 0;
}

int RemoveSpriteCore(qvScriptState* L, qvObjectId id) {
  qvSprite* sprite = nullptr;
  int code = FindSprite(L, id, &sprite, kFindSpriteModify);
  if (code != 0) return code;
  if (RemoveSpriteEntry(L, sprite) == 1) return 0;
  if (id.handle != nullptr) return ERR_SPRITEONSCREEN2;
  SetErrorNumber(id.number);
  return ERR_SPRITEONSCREEN;
}

int RemoveAllSprites(qvScriptState* L, bool keepPicture) {
  qvDisplay* d = CurrentDisplay();
  qvBGPic* target = OutputTarget();
  if (d == nullptr || target == nullptr) return ERR_WRONGUSAGE;
  for (qvSpriteEntry* e = TargetSpriteEntries(target); e != nullptr; e = e->next) {
    if (e->sprite->locked) return ERR_LOCKEDOBJ;
  }
  if (TargetSpriteEntries(target) == nullptr) return 0;
  if (keepPicture) {
    // The sprites become part of the picture beneath them: the whole background is composed
    // once and taken into the display bitmap.
    int32_t w = target->width, h = target->height;
    if (HasCompositor()) {
      RedrawLayers(L, d, target, d->windowBitmap, 0, 0, w, h, 0, kRecomposeAll);
      BltBitMap(d->windowBitmap, 0, 0, d->displayBitmap, 0, 0, w, h);
    }
    FreeTargetSpriteEntries(target);
    RefreshLayerRect(L, 0, 0, w, h);
    return 0;
  }
  // The list goes first: each rectangle is recomposed without the sprites.
  auto* table = static_cast<EntryTable*>(target->sprites);
  target->sprites = nullptr;
  for (qvSpriteEntry* e : table->entries) {
    RefreshLayerRect(L, e->x, e->y, e->width, e->height);
    delete e;
  }
  delete table;
  return 0;
}

int CopySpriteRecord(qvScriptState* L, const qvSprite* source, qvObjectId* id, bool automatic,
                     qvSprite** out) {
  int32_t n = source->frames;
  qvSprite** links = nullptr;
  qvBitMap** bitmaps = nullptr;
  qvPlane** masks = nullptr;
  qvPlane** alphas = nullptr;
  auto freeAll = [&] {
    FreeFrameArrays(bitmaps, masks, alphas, n);
    std::free(links);
  };
  if (source->links != nullptr) {
    int32_t count = 0;
    while (source->links[count] != nullptr) ++count;
    links = AllocArray<qvSprite>(count + 1);
    if (links == nullptr) return ERR_MEM;
    std::copy(source->links, source->links + count, links);
  } else {
    bitmaps = AllocArray<qvBitMap>(n);
    masks = AllocArray<qvPlane>(n);
    alphas = AllocArray<qvPlane>(n);
    if (bitmaps == nullptr || masks == nullptr || alphas == nullptr) {
      freeAll();
      return ERR_MEM;
    }
    for (int32_t i = 0; i < n; ++i) {
      qvBitMap* b = nullptr;
      qvPlane* m = nullptr;
      qvPlane* a = nullptr;
      GetSpriteFrameBitMaps(source, i, &b, &m, &a);
      if (b == nullptr) continue;
      int code = CopyBitMapRegion(b, m, a, 0, 0, source->width, source->height, false, &bitmaps[i],
                                  &masks[i], &alphas[i]);
      if (code != 0) {
        freeAll();
        return code;
      }
    }
  }
  qvObjectDataItem* data = nullptr;
  int code = CopyObjectDataList(L, source->header.data, &data);
  qvSprite* sprite = nullptr;
  if (code == 0) {
    code = AddSprite(id, automatic, source->width, source->height, nullptr, bitmaps, masks, alphas,
                     n, source->transparentColour, links, &sprite);
  }
  if (code != 0) {
    FreeRefList(L, data);
    freeAll();
    return code;
  }
  sprite->header.data = data;
  if (out != nullptr) *out = sprite;
  return 0;
}

int ScaleSpriteCore(qvScriptState* L, qvSprite* sprite, int32_t width, int32_t height,
                    bool smooth) {
  (void)L;
  int code = CheckSpriteModifiable(sprite);
  if (code != 0) return code;
  if (width < 1 || height < 1) return ERR_BADDIMENSIONS;
  if (width == sprite->width && height == sprite->height) return 0;
  if (sprite->bitmaps == nullptr) return ERR_WRONGUSAGE;  // frames not turned into planes yet
  int32_t n = sprite->frames;
  qvBitMap** bitmaps = AllocArray<qvBitMap>(n);
  qvPlane** masks = AllocArray<qvPlane>(n);
  qvPlane** alphas = AllocArray<qvPlane>(n);
  auto freeNew = [&] { FreeFrameArrays(bitmaps, masks, alphas, n); };
  if (bitmaps == nullptr || masks == nullptr || alphas == nullptr) {
    freeNew();
    return ERR_MEM;
  }
  for (int32_t i = 0; i < n; ++i) {
    const qvBitMap* b = sprite->bitmaps[i];
    if (b == nullptr) continue;
    code = ScaleBitMap(b, sprite->masks[i], sprite->alphas[i], 0, 0, nullptr, sprite->width,
                       sprite->height, width, height, smooth, &bitmaps[i], &masks[i], &alphas[i]);
    if (code != 0) {
      freeNew();
      return code;
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    FreeBitMap(sprite->bitmaps[i]);
    FreeMaskOrAlpha(sprite->masks[i]);
    FreeMaskOrAlpha(sprite->alphas[i]);
  }
  std::free(sprite->bitmaps);
  std::free(sprite->masks);
  std::free(sprite->alphas);
  sprite->bitmaps = bitmaps;
  sprite->masks = masks;
  sprite->alphas = alphas;
  sprite->width = width;
  sprite->height = height;
  RedoDrawsOf(sprite);
  return 0;
}

int FlipSpriteCore(qvSprite* sprite, bool horizontal) {
  int code = CheckSpriteModifiable(sprite);
  if (code != 0) return code;
  if (sprite->bitmaps == nullptr) return ERR_WRONGUSAGE;  // frames not turned into planes yet
  for (int32_t i = 0; i < sprite->frames; ++i) {
    code = FlipBitMap(sprite->bitmaps[i], sprite->masks[i], sprite->alphas[i], sprite->width,
                      sprite->height, horizontal);
    if (code != 0) return code;
  }
  return 0;
}

}  // namespace qv
