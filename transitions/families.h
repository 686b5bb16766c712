// The step functions of the built families, for the effect table (see transitions.h).
#pragma once

#include <cstdint>

namespace qv {

struct qvFXContext;

// Stripes, blinds, bars and quarters (stripes.cpp).
int32_t FXStepHStripes(qvFXContext* c, int32_t* done);
int32_t FXStepVStripes(qvFXContext* c, int32_t* done);
int32_t FXStepHBlinds(qvFXContext* c, int32_t* done);
int32_t FXStepVBlinds(qvFXContext* c, int32_t* done);
int32_t FXStepBars(qvFXContext* c, int32_t* done);
int32_t FXStepQuarters(qvFXContext* c, int32_t* done);

// Curtains and lines (curtains.cpp).
int32_t FXStepVOpenCurtain(qvFXContext* c, int32_t* done);
int32_t FXStepVCloseCurtain(qvFXContext* c, int32_t* done);
int32_t FXStepHOpenCurtain(qvFXContext* c, int32_t* done);
int32_t FXStepHCloseCurtain(qvFXContext* c, int32_t* done);
int32_t FXStepVLines2(qvFXContext* c, int32_t* done);
int32_t FXStepHLines2(qvFXContext* c, int32_t* done);
int32_t FXStepHLines(qvFXContext* c, int32_t* done);
int32_t FXStepVLines(qvFXContext* c, int32_t* done);

// Reveals and rectangles (reveals.cpp).
int32_t FXStepRevealLeft(qvFXContext* c, int32_t* done);
int32_t FXStepRevealRight(qvFXContext* c, int32_t* done);
int32_t FXStepRevealTop(qvFXContext* c, int32_t* done);
int32_t FXStepRevealBottom(qvFXContext* c, int32_t* done);
int32_t FXStepRect(qvFXContext* c, int32_t* done);
int32_t FXStepRectBack(qvFXContext* c, int32_t* done);

// Flows (flows.cpp), push (push.cpp) and gates (gates.cpp). One step function serves each
// family; the effect id says the direction.
int32_t FXStepFlow(qvFXContext* c, int32_t* done);
void FXCleanupFlow(qvFXContext* c, int32_t completed);
int32_t FXStepPush(qvFXContext* c, int32_t* done);
int32_t FXStepOpenGate(qvFXContext* c, int32_t* done);
int32_t FXStepCloseGate(qvFXContext* c, int32_t* done);

// Puzzle, diagonal, slides, cards and up-and-down (one file each).
int32_t FXStepPuzzle(qvFXContext* c, int32_t* done);
void FXFreePuzzle(qvFXContext* c, int32_t completed);
// The puzzle's order: `count` piece numbers drawn from Random48, a taken number moving down to
// the next free one, or up from the first draw when none is free below. 0 or ERR_MEM.
int32_t FXPuzzleOrder(int32_t count, int32_t* order);
int32_t FXStepDiagonal(qvFXContext* c, int32_t* done);
int32_t FXStepSlide(qvFXContext* c, int32_t* done);
int32_t FXStepCard(qvFXContext* c, int32_t* done);
int32_t FXStepUpNDown(qvFXContext* c, int32_t* done);

// Splits, quad rectangles, swiss and spiral (one file each).
int32_t FXStepSplit(qvFXContext* c, int32_t* done);
int32_t FXStepQuadRect(qvFXContext* c, int32_t* done);
int32_t FXStepSwiss(qvFXContext* c, int32_t* done);
int32_t FXStepSpiral(qvFXContext* c, int32_t* done);

// Stretches and zooms, turn downs (one file each).
int32_t FXStepStretch(qvFXContext* c, int32_t* done);
void FXFreeStretch(qvFXContext* c, int32_t completed);
int32_t FXStepTurnDown(qvFXContext* c, int32_t* done);
void FXFreeTurnDown(qvFXContext* c, int32_t completed);

// Strange push (strangepush.cpp), zoom in and out (zoom.cpp), crush and flip coin (crush.cpp).
int32_t FXStepStrangePush(qvFXContext* c, int32_t* done);
void FXFreeStrangePush(qvFXContext* c, int32_t completed);
int32_t FXStepZoom(qvFXContext* c, int32_t* done);
void FXFreeZoom(qvFXContext* c, int32_t completed);
int32_t FXStepCrush(qvFXContext* c, int32_t* done);
int32_t FXStepFlipCoin(qvFXContext* c, int32_t* done);
void FXFreeCrush(qvFXContext* c, int32_t completed);  // crush and flip coin
// Dissolve and pixel zoom (one file each).
int32_t FXStepDissolve(qvFXContext* c, int32_t* done);
void FXFreeDissolve(qvFXContext* c, int32_t completed);
int32_t FXStepPixelZoom(qvFXContext* c, int32_t* done);
void FXFreePixelZoom(qvFXContext* c, int32_t completed);
// Rolls and wallpapers (roll.cpp).
int32_t FXStepRoll(qvFXContext* c, int32_t* done);
void FXFreeRoll(qvFXContext* c, int32_t completed);
// Crossfade, fade and blend (fade.cpp); water and strudel (water.cpp).
int32_t FXStepCrossFade(qvFXContext* c, int32_t* done);
void FXFreeCrossFade(qvFXContext* c, int32_t completed);
int32_t FXStepFade(qvFXContext* c, int32_t* done);
void FXFreeFade(qvFXContext* c, int32_t completed);
int32_t FXStepWater(qvFXContext* c, int32_t* done);
void FXFreeWater(qvFXContext* c, int32_t completed);
int32_t FXStepStrudel(qvFXContext* c, int32_t* done);
void FXFreeStrudel(qvFXContext* c, int32_t completed);
// Scrolls (scroll.cpp): the mover carries the picture or the layer. FXScrollToEnd puts it at its
// end at once (a transition completed before its last frame).
int32_t FXStepScroll(qvFXContext* c, int32_t* done);
void FXEndScroll(qvFXContext* c, int32_t completed);
void FXScrollToEnd(qvFXContext* c);
bool FXIsScroll(int32_t effect);
// Clock wipe, star and sun (shapes_reveal.cpp): the new picture through a shape that grows in a
// reveal mask. One clean-up serves the three.
int32_t FXStepClockWipe(qvFXContext* c, int32_t* done);
int32_t FXStepStar(qvFXContext* c, int32_t* done);
int32_t FXStepSun(qvFXContext* c, int32_t* done);
void FXFreeMaskState(qvFXContext* c, int32_t completed);

}  // namespace qv
