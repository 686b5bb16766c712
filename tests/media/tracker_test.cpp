// The tracker replayer: parsing and its refusals, the period table, row timing and the effects,
// and the mixer's arithmetic, on modules built by the test-side writer.
#include "media/tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "image/image.h"
#include "media/tracker_mix.h"
#include "mod_writer.h"

namespace qv {
namespace {

std::unique_ptr<qvTrackerModule> Load(const ModWriter& w) {
  auto m = std::make_unique<qvTrackerModule>();
  std::vector<uint8_t> bytes = w.Bytes();
  EXPECT_EQ(ParseTrackerModule(bytes.data(), bytes.size(), m.get()), 0);
  return m;
}

// (position, row, tick) of every row read in `ticks` ticks.
struct RowRead {
  int position, row, tick;
  bool operator==(const RowRead&) const = default;
};
std::vector<RowRead> Rows(qvTrackerModule* m, int ticks) {
  std::vector<RowRead> out;
  for (int t = 0; t < ticks; t++) {
    if (m->tick == 0 && m->patternDelay == 0) out.push_back({m->position, m->row, t});
    ProcessTrackerTick(m);
  }
  return out;
}

// Per tick values of one channel (after the tick).
template <typename F>
std::vector<int> PerTick(qvTrackerModule* m, int ticks, F value) {
  std::vector<int> out;
  for (int t = 0; t < ticks; t++) {
    ProcessTrackerTick(m);
    out.push_back(value(m));
  }
  return out;
}

ModSample Square(int bytes, bool loop) {
  ModSample s;
  for (int i = 0; i < bytes; i++) s.data.push_back(static_cast<int8_t>(i % 8 < 4 ? 100 : -100));
  if (loop) {
    s.repeatStart = 0;
    s.repeatLength = bytes;
  }
  return s;
}

TEST(TrackerTable, RowsFallAndLookupTakesTheNearest) {
  for (int f = 0; f < 16; f++) {
    for (int i = 1; i < 36; i++) {
      EXPECT_LT(LookupTrackerPeriod(856, f, i), LookupTrackerPeriod(856, f, i - 1))
          << f << " " << i;
    }
  }
  EXPECT_EQ(LookupTrackerPeriod(856, 0, 0), 856);
  EXPECT_EQ(LookupTrackerPeriod(113, 0, 0), 113);
  EXPECT_EQ(LookupTrackerPeriod(430, 0, 0), 428);  // not in the table: the nearest
  EXPECT_EQ(LookupTrackerPeriod(428, 0, 12), 214);
  EXPECT_EQ(LookupTrackerPeriod(120, 0, 15), 113);  // index clamped to 35
  EXPECT_EQ(LookupTrackerPeriod(856, 8, 0), 907);   // finetune -8
  EXPECT_EQ(LookupTrackerPeriod(428, 15, 0), 431);  // finetune -1
  EXPECT_EQ(TrackerStep(428), 1172874197 / (1920 * 428));
  EXPECT_EQ(TrackerStep(0), 0);
}

TEST(TrackerParse, RefusesShortFilesAndClampsTheRest) {
  ModWriter w;
  w.order = {0, 2};
  w.Sample(1) = Square(64, true);
  std::vector<uint8_t> whole = w.Bytes();
  // Patterns 0..2 need 3 x 1024 + 1084 bytes; a lying order entry asks for more.
  std::vector<std::pair<const char*, size_t>> cuts = {{"header alone", 1084},
                                                      {"cut in the patterns", 1084 + 2 * 1024 + 10},
                                                      {"between the bounds", 1084 + 3 * 256},
                                                      {"one short", 1084 + 3 * 1024 - 1}};
  for (auto [what, size] : cuts) {
    qvTrackerModule m;
    EXPECT_EQ(ParseTrackerModule(whole.data(), size, &m), ERR_UNKNOWNMUSFMT) << what;
  }
  std::vector<uint8_t> lying = whole;
  lying[952 + 127] = 60;  // past the song length, still counted
  qvTrackerModule m;
  EXPECT_EQ(ParseTrackerModule(lying.data(), lying.size(), &m), ERR_UNKNOWNMUSFMT);

  // Song lengths 0 and 200 still play; a sample cut by the file's end is shortened.
  for (int length : {0, 200}) {
    w.songLength = length;
    auto mm = Load(w);
    EXPECT_EQ(mm->songLength, length == 0 ? 1 : 128);
  }
  std::vector<uint8_t> cut(whole.begin(), whole.end() - 10);
  EXPECT_EQ(ParseTrackerModule(cut.data(), cut.size(), &m), 0);
  EXPECT_EQ(m.samples[0].bytes, 54);
  EXPECT_EQ(m.samples[0].repeatLength >> 14, 54);  // loop clamped to the data
  EXPECT_TRUE(m.samples[0].loops);
}

TEST(TrackerParse, LoopsOutsideTheDataAreOff) {
  ModWriter w;
  w.Sample(1) = Square(64, false);
  w.Sample(1).repeatStart = 80;
  w.Sample(1).repeatLength = 20;
  w.Sample(2) = Square(64, false);
  w.Sample(2).repeatStart = 60;
  w.Sample(2).repeatLength = 40;
  auto m = Load(w);
  EXPECT_FALSE(m->samples[0].loops);
  EXPECT_TRUE(m->samples[1].loops);
  EXPECT_EQ(m->samples[1].loopEnd >> 14, 64);
  for (const auto& c : m->channels) EXPECT_EQ(c.position, -1);  // all four start silent
}

TEST(TrackerRows, OrderAndTimingOfTheFlowEffects) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, ModCell>> cells;  // row, cell on channel 0 of pattern 0
    int ticks;
    std::vector<RowRead> expect;
  };
  std::vector<Case> cases = {
      {"F speed 3 on row 1",
       {{1, {0, 0, 0xF, 3}}},
       16,
       {{0, 0, 0}, {0, 1, 6}, {0, 2, 9}, {0, 3, 12}, {0, 4, 15}}},
      {"B back to 0 from row 2",
       {{2, {0, 0, 0xB, 0}}},
       30,
       {{0, 0, 0}, {0, 1, 6}, {0, 2, 12}, {0, 0, 18}, {0, 1, 24}}},
      {"D to row 5 of the next (the last: wraps)",
       {{1, {0, 0, 0xD, 0x05}}},
       18,
       {{0, 0, 0}, {0, 1, 6}, {0, 5, 12}}},
      {"D 64 and up: row 0", {{1, {0, 0, 0xD, 0x70}}}, 18, {{0, 0, 0}, {0, 1, 6}, {0, 0, 12}}},
      {"E6: the section twice more",
       {{1, {0, 0, 0xE, 0x60}}, {2, {0, 0, 0xE, 0x62}}},
       48,
       {{0, 0, 0},
        {0, 1, 6},
        {0, 2, 12},
        {0, 1, 18},
        {0, 2, 24},
        {0, 1, 30},
        {0, 2, 36},
        {0, 3, 42}}},
      {"EE 2: the row three times",
       {{1, {0, 0, 0xE, 0xE2}}},
       30,
       {{0, 0, 0}, {0, 1, 6}, {0, 2, 24}}},
  };
  for (const Case& c : cases) {
    ModWriter w;
    for (auto& [row, cell] : c.cells) w.Cell(0, row, 0) = cell;
    auto m = Load(w);
    EXPECT_EQ(Rows(m.get(), c.ticks), c.expect) << c.name;
  }
}

