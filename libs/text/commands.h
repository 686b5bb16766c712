// The command handlers of the text library; library.cpp lists them.
#pragma once

#include <cstdint>

#include "text/layout.h"

namespace qv {
struct qvScriptState;
// Format tags name script constants with "#": the machine's constants, looked up in L.
qvConstantLookup TextConstantLookup(qvScriptState* L);
}  // namespace qv

namespace qv::cmd {

// font_commands.cpp: fonts, the text settings and the encoding
int32_t SetFont(qvScriptState* L);
int32_t SetFontColor(qvScriptState* L);
int32_t SetFontStyle(qvScriptState* L);
int32_t OpenFont(qvScriptState* L);
int32_t CloseFont(qvScriptState* L);
int32_t UseFont(qvScriptState* L);
int32_t FreeGlyphCache(qvScriptState* L);
int32_t SetDefaultEncoding(qvScriptState* L);
int32_t AddFontPath(qvScriptState* L);
int32_t GetKerningPair(qvScriptState* L);
int32_t GetAvailableFonts(qvScriptState* L);

// text_output.cpp: text into the output, measuring, the print settings
int32_t Print(qvScriptState* L);
int32_t NPrint(qvScriptState* L);
int32_t TextOut(qvScriptState* L);
int32_t TextWidth(qvScriptState* L);
int32_t TextHeight(qvScriptState* L);
int32_t TextExtent(qvScriptState* L);
int32_t SetMargins(qvScriptState* L);
int32_t Locate(qvScriptState* L);
int32_t AddTab(qvScriptState* L);
int32_t ResetTabs(qvScriptState* L);

// text_objects.cpp: text objects
int32_t CreateTextObject(qvScriptState* L);
int32_t DisplayTextObject(qvScriptState* L);
int32_t FreeTextObject(qvScriptState* L);
int32_t CopyTextObject(qvScriptState* L);
int32_t ScaleTextObject(qvScriptState* L);
int32_t RotateTextObject(qvScriptState* L);

// inkeystr.cpp: a line typed into the display
int32_t InKeyStr(qvScriptState* L);

}  // namespace qv::cmd
