// The text library's text object commands: creating, showing, copying, scaling, rotating and
// freeing laid-out texts. The objects are display/'s.
#include "display/text_objects.h"

#include <string>

#include "base/errors.h"
#include "base/support.h"
#include "core/args.h"
#include "libs/options/options.h"
#include "libs/text/commands.h"
#include "vm/auxlib.h"
#include "vm/vm.h"

namespace qv {

namespace cmd {

// CreateTextObject(id, text [, options]) or CreateTextObject(id, text [, align [, wrap width
// [, encoding]]])
int32_t CreateTextObject(qvScriptState* L) {
  CheckArgCount(L, 2, 5);
  qvOptionalId optional = OptObjectId(L, 1);
  size_t length = 0;
  const char* text = VmCheckString(L, 2, &length);
  qvTextObjectRequest r;
  r.text.assign(text, length);
  r.encoding = GetDefaultEncoding();
  // The option-table form is chosen only when there are exactly three arguments and the third is a
  // table; any other call reads align, wrap width and encoding by position. In both forms the
  // encoding starts at the default encoding. A table overrides only the fields it contains. Only
  // the table form can give a colour, and colourGiven records whether "color" was present.
  if (VmGetTop(L) == 3 && VmType(L, 3) == kTypeTable) {
    GetFieldInt(L, 3, "align", &r.align, nullptr);
    GetFieldInt(L, 3, "wordwrap", &r.wrapWidth, nullptr);
    GetFieldInt(L, 3, "encoding", &r.encoding, nullptr);
    int found = 0;
    GetFieldUInt(L, 3, "color", &r.colour, &found);
    r.colourGiven = found != 0;
  } else {
    r.align = VmOptInt(L, 3, kCoordLeft);
    r.wrapWidth = VmOptInt(L, 4, 0);
    r.encoding = VmOptInt(L, 5, r.encoding);
  }
  // Only the alignment is checked here, and it must be left, center or right. The wrap width and
  // the encoding go to the core as given.
  if (r.align != kCoordLeft && r.align != kCoordCenter && r.align != kCoordRight)
    return ERR_WRONGUSAGE;
  // The id starts with the script's number and a null handle. The core fills in the handle, which
  // PushNewObjectId then returns to the script when the id was automatic.
  qvObjectId id{optional.number, nullptr};
  // The constant lookup lets the core resolve the text's format tags against this state's
  // constants.
  int32_t code = CreateTextObjectCore(L, &id, optional.automatic != 0, r, TextConstantLookup(L));
  if (code != 0) return code;
  return PushNewObjectId(L, optional, id.handle);
}

// DisplayTextObject(id, x, y [, options])
int32_t DisplayTextObject(qvScriptState* L) { return ShowObjectCommand(L, kObjectTextObject); }

// FreeTextObject(id)
int32_t FreeTextObject(qvScriptState* L) {
  CheckArgCount(L, 1, 1);
  return FreeTextObjectCore(L, CheckObjectId(L, 1));
}

// CopyTextObject(source, destination)
int32_t CopyTextObject(qvScriptState* L) {
  CheckArgCount(L, 2, 2);
  qvObjectId source = CheckObjectId(L, 1);
  // The destination may be Nil, like the id of CreateTextObject, in which case the copy gets an
  // automatic id.
  qvOptionalId optional = OptObjectId(L, 2);
  qvObjectId id{optional.number, nullptr};
  int32_t code = CopyTextObjectCore(L, source, &id, optional.automatic != 0);
  if (code != 0) return code;
  return PushNewObjectId(L, optional, id.handle);
}

// ScaleTextObject(id, width, height)
int32_t ScaleTextObject(qvScriptState* L) {
  CheckArgCount(L, 3, 3);
  qvObjectId id = CheckObjectId(L, 1);
  int32_t width = VmCheckInt(L, 2);
  int32_t height = VmCheckInt(L, 3);
  // Width and height are read as integers and passed to the core without range checks.
  return ScaleTextObjectCore(L, id, width, height, TextConstantLookup(L));
}

// RotateTextObject(id, angle)
int32_t RotateTextObject(qvScriptState* L) {
  CheckArgCount(L, 2, 2);
  qvObjectId id = CheckObjectId(L, 1);
  // The angle is read as a full number, so fractional angles reach the core unrounded.
  return RotateTextObjectCore(L, id, VmCheckNumber(L, 2), TextConstantLookup(L));
}

}  // namespace cmd

}  // namespace qv