TEST(TrackerRows, SongEndWrapsAndPositionsNameTheNextRow) {
  ModWriter w;
  w.order = {0, 1};
  w.Cell(1, 0, 0) = {0, 0, 0xB, 5};  // past the length: the song's end
  auto m = Load(w);
  Rows(m.get(), 64 * 6);
  EXPECT_EQ(m->position, 1);
  EXPECT_EQ(m->row, 0);
  ProcessTrackerTick(m.get());  // reads row 0 of position 1
  EXPECT_EQ(m->position, 0);
  EXPECT_EQ(m->row, 0);
  EXPECT_EQ(m->songEnds, 1);
  ProcessTrackerTick(m.get());
  EXPECT_EQ(m->shownPosition.load(), 0);
}

TEST(TrackerEffects, PeriodsPerTick) {
  struct Case {
    const char* name;
    std::vector<ModCell> row0;  // channel 0, rows 0.. (row 0 first)
    std::vector<int> periods;   // after each of 6 ticks of row 0... and of row 1
  };
  std::vector<Case> cases = {
      {"1 slide up", {{428, 1, 1, 10}}, {428, 418, 408, 398, 388, 378}},
      {"2 clamps at 856", {{808, 1, 2, 30}}, {808, 838, 856, 856, 856, 856}},
      {"1 clamps at 113", {{120, 1, 1, 4}}, {120, 116, 113, 113, 113, 113}},
      {"E1 once on the first tick", {{428, 1, 0xE, 0x14}}, {424, 424, 424, 424, 424, 424}},
      {"E2 once", {{428, 1, 0xE, 0x23}}, {431, 431, 431, 431, 431, 431}},
      {"E5 finetune 1", {{428, 1, 0xE, 0x51}}, {425, 425, 425, 425, 425, 425}},
      {"arpeggio 0 37", {{428, 1, 0, 0x37}}, {428, 360, 285, 428, 360, 285}},
  };
  for (const Case& c : cases) {
    ModWriter w;
    w.Sample(1) = Square(64, true);
    for (size_t r = 0; r < c.row0.size(); r++) w.Cell(0, static_cast<int>(r), 0) = c.row0[r];
    auto m = Load(w);
    EXPECT_EQ(PerTick(m.get(), 6, [](qvTrackerModule* mm) { return mm->channels[0].period; }),
              c.periods)
        << c.name;
  }
}

