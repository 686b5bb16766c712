// Anim layers: a layer that shows one frame of an anim. A memory anim's frame is drawn from the
// anim's own planes (drawing into the frame shows in the layer); a disk anim's frame is decoded
// once into the state's own planes when the state is made. The frame is part of the shown
// object: a new frame is a new base state (a restyle of the object), so its renders follow it.
// Script thread only.
#pragma once

#include <cstdint>

#include "layers/layer_draw.h"
#include "layers/layers.h"

namespace qv {

// The frame (from 0) a script's frame asks for, counted from 1: 0 the one after `current`
// (wrapping), -1 the last, 1..count itself; anything else ERR_ANIMFRAME.
int ResolveAnimLayerFrame(int32_t current, int32_t count, int32_t requested, int32_t* out);

// Fills an anim layer's state for frame n (from 0) of the anim: its size, the frame and the
// frame count, and for a disk anim the decoded frame as the state's own planes. findFlags as
// FindAnimFrames takes them. 0, the finder's codes, ERR_ANIMFRAME, ERR_LOADFRAME, ERR_MEM; the
// state is as it was on failure.
int FillAnimLayerState(qvScriptState* L, qvObjectId id, int32_t findFlags, int32_t n,
                       qvAnimLayerState* state);

// The pixels of the frame the state shows, from the anim (found among anims freed by the script
// too): the anim's own planes, never the caller's to free. ERR_ANIMFRAME when the anim lost the
// frame, the finder's codes.
int AnimLayerPixels(qvScriptState* L, const qvLayer* layer, const qvLayerState* state,
                    qvLayerPixels* out);

// Shows frame n (from 0) in the anim layer, nothing when it shows it already: a new base state
// in place (rendered again under a transform). The areas are recorded into `list`, or
// recomposed at once without one. 0 or an error code, the layer as it was on failure.
int SetAnimLayerFrame(qvScriptState* L, qvDisplay* display, qvBGPic* bgpic, qvLayer* layer,
                      int32_t n, qvRectList* list);

// After the anim the layer shows changed its frame count (the layer's own copy of the count):
// every state takes the new count; a frame that is gone gives way to the first. 0 or an error.
int AnimLayerFramesChanged(qvScriptState* L, qvDisplay* display, qvBGPic* bgpic, qvLayer* layer,
                           int32_t count);

}  // namespace qv
