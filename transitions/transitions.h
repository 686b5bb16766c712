// Transition effects: a new picture (a BGPic, a brush, a part of a BGPic, a layer, a cleared
// screen) shown over what the display shows, one frame at a time, through one of 140 effects.
// One record, qvFXContext, carries a transition from the command that starts it to its end; the
// runner fills it and hands it to the effect's step function frame by frame, on the script
// thread, or hands it to an asynchronous drawing object that the script advances. The families
// of step functions live in one file each beside the runner. Script thread only.
#pragma once

#include <cstdint>
#include <span>

#include "core/registry.h"
#include "image/image.h"

namespace qv {

struct qvBGPic;
struct qvLayer;
struct qvScriptState;
struct qvFXContext;

// Phase 0 (done is null): set the effect up, draw nothing, set stepCount >= 1. Phase 1: draw the
// next frame, raise `frame`, set *done on the last frame (which is drawn too). Phase 2: rebuild
// the state for `frame` and draw it (seekable effects; the others return 0 at once). 0 or an
// error code.
using FXStepFunc = int32_t (*)(qvFXContext* c, int32_t* done);
// Frees what the private state holds (not the block itself); `completed` is 1 when the effect ran
// to its end.
using FXCleanupFunc = void (*)(qvFXContext* c, int32_t completed);

constexpr int32_t kFXEffectCount = 140;  // ids 0-139
constexpr int32_t kFXRandomEffect = 140;
constexpr int32_t kFXRandomParameter = -1;
constexpr int32_t kFXUnnamedEffect = 113;  // no constant: runs as a random effect

// What a transition shows (object type codes of the graphics constants).
enum : int32_t {
  kFXBGPic = 1,
  kFXBrush = 3,
  kFXTextObject = 8,
  kFXBGPicPart = 13,
  kFXLayer = 22,
  kFXHideLayer = 25,
  kFXRemoveLayer = 26,
};

// The rectangles of the target a frame changed in real-time layer mode, recomposed through the
// layer stack once the frame is drawn: an effect that draws a frame as hundreds of thin strips
// (the blinds) would otherwise recompose the whole stack once a strip. A few rectangles are kept
// apart, so that two strips at the two edges do not recompose the whole width between them; more
// than that count by their bounds alone.
struct qvFXDirtyArea {
  static constexpr int32_t kMaxRects = 8;
  int32_t gathering;                 // set by the runner while a step draws
  int32_t count;                     // the rectangles kept; kMaxRects + 1 once there were more
  int64_t pixels;                    // the kept rectangles' areas added up
  int32_t left, top, right, bottom;  // their bounds, right and bottom exclusive
  int32_t rects[kMaxRects][4];       // x, y, width, height
};

// The record of one transition. The command fills a zeroed block with the request fields
// (marked "request"); the runner copies it, completes the copy and owns it to the end.
struct qvFXContext {
  qvScriptState* scriptState;
  qvLayer* layer;  // the layer drawn into or shown, or null
  FXStepFunc step;
  FXCleanupFunc cleanup;
  int32_t objectType;     // request: kFX*
  int32_t effect;         // request: 0-139, kFXRandomEffect
  qvObjectId objectId;    // request; a layer transition's 1-based layer position in `number`
  int32_t x, y;           // request: where the new picture's corner lands
  int32_t speed;          // request; phase 0 of most families turns it into the step size
  int32_t givenSpeed;     // the speed as the runner started with it
  int32_t parameter;      // request
  int32_t width, height;  // the effect area (the new picture)
  int32_t targetWidth, targetHeight;
  int32_t undoObjectType;  // request (UndoFX)
  int32_t undoLevel;       // request
  qvBitMap* newPicture;
  qvBitMap* oldPicture;     // only for the effects that need it
  qvBitMap* beforePicture;  // a BGPic transition's picture before the change
  qvPlane* newMask;
  qvPlane* newAlpha;
  int32_t layerPrepared;
  int32_t savedPartOffset[2];
  int32_t scrollX, scrollY;
  qvBGPic* bgpicTarget;
  int32_t ownsNewPicture, ownsNewMask, ownsNewAlpha;
  int32_t partX, partY;  // request: a BGPic part's corner in its BGPic
  int32_t asLayer;       // request: a BGPic part as a layer
  int32_t reverse;       // request: the effect removes the picture
  int32_t blitFlags;
  int32_t scaled;
  int32_t async;  // request
  int32_t restart;
  int32_t sizeChanged;
  int32_t realtimeLayer;
  int32_t forceRealtimeLayers;  // request
  int32_t moveWhenDone, deleteWhenDone;
  int32_t* useCount;       // the shown object's in-use counter, raised while the effect runs
  int32_t bgpicX, bgpicY;  // request: kPositionNotGiven when not given
  int32_t bgpicEmulation;  // request
  qvBGPic* emulatedBGPic;  // request
  qvPlane* workMask;
  qvPlane* workAlpha;
  qvBitMap* workFill;  // FXFillRect's block of colour, kept from frame to frame
  void* privateState;
  int32_t phase;
  int32_t frame;
  int32_t stepCount;
  int32_t recording;
  int32_t reseeking;
  int32_t layerActionDone;
  int32_t layerTransformed;
  int32_t alphaLevel;
  int32_t noBorderFade;  // request
  // Runner-private: the layer the runner made from a brush or part, which a restart deletes.
  int32_t madeLayer;
  // Runner-private: what the frame being drawn changed (see qvFXDirtyArea).
  qvFXDirtyArea dirty;
};

// ---- the effect table ----

// Whether the runner provides the old picture.
enum class FXOldPicture : uint8_t { kNever, kLayersOff, kAlways, kRealtimeOnly };

struct qvFXEffect {
  const char* name;  // null for 113
  FXStepFunc step;
  FXCleanupFunc cleanup;
  int16_t normalDivisor, fastDivisor, slowDivisor;  // 0: the family has none
  bool objects;                                     // can show objects other than BGPics
  FXOldPicture oldPicture;
  bool keepsTransparency;
  bool seekable;
};

// The row of an id in 0-139 (113 has no step function).
const qvFXEffect& FXEffectRow(int32_t id);
// The effect names with their ids: the 139 names, then the four scroll aliases. The name sits
// inside the row, so that the table holds no pointer for the loader to write at every start.
struct qvFXName {
  char name[20];
  int32_t id;
};
std::span<const qvFXName> FXEffectNames();

// NORMALSPEED (-1), FASTSPEED (-2), SLOWSPEED (-3): the size by the divisor; any other speed is
// the step itself; at least 1.
int32_t FXStepSize(int32_t speed, int32_t size, int32_t normalDivisor, int32_t fastDivisor,
                   int32_t slowDivisor);
// 1 for a size below 1, else the size / step rounded up, plus 1 unless `exact`.
int32_t FXStepCount(int32_t size, int32_t step, int32_t exact);
// Draws from Random48 until the id is neither 113 nor 140 and, with objectsOnly, can show
// objects.
int32_t PickRandomEffect(bool objectsOnly);
// The effect that runs when the transition is reversed.
int32_t FXReverseTwin(int32_t id);
// The effects that always run in real-time layer mode when reversed on a layer.
bool FXReverseForcesRealtime(int32_t id);
// The alpha effects (115-117, 134-138).
bool FXIsAlphaEffect(int32_t id);
// The step function of the rows whose family is not built: phase 0 answers ERR_UNIMPLCMD.
int32_t FXStepUnbuilt(qvFXContext* c, int32_t* done);

// ---- what step functions call ----

// Draws one piece of the new picture: source rectangle (sx, sy, w, h) inside newPicture, to the
// position (dx, dy) inside the effect area. 0 or SafeBlt's code.
int32_t FXDrawPiece(qvFXContext* c, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w,
                    int32_t h);
// The frame refresh rule, at the end of a phase-1 call before `frame` is raised.
void FXEndFrame(qvFXContext* c);
// Clears the layer's hidden and skip flags (the first frame of a layer effect).
void FXShowLayerNow(qvFXContext* c);

// FXBltLayered flags.
enum : int32_t {
  kFXBltCopyAlpha = 1,
  kFXBltCombine = 2,
  kFXBltClear = 4,
  kFXBltNoRefresh = 8,
  kFXBltKeepWork = 16,
  kFXBltWholeLayer = 32,
  kFXBltOpaque = 64,
};
// Draws a piece into render bitmaps (a layer's), with its mask or alpha, then refreshes it unless
// kFXBltNoRefresh.
void FXBltLayered(const qvBitMap* src, int32_t sx, int32_t sy, qvBitMap* dst, qvPlane* dstMask,
                  qvPlane* dstAlpha, int32_t dx, int32_t dy, int32_t width, int32_t height,
                  const qvPlane* srcMask, const qvPlane* srcAlpha, qvFXContext* c, int32_t flags);
// Brings a rectangle of `bitmap` at (sx, sy) to the window at (dx, dy), recomposing through the
// layers where the display has them.
void FXRefreshRect(qvFXContext* c, const qvBitMap* bitmap, int32_t sx, int32_t sy, int32_t dx,
                   int32_t dy, int32_t width, int32_t height, int32_t flags);
// Fills a rectangle of the effect area with the colour.
void FXFillRect(qvFXContext* c, int32_t x, int32_t y, int32_t width, int32_t height,
                uint32_t colour, int32_t flags);
// Flag 1: the old picture recomposed when the target's layers changed; flag 2: the emulated
// BGPic's into the new picture. The bits of what was redrawn.
int32_t FXRedrawLayerBuffers(qvFXContext* c, int32_t flags);
// Fills an 8-bit plane from a mask (set 255, clear 0), else from the source alpha, else 255.
void FXMakeAlpha(qvPlane* alpha, const qvPlane* mask, const qvPlane* sourceAlpha, int32_t width,
                 int32_t height);

// ---- the runner ----

// A zeroed block with the defaults of the request: RANDOMEFFECT, NORMALSPEED, RANDOMPARAMETER,
// undo level 1, the BGPic position not given.
qvFXContext MakeFXRequest(qvScriptState* L, int32_t objectType);

// Runs the transition the block asks for. 0 (done, or nothing to do), 1 with *asyncHandle the
// new asynchronous drawing object's handle, or an error code. Only `restart` of the block
// changes: set when the output's size changed during the effect and the command should run it
// again.
int32_t RunTransition(qvFXContext* block, void** asyncHandle);

// ---- test seams ----

// Called after every frame the runner draws, with the context (tests and benchmarks only); null
// removes it. The window shows the frame; an observer that reads the display bitmap calls
// SettleDisplayBitmap first, as a frame may have gone to the window alone.
using FXFrameObserver = void (*)(const qvFXContext* c, void* data);
void SetFXFrameObserver(FXFrameObserver observer, void* data);

}  // namespace qv