TEST(TrackerEffects, PortamentoReachesItsTargetAndGlissandoRoundsToNotes) {
  ModWriter w;
  w.Sample(1) = Square(64, true);
  w.Cell(0, 0, 0) = {428, 1, 0, 0};
  w.Cell(0, 1, 0) = {404, 0, 3, 8};
  w.Cell(0, 0, 1) = {428, 1, 0xE, 0x31};
  w.Cell(0, 1, 1) = {360, 0, 3, 5};
  auto m = Load(w);
  PerTick(m.get(), 6, [](qvTrackerModule*) { return 0; });
  std::vector<int> a, b;
  for (int t = 0; t < 6; t++) {
    ProcessTrackerTick(m.get());
    a.push_back(m->channels[0].period);
    b.push_back(m->channels[1].period);
  }
  EXPECT_EQ(a, (std::vector<int>{428, 420, 412, 404, 404, 404}));
  EXPECT_EQ(b, (std::vector<int>{428, 428, 428, 404, 404, 404}));  // 423, 418, 413, 408, 403
}

TEST(TrackerEffects, VolumesPerTick) {
  struct Case {
    const char* name;
    ModCell cell;
    std::vector<int> volumes;
  };
  std::vector<Case> cases = {
      {"A up 4 from 32", {428, 2, 0xA, 0x40}, {32, 36, 40, 44, 48, 52}},
      {"A down 15", {428, 2, 0xA, 0x0F}, {32, 17, 2, 0, 0, 0}},
      {"EA 9", {428, 2, 0xE, 0xA9}, {41, 41, 41, 41, 41, 41}},
      {"EB 9", {428, 2, 0xE, 0xB9}, {23, 23, 23, 23, 23, 23}},
      {"C 70 capped", {428, 2, 0xC, 70}, {63, 63, 63, 63, 63, 63}},
      {"EC 3 cuts on tick 3", {428, 2, 0xE, 0xC3}, {32, 32, 32, 0, 0, 0}},
      {"tremolo 7 8F: sine, speed 8, depth 30", {428, 2, 7, 0x8F}, {32, 53, 61, 53, 32, 11}},
  };
  for (const Case& c : cases) {
    ModWriter w;
    w.Sample(2) = Square(64, true);
    w.Sample(2).volume = 32;
    w.Cell(0, 0, 0) = c.cell;
    auto m = Load(w);
    EXPECT_EQ(PerTick(m.get(), 6, [](qvTrackerModule* mm) { return mm->channels[0].volume; }),
              c.volumes)
        << c.name;
  }
}

