// The text library's output commands: printing at the cursor, text at a position, measuring, and
// the print settings (margins, cursor, tab stops). The layout is text/'s, the output display/'s.
#include "display/text_output.h"

#include <string>
#include <vector>

#include "base/errors.h"
#include "base/support.h"
#include "core/args.h"
#include "core/value_text.h"
#include "libs/options/options.h"
#include "libs/text/commands.h"
#include "text/fonts.h"
#include "text/layout.h"
#include "vm/auxlib.h"
#include "vm/vm.h"

namespace qv {

// Returns a callback that keeps the script state and hands each lookup of text, value and consumed
// count to LookupConstant. The callback is only usable while that state lives.
qvConstantLookup TextConstantLookup(qvScriptState* L) {
  return [L](const char* text, double* value, int* consumed) {
    return LookupConstant(L, text, value, consumed);
  };
}

namespace {

// A missing argument gives the default encoding. The unsigned cast turns a negative value into a
// huge one, so the single comparison rejects both negatives and anything above kEncodingUtf8.
// *encoding is written even when the value is rejected.
int32_t EncodingArg(qvScriptState* L, int index, int32_t* encoding) {
  *encoding = VmOptInt(L, index, GetDefaultEncoding());
  return static_cast<uint32_t>(*encoding) > kEncodingUtf8 ? ERR_WRONGUSAGE : 0;
}

// The arguments through "tostring", joined with one blank.
int32_t ArgumentsText(qvScriptState* L, std::string* text) {
  // Converts every argument on the stack, from 1 to the top, into one line of text.
  int32_t code = MakeDebugLine(L, VmGetTop(L), text);
  if (code != 0) return code;
  // Only one trailing newline is removed. This lets Print continue on the same line, while NPrint
  // adds the break back itself.
  if (!text->empty() && text->back() == '\n') text->pop_back();
  return 0;
}

}  // namespace

namespace cmd {

// Print(...)
int32_t Print(qvScriptState* L) {
  std::string text;
  int32_t code = ArgumentsText(L, &text);
  if (code != 0) return code;
  return PrintText(L, text, false, TextConstantLookup(L));
}

// NPrint(...)
int32_t NPrint(qvScriptState* L) {
  std::string text;
  int32_t code = ArgumentsText(L, &text);
  if (code != 0) return code;
  // The text handed to PrintText ends with a line break, so the next output starts on a new line.
  text += '\n';
  return PrintText(L, text, false, TextConstantLookup(L));
}

// TextOut(x, y, text [, options]) or TextOut(x, y, text [, align [, wrap width]])
int32_t TextOut(qvScriptState* L) {
  // Takes x, y and text, plus one option table or up to two positional values.
  CheckArgCount(L, 3, 5);
  qvTextOutRequest r;
  qvTransformBlock transform;
  qvLayerOptions options;
  r.x = DoubleToInt32(VmCheckNumber(L, 1));
  r.y = DoubleToInt32(VmCheckNumber(L, 2));
  size_t length = 0;
  const char* text = VmCheckString(L, 3, &length);
  r.text.assign(text, length);
  r.encoding = GetDefaultEncoding();
  // The table form applies only when there are exactly four arguments and the fourth is a table.
  // In every other case, arguments 4 and 5 are read as align and wrap width.
  if (VmGetTop(L) == 4 && VmType(L, 4) == kTypeTable) {
    GetFieldInt(L, 4, "align", &r.align, nullptr);
    GetFieldInt(L, 4, "wordwrap", &r.wrapWidth, nullptr);
    GetFieldInt(L, 4, "encoding", &r.encoding, nullptr);
    int found = 0;
    // The found flag records whether "color" was present, so an absent key can be told apart from
    // any colour value, zero included.
    GetFieldUInt(L, 4, "color", &r.colour, &found);
    r.colourGiven = found != 0;
    // Pushes the value of "wordwraptable" on top of the stack, whatever its type.
    VmPushString(L, "wordwraptable");
    VmGetTable(L, 4);
    if (VmType(L, -1) == kTypeTable) {
      r.breaksGiven = true;
      // Reads entries from index 0 upward with raw access and stops at the first nil, so a gap
      // ends the list.
      for (int i = 0;; ++i) {
        VmRawGetI(L, -1, i);
        if (VmType(L, -1) == kTypeNil) {
          // Pops the nil and leaves the wordwraptable value on the stack for the pop after the
          // loop.
          VmSetTop(L, -2);
          break;
        }
        // Before failing it pops both the pending entry and the wordwraptable value, which keeps
        // the stack balanced.
        if (r.breaks.size() >= kMaxBreaks) {
          VmSetTop(L, -3);
          return ERR_INTERNAL;
        }
        r.breaks.push_back(DoubleToInt32(VmCheckNumber(L, -1)));
        VmSetTop(L, -2);
      }
    }
    // Pops the wordwraptable value, whether or not it was a table.
    VmSetTop(L, -2);
    // The display options of a shown object: its transform, transparency and layer options.
    qvDisplayObjectRequest show;
    // r.transform and r.options point at locals of this function, so they stay valid only until
    // TextOutput returns. An error from reading the options travels inside the request and is not
    // returned here.
    ReadShowOptions(L, 4, 0, &transform, &options, &show);
    r.transform = &transform;
    r.options = &options;
    r.buildMatrix = show.buildMatrix;
    r.optionsError = show.optionsError;
  } else {
    r.align = VmOptInt(L, 4, kCoordLeft);
    r.wrapWidth = VmOptInt(L, 5, 0);
  }
  // Runs after both branches, so an "align" read from the table is checked as well. Only left,
  // centre and right are accepted.
  if (r.align != kCoordLeft && r.align != kCoordCenter && r.align != kCoordRight)
    return ERR_WRONGUSAGE;
  return TextOutput(L, r, TextConstantLookup(L));
}

// TextWidth(text [, encoding])
int32_t TextWidth(qvScriptState* L) {
  CheckArgCount(L, 1, 2);
  size_t length = 0;
  const char* text = VmCheckString(L, 1, &length);
  int32_t encoding = 0;
  if (int32_t code = EncodingArg(L, 2, &encoding)) return code;
  const qvTextSettings* s = GetTextSettings();
  qvTextExtent e;
  // An empty string skips measuring, so the result is whatever advance e starts with.
  if (length > 0) MeasureTextRun(s->font, text, length, s->style, encoding, &e);
  VmPushNumber(L, e.advance);
  return 1;
}

// TextHeight(text)
int32_t TextHeight(qvScriptState* L) {
  CheckArgCount(L, 1, 1);
  // The text only has to be a string. The result is the font's height and is not measured from the
  // text.
  VmCheckString(L, 1);
  const qvFont* font = GetCurrentFont();
  // Falls back to the default font. If there is no font at all, the result is 0.
  if (font == nullptr) font = GetDefaultFont();
  VmPushNumber(L, font ? font->height : 0);
  return 1;
}

// TextExtent(text [, encoding])
int32_t TextExtent(qvScriptState* L) {
  CheckArgCount(L, 1, 2);
  size_t length = 0;
  const char* text = VmCheckString(L, 1, &length);
  int32_t encoding = 0;
  if (int32_t code = EncodingArg(L, 2, &encoding)) return code;
  qvStyledExtent e;
  MeasureStyledText(text, length, encoding, *GetTextSettings(), &e);
  VmNewTable(L);
  // Each bound is the font's extent plus the style's extra. For example, font.right 40 with
  // rightExtra 3 gives maxx 43.
  SetFieldInt(L, "minx", e.font.left + e.leftExtra);
  SetFieldInt(L, "maxx", e.font.right + e.rightExtra);
  SetFieldInt(L, "miny", e.font.top + e.topExtra);
  SetFieldInt(L, "maxy", e.font.bottom + e.bottomExtra);
  // Width and height are the font's own values, without any style extras.
  SetFieldInt(L, "width", e.font.advance);
  SetFieldInt(L, "height", e.font.height);
  return 1;
}

// SetMargins(left, right)
int32_t SetMargins(qvScriptState* L) {
  CheckArgCount(L, 2, 2);
  return SetTextMargins(DoubleToInt32(VmCheckNumber(L, 1)), DoubleToInt32(VmCheckNumber(L, 2)));
}

// Locate(x, y)
int32_t Locate(qvScriptState* L) {
  CheckArgCount(L, 2, 2);
  return LocateTextCursor(DoubleToInt32(VmCheckNumber(L, 1)), DoubleToInt32(VmCheckNumber(L, 2)));
}

// AddTab(position, ...)
int32_t AddTab(qvScriptState* L) {
  const int count = VmGetTop(L);
  // With no arguments, checking the absent first argument makes the call fail instead of doing
  // nothing.
  if (count < 1) VmCheckNumber(L, 1);
  for (int i = 1; i <= count; ++i) {
    // Tabs are added one by one. The first failure stops the loop, and tabs added before it stay
    // in place.
    if (int32_t code = AddTextTab(DoubleToInt32(VmCheckNumber(L, i)))) return code;
  }
  return 0;
}

// ResetTabs()
int32_t ResetTabs(qvScriptState* L) {
  CheckArgCount(L, 0, 0);
  return ResetTextTabs();
}

}  // namespace cmd

}  // namespace qv
