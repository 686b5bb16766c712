// Text layout into runs, lines and a block bitmap (see layout.h).
#include "text/layout.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "base/errors.h"
#include "base/support.h"
#include "core/options.h"

namespace qv {
namespace {

// The most columns of ink left of a run's pen that a shape makes room for (a font file's
// kerning may claim any 16-bit amount).
constexpr int32_t kMaxInkLeft = 1 << 16;

// A null font in the settings means the default font; the result is still null when there is no
// default, which callers check.
const qvFont* FontOf(const qvTextSettings& style) {
  return style.font ? style.font : GetDefaultFont();
}

// Compares every setting a tag can change, plus the font; a tag that leaves all of them equal
// splits no run (see the end of Tag).
bool SameStyle(const qvTextSettings& a, const qvTextSettings& b) {
  return a.style == b.style && a.colour == b.colour && a.shadowColour == b.shadowColour &&
         a.edgeColour == b.edgeColour && a.shadowSize == b.shadowSize &&
         a.shadowDirection == b.shadowDirection && a.edgeSize == b.edgeSize && a.font == b.font;
}

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// The builder's pass over one text: the pending run, the line, the word.
class RunBuilder {
 public:
  // The builder keeps references, so state, lookup and out must outlive it. It both reads and
  // writes the state's recorded breaks and tab results.
  RunBuilder(qvTextLayoutState* state, int32_t kind, bool literal, const qvConstantLookup& lookup,
             qvTextRuns* out)
      : s_(*state), kind_(kind), literal_(literal), lookup_(lookup), out_(*out) {}

  int32_t Run();

 private:
  void MeasurePending();
  // The pen is where the next character would start: the pending run's start plus the advance
  // measured so far.
  int32_t PenX() {
    MeasurePending();
    return pendingX_ + measuredAdvance_;
  }
  // The pending text's drawn right edge (INT32_MIN while it is empty).
  int32_t PendingRight() {
    MeasurePending();
    return out_.text.size() > pendingOffset_ ? pendingX_ + measuredRight_ : INT32_MIN;
  }
  // Turns the pending text into a run on the current line and starts the next pending text at the
  // run's end; with nothing pending it only resets the measurements in place.
  void ClosePending();
  void StartPending(int32_t x) {
    pendingOffset_ = measuredEnd_ = out_.text.size();
    pendingX_ = x;
    measuredAdvance_ = measuredRight_ = 0;
  }
  void LineBreak();
  int32_t EndWord(size_t wordStart, size_t firstRun);
  int32_t Tab();
  int32_t Tag(const char* text, size_t length, size_t* i, size_t wordStart, size_t* firstRun);
  int32_t Values(const char* text, size_t length, size_t* i, int32_t* values, int32_t most,
                 int32_t* count);