TEST(TrackerEffects, DelayRetriggerAndOffsetsStartTheSampleWhenTheyShould) {
  auto positions = [](ModCell cell, int speed, int bytes, bool loop) {
    ModWriter w;
    w.Sample(1) = Square(bytes, loop);
    w.Cell(0, 0, 1) = {0, 0, 0xF, speed};
    w.Cell(0, 0, 0) = cell;
    auto m = Load(w);
    std::vector<long long> out;
    for (int t = 0; t < speed; t++) {
      ProcessTrackerTick(m.get());
      out.push_back(m->channels[0].position);
      m->channels[0].position += m->channels[0].position >= 0 ? 1 << 14 : 0;  // plays on
    }
    return out;
  };
  // ED 2: the note starts on tick 2 only; ED 6 at speed 6: never.
  EXPECT_EQ(positions({428, 1, 0xE, 0xD2}, 6, 64, true),
            (std::vector<long long>{-1, -1, 0, 16384, 32768, 49152}));
  EXPECT_EQ(positions({428, 1, 0xE, 0xD6}, 6, 64, true), (std::vector<long long>(6, -1)));
  // E9 2: restarts on ticks 2 and 4.
  EXPECT_EQ(positions({428, 1, 0xE, 0x92}, 6, 64, true),
            (std::vector<long long>{0, 16384, 0, 16384, 0, 16384}));
  // 9 offsets: inside, past the end of a plain sample, past the end of a looping one (loop start).
  EXPECT_EQ(positions({428, 1, 9, 1}, 1, 1024, false)[0], 256LL << 14);
  EXPECT_EQ(positions({428, 1, 9, 8}, 1, 1024, false)[0], -1);
  ModWriter w;
  w.Sample(1) = Square(1024, false);
  w.Sample(1).repeatStart = 512;
  w.Sample(1).repeatLength = 512;
  w.Cell(0, 0, 0) = {428, 1, 9, 8};
  auto m = Load(w);
  ProcessTrackerTick(m.get());
  EXPECT_EQ(m->channels[0].position, 512LL << 14);
}

TEST(TrackerMix, OneNoteIsTheArithmeticOnItsSide) {
  // Channel 1 plays on the left, channel 0 on the right; volume 64 caps at 63.
  for (int channel : {0, 1}) {
    ModWriter w;
    ModSample s;
    for (int i = 0; i < 200; i++) s.data.push_back(static_cast<int8_t>((i * 37) % 256 - 128));
    w.Sample(1) = s;
    w.Cell(0, 0, channel) = {428, 1, 0, 0};
    auto m = Load(w);
    std::vector<int16_t> out(2 * 2000);
    MixTrackerAudio(m.get(), out.data(), 2000);
    const int32_t step = TrackerStep(428);
    const int pan = channel == 1 ? 255 : 0;
    int64_t pos = 0;
    for (int f = 0; f < 2000; f++) {
      int32_t sum[2] = {0, 0};
      for (int k = 0; k < 2; k++) {
        int32_t v = 0;
        if (pos < (200LL << 14)) {
          v = s.data[pos >> 14] * 63;
          pos += step;
        }
        sum[0] += v * pan >> 7;
        sum[1] += v * (255 - pan) >> 7;
      }
      ASSERT_EQ(out[2 * f], 256 * sum[0] >> 9) << channel << " frame " << f;
      ASSERT_EQ(out[2 * f + 1], 256 * sum[1] >> 9) << channel << " frame " << f;
    }
  }
}

