// The tracker-module replayer: parsing, the row and tick effects, and the mixer.
#include "media/tracker.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "base/errors.h"
#include "image/image.h"
#include "media/tracker_mix.h"

namespace qv {

namespace {

// The format's standard period table: finetunes 0..7, then -8..-1 (stored as 8..15).
const int16_t kPeriods[16][36] = {
    {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
     302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113},
    {850, 802, 757, 715, 674, 637, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337, 318,
     300, 284, 268, 253, 239, 225, 213, 201, 189, 179, 169, 159, 150, 142, 134, 126, 119, 113},
    {844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335, 316,
     298, 282, 266, 251, 237, 224, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118, 112},
    {838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332, 314,
     296, 280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118, 111},
    {832, 785, 741, 699, 660, 623, 588, 555, 524, 495, 467, 441, 416, 392, 370, 350, 330, 312,
     294, 278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 124, 117, 110},
    {826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 328, 309,
     292, 276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116, 109},
    {820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325, 307,
     290, 274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115, 109},
    {814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323, 305,
     288, 272, 256, 242, 228, 216, 204, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114, 108},
    {907, 856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339,
     320, 302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120},
    {900, 850, 802, 757, 715, 675, 636, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337,
     318, 300, 284, 268, 253, 238, 225, 212, 200, 189, 179, 169, 159, 150, 142, 134, 126, 119},
    {894, 844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335,
     316, 298, 282, 266, 251, 237, 223, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118},
    {887, 838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332,
     314, 296, 280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118},
    {881, 832, 785, 741, 699, 660, 623, 588, 555, 524, 494, 467, 441, 416, 392, 370, 350, 330,
     312, 294, 278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 123, 117},
    {875, 826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 328,
     309, 292, 276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116},
    {868, 820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325,
     307, 290, 274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115},
    {862, 814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323,
     305, 288, 272, 256, 242, 228, 216, 203, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114},
};

const uint8_t kSine[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212,
                           224, 235, 244, 250, 253, 255, 253, 250, 244, 235, 224,
                           212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

// Indexed by the EF speed (0..15, so always in range) and added to the channel's funk counter on
// every tick; a step fires once the counter reaches 128.
const uint8_t kFunk[16] = {0, 5, 6, 7, 8, 10, 11, 13, 16, 19, 22, 26, 32, 43, 64, 128};

// 64 rows x 4 channels = 256 cells, the stride between patterns in `cells`.
constexpr int32_t kCellsPerPattern = kTrackerRows * kTrackerChannels;

// Searches only the finetune-0 row, so any period, including one already taken from another
// finetune row, maps back to a note index 0..35.
int32_t NoteIndex(int32_t period) {
  int best = 0;
  int32_t bestDiff = INT32_MAX;
  for (int i = 0; i < 36; i++) {
    int32_t d = std::abs(kPeriods[0][i] - period);
    // Strict less-than keeps the first of two equally near entries, the larger period. Example:
    // 830 is 26 from 856 and 22 from 808, so index 1.
    if (d < bestDiff) {
      bestDiff = d;
      best = i;
    }
  }
  return best;
}

// Big-endian 16-bit read, the byte order of the module's header fields.
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return std::min(std::max(v, lo), hi); }

// The shape is `kind & 3`: 0 sine, 1 ramp, and both 2 and 3 square. Bit 4 of the wave setting is
// ignored here; it only controls retriggering. `pos` must be 0..63.
int32_t Wave(int32_t kind, int32_t pos) {
  switch (kind & 3) {
    case 0:
      return pos < 32 ? kSine[pos & 31] : -kSine[pos & 31];
    case 1:
      // The ramp runs 0, 8 .. 248 over the first half, then jumps to -256 and climbs to -8.
      return pos < 32 ? pos * 8 : pos * 8 - 512;
    default:
      return pos < 32 ? 255 : -255;
  }
}

// Every period change goes through here so that the step the mixer reads always matches `period`.
void SetPeriod(qvTrackerChannel* c, int32_t period) {
  c->period = period;
  c->step = TrackerStep(period);
}

// Starts the channel's current sample at `offset` bytes (past the end: silent, or the loop start
// of a looping sample).
void StartSample(qvTrackerModule* m, qvTrackerChannel* c, int32_t offset) {
  // No sample ever chosen: the channel stays silent.
  if (c->sample == 0) {
    c->position = -1;
    return;
  }
  const qvTrackerSample& s = m->samples[c->sample - 1];
  // Offsets are in bytes; positions are in 1/16384 of a sample. Example: offset 256 becomes 256 <<
  // 14.
  int64_t at = static_cast<int64_t>(offset) << 14;
  if (at >= s.length) at = s.loops ? s.repeatStart : -1;
  c->position = at;
}

// The sample-number and note part of the channel's cell (on the row's first tick, or on tick x of
// a note delay).
void ApplyCellNote(qvTrackerModule* m, qvTrackerChannel* c) {
  const qvTrackerCell& cell = c->cell;
  bool hasPeriod = cell.period != 0;
  // The parsed sample number can reach 255; anything outside 1..31 counts as no sample.
  int32_t number = cell.sample >= 1 && cell.sample <= kTrackerSamples ? cell.sample : 0;
  if (number != 0) {
    const qvTrackerSample& s = m->samples[number - 1];
    // With a note, the sample switches now. Without one, the number waits in `pending` until
    // MixChannel reaches the playing sample's loop wrap.
    if (hasPeriod) {
      c->sample = number;
      c->pending = 0;
      c->finetune = s.finetune;
    } else {
      c->pending = number;
    }
    // A sample number always reloads the volume, even without a note. Stored volumes run 0..64,
    // while channel volume is capped at 63.
    c->baseVolume = c->volume = std::min(s.volume, 63);
  } else if (hasPeriod) {
    if (c->pending != 0) {
      c->sample = c->pending;
      c->pending = 0;
      c->finetune = m->samples[c->sample - 1].finetune;
    }
    // A note with no sample number reloads the sample's volume unless the effect is 0, C or F.
    bool keeps = cell.effect == 0 || cell.effect == 0xC || cell.effect == 0xF;
    if (!keeps && c->sample != 0) {
      c->baseVolume = c->volume = std::min(m->samples[c->sample - 1].volume, 63);
    }
  }
  if (!hasPeriod) return;
  // E5 sets the finetune before the lookup, so this note already uses the new row.
  if (cell.effect == 0xE && cell.paramHi == 5) c->finetune = cell.paramLo;
  // The stored period is snapped to the nearest note, then read from the row of the channel's
  // finetune.
  int32_t period = LookupTrackerPeriod(cell.period, c->finetune, 0);
  // Under tone portamento the note only becomes the target. The period, waveform positions and
  // sample position are left as they are.
  if (cell.effect == 3 || cell.effect == 5) {
    c->portaTarget = period;
    return;
  }
  c->notePeriod = period;
  SetPeriod(c, period);
  // Wave values with bit 4 set keep the waveform position across notes; otherwise each note
  // restarts it at 0.
  if ((c->vibratoWave & 4) == 0) c->vibratoPos = 0;
  if ((c->tremoloWave & 4) == 0) c->tremoloPos = 0;
  int32_t offset = 0;
  if (cell.effect == 9) {
    // Parameter 0 reuses the last offset. Example: 9 with parameter 0x10 starts at 4096 bytes, and
    // a later 900 starts there again.
    if (cell.param != 0) c->lastOffset = cell.param * 256;
    offset = c->lastOffset;
  }
  StartSample(m, c, offset);
}

// Writes `volume` too, which discards any tremolo offset from the row.
void VolumeSlide(qvTrackerChannel* c) {
  c->baseVolume = Clamp(c->baseVolume + c->volumeSlide, 0, 63);
  c->volume = c->baseVolume;
}

// Runs on every tick, tick 0 included. It rewrites bytes of the module's own copy of the sample
// data, so the change outlasts the note and playback resets until the file is parsed again.
void Funk(qvTrackerModule* m, qvTrackerChannel* c) {
  if (c->funkSpeed == 0) return;
  c->funkCount += kFunk[c->funkSpeed];
  if (c->funkCount < 128) return;
  c->funkCount = 0;
  // The counter is reset even when there is no looping sample to change.
  if (c->sample == 0) return;
  qvTrackerSample& s = m->samples[c->sample - 1];
  if (!s.loops) return;
  int32_t start = static_cast<int32_t>(s.repeatStart >> 14);
  int32_t length = static_cast<int32_t>(s.repeatLength >> 14);
  // The index advances before the write, so the first byte inverted is the loop's second byte.
  // Loops are longer than 2 bytes, so `length` is at least 3.
  if (++c->funkPos >= length) c->funkPos = 0;
  s.data[start + c->funkPos] = static_cast<int8_t>(~s.data[start + c->funkPos]);
}

// Runs once per tick for each channel, after any row read on tick 0.
void TickChannel(qvTrackerModule* m, qvTrackerChannel* c) {
  const qvTrackerCell& cell = c->cell;
  int32_t t = m->tick;
  Funk(m, c);
  // ED x: the held note starts on tick x, which the row code has already checked is below the
  // speed.
  if (c->delayed && t == cell.paramLo) {
    c->delayed = false;
    ApplyCellNote(m, c);
  }
  // Tick 0 belongs to the row code. All continuous effects below act only on the later ticks of a
  // row.
  if (t == 0) return;
  switch (cell.effect) {
    case 0:
      if (cell.param != 0) {
        // Arpeggio cycles base, +x and +y semitones. Example: 037 at speed 6 gives +3, +7, 0, +3,
        // +7 on ticks 1..5.
        int32_t offset = t % 3 == 1 ? cell.paramHi : t % 3 == 2 ? cell.paramLo : 0;
        SetPeriod(c, LookupTrackerPeriod(c->notePeriod, c->finetune, offset));
      }
      break;
    case 1:
    case 2:
      // `slide` was set on tick 0 as -p for effect 1 and +p for effect 2.
      c->notePeriod = Clamp(c->notePeriod + c->slide, kTrackerMinPeriod, kTrackerMaxPeriod);
      SetPeriod(c, c->notePeriod);
      break;
    case 3:
    case 5:
      // Needs a target, a speed and a sounding note. The period moves toward the target without
      // overshooting it.
      if (c->portaTarget != 0 && c->portaSpeed != 0 && c->notePeriod != 0) {
        if (c->notePeriod < c->portaTarget) {
          c->notePeriod = std::min(c->notePeriod + c->portaSpeed, c->portaTarget);
        } else {
          c->notePeriod = std::max(c->notePeriod - c->portaSpeed, c->portaTarget);
        }
        int32_t shown = c->notePeriod;
        // Glissando snaps only the heard period to a semitone; `notePeriod` keeps sliding in fine
        // steps.
        if (c->glissando != 0) shown = LookupTrackerPeriod(shown, c->finetune, 0);
        SetPeriod(c, Clamp(shown, kTrackerMinPeriod, kTrackerMaxPeriod));
      }
      if (cell.effect == 5) VolumeSlide(c);
      break;
    case 4:
    case 6:
      if (c->notePeriod != 0) {
        // Position wraps at 64. Example: depth 4 at the wave's peak of 255 moves the period by
        // 4*255/128 = 7.
        c->vibratoPos = (c->vibratoPos + c->vibratoSpeed) & 63;
        int32_t p = c->notePeriod + c->vibratoDepth * Wave(c->vibratoWave, c->vibratoPos) / 128;
        SetPeriod(c, Clamp(p, kTrackerMinPeriod, kTrackerMaxPeriod));
      }
      if (cell.effect == 6) VolumeSlide(c);
      break;
    case 7:
      c->tremoloPos = (c->tremoloPos + c->tremoloSpeed) & 63;
      // Only `volume` moves; `baseVolume` stays for the next row. Depth is already doubled, so y =
      // 8 at the peak gives 16*255/256 = 15.
      c->volume = Clamp(c->baseVolume + c->tremoloDepth * Wave(c->tremoloWave, c->tremoloPos) / 256,
                        0, 63);
      break;
    case 0xA:
      VolumeSlide(c);
      break;
    case 0xE:
      // E9 y retriggers on every tick divisible by y. Tick 0 is excluded by the return above, and
      // the row code handles it.
      if (cell.paramHi == 9 && cell.paramLo != 0 && t % cell.paramLo == 0) {
        StartSample(m, c, 0);
      } else if (cell.paramHi == 0xC && t == cell.paramLo) {
        c->baseVolume = c->volume = 0;
      }
      break;
    default:
      break;
  }
}

// The row's first-tick effects for one channel. Sets *jump / *breakRow / *loopTo.
void RowEffects(qvTrackerModule* m, qvTrackerChannel* c, int32_t* jump, int32_t* breakRow,
                int32_t* loopTo) {
  const qvTrackerCell& cell = c->cell;
  int32_t x = cell.paramHi, y = cell.paramLo, p = cell.param;
  switch (cell.effect) {
    case 1:
      // Only the first tick stores the slide; later ticks apply it.
      c->slide = -p;
      break;
    case 2:
      c->slide = p;
      break;
    case 3:
      if (p != 0) c->portaSpeed = p;
      break;
    case 4:
      if (x != 0) c->vibratoSpeed = x;
      if (y != 0) c->vibratoDepth = y;
      break;
    case 5:
    case 6:
    case 0xA:
      // Up (x) wins over down (y) when both are given.
      c->volumeSlide = x != 0 ? x : -y;
      break;
    case 7:
      if (y != 0) c->tremoloDepth = 2 * y;
      if (x != 0) c->tremoloSpeed = x;
      break;
    case 0xB:
      // A jump back to or before the current position counts as one more end of the song.
      if (m->position >= p) m->songEnds++;
      *jump = p;
      // With no break, the jump lands on row 0. A D on a later channel of the same row still
      // overrides this, since D assigns unconditionally.
      if (*breakRow < 0) *breakRow = 0;
      break;
    case 0xC:
      c->baseVolume = c->volume = std::min(p, 63);
      break;
    case 0xD: {
      // The parameter is read as two decimal digits. Example: D32 breaks to row 32, while D65 (65
      // > 63) and D00 both go to row 0.
      int32_t r = x * 10 + y;
      *breakRow = r >= 1 && r <= 63 ? r : 0;
      break;
    }
    case 0xE:
      switch (x) {
        case 0:
          // Even y turns the filter on, odd turns it off; the parser always allows the filter.
          if (m->filterAllowed) m->filterOn = (y & 1) == 0;
          break;
        case 1:
        case 2:
          if (c->notePeriod != 0) {
            c->notePeriod = Clamp(c->notePeriod + (x == 1 ? -y : y), kTrackerMinPeriod,
                                  kTrackerMaxPeriod);
            SetPeriod(c, c->notePeriod);
          }
          break;
        case 3:
          c->glissando = y;
          break;
        case 4:
          c->vibratoWave = y;
          break;
        case 6:
          // E60 marks the loop start. The first E6 y sets the count and jumps; each later pass
          // decrements it. Example: E62 plays the block 3 times.
          if (y == 0) {
            c->loopRow = m->row;
          } else if (c->loopCount == 0) {
            c->loopCount = y;
            *loopTo = c->loopRow;
          } else if (--c->loopCount != 0) {
            *loopTo = c->loopRow;
          }
          break;
        case 7:
          c->tremoloWave = y;
          break;
        case 9:
          // With a note, ApplyCellNote has already started the sample on this tick.
          if (y != 0 && cell.period == 0) StartSample(m, c, 0);
          break;
        case 0xA:
          c->baseVolume = c->volume = std::min(c->baseVolume + y, 63);
          break;
        case 0xB:
          c->baseVolume = c->volume = std::max(c->baseVolume - y, 0);
          break;
        case 0xC:
          if (y == 0) c->baseVolume = c->volume = 0;
          break;
        case 0xE:
          // ProcessTrackerTick then skips reading the next row for y more tick cycles, repeating
          // this row's tick effects.
          m->patternDelay = y;
          break;
        case 0xF:
          c->funkSpeed = y;
          break;
        default:
          break;
      }
      break;
    case 0xF:
      if (p >= 32) {
        m->tempo = p;
        // Tempo sets the tick length in mixing steps. Example: 125 gives 96000*60/3000 = 1920
        // steps, 20 ms.
        m->tickLength = kTrackerMixRate * 60 / (p * 24);
      } else if (p == 0) {
        // F00 only counts as an end; playback goes on.
        m->songEnds++;
      } else {
        m->speed = p;
      }
      break;
    default:
      break;
  }
}

// Called after every change of position. The mark's frame is the output frame the new position
// applies from.
void Publish(qvTrackerModule* m) {
  m->shownPosition.store(m->position, std::memory_order_relaxed);
  m->shownRow.store(m->row, std::memory_order_relaxed);
  // A tick that begins inside a frame's two steps counts from the next whole frame.
  qvTrackerMark mark{(m->steps + 1) >> 1, m->position, m->row};
  std::lock_guard<std::mutex> hold(m->marksLock);
  // The ring is full: the newest mark overwrites the oldest, and the oldest index moves on.
  if (m->markCount == kTrackerMarks) {
    m->marks[m->markFirst] = mark;
    m->markFirst = (m->markFirst + 1) % kTrackerMarks;
  } else {
    m->marks[(m->markFirst + m->markCount) % kTrackerMarks] = mark;
    m->markCount++;
  }
}

}  // namespace

// Example: period 428 with offset 12 at finetune 0 gives index 24, period 214.
int32_t LookupTrackerPeriod(int32_t period, int32_t finetune, int32_t offset) {
  int32_t index = Clamp(NoteIndex(period) + offset, 0, 35);
  return kPeriods[finetune & 15][index];
}

int32_t TrackerStep(int32_t period) {
  // Period 0 gives step 0: the mixer then stays on one sample position.
  if (period <= 0) return 0;
  // Dividing by a multiple of `period` makes the step inversely proportional to it, so halving the
  // period doubles the pitch.
  return static_cast<int32_t>(1172874197LL / (static_cast<int64_t>(kTrackerMixRate / 50) * period));
}

bool IsTrackerModule(const uint8_t* data, size_t size) {
  // The four tag bytes end at 1084, where pattern data starts.
  return size >= 1084 && std::memcmp(data + 1080, "M.K.", 4) == 0;
}

int32_t ParseTrackerModule(const uint8_t* data, size_t size, qvTrackerModule* m) {
  if (!IsTrackerModule(data, size)) return ERR_UNKNOWNMUSFMT;
  int32_t patterns = 0;
  // The pattern count comes from the highest entry among all 128 order slots, not just those
  // within the song length.
  for (int i = 0; i < 128; i++) patterns = std::max<int32_t>(patterns, data[952 + i] + 1);
  // Each pattern takes 1024 bytes, 64 rows x 4 channels x 4 bytes. Example: a highest entry of 5
  // means 6 patterns, ending at 7228.
  size_t patternEnd = 1084 + static_cast<size_t>(patterns) * 1024;
  if (size < patternEnd) return ERR_UNKNOWNMUSFMT;

  m->image.assign(data, data + size);
  // resize zero-fills the extra bytes, so a mixing kernel that reads past a sample's last byte
  // stays inside the buffer.
  m->image.resize(size + tracker::kSampleReadSlack);
  std::memcpy(m->name, data, 20);
  m->name[20] = 0;
  m->patterns = patterns;
  m->songLength = Clamp(data[950], 1, 128);
  std::memcpy(m->order, data + 952, 128);
  m->cells.resize(static_cast<size_t>(patterns) * kCellsPerPattern);
  for (size_t i = 0; i < m->cells.size(); i++) {
    const uint8_t* b = data + 1084 + i * 4;
    qvTrackerCell& c = m->cells[i];
    // 12-bit period, from the low nibble of byte 0 and all of byte 1.
    c.period = (b[0] & 0x0F) << 8 | b[1];
    // Sample number: high nibble of byte 0 above the high nibble of byte 2.
    c.sample = (b[0] & 0xF0) | b[2] >> 4;
    c.effect = b[2] & 0x0F;
    c.param = b[3];
    c.paramHi = b[3] >> 4;
    c.paramLo = b[3] & 0x0F;
  }
  size_t at = patternEnd;
  for (int i = 0; i < kTrackerSamples; i++) {
    const uint8_t* h = data + 20 + static_cast<ptrdiff_t>(30) * i;
    qvTrackerSample& s = m->samples[i];
    std::memcpy(s.name, h, 22);
    s.name[22] = 0;
    // Lengths and loop fields are stored in 2-byte words.
    int64_t bytes = int64_t{Be16(h + 22)} * 2;
    // A truncated file shortens the sample, and later samples get 0 bytes. Because of this, `at`
    // never passes `size`.
    bytes = std::min<int64_t>(bytes, static_cast<int64_t>(size - at));
    s.data = reinterpret_cast<int8_t*>(m->image.data() + at);
    at += static_cast<size_t>(bytes);
    s.bytes = static_cast<int32_t>(bytes);
    s.finetune = h[24] & 0x0F;
    s.volume = std::min<int32_t>(h[25], 64);
    int64_t start = int64_t{Be16(h + 26)} * 2;
    int64_t length = int64_t{Be16(h + 28)} * 2;
    // A loop starting past the data is dropped.
    if (start >= bytes) length = 0;
    length = std::min(length, bytes - start);
    // Loops of 2 bytes or fewer do not loop; their fields are zeroed.
    s.loops = length > 2;
    if (!s.loops) start = length = 0;
    // From here on, every sample field is in 1/16384-sample units, the same as channel positions.
    s.length = bytes << 14;
    s.repeatStart = start << 14;
    s.repeatLength = length << 14;
    s.loopEnd = (start + length) << 14;
  }
  m->filterAllowed = true;
  m->masterVolume = 256;
  // Hard left for channels 1 and 2, hard right for 0 and 3.
  const float t = std::atan(2.0f * 3.14159265f * 2000.0f / kTrackerOutputRate);
  m->filterA = -(t - 1.0f) / (t + 1.0f);
  m->filterB = (1.0f - m->filterA) / 2.0f;
  ResetTrackerPlayback(m);
  return 0;
}

void ResetTrackerPlayback(qvTrackerModule* m) {
  for (int i = 0; i < kTrackerChannels; i++) {
    qvTrackerChannel& c = m->channels[i];
    // Clears every effect memory and sets sample 0 with position -1, so all channels are silent.
    c = qvTrackerChannel{};
    c.position = -1;
    // MixChannel's left gain is volume x panning, so channels 1 and 2 (255) go left and channels 0
    // and 3 (0) go right.
    c.panning = i == 1 || i == 2 ? 255 : 0;
  }
  m->position = 0;
  m->row = 0;
  m->speed = 6;
  m->tempo = 125;
  m->tickLength = kTrackerMixRate / 50;
  // A tick length of 0 makes the next MixTrackerAudio call read row 0 before it mixes anything.
  m->stepsToTick = 0;  // the first row is read at once
  m->tick = 0;
  m->patternDelay = 0;
  m->songEnds = 0;
  m->filterOn = false;
  std::memset(m->filterHistory, 0, sizeof m->filterHistory);
  m->jumpRequest.store(-1, std::memory_order_relaxed);
  m->steps = 0;
  {
    // Old marks refer to frames from before this reset, so they are dropped; Publish below starts
    // the ring again at frame 0.
    std::lock_guard<std::mutex> hold(m->marksLock);
    m->markFirst = 0;
    m->markCount = 0;
  }
  Publish(m);
}

void SetTrackerPosition(qvTrackerModule* m, int32_t position, int32_t row) {
  // Channels are not touched, so notes already playing keep sounding into the new row.
  m->position = position % m->songLength;
  m->row = Clamp(row, 0, kTrackerRows - 1);
  m->tick = 0;
  m->patternDelay = 0;
  // Zero steps left makes the next mix read this row at once.
  m->stepsToTick = 0;
  Publish(m);
}

void ProcessTrackerRow(qvTrackerModule* m) {
  // `position` is always below `songLength`, and order entries are below `patterns`, because the
  // count came from the largest entry.
  int32_t pattern = m->order[m->position];
  const qvTrackerCell* cells = m->cells.data() + static_cast<size_t>(pattern) * kCellsPerPattern +
                               static_cast<size_t>(m->row) * kTrackerChannels;
  int32_t jump = -1, breakRow = -1, loopTo = -1;
  for (int i = 0; i < kTrackerChannels; i++) {
    qvTrackerChannel* c = &m->channels[i];
    // Arpeggio and vibrato hold for one row only; a tone portamento that goes on keeps the note
    // its glissando last chose.
    bool gliding = (cells[i].effect == 3 || cells[i].effect == 5) && c->glissando != 0;
    // Restores the note period, undoing the last row's arpeggio or vibrato.
    if (!gliding) SetPeriod(c, c->notePeriod);
    c->cell = cells[i];
    // Undoes the last row's tremolo.
    c->volume = c->baseVolume;
    const qvTrackerCell& cell = c->cell;
    c->delayed = false;
    // ED x holds the note until tick x. With no note or sample number, or x at or past the speed,
    // nothing starts at all.
    if (cell.effect == 0xE && cell.paramHi == 0xD && cell.paramLo != 0) {
      // The note starts on tick x only, and never when x is past the row.
      c->delayed = cell.paramLo < m->speed && (cell.period != 0 || cell.sample != 0);
    } else {
      ApplyCellNote(m, c);
    }
    // Runs after the note, so C, EA, EB and EC override the volume the note set.
    RowEffects(m, c, &jump, &breakRow, &loopTo);
  }
  int32_t position = m->position, row = m->row;
  // A jump or break wins over a pattern loop on the same row. A break without a jump moves to the
  // next position.
  if (jump >= 0 || breakRow >= 0) {
    position = jump >= 0 ? jump : position + 1;
    row = breakRow >= 0 ? breakRow : 0;
  } else if (loopTo >= 0) {
    row = loopTo;
  } else if (++row >= kTrackerRows) {
    row = 0;
    position++;
  }
  // Running past the song's end wraps to position 0 and counts an end.
  if (position >= m->songLength) {
    position = 0;
    m->songEnds++;
  }
  // E6 loop starts do not carry over to another position.
  if (position != m->position) {
    for (auto& c : m->channels) c.loopRow = 0;
  }
  m->position = position;
  m->row = row;
  // Publishes the next row to read, with the frame it applies from.
  Publish(m);
}

void ProcessTrackerTick(qvTrackerModule* m) {
  // A pattern delay stands in for the row read on tick 0, so the same cells repeat for another
  // full row of ticks.
  if (m->tick == 0) {
    if (m->patternDelay > 0) {
      m->patternDelay--;
    } else {
      ProcessTrackerRow(m);
    }
  }
  for (auto& c : m->channels) TickChannel(m, &c);
  // Tick wraps at the speed. A speed changed by this row's F takes effect here.
  if (++m->tick >= m->speed) m->tick = 0;
}

namespace {

using MixRunFn = void (*)(int32_t* left, int32_t* right, const tracker::MixRun& r, int32_t gainLeft,
                          int32_t gainRight);

// Mixes `n` steps of one channel into the side sums, in runs that read one sample without
// reaching its end.
void MixChannel(qvTrackerModule* m, qvTrackerChannel* c, int32_t* left, int32_t* right, int32_t n,
                MixRunFn mix) {
  // Silent or sample-less channels add nothing and keep their position.
  if (c->position < 0 || c->sample == 0) return;
  const qvTrackerSample* s = &m->samples[c->sample - 1];
  int64_t pos = c->position;
  const int32_t step = c->step;
  // The volume times the channel's share of each side (the channels sit hard left or hard right:
  // one side takes nothing).
  const int32_t gainLeft = c->volume * c->panning, gainRight = c->volume * (255 - c->panning);
  int32_t i = 0;
  while (i < n) {
    // Looping samples end at the loop end, others at their full length.
    int64_t end = s->loops ? s->loopEnd : s->length;
    if (pos >= end) {
      if (!s->loops) {
        pos = -1;
        break;
      }
      // Subtracting the loop length keeps the fractional overshoot, so the pitch does not drift at
      // the wrap.
      pos -= s->repeatLength;
      // A pending sample number takes over here, at the same offset into its own loop, modulo the
      // new loop length.
      if (c->pending != 0) {
        int64_t over = pos - s->repeatStart;
        c->sample = c->pending;
        c->pending = 0;
        s = &m->samples[c->sample - 1];
        if (!s->loops) {
          pos = -1;
          break;
        }
        pos = s->repeatStart + over % s->repeatLength;
      }
      continue;
    }
    // Steps until the end is reached (at least one).
    int32_t run = n - i;
    // Rounds up so that every read stays below `end`. Example: 10000 units left at step 3000 gives
    // 4 steps, at +0, +3000, +6000 and +9000. With step 0, the run covers all remaining steps.
    if (step > 0) run = static_cast<int32_t>(std::min<int64_t>(run, (end - pos + step - 1) / step));
    // With zero volume the position still advances, so the sample keeps time while inaudible.
    if (gainLeft != 0 || gainRight != 0) {
      mix(left + i, right + i, {s->data, pos, step, run}, gainLeft, gainRight);
    }
    pos += static_cast<int64_t>(step) * run;
    i += run;
  }
  c->position = pos;
}

int16_t Finish(qvTrackerModule* m, int side, int32_t sum) {
  // Shifting by 7 brings a 4-channel sum of sample x volume x panning toward 16-bit range.
  float x = static_cast<float>(sum >> 7);
  if (m->filterOn) {
    float* h = m->filterHistory[side];
    // Each stage is y = B(x + previous x) + A(previous y), run twice per side, with the state kept
    // across calls.
    float y1 = m->filterB * (x + h[0]) + m->filterA * h[1];
    float y2 = m->filterB * (y1 + h[1]) + m->filterA * h[2];
    h[0] = x;
    h[1] = y1;
    h[2] = y2;
    x = y2;
  }
  // Clamps to 16 bits before the narrowing cast.
  x = std::min(std::max(x, -32768.0f), 32767.0f);
  return static_cast<int16_t>(x);
}

// Writes the finished (16-bit) sides of mixing step `step`: the first step of a frame as it
// stands, the second averaged with it.
void PutStep(const qvTrackerModule* m, int16_t* out, int32_t step, int32_t left, int32_t right) {
  // Steps 2k and 2k+1 share frame k, two int16 values (left, right).
  int16_t* frame = out + static_cast<ptrdiff_t>(step >> 1) * 2;
  if ((step & 1) == 0) {
    frame[0] = static_cast<int16_t>(left);
    frame[1] = static_cast<int16_t>(right);
  } else {
    // The second step adds the stored first, then scales. Example: at volume 256, 1000 and 2000
    // give 3000*256 >> 9 = 1500.
    frame[0] = static_cast<int16_t>(m->masterVolume * (frame[0] + left) >> 9);
    frame[1] = static_cast<int16_t>(m->masterVolume * (frame[1] + right) >> 9);
  }
}

// The integer counterpart of Finish without the filter.
int32_t Clamp16(int32_t sum) { return Clamp(sum >> 7, -32768, 32767); }

}  // namespace

void tracker::MixRunScalar(int32_t* left, int32_t* right, const MixRun& r, int32_t gainLeft,
                           int32_t gainRight) {
  int64_t pos = r.pos;
  // With hard panning, one gain is always 0, so only one side is written. Positions index bytes at
  // pos >> 14, with no interpolation.
  if (gainRight == 0) {
    for (int32_t k = 0; k < r.count; k++, pos += r.step) left[k] += r.data[pos >> 14] * gainLeft;
  } else if (gainLeft == 0) {
    for (int32_t k = 0; k < r.count; k++, pos += r.step) right[k] += r.data[pos >> 14] * gainRight;
  } else {
    for (int32_t k = 0; k < r.count; k++, pos += r.step) {
      left[k] += r.data[pos >> 14] * gainLeft;
      right[k] += r.data[pos >> 14] * gainRight;
    }
  }
}

// Reads are taken under the same lock the renderer uses to publish.
void TrackerPositionAt(qvTrackerModule* m, int64_t frame, int32_t* position, int32_t* row) {
  std::lock_guard<std::mutex> hold(m->marksLock);
  if (m->markCount == 0) {
    *position = m->shownPosition.load(std::memory_order_relaxed);
    *row = m->shownRow.load(std::memory_order_relaxed);
    return;
  }
  // Walks back from the newest mark to the first one whose frame is at or before `frame`. If every
  // mark is newer, it stops at the oldest.
  int32_t i = m->markCount - 1;
  while (i > 0 && m->marks[(m->markFirst + i) % kTrackerMarks].frame > frame) i--;
  const qvTrackerMark& mark = m->marks[(m->markFirst + i) % kTrackerMarks];
  *position = mark.position;
  *row = mark.row;
}

void MixTrackerAudio(qvTrackerModule* m, int16_t* out, int32_t frames) {
  // exchange takes a posted jump exactly once, even if another thread posts while this runs.
  int32_t request = m->jumpRequest.exchange(-1, std::memory_order_acq_rel);
  // Example: request (3 << 8) | 16 = 784 moves to position 3, row 16.
  if (request >= 0) SetTrackerPosition(m, request >> 8, request & 0xFF);
#if defined(__x86_64__) || defined(__i386__)
  // The wide kernel is used only when both the current SIMD level and the kernel report AVX2.
  const bool wide = CurrentSimdLevel() == SimdLevel::kAvx2 && tracker::TrackerMixAvx2Available();
  const MixRunFn mix = wide ? tracker::MixRunAvx2 : tracker::MixRunScalar;
#else
  const MixRunFn mix = tracker::MixRunScalar;
#endif
  constexpr int32_t kChunk = 512;
  constexpr int32_t kSlack = 16;  // the wide kernel's last block reaches past the run
  int32_t left[kChunk + kSlack], right[kChunk + kSlack];
  // Two mixing steps per output frame.
  int32_t steps = frames * 2;
  int32_t done = 0;  // steps
  while (done < steps) {
    // A tick falls due between chunks, never inside one, so every chunk is mixed with settled
    // channel state.
    if (m->stepsToTick <= 0) {
      ProcessTrackerTick(m);
      m->stepsToTick = m->tickLength;
    }
    // A chunk stops at the end of the request, the next tick or 512 steps, whichever comes first.
    int32_t n = std::min({steps - done, m->stepsToTick, kChunk});
    // The slack is cleared too, since the wide kernel's last block writes into it.
    std::memset(left, 0, sizeof(int32_t) * (n + kSlack));
    std::memset(right, 0, sizeof(int32_t) * (n + kSlack));
    for (auto& c : m->channels) MixChannel(m, &c, left, right, n, mix);
    // The filter keeps per-sample state, so this path goes step by step in float.
    if (m->filterOn) {
      for (int32_t k = 0; k < n; k++) {
        PutStep(m, out, done + k, Finish(m, 0, left[k]), Finish(m, 1, right[k]));
      }
#if defined(__x86_64__) || defined(__i386__)
    } else if (wide && m->masterVolume >= 0 && m->masterVolume <= 256) {
      // A frame split by the chunks' edges is finished one step at a time.
      int32_t k = done & 1;
      // An odd start means the step completes a frame whose first half was written by the previous
      // chunk.
      if (k != 0) PutStep(m, out, done, Clamp16(left[0]), Clamp16(right[0]));
      int32_t pairs = (n - k) / 2;
      // Pairs start on an even step, so `out + done + k` is the start of frame (done + k) / 2.
      tracker::StepsToFramesAvx2(left + k, right + k, pairs, m->masterVolume, out + done + k);
      k += 2 * pairs;
      // A leftover step fills the first half of a frame; the next chunk completes it.
      if (k < n) PutStep(m, out, done + k, Clamp16(left[k]), Clamp16(right[k]));
#endif
    } else {
      // Without the filter the values stay integers: the same clamp without the float round trip.
      for (int32_t k = 0; k < n; k++) {
        PutStep(m, out, done + k, Clamp16(left[k]), Clamp16(right[k]));
      }
    }
    // Counts down toward the next tick.
    m->stepsToTick -= n;
    // The running step count gives Publish its frame numbers.
    m->steps += n;
    done += n;
  }
}

}  // namespace qv
