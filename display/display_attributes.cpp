// GetAttribute's rows of displays, BGPics and brushes: each finds its object and answers with
// its record's values.
#include "base/errors.h"
#include "core/attribute_table.h"
#include "core/layer_system.h"
#include "core/player_state.h"
#include "display/bgpics.h"
#include "display/brushes.h"
#include "display/displays.h"
#include "display/output.h"
#include "display/pointers.h"
#include "platform/window_services.h"
#include "text/fonts.h"

namespace qv {

namespace {

// An object's id as an answer carries it: the header's number paired with its handle.
qvObjectId IdOf(const qvObjectHeader& header) { return {header.id, header.handle}; }

// The output device: the double buffer, the selected picture or plane, the output target while
// the display is current, or the display itself.
void OutputDevice(const qvDisplay* d, qvAttrAnswer* out) {
  // A double-buffered display answers the double buffer with two zeros whatever its output type,
  // so neither the selection nor the output target is read then.
  if (d->doubleBuffer) {
    out->Number(kObjectDoubleBuffer);
    out->Number(0);
    out->Number(0);
    return;
  }
  // The selection is read only for the picture, mask and alpha output types. Those answer its
  // kind, its id and then the output type, so the script can tell which plane of the picture is
  // selected.
  const qvBGPic* selected = d->selection;
  switch (d->outputType) {
    case kOutputPicture:
    case kOutputMask:
    case kOutputAlpha:
      out->Number(selected->objectKind);
      out->Id(IdOf(selected->header));
      out->Number(d->outputType);
      return;
    case kOutputBGPic: {
      // The BGPic taking new layers is the output target while this display is current.
      const qvBGPic* target = d == CurrentDisplay() ? OutputTarget() : d->bgpic;
      out->Number(kObjectBGPic);
      out->Id(IdOf(target->header));
      out->Number(0);
      return;
    }
    // Any other output type, such as kOutputDisplay, answers the display itself with 0 as the
    // third value.
    default:
      out->Number(kObjectDisplay);
      out->Id(IdOf(d->header));
      out->Number(0);
      return;
  }
}

// FindDisplay's error is returned unchanged. Numeric attributes set value and break to the single
// Number call at the end. Those answering an id, nil, text or the output-device triple write the
// answer themselves and return 0 early.
int32_t DisplayAttribute(const qvAttrQuery& q, qvAttrAnswer* out) {
  qvDisplay* d = nullptr;
  int code = FindDisplay(q.id, &d);
  if (code != 0) return code;
  // The frame comes from the flags, not from an open window, so borders and maximum sizes are
  // answered for a closed display too.
  qvWindowFrame frame = ComputeWindowBorders(d->flags);
  // Chooses between the scale size and the display size for kScaleWidth and kScaleHeight.
  bool scaled = IsScaledBy(d);
  // Gives 1 or 0, so each switch attribute answers a plain truth value rather than the raw bit.
  auto flag = [&](uint32_t bit) { return (d->flags & bit) != 0 ? 1 : 0; };
  double value = 0;
  switch (q.attribute) {
    // A layer-scaled display answers in the script's units, its BGPic's own size.
    case attr::kWidth:
      // Example: a BGPic of original width 640 rendered at 1280 for a layer-scaled display answers
      // 640; without layer scaling it answers the current 1280.
      value = d->layerScale ? d->bgpic->originalWidth : d->bgpic->width;
      break;
    case attr::kHeight:
      value = d->layerScale ? d->bgpic->originalHeight : d->bgpic->height;
      break;
    case attr::kMaxWidth:
      // Example: a screen 1920 wide and a frame 16 wide in all give 1904, the widest client area a
      // framed window fits.
      value = GetScreenAttr(ScreenAttr::kWidth) - frame.totalWidth;
      break;
    case attr::kMaxHeight:
      value = GetScreenAttr(ScreenAttr::kHeight) - frame.totalHeight;
      break;
    case attr::kBGPic:
      out->Id(IdOf(d->bgpic->header));
      return 0;
    case attr::kLayers:
      value = CountLayers(d->bgpic);
      break;
    case attr::kXPos:
    case attr::kYPos: {
      qvWindowPlacement placement{};
      // The live window's corner wins; without it the stored d->x and d->y answer.
      bool open = GetWindowPlacement(d->window, &placement);
      if (q.attribute == attr::kXPos) {
        value = open ? placement.x : d->x;
      } else {
        value = open ? placement.y : d->y;
      }
      break;
    }
    case attr::kCursorX:
      value = d->cursorX;
      break;
    case attr::kCursorY:
      value = d->cursorY;
      break;
    case attr::kBorderLeft:
      value = frame.left;
      break;
    case attr::kBorderTop:
      value = frame.top;
      break;
    case attr::kBorderRight:
      // The right border is what the total frame width leaves after the left one: a total of 16
      // with a left of 8 gives 8.
      value = frame.totalWidth - frame.left;
      break;
    case attr::kBorderBottom:
      value = frame.totalHeight - frame.top;
      break;
    case attr::kHostWidth:
      value = GetScreenAttr(ScreenAttr::kWidth);
      break;
    case attr::kHostHeight:
      value = GetScreenAttr(ScreenAttr::kHeight);
      break;
    case attr::kHostDepth:
      value = GetScreenAttr(ScreenAttr::kDepth);
      break;
    case attr::kPointer:
      // None while the standard pointer shows, or one the script freed while it was shown (its
      // id is no longer the script's).
      if (d->pointer == nullptr || d->pointer->detached) {
        out->Nil();
      } else {
        out->Id({d->pointer->header.id, d->pointer->header.handle});
      }
      return 0;
    case attr::kState:
      value = d->state;
      break;
    case attr::kActive:
      value = d->active;
      break;
    case attr::kMode:
      // Answers the program-wide mode (2 full screen, 1 windowed), the same for every display.
      value = IsFullScreen() ? 2 : 1;
      break;
    case attr::kScaleMode:
      // Auto scaling is checked first, so a display with both set answers 1. Layer scaling alone
      // answers 2, and neither answers 0.
      value = d->autoScale ? 1 : (d->layerScale ? 2 : 0);
      break;
    case attr::kScaleWidth:
      value = scaled ? d->scaleWidth : d->width;
      break;
    case attr::kScaleHeight:
      value = scaled ? d->scaleHeight : d->height;
      break;
    case attr::kBorderless:
      value = flag(kDisplayBorderless);
      break;
    case attr::kFixed:
      value = flag(kDisplayFixed);
      break;
    case attr::kSizeable:
      value = flag(kDisplaySizeable);
      break;
    case attr::kNoHide:
      value = flag(kDisplayNoHide);
      break;
    case attr::kNoModeSwitch:
      value = flag(kDisplayNoModeSwitch);
      break;
    case attr::kNoClose:
      value = flag(kDisplayNoClose);
      break;
    case attr::kTitle:
      out->Text(d->title);
      return 0;
    case attr::kMarginLeft:
      value = d->marginLeft;
      break;
    case attr::kMarginRight:
      value = d->marginRight;
      break;
    case attr::kOutputDevice:
      OutputDevice(d, out);
      return 0;
    case attr::kDoubleBuffer:
      // A suspended double buffer still answers 1.
      value = d->doubleBuffer || d->doubleBufferSuspended ? 1 : 0;
      break;
    case attr::kMaskMode:
      // The mask mode and alpha intensity are global output settings, not fields of this display.
      value = GetMaskMode();
      break;
    case attr::kAlphaIntensity:
      value = GetAlphaIntensity();
      break;
    case attr::kLayersOn:
      value = d->layersOn;
      break;
    case attr::kOrientation:
      value = d->orientation;
      break;
    case attr::kKeyboard:
      value = d->keyboard;
      break;
    // An attribute not listed here is no error at this point: whatever AnswerFontAttribute returns
    // is the result.
    default:
      // A display draws its text with the current font.
      return AnswerFontAttribute(GetCurrentFont(), q.attribute, out);
  }
  // Every numeric answer goes out as a double, integer fields included.
  out->Number(value);
  return 0;
}

// A colour word as the script reads it: unsigned, so that "none" is NOTRANSPARENCY.
double Colour(int32_t colour) { return static_cast<uint32_t>(colour); }

// The lookup passes the script state, the id and 0 as its flag, and its error is returned as is.
// Each case answers and returns 0. Unlisted attributes give ERR_UNKNOWNATTR rather than falling
// through to the font as displays do.
int32_t BGPicAttribute(const qvAttrQuery& q, qvAttrAnswer* out) {
  qvBGPic* b = nullptr;
  int code = FindBGPic(q.L, q.id, &b, 0);
  if (code != 0) return code;
  switch (q.attribute) {
    // These are the current sizes, which for a layer-scaled display's picture are the rendered
    // scale size, whereas the display's own kWidth answers the original.
    case attr::kWidth:
      out->Number(b->width);
      return 0;
    case attr::kHeight:
      out->Number(b->height);
      return 0;
    case attr::kTransparentColor:
      // The cast makes a stored -1 answer as 4294967295.
      out->Number(Colour(b->transparentColour));
      return 0;
    case attr::kLayers:
      out->Number(CountLayers(b));
      return 0;
    case attr::kType:
      out->Number(0);  // IMAGETYPE_RASTER: BGPics are pixels
      return 0;
    case attr::kHasMask:
      // The current planes decide, so a scaled render's mask and alpha are the ones checked.
      out->Number(b->current.mask != nullptr ? 1 : 0);
      return 0;
    case attr::kHasAlpha:
      out->Number(b->current.alpha != nullptr ? 1 : 0);
      return 0;
    case attr::kClipRegion:
      // A picture without a clip region answers nil instead of an id.
      if (b->clipRegion == nullptr) {
        out->Nil();
      } else {
        out->Id(IdOf(b->clipRegion->header));
      }
      return 0;
    default:
      return ERR_UNKNOWNATTR;
  }
}

// Follows the BGPic answers' shape, but kType answers the brush's own kind, and kHardware exists
// only here. Brushes answer no layer count and no clip region.
int32_t BrushAttribute(const qvAttrQuery& q, qvAttrAnswer* out) {
  qvBrush* b = nullptr;
  int code = FindBrush(q.L, q.id, &b, 0);
  if (code != 0) return code;
  switch (q.attribute) {
    case attr::kWidth:
      out->Number(b->width);
      return 0;
    case attr::kHeight:
      out->Number(b->height);
      return 0;
    case attr::kTransparentColor:
      out->Number(Colour(b->transparentColour));
      return 0;
    case attr::kType:
      out->Number(b->kind);
      return 0;
    case attr::kHasMask:
      out->Number(b->mask != nullptr ? 1 : 0);
      return 0;
    case attr::kHasAlpha:
      out->Number(b->alpha != nullptr ? 1 : 0);
      return 0;
    case attr::kHardware:
      out->Number(b->hardware);
      return 0;
    default:
      return ERR_UNKNOWNATTR;
  }
}

// Each row pairs an object kind with its id form and the function that answers that kind's
// attributes.
const qvAttrKind kRows[] = {
    {kObjectDisplay, qvAttrIdForm::kObject, DisplayAttribute},
    {kObjectBGPic, qvAttrIdForm::kObject, BGPicAttribute},
    {kObjectBrush, qvAttrIdForm::kObject, BrushAttribute},
    {0, qvAttrIdForm::kObject, nullptr},
};

}  // namespace

// Registers the display, BGPic and brush rows and passes on RegisterAttributeKinds's result.
int32_t RegisterDisplayAttributes() { return RegisterAttributeKinds(kRows); }

}  // namespace qv