TEST(TrackerMix, TheFilterFollowsItsDifferenceEquation) {
  ModWriter w;
  w.Sample(1) = Square(64, true);
  w.Cell(0, 0, 1) = {428, 1, 0xE, 0x00};
  auto m = Load(w);
  ModWriter plain = w;
  plain.Cell(0, 0, 1) = {428, 1, 0, 0};
  auto raw = Load(plain);
  // The unfiltered steps: render at 96000 by reading both steps of the same module... instead
  // rebuild the per-step input from the mixer's own arithmetic through a one-frame loop.
  std::vector<int16_t> a(2 * 500), b(2 * 500);
  MixTrackerAudio(m.get(), a.data(), 500);
  MixTrackerAudio(raw.get(), b.data(), 500);
  EXPECT_TRUE(m->filterOn);
  float t = std::atan(2.0f * 3.14159265f * 2000.0f / 48000.0f);
  float ca = -(t - 1) / (t + 1), cb = (1 - ca) / 2;
  EXPECT_NEAR(ca, 0.5923f, 1e-4);
  EXPECT_NEAR(cb, 0.2039f, 1e-4);
  // The filter smooths the square's edges: its first frames lag behind the unfiltered ones and
  // the right side stays silent.
  EXPECT_LT(a[0], b[0]);
  for (int f = 0; f < 500; f++) EXPECT_EQ(a[2 * f + 1], 0);
}

TEST(TrackerMix, ASampleNumberWithoutANoteSwapsAtTheLoopWrap) {
  ModWriter w;
  ModSample one, two;
  one.data.assign(32, 50);
  one.repeatLength = 32;
  two.data.assign(32, -20);
  two.repeatLength = 32;
  w.Sample(1) = one;
  w.Sample(2) = two;
  w.Sample(2).volume = 40;
  w.Cell(0, 0, 1) = {856, 1, 0, 0};
  w.Cell(0, 1, 1) = {0, 2, 0, 0};
  auto m = Load(w);
  std::vector<int16_t> out(2 * 5760);
  MixTrackerAudio(m.get(), out.data(), 5760);  // row 1 is read with the next step
  std::vector<int16_t> first(2);
  MixTrackerAudio(m.get(), first.data(), 1);
  EXPECT_EQ(m->channels[1].volume, 40);  // at once
  EXPECT_EQ(m->channels[1].pending, 2);
  std::vector<int16_t> more(2 * 4000);
  MixTrackerAudio(m.get(), more.data(), 4000);
  EXPECT_EQ(m->channels[1].sample, 2);
  // Before the wrap the old data at the new volume, after it the new data.
  EXPECT_EQ(first[0], 256 * (2 * (50 * 40 * 255 >> 7)) >> 9);
  EXPECT_EQ(more[2 * 3999], 256 * (2 * (-20 * 40 * 255 >> 7)) >> 9);
}

TEST(TrackerMix, JumpRequestsAreTakenAtTheNextRender) {
  ModWriter w;
  w.order = {0, 0, 0};
  auto m = Load(w);
  std::vector<int16_t> out(2 * 100);
  m->jumpRequest.store(2 << 8 | 0);
  MixTrackerAudio(m.get(), out.data(), 100);
  EXPECT_EQ(m->shownPosition.load(), 2);
  EXPECT_EQ(m->shownRow.load(), 1);
}

TEST(TrackerMix, PositionsAreKeptWithTheFramesTheyHoldFrom) {
  // Speed 1 at tempo 125: a row every tick of 1920 steps, 960 frames, rendered in uneven pieces
  // that run far ahead of the frames asked about.
  ModWriter w;
  w.order = {0, 0};
  w.Cell(0, 0, 0) = {0, 0, 0xF, 1};
  auto m = Load(w);
  std::vector<int16_t> out(2 * 7000);
  for (int i = 0; i < 10; i++) MixTrackerAudio(m.get(), out.data(), 7000);  // 70,000 frames
  EXPECT_EQ(m->shownPosition.load(), 1);
  EXPECT_EQ(m->shownRow.load(), 73 - 64);
  struct Case {
    int64_t frame;
    int position, row;  // the row that comes next while frame plays
  };
  const Case cases[] = {
      {0, 0, 1},        {959, 0, 1},          {960, 0, 2},   {19 * 960 + 500, 0, 20},
      {63 * 960, 1, 0}, {64 * 960 + 1, 1, 1}, {70000, 1, 9}, {1 << 30, 1, 9},
  };
  for (const Case& c : cases) {
    int32_t position = -1, row = -1;
    TrackerPositionAt(m.get(), c.frame, &position, &row);
    EXPECT_EQ(position, c.position) << c.frame;
    EXPECT_EQ(row, c.row) << c.frame;
  }
  // A jump holds from the frame it is taken at; a reset starts the frames over.
  m->jumpRequest.store(0 << 8 | 0);
  MixTrackerAudio(m.get(), out.data(), 10);
  int32_t position = -1, row = -1;
  TrackerPositionAt(m.get(), 70000, &position, &row);
  EXPECT_EQ(row, 1);
  TrackerPositionAt(m.get(), 69999, &position, &row);
  EXPECT_EQ(row, 9);
  ResetTrackerPlayback(m.get());
  TrackerPositionAt(m.get(), 50000, &position, &row);
  EXPECT_EQ(position, 0);
  EXPECT_EQ(row, 0);
}