  qvTextLayoutState& s_;
  int32_t kind_;
  bool literal_;
  const qvConstantLookup& lookup_;
  qvTextRuns& out_;
  // The style of the pending text, changed by tags.
  qvTextSettings style_;
  // Colours saved by each opening colour tag, restored in reverse order by the closing ones.
  std::vector<uint32_t> colours_;
  // Every line steps down by the height of the starting style's font; tags never change the font.
  int32_t fontHeight_ = 0;
  // Width past which a word wraps; zero or less turns wrapping off.
  int32_t wrap_ = 0;
  // Top of the current line, relative to the first line.
  int32_t y_ = 0;
  // Offset in out_.text where the pending run begins.
  size_t pendingOffset_ = 0;
  int32_t pendingX_ = 0;
  // The pending text is measured piece by piece as it grows (a text of many words costs one pass):
  // up to measuredEnd_, its advance and drawn right edge from pendingX_.
  size_t measuredEnd_ = 0;
  int32_t measuredAdvance_ = 0;
  int32_t measuredRight_ = 0;
  // A line's first word never wraps, so a word wider than the limit stays on a line of its own.
  bool lineHasWord_ = false;
  // Widest drawn right edge of the words already placed on this line.
  int32_t lineRight_ = 0;
  // Words are numbered through the whole text; recorded breaks name words by this number.
  int32_t words_ = 0;
  // Cursors into the recorded breaks and tab results while a later pass replays them.
  size_t breakAt_ = 0;
  size_t tabAt_ = 0;
};

// Only text appended since the last call is measured, and its results are added on. Example:
// pending text with advance 10 and right edge 11 that gains a piece of advance 5 and drawn width 6
// ends with advance 15 and right edge max(11, 10 + 6) = 16.
void RunBuilder::MeasurePending() {
  const size_t end = out_.text.size();
  if (measuredEnd_ >= end) return;
  qvStyledExtent e;
  MeasureStyledText(out_.text.data() + measuredEnd_, end - measuredEnd_, s_.encoding, style_, &e);
  measuredRight_ = std::max(measuredRight_, measuredAdvance_ + e.drawnWidth);
  measuredAdvance_ += e.font.advance;
  measuredEnd_ = end;
}

void RunBuilder::ClosePending() {
  if (out_.text.size() > pendingOffset_) {
    qvTextRun run;
    run.offset = pendingOffset_;
    run.length = out_.text.size() - pendingOffset_;
    run.x = pendingX_;
    run.y = y_;
    run.style = style_;
    // The closed run is measured whole, so its extent is not simply the sum of the pieces
    // MeasurePending saw.
    MeasureStyledText(out_.text.data() + run.offset, run.length, s_.encoding, style_, &run.extent);
    out_.runs.push_back(run);
    StartPending(run.x + run.extent.font.advance);
  } else {
    StartPending(pendingX_);
  }
}

void RunBuilder::LineBreak() {
  ClosePending();
  // A break closes the line even when it is empty, so blank lines still take a font height.
  y_ += fontHeight_;
  StartPending(0);
  lineHasWord_ = false;
  lineRight_ = 0;
}

// Decides whether the word just ended starts a new line. On the first pass it breaks where the
// line's right edge with this word passes the wrap width, and records the word's number; once
// breaks are known, the recorded numbers alone decide, so the layout repeats exactly. A word that
// starts a line is never moved.
int32_t RunBuilder::EndWord(size_t wordStart, size_t firstRun) {
  const int32_t index = words_++;
  bool breakHere = false;
  // The line's right edge with this word: the pending text's drawn width, and the runs before.
  int32_t right = lineRight_;
  for (size_t r = firstRun; r < out_.runs.size(); ++r)
    right = std::max(right, out_.runs[r].x + out_.runs[r].extent.drawnWidth);
  right = std::max(right, PendingRight());
  if (s_.breaksKnown) {
    while (breakAt_ < s_.breaks.size() && s_.breaks[breakAt_] < index) ++breakAt_;
    breakHere = breakAt_ < s_.breaks.size() && s_.breaks[breakAt_] == index;
  } else if (wrap_ > 0 && right > wrap_ && lineHasWord_) {
    // Recording more than kMaxBreaks breaks fails the layout.
    if (s_.breaks.size() >= kMaxBreaks) return ERR_INTERNAL;
    s_.breaks.push_back(index);
    breakHere = true;
  }
  if (breakHere && lineHasWord_) {
    // The word has runs of its own when a tag inside it changed the style; Tag has already closed
    // the text before the word into a separate run, so only the word's runs and the pending text
    // move.
    const bool split = firstRun < out_.runs.size();
    if (split) {
      // The word's runs move to the next line as a whole, re-based from x 0.
      const int32_t base = out_.runs[firstRun].x;
      for (size_t r = firstRun; r < out_.runs.size(); ++r) {
        out_.runs[r].x -= base;
        out_.runs[r].y += fontHeight_;
      }
      pendingX_ -= base;
      y_ += fontHeight_;
    } else {
      // The text before the word closes as a run of its own line; the word starts the next.
      std::string word = out_.text.substr(wordStart);
      out_.text.resize(wordStart);
      ClosePending();
      y_ += fontHeight_;
      StartPending(0);
      out_.text += word;
    }
    lineRight_ = 0;
    right = 0;
    // After a break, the line's right edge counts only the moved word.
    for (size_t r = split ? firstRun : out_.runs.size(); r < out_.runs.size(); ++r)
      right = std::max(right, out_.runs[r].x + out_.runs[r].extent.drawnWidth);
    right = std::max(right, PendingRight());
  }
  lineRight_ = std::max(lineRight_, right);
  lineHasWord_ = true;
  return 0;
}

// Tab stops are absolute positions that include the left margin, while the pending x is relative
// to it.
int32_t RunBuilder::Tab() {
  ClosePending();
  int32_t result = -1;
  // Later passes replay the recorded choice for each tab in order; an index that is no longer
  // among the stops becomes a line break.
  if (s_.tabsKnown) {
    result = tabAt_ < s_.tabResults.size() ? s_.tabResults[tabAt_] : -1;
    ++tabAt_;
    if (result >= int32_t(s_.tabs.size())) result = -1;
  } else {
    // The first stop in the list beyond the pen is taken when it lies within the wrap width;
    // otherwise the tab breaks the line. Example: margin 10, pen 30 and stops 32, 64, 96 give an
    // absolute pen of 40, so stop 64 is taken and the text goes on at x 54.
    const int32_t absolute = PenX() + s_.marginLeft;
    for (size_t t = 0; t < s_.tabs.size(); ++t) {
      if (s_.tabs[t] > absolute) {
        if (wrap_ <= 0 || s_.tabs[t] - s_.marginLeft < wrap_) result = int32_t(t);
        break;
      }
    }
    // Recording more than kMaxBreaks tab results fails the layout.
    if (s_.tabResults.size() >= kMaxBreaks) return ERR_INTERNAL;
    s_.tabResults.push_back(result);
  }
  if (result < 0) {
    LineBreak();
  } else {
    StartPending(s_.tabs[size_t(result)] - s_.marginLeft);
  }
  return 0;
}

// Reads up to `most` comma-separated values after a tag's '='. A value starting with '#' is
// resolved by the lookup, which reports how many characters it used; anything else is parsed as a
// number. Each value is rounded and clamped to int32, and a non-finite value becomes 0.
int32_t RunBuilder::Values(const char* text, size_t length, size_t* i, int32_t* values,
                           int32_t most, int32_t* count) {
  *count = 0;
  for (;;) {
    while (*i < length && IsBlankOrTab(text[*i])) ++*i;
    // A missing value or a quoted string is refused.
    if (*i >= length || text[*i] == '"') return ERR_VALUEEXPECTED;
    double v = 0;
    if (text[*i] == '#') {
      int consumed = 0;
      if (!lookup_ || lookup_(text + *i, &v, &consumed) != 0 || consumed < 1)
        return ERR_VALUEEXPECTED;
      *i += size_t(consumed);
    } else {
      // The number ends where the tag's text does not go on as one.
      std::string piece(text + *i, std::min<size_t>(length - *i, 64));
      // At most 64 characters are parsed, cut at the first comma, bracket or blank.
      size_t end = piece.find_first_of(",] \t");
      if (end != std::string::npos) piece.resize(end);
      size_t used = 0;
      int error = 0;
      v = ParseNumber(piece.c_str(), &used, &error);
      if (error != 0 || used == 0) return ERR_VALUEEXPECTED;
      *i += used;
    }
    if (!std::isfinite(v)) v = 0;
    values[(*count)++] = int32_t(std::clamp(std::round(v), -2147483648.0, 2147483647.0));
    while (*i < length && IsBlankOrTab(text[*i])) ++*i;
    // Once `most` values are read, a further comma is left unread, so Tag then fails on the
    // missing ']'. Example: '=255, 3, 1, 9]' with most 3 stops at the third comma.
    if (*count < most && *i < length && text[*i] == ',') {
      ++*i;
      continue;
    }
    return 0;
  }
}

// A tag from the "[" at *i: the style changed, *i after its "]".
int32_t RunBuilder::Tag(const char* text, size_t length, size_t* i, size_t wordStart,
                        size_t* firstRun) {
  // Blanks may follow the '[' and the closing '/'.
  size_t p = *i + 1;
  while (p < length && IsBlankOrTab(text[p])) ++p;
  bool closing = false;
  if (p < length && text[p] == '/') {
    closing = true;
    ++p;
    while (p < length && IsBlankOrTab(text[p])) ++p;
  }
  // Tag names match regardless of case, as prefixes of the remaining text.
  auto startsWith = [&](const char* name) {
    size_t n = std::char_traits<char>::length(name);
    if (length - p < n) return false;
    for (size_t k = 0; k < n; ++k)
      if (ToLowerChar(static_cast<unsigned char>(text[p + k])) != uint8_t(name[k])) return false;
    return true;
  };
  // A one-letter tag counts only when the letter is followed by a blank, a ']' or the end, so a
  // longer name that starts with b, i or u does not match.
  auto letterTag = [&](char letter) {
    if (p >= length || ToLowerChar(static_cast<unsigned char>(text[p])) != uint8_t(letter))
      return false;
    return p + 1 >= length || IsBlankOrTab(text[p + 1]) || text[p + 1] == ']';
  };
  qvTextSettings next = style_;
  int32_t values[3] = {0, 0, 0};
  int32_t count = 0;
  // Closing tags take no values, and a tag without '=' yields a count of 0.
  auto takeValues = [&](int32_t most) -> int32_t {
    while (p < length && IsBlankOrTab(text[p])) ++p;
    if (closing || p >= length || text[p] != '=') return 0;
    ++p;
    return Values(text, length, &p, values, most, &count);
  };
  if (letterTag('b') || letterTag('i') || letterTag('u')) {
    const char letter = char(ToLowerChar(static_cast<unsigned char>(text[p])));
    const int32_t flag = letter == 'b'   ? kStyleBold
                         : letter == 'i' ? kStyleItalic
                                         : kStyleUnderlined;
    // Bold, italic and underline are on/off flags, not counters: one closing tag clears the flag
    // however many opening tags came before.
    next.style = closing ? next.style & ~flag : next.style | flag;
    ++p;
  } else if (startsWith("color")) {
    p += 5;
    if (int32_t rc = takeValues(1)) return rc;
    if (closing) {
      // A closing colour tag with none open is a syntax error; an opening one needs a value.
      if (colours_.empty()) return ERR_TEXTSYNTAX;
      next.colour = colours_.back();
      colours_.pop_back();
    } else {
      if (count == 0) return ERR_TEXTARG;
      colours_.push_back(next.colour);
      next.colour = uint32_t(values[0]);
    }
  } else if (startsWith("shadow")) {
    p += 6;
    if (int32_t rc = takeValues(3)) return rc;
    // Closing a shadow or an edge clears only its style bit; its colour and size stay for the next
    // opening tag.
    if (closing) {
      next.style &= ~kStyleShadow;
    } else {
      next.style |= kStyleShadow;
      if (count >= 1) next.shadowColour = uint32_t(values[0]);
      if (count >= 2) {
        // Sizes given in tags are held to 1..64 for shadows and 1..8 for edges.
        if (values[1] < 1 || values[1] > 64) return ERR_WRONGUSAGE;
        next.shadowSize = values[1];
      }
      if (count >= 3) next.shadowDirection = values[2];
    }
  } else if (startsWith("edge")) {
    p += 4;
    if (int32_t rc = takeValues(2)) return rc;
    if (closing) {
      next.style &= ~kStyleEdge;
    } else {
      next.style |= kStyleEdge;
      if (count >= 1) next.edgeColour = uint32_t(values[0]);
      if (count >= 2) {
        if (values[1] < 1 || values[1] > 8) return ERR_WRONGUSAGE;
        next.edgeSize = values[1];
      }
    }
  } else {
    return ERR_UNKTEXTFMT;
  }
  while (p < length && IsBlankOrTab(text[p])) ++p;
  // Anything but ']' after the values, such as a value beyond the allowed count, fails the tag.
  if (p >= length || text[p] != ']') return ERR_SQBRACKETCLOSE;
  *i = p + 1;
  // A tag that changes no setting leaves the run whole.
  if (!SameStyle(next, style_)) {
    // The word's text before the tag becomes a run of its own, apart from the text before the
    // word, so that the word can move to the next line as a whole.
    if (*firstRun == SIZE_MAX && pendingOffset_ < wordStart) {
      std::string word = out_.text.substr(wordStart);
      out_.text.resize(wordStart);
      ClosePending();
      out_.text += word;
    }
    if (*firstRun == SIZE_MAX) *firstRun = out_.runs.size();
    // The word's text before the tag then closes in the old style.
    ClosePending();
    style_ = next;
  }
  return 0;
}

int32_t RunBuilder::Run() {
  // Only encodings 0 and 1 are accepted.
  if (s_.encoding < 0 || s_.encoding > 1) return ERR_WRONGUSAGE;
  style_ = s_.style;
  const qvFont* font = FontOf(style_);
  fontHeight_ = font ? font->height : 0;
  out_.fontHeight = fontHeight_;
  out_.encoding = s_.encoding;
  int32_t x0 = 0;
  // Print layout starts at the cursor, relative to the left margin, and wraps at the inclusive
  // margin width; other kinds start at 0 and use marginRight as the width.
  if (kind_ == kLayoutPrint) {
    x0 = s_.cursorX - s_.marginLeft;
    wrap_ = s_.marginRight - s_.marginLeft + 1;
  } else {
    wrap_ = s_.marginRight;
  }
  // A first pass forgets old choices before recording new ones; a known set is replayed unchanged.
  if (!s_.breaksKnown) s_.breaks.clear();
  if (!s_.tabsKnown) s_.tabResults.clear();
  StartPending(x0);
  const char* text = s_.text.data();
  const size_t length = s_.text.size();
  size_t i = 0;
  // A NUL byte ends the text before its length is reached.
  while (i < length && text[i] != '\0') {
    const char c = text[i];
    // Only print layout treats tabs as stops; elsewhere a tab is a blank, and carriage returns are
    // dropped.
    if (c == '\t' && kind_ == kLayoutPrint) {
      if (int32_t rc = Tab()) return rc;
      ++i;
    } else if (c == '\n') {
      LineBreak();
      ++i;
    } else if (c == '\r') {
      ++i;
    } else if (c == ' ' || c == '\t') {
      out_.text += ' ';
      ++i;
    } else {
      const size_t wordStart = out_.text.size();
      size_t firstRun = SIZE_MAX;
      while (i < length) {
        const char w = text[i];
        if (w == '\0' || w == ' ' || w == '\r' || w == '\n' || w == '\t') break;
        // Unless the text is literal, '[[' and ']]' stand for the brackets themselves, a single
        // '[' opens a tag, and a single ']' is a syntax error.
        if (!literal_ && w == '[') {
          if (i + 1 < length && text[i + 1] == '[') {
            out_.text += '[';
            i += 2;
            continue;
          }
          if (int32_t rc = Tag(text, length, &i, wordStart, &firstRun)) return rc;
          continue;
        }
        if (!literal_ && w == ']') {
          if (i + 1 < length && text[i + 1] == ']') {
            out_.text += ']';
            i += 2;
            continue;
          }
          return ERR_TEXTSYNTAX;
        }
        out_.text += w;
        ++i;
      }
      if (int32_t rc = EndWord(wordStart, firstRun == SIZE_MAX ? out_.runs.size() : firstRun))
        return rc;
    }
  }
  ClosePending();
  out_.endX = pendingX_;
  out_.endY = y_;
  // Breaks count as known only when some were recorded, so a text that needed none is measured
  // again next time; tab results always count as known.
  if (!s_.breaksKnown) s_.breaksKnown = s_.breaks.size() > 0;
  s_.tabsKnown = true;
  // Trailing blanks go from each line's last run when they would show.
  for (size_t r = 0; r < out_.runs.size();) {
    qvTextRun& run = out_.runs[r];
    const bool last = r + 1 == out_.runs.size() || out_.runs[r + 1].y != run.y;
    if (last && ((run.style.style & kStyleUnderlined) || s_.align != kCoordLeft)) {
      while (run.length > 0 && out_.text[run.offset + run.length - 1] == ' ') --run.length;
      if (run.length == 0) {
        out_.runs.erase(out_.runs.begin() + std::ptrdiff_t(r));
        continue;
      }
      MeasureStyledText(out_.text.data() + run.offset, run.length, s_.encoding, run.style,
                        &run.extent);
    }
    ++r;
  }
  return 0;
}

// The starting values let the first run set left and right; topExtra and bottomExtra start at 0,
// so they stay at most and at least 0 respectively.
struct Bounds {
  int32_t left = INT32_MAX, right = INT32_MIN, inkRight = INT32_MIN;
  int32_t topExtra = 0, bottomExtra = 0, lastY = 0;
};

// left takes in ink left of the pen and the leftward reach of edge and shadow; inkRight is one
// past the font's ink alone and is used for alignment.
Bounds RunBounds(const qvTextRuns& runs) {
  Bounds b;
  for (const qvTextRun& r : runs.runs) {
    const qvStyledExtent& e = r.extent;
    b.left = std::min(b.left, r.x + std::min(e.font.left, 0) + e.leftExtra);
    b.right = std::max(b.right, r.x + e.drawnWidth + e.rightExtra);
    b.inkRight = std::max(b.inkRight, r.x + e.font.right + 1);
    b.topExtra = std::min(b.topExtra, e.topExtra);
    b.bottomExtra = std::max(b.bottomExtra, e.bottomExtra);
    b.lastY = std::max(b.lastY, r.y);
  }
  return b;
}

}  // namespace

// Adds to the font's extent the room that styles the engine does not draw itself will take.
void MeasureStyledText(const char* text, size_t length, int32_t encoding,
                       const qvTextSettings& style, qvStyledExtent* out) {
  *out = {};
  const qvFont* font = FontOf(style);
  MeasureTextRun(font, text, length, style.style, encoding, &out->font);
  qvTextExtent& e = out->font;
  const int32_t height = font ? font->height : 0, baseline = font ? font->baseline : 0;
  e.height = height;
  // Soft bold adds one column unless the text is anti-aliased.
  if ((style.style & kStyleBold) && !FontEngineDoesStyle(font, kStyleBold) &&
      !(style.style & kStyleAntialias))
    e.right += 1;
  // Soft italic slants about the baseline. Example: height 16 and baseline 12 push the right edge
  // 6 columns further and the left edge 2 columns back.
  if ((style.style & kStyleItalic) && !FontEngineDoesStyle(font, kStyleItalic)) {
    e.right += baseline / 2;
    e.left -= (height - baseline) / 2;
  }
  // The drawn width follows the ink when it reaches the advance, else the advance. Example:
  // advance 20 and right 22 give 23.
  out->drawnWidth = e.right >= e.advance ? e.right + 1 : e.advance;
  if (style.style & kStyleEdge) {
    // The edge widens all four sides by its size, clamped to 1..64.
    const int32_t edge = std::clamp(style.edgeSize, 1, 64);
    out->topExtra = out->leftExtra = -edge;
    out->bottomExtra = out->rightExtra = edge;
  }
  if (style.style & kStyleShadow) {
    int32_t dx = 0, dy = 0;
    // The shadow's offset widens only the sides it points to, and only where it reaches beyond the
    // edge.
    ShadowOffset(style.shadowDirection, std::clamp(style.shadowSize, 1, 64), &dx, &dy);
    out->topExtra = std::min(out->topExtra, dy);
    out->bottomExtra = std::max(out->bottomExtra, dy);
    out->leftExtra = std::min(out->leftExtra, dx);
    out->rightExtra = std::max(out->rightExtra, dx);
  }
}

// Any failure, including running out of memory, leaves out empty.
int32_t BuildTextRuns(qvTextLayoutState* state, int32_t kind, bool literal,
                      const qvConstantLookup& lookup, qvTextRuns* out) {
  *out = {};
  try {
    RunBuilder builder(state, kind, literal, lookup, out);
    int32_t rc = builder.Run();
    if (rc != 0) *out = {};
    return rc;
  } catch (const std::bad_alloc&) {
    *out = {};
    return ERR_MEM;
  }
}

// A null block is ignored; after its parts are freed the block is reset.
void FreeTextBlock(qvTextBlockResult* block) {
  if (!block) return;
  FreeBitMap(block->bitmap);
  FreeMaskOrAlpha(block->mask);
  FreeMaskOrAlpha(block->alpha);
  *block = {};
}

// Lays the runs out in one block: it finds the bounds, shifts lines for alignment, sizes and
// allocates the block, then draws each run into a shape of its own and composites it with
// EdgeDraw. With no runs it returns success and an empty result.
int32_t RenderTextRuns(qvTextRuns* runs, int32_t align, int32_t widthLimit,
                       qvTextBlockResult* out) {
  *out = {};
  if (runs->runs.empty()) return 0;
  Bounds b = RunBounds(*runs);
  // Lines move right by what their ink lacks of the block's.
  if (align == kCoordCenter || align == kCoordRight) {
    // Runs of one line are contiguous and share a y value; each line is shifted by the gap between
    // the block's ink right and its last run's. Example: inkRight 101 and a last run at x 40 with
    // font right 59 give a shift of 101 - 99 - 1 = 1, which centring halves to 0.
    for (size_t first = 0; first < runs->runs.size();) {
      size_t last = first;
      while (last + 1 < runs->runs.size() && runs->runs[last + 1].y == runs->runs[first].y) ++last;
      const qvTextRun& end = runs->runs[last];
      int32_t shift = b.inkRight - (end.x + end.extent.font.right) - 1;
      if (align == kCoordCenter) shift /= 2;
      for (size_t r = first; r <= last; ++r) runs->runs[r].x += shift;
      first = last + 1;
    }
  }
  int64_t width = int64_t(b.right) - b.left;
  // A positive limit caps the width measured from x 0, hence the subtraction of left.
  if (widthLimit > 0) width = std::min<int64_t>(width, int64_t(widthLimit) - b.left);
  // Example: font height 16, last line at y 32, and extras of -2 and 3 give 16 + 3 + 32 + 1 + 2 =
  // 54 rows.
  const int64_t height = int64_t(runs->fontHeight) + b.bottomExtra + b.lastY + 1 -
                         int64_t(b.topExtra);
  // Sizes beyond INT32_MAX / 8 are reported as a memory failure.
  if (width < 1 || height < 1 || width > INT32_MAX / 8 || height > INT32_MAX / 8) return ERR_MEM;
  bool useAlpha = false;
  for (const qvTextRun& r : runs->runs) {
    const int32_t st = r.style.style;
    // A single anti-aliased run, or a single colour with a non-zero top byte, makes the whole
    // block use an alpha plane instead of a mask.
    if ((st & kStyleAntialias) || (r.style.colour >> 24) != 0 ||
        ((st & kStyleShadow) && (r.style.shadowColour >> 24) != 0) ||
        ((st & kStyleEdge) && (r.style.edgeColour >> 24) != 0))
      useAlpha = true;
  }
  qvTextBlockResult block;
  block.width = int32_t(width);
  block.height = int32_t(height);
  block.xOffset = b.left;
  block.yOffset = b.topExtra;
  block.bitmap = AllocClearedBitMap(block.width, block.height);
  if (useAlpha)
    block.alpha = AllocAlphaChannel(block.width, block.height, true);
  else
    block.mask = AllocMask(block.width, block.height, true);
  if (!block.bitmap || (!block.alpha && !block.mask)) {
    FreeTextBlock(&block);
    return ERR_MEM;
  }
  const qvTextBlock target{block.bitmap, block.mask, block.alpha};
  for (const qvTextRun& r : runs->runs) {
    const qvFont* font = FontOf(r.style);
    if (!font) continue;
    // Ink left of the run's pen (a first glyph kerned or bearing left of it) is drawn too: the
    // block's left reaches it, so the shape starts that far left of the pen.
    const int32_t inkLeft = std::clamp(-r.extent.font.left, 0, kMaxInkLeft);
    // The shape has room for the drawn width or the advance, one more column, and the ink left of
    // the pen, plus one row more than the font's height.
    const int32_t shapeWidth = std::max({r.extent.drawnWidth, r.extent.font.advance, 1}) + 1 +
                               inkLeft;
    // Anti-aliased glyphs come as coverage: their shape is an 8-bit plane.
    const bool coverage = (r.style.style & kStyleAntialias) != 0 && font->antialias != 0;
    qvPlane* glyphs = coverage ? AllocAlphaChannel(shapeWidth, font->height + 1, true)
                               : AllocMask(shapeWidth, font->height + 1, true);
    // Colour bitmap fonts also draw their colours into a bitmap of the same size.
    qvBitMap* colours = font->kind == kFontKindColorBitmap
                            ? AllocClearedBitMap(shapeWidth, font->height + 1)
                            : nullptr;
    if (!glyphs || (font->kind == kFontKindColorBitmap && !colours)) {
      FreeMaskOrAlpha(glyphs);
      FreeBitMap(colours);
      FreeTextBlock(&block);
      return ERR_MEM;
    }
    RenderTextRun(font, qvTextTarget{colours, glyphs}, inkLeft, 0, runs->text.data() + r.offset,
                  r.length, r.style.style, runs->encoding, nullptr, kShapeMode);
    qvRunShape shape;
    shape.shape = glyphs;
    shape.coverage = coverage;
    shape.colourGlyphs = colours;
    shape.width = shapeWidth;
    shape.height = font->height;
    shape.baseline = font->baseline;
    shape.advance = r.extent.font.advance;
    shape.inkLeft = inkLeft;
    // EdgeDraw is told which styles the engine left undone, so that it can add them itself.
    shape.softBold = !FontEngineDoesStyle(font, kStyleBold);
    shape.softItalic = !FontEngineDoesStyle(font, kStyleItalic);
    shape.softUnderline = !FontEngineDoesStyle(font, kStyleUnderlined);
    // Positions are made relative to the block's top left.
    int32_t rc = EdgeDraw(target, r.x - b.left, r.y - b.topExtra, r.style, shape);
    FreeMaskOrAlpha(glyphs);
    FreeBitMap(colours);
    if (rc != 0) {
      FreeTextBlock(&block);
      return rc;
    }
  }
  *out = block;
  return 0;
}

int32_t RenderTextLine(const char* text, size_t length, int32_t encoding,
                       const qvTextSettings& style, qvTextBlockResult* out, int32_t* advance) {
  *out = {};
  *advance = 0;
  const qvFont* font = FontOf(style);
  // A missing font is reported as a memory failure.
  if (!font) return ERR_MEM;
  // The line is measured and then drawn: each glyph the caches do not keep is rendered once.
  qvGlyphHold hold;
  const uint32_t rgb = style.colour & 0xFFFFFF;
  qvTextBlockResult block;
  if ((style.style & kStyleAntialias) != 0 && font->antialias != 0) {
    // As the general layout draws a run of one line: the block as wide as the drawn text with
    // the ink left of the pen, one row below the line for the glyph plane's extra row, the
    // coverage its alpha and the colour wherever the coverage is not 0.
    qvStyledExtent e;
    MeasureStyledText(text, length, encoding, style, &e);
    const int32_t inkLeft = std::clamp(-e.font.left, 0, kMaxInkLeft);
    const int64_t width = int64_t{e.drawnWidth} + inkLeft;
    const int64_t height = int64_t{font->height} + 1;
    if (width < 1 || height < 1 || width > INT32_MAX / 8 || height > INT32_MAX / 8) return ERR_MEM;
    block.width = static_cast<int32_t>(width);
    block.height = static_cast<int32_t>(height);
    block.xOffset = -inkLeft;
    block.bitmap = AllocClearedBitMap(block.width, block.height);
    block.alpha = AllocAlphaChannel(block.width, block.height, true);
    if (!block.bitmap || !block.alpha) {
      FreeTextBlock(&block);
      return ERR_MEM;
    }
    RenderTextRun(font, qvTextTarget{nullptr, block.alpha}, inkLeft, 0, text, length, style.style,
                  encoding, nullptr, kShapeMode);
    // Every pixel whose coverage is not 0 takes the colour without its top byte, and the others
    // become 0: 0u - 1 is all ones, so the AND keeps the colour.
    for (int32_t y = 0; y < block.height; ++y) {
      const uint8_t* a = block.alpha->data + int64_t{y} * block.alpha->bytesPerRow;
      auto* d = reinterpret_cast<uint32_t*>(block.bitmap->pixels +
                                            int64_t{y} * block.bitmap->bytesPerRow);
      // Without a branch, so that the loop goes a vector at a time.
      for (int32_t x = 0; x < block.width; ++x) d[x] = rgb & (0u - uint32_t{a[x] != 0});
    }
    *advance = e.font.advance;
  } else {
    qvTextExtent e;
    MeasureTextRun(font, text, length, style.style, encoding, &e);
    const int32_t inkLeft = std::clamp(-e.left, 0, kMaxInkLeft);
    // This path sizes the block by the plain font extent, with no style widening, and draws the
    // text twice: the colour into the bitmap and the shape into the mask.
    block.width = std::max({e.advance, e.right + 1, 1}) + inkLeft;
    block.height = std::max(font->height, 1);
    block.xOffset = -inkLeft;
    block.bitmap = AllocClearedBitMap(block.width, block.height);
    block.mask = AllocMask(block.width, block.height, true);
    if (!block.bitmap || !block.mask) {
      FreeTextBlock(&block);
      return ERR_MEM;
    }
    RenderTextRun(font, qvTextTarget{block.bitmap, nullptr}, inkLeft, 0, text, length, style.style,
                  encoding, nullptr, rgb);
    RenderTextRun(font, qvTextTarget{nullptr, block.mask}, inkLeft, 0, text, length, style.style,
                  encoding, nullptr, kShapeMode);
    *advance = e.advance;
  }
  *out = block;
  return 0;
}

int32_t LayoutTextBlock(qvTextLayoutState* state, int32_t kind, bool literal,
                        const qvConstantLookup& lookup, qvTextBlockResult* out) {
  *out = {};
  const qvFont* font = FontOf(state->style);
  if (!font) return ERR_MEM;
  // Asking for anti-aliasing from a font that has none fails at once.
  if ((state->style.style & kStyleAntialias) && !font->antialias) return ERR_ANTIALIAS;
  // The runs are measured as they are built and drawn afterwards: each glyph the caches do not
  // keep is rendered once.
  qvGlyphHold hold;
  qvTextRuns runs;
  // An empty text is one blank: a line of the font's height.
  std::string saved;
  const bool empty = state->text.empty();
  // The blank is placed in the state only for the build, and the caller's text is restored before
  // any result is checked.
  if (empty) {
    saved.swap(state->text);
    state->text.assign(1, ' ');
  }
  int32_t rc = BuildTextRuns(state, kind, literal, lookup, &runs);
  if (empty) state->text.swap(saved);
  if (rc != 0) return rc;
  // A non-empty text can still yield no runs, for example one made only of line breaks, or of
  // blanks that a centred line cuts; the result is then a cleared column one pixel wide and as
  // tall as the font.
  if (runs.runs.empty()) {
    qvTextBlockResult block;
    block.width = 1;
    block.height = std::max(font->height, 1);
    block.bitmap = AllocClearedBitMap(1, block.height);
    block.mask = AllocMask(1, block.height, true);
    if (!block.bitmap || !block.mask) {
      FreeTextBlock(&block);
      return ERR_MEM;
    }
    *out = block;
  } else if ((rc = RenderTextRuns(&runs, state->align, 0, out)) != 0) {
    return rc;
  }
  // Print layout moves the block to page coordinates and leaves the cursor after the text, with x
  // absolute and y advanced by the lines used.
  if (kind == kLayoutPrint) {
    out->xOffset += state->marginLeft;
    out->yOffset += state->cursorY;
    state->cursorX = runs.endX + state->marginLeft;
    state->cursorY += runs.endY;
  }
  return 0;
}

}  // namespace qv