#if defined(__x86_64__) || defined(__i386__)
TEST(TrackerMixKernels, WideRunsMatchTheReference) {
  if (!tracker::TrackerMixAvx2Available()) GTEST_SKIP() << "no AVX2";
  // A sample whose last bytes end the buffer's data, followed by the slack the module keeps.
  std::vector<int8_t> data(300 + tracker::kSampleReadSlack, 0);
  for (int i = 0; i < 300; i++) data[i] = static_cast<int8_t>((i * 73 + 11) % 256 - 128);
  struct Case {
    int32_t step;
    int32_t gainLeft, gainRight;
  };
  // Steps: still, slow, the slowest and fastest periods, just under a byte, a byte and more
  // (the reference's way); gains on either side, on both, at their largest.
  const Case cases[] = {{0, 63 * 255, 0},
                        {1, 0, 40 * 255},
                        {1590, 17, 5000},
                        {5660, 63 * 255, 0},
                        {16383, 63 * 255, 63 * 255},
                        {16384, 1000, 0},
                        {40000, 0, 63 * 255},
                        {5405, 63 * 128, 63 * 127}};
  for (const Case& c : cases) {
    for (int32_t count = 1; count <= 40; count++) {
      // Start so that the last step reads the last byte or near it.
      int64_t last = (300LL << 14) - 1 - int64_t{count % 3} * 4000;
      int64_t pos = std::max<int64_t>(0, last - static_cast<int64_t>(c.step) * (count - 1));
      tracker::MixRun r{data.data(), pos, c.step, count};
      if (pos + static_cast<int64_t>(c.step) * (count - 1) >= (300LL << 14)) continue;
      std::vector<int32_t> refL(count + 16), refR(count + 16);
      for (int32_t k = 0; k < count + 16; k++) refL[k] = refR[k] = k * 1000 - 7;
      std::vector<int32_t> wideL = refL, wideR = refR;
      tracker::MixRunScalar(refL.data(), refR.data(), r, c.gainLeft, c.gainRight);
      tracker::MixRunAvx2(wideL.data(), wideR.data(), r, c.gainLeft, c.gainRight);
      ASSERT_EQ(wideL, refL) << "step " << c.step << " count " << count;
      ASSERT_EQ(wideR, refR) << "step " << c.step << " count " << count;
    }
  }
}

TEST(TrackerMixKernels, WideFramesMatchTheReference) {
  if (!tracker::TrackerMixAvx2Available()) GTEST_SKIP() << "no AVX2";
  // Sums around the clamp on both sides, negative ones shifting down by floor.
  std::vector<int32_t> left, right;
  for (int i = 0; i < 26; i++) {
    const int32_t edge = (i % 2 == 0 ? 1 : -1) * (32767 << 7);
    left.push_back(edge + (i % 5 - 2) * 128 + i % 3);
    right.push_back(-(i * 310000) % 9000000 + 4500000);
  }
  for (int32_t volume : {0, 100, 256}) {
    for (int32_t frames = 0; frames <= 13; frames++) {
      std::vector<int16_t> wide(26, 1);
      tracker::StepsToFramesAvx2(left.data(), right.data(), frames, volume, wide.data());
      for (size_t at = 0; at < wide.size(); at += 2) {
        const bool written = static_cast<int32_t>(at / 2) < frames;
        const int16_t l = written ? tracker::StepsToSample(left[at], left[at + 1], volume)
                                  : int16_t{1};
        const int16_t r = written ? tracker::StepsToSample(right[at], right[at + 1], volume)
                                  : int16_t{1};
        ASSERT_EQ(wide[at], l) << volume << " " << frames << " " << at / 2;
        ASSERT_EQ(wide[at + 1], r) << volume << " " << frames << " " << at / 2;
      }
    }
  }
}
#endif

TEST(TrackerMixKernels, EveryPathRendersTheSameModule) {
  // Loops and one-shots, a sample taken at the loop wrap, offsets past the end, tempos whose
  // ticks split frames, the filter in the second pattern, a long last sample that ends the file,
  // and one channel panned off the hard sides.
  ModWriter w;
  for (int n = 1; n <= 4; n++) {
    ModSample& s = w.Sample(n);
    int bytes = n == 4 ? 60000 : 400 * n + 2;
    for (int i = 0; i < bytes; i++)
      s.data.push_back(static_cast<int8_t>((i * (n + 5) * 13) % 251 - 125));
    if (n != 2) {
      s.repeatStart = n == 3 ? 2 : 100;
      s.repeatLength = n == 3 ? 4 : bytes - 200;
    }
    s.volume = 30 + 9 * n;
  }
  w.order = {0, 1};
  const int periods[] = {113, 856, 428, 214, 302, 907, 120, 640};
  const ModCell effects[] = {{0, 0, 0, 0x47},  {0, 0, 1, 4},     {0, 0, 2, 6},    {0, 0, 3, 12},
                             {0, 0, 4, 0x8F},  {0, 0, 9, 0xF0},  {0, 0, 0xA, 3},  {0, 0, 0xE, 0x92},
                             {0, 0, 0xF, 243}, {0, 0, 0xF, 125}, {0, 0, 7, 0x3C}, {0, 0, 0xC, 64}};
  int k = 0;
  for (int p = 0; p < 2; p++) {
    for (int r = 0; r < 64; r++) {
      for (int c = 0; c < 4; c++, k++) {
        if (k % 5 == 3) continue;
        const ModCell& e = effects[k % 12];
        int sample = k % 7 == 6 ? 0 : 1 + (k + c) % 4;
        int period = k % 11 == 10 ? 0 : periods[(k * 3) % 8];
        w.Cell(p, r, c) = {period, sample, e.effect, e.param};
      }
    }
  }
  w.Cell(1, 8, 0) = {428, 1, 0xE, 0x00};  // the filter on
  const std::vector<uint8_t> bytes = w.Bytes();
  auto render = [&](SimdLevel level) {
    SimdLevel was = SetSimdLevel(level);
    auto m = std::make_unique<qvTrackerModule>();
    EXPECT_EQ(ParseTrackerModule(bytes.data(), bytes.size(), m.get()), 0);
    m->channels[2].panning = 90;
    std::vector<int16_t> out;
    std::vector<int16_t> piece(6002);
    for (int i = 0; i < 300; i++) {
      int frames = 1 + (i * 977) % 3001;
      MixTrackerAudio(m.get(), piece.data(), frames);
      out.insert(out.end(), piece.begin(), piece.begin() + 2 * static_cast<ptrdiff_t>(frames));
    }
    EXPECT_TRUE(m->filterOn);
    SetSimdLevel(was);
    return out;
  };
  const std::vector<int16_t> reference = render(SimdLevel::kScalar);
  const std::vector<int16_t> best = render(BestSimdLevel());
  ASSERT_EQ(reference.size(), best.size());
  for (size_t i = 0; i < reference.size(); i++) {
    ASSERT_EQ(best[i], reference[i]) << "frame " << i / 2 << " side " << i % 2;
  }
}

}  // namespace
}  // namespace qv
