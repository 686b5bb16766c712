// The demo applet in the whole player on SDL's dummy video driver, with a user's input pushed as
// SDL events from another thread: the brush shows in display 1, display 2 takes its own key, its
// picture follows a resize, its close leaves the demo going, the scenes of display 4 draw what
// they name while they are on screen, and a key in display 1 or its close ends the demo normally,
// also in the middle of the scenes.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "display/displays.h"
#include "platform/sdl/sdl_internal.h"
#include "player/player.h"
#include "tests/fixtures/sdl_events.h"
#include "tests/player/demo_tour.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// The brush's pixel (x, y): red grows to the right, green downwards.
uint32_t BrushPixel(int32_t x, int32_t y) {
  return static_cast<uint32_t>(x * 8) << 16 | static_cast<uint32_t>(y * 8) << 8 | 0x60u;
}

// Each channel of `a` within `tolerance` of `b`'s.
bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift : {16, 8, 0}) {
    int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

class DemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    char pattern[] = "/tmp/qv_demo_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::filesystem::create_directory(dir_ + "/tmp");
    setenv("TMPDIR", (dir_ + "/tmp").c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Output() {
    std::ifstream in(dir_ + "/out.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The whole tour takes about 40 s before the demo waits for its end. A player that has ended
  // prints no more.
  bool WaitForOutput(const std::string& text, std::chrono::seconds patience = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
      const bool ended = ended_;
      if (Output().find(text) != std::string::npos) return true;
      if (ended) return false;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // Runs the demo in this process (the test's thread is the player's main thread) while `user`
  // runs on its own thread; the player's exit status.
  int Run(const std::function<void()>& user) {
    std::thread injector(user);
    std::vector<std::string> args = {"quillvane", QV_DEMO_APPLET, "-QUIET", "-DEBUGDEVICE",
                                     "::file" + dir_ + "/out.txt"};
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ended_ = false;
    int status = PlayerMain(static_cast<int>(args.size()), argv.data());
    ended_ = true;
    injector.join();
    return status;
  }

  std::string dir_;
  std::atomic<bool> ended_{false};
};

void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }

// Without `release` the key stays down: a key that ends the demo is not followed by pushes that
// could come after SDL has stopped.
void PushKey(uint32_t window, SDL_Keycode sym, SDL_Scancode scan, const char* text,
             bool release = true) {
  Push(qvtest::SdlKey(SDL_KEYDOWN, window, sym, scan));
  Push(qvtest::SdlText(window, text));
  if (release) Push(qvtest::SdlKey(SDL_KEYUP, window, sym, scan));
}

void PushWindowEvent(uint32_t window, SDL_WindowEventID event, int32_t data1 = 0,
                     int32_t data2 = 0) {
  Push(qvtest::SdlWindowEvent(window, event, data1, data2));
}

// A display's window title as SDL has it (UTF-8).
std::string SdlTitleOf(int32_t display) {
  qvDisplay* d = nullptr;
  if (FindDisplay({display, nullptr}, &d) != 0) return "";
  qvSdlWindow* rec = SdlRecord(d->window);
  return rec != nullptr ? SDL_GetWindowTitle(rec->sdl) : "";
}

uint32_t SdlWindowIdOf(int32_t display) {
  qvDisplay* d = nullptr;
  if (FindDisplay({display, nullptr}, &d) != 0) return 0;
  qvSdlWindow* rec = SdlRecord(d->window);
  return rec != nullptr ? SDL_GetWindowID(rec->sdl) : 0;
}

struct Shown {
  std::vector<uint32_t> pixels;
  int32_t width = 0, height = 0;
  uint32_t At(int32_t x, int32_t y) const {
    return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] &
           0xFFFFFFu;
  }
};

bool ReadShown(int32_t display, Shown* out) {
  qvDisplay* d = nullptr;
  if (FindDisplay({display, nullptr}, &d) != 0) return false;
  return ReadShownPixels(d->window, &out->pixels, &out->width, &out->height);
}

// A script has drawn when it prints, and the main thread shows the picture a moment later: the
// window is read until `shown` holds (or 2 s have passed); false when it cannot be read.
bool ReadShownOnce(int32_t display, Shown* out, const std::function<bool(const Shown&)>& shown) {
  for (int i = 0; i < 200; ++i) {
    if (!ReadShown(display, out)) return false;
    if (shown(*out)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The pixels of `r` inside the box (x0, y0)-(x1, y1), exclusive, for which `match` holds.
int Count(const Shown& r, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
          const std::function<bool(uint32_t)>& match) {
  int n = 0;
  for (int32_t y = y0; y < y1; ++y) {
    for (int32_t x = x0; x < x1; ++x) n += match(r.At(x, y)) ? 1 : 0;
  }
  return n;
}

constexpr uint32_t kTourGround = 0x101828;  // display 4's colour
constexpr uint32_t kTitleBand = 0x1A2A6C;

// The scenes of display 4, each read from the window once the line it prints after drawing has
// come (it stays a second or more after that) and checked at places its drawing fixes.
// `afterAnim` runs once the first scene has been read, while it still shows.
void CheckTourScenes(const std::function<bool(const std::string&)>& waitFor,
                     const std::function<void()>& afterAnim) {
  auto scene = [&](const char* printed, const std::function<bool(const Shown&)>& shown) {
    Shown r;
    // A demo that has ended (or never got here) has no window to read any more.
    if (!waitFor(printed)) {
      ADD_FAILURE() << "no " << printed;
      return Shown{std::vector<uint32_t>(size_t{320} * 200), 320, 200};
    }
    EXPECT_TRUE(ReadShownOnce(4, &r, [&](const Shown& s) {
      return s.width == 320 && s.height == 200 && shown(s);
    })) << printed;
    if (r.width != 320 || r.height != 200)
      r = Shown{std::vector<uint32_t>(size_t{320} * 200), 320, 200};
    return r;
  };

  // The anim: its eight frames along the foot, a ball growing and warming from red to yellow,
  // and the anim three times as large at (112, 40) resting on its last frame.
  Shown anim = scene("three times as large\n", [](const Shown& s) {
    return s.At(160, 88) == 0xFFE400u && s.At(48, 176) == 0xFF2000u;
  });
  for (uint32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(anim.At(static_cast<int32_t>(48 + 32 * i), 176), 0xFF2000u + 0x1C00u * i) << i;
  }
  EXPECT_EQ(anim.At(160, 88), 0xFFE400u);
  EXPECT_EQ(anim.At(114, 42), kTourGround);
  EXPECT_EQ(anim.At(300, 12), kTitleBand);
  afterAnim();

  // The video: the clip's moving colour bars in its 160 x 120 box at (80, 52), the ground
  // around it.
  auto colourful = [](const Shown& s) {
    std::vector<uint32_t> seen;
    for (int32_t y = 52; y < 172; y += 4) {
      for (int32_t x = 80; x < 240; x += 4) seen.push_back(s.At(x, y));
    }
    std::sort(seen.begin(), seen.end());
    return std::unique(seen.begin(), seen.end()) - seen.begin() > 40;
  };
  Shown video = scene("a rising tone\n", colourful);
  EXPECT_TRUE(colourful(video));
  EXPECT_EQ(video.At(60, 110), kTourGround);
  EXPECT_EQ(video.At(260, 110), kTourGround);

  // The module's melody as a roll of notes: note i 16 x 8 at x = 16 + 18 i, 8 pixels higher
  // for each semitone above C (at y = 160).
  const int semitones[16] = {4, 7, 9, 7, 4, 2, 0, 2, 4, 7, 9, 12, 11, 9, 7, 4};
  Shown roll = scene("own replayer\n", [](const Shown& s) { return s.At(24, 132) == 0x7FDBFFu; });
  for (int i = 0; i < 16; ++i) {
    const int32_t x = 16 + 18 * i, y = 160 - 8 * semitones[i];
    EXPECT_EQ(roll.At(x + 8, y + 4), 0x7FDBFFu) << i;
    EXPECT_EQ(roll.At(x + 8, y - 4), kTourGround) << i;
  }

  // The system faces: white and anti-aliased in the first two lines, the serif line orange.
  Shown fonts = scene("italic and underline\n", [](const Shown& s) {
    return Count(s, 0, 30, 320, 104, [](uint32_t p) { return p == 0xFFFFFFu; }) > 100;
  });
  EXPECT_GT(Count(fonts, 0, 30, 320, 104, [](uint32_t p) { return p == 0xFFFFFFu; }), 300);
  EXPECT_GT(
      Count(fonts, 0, 30, 320, 104, [](uint32_t p) { return p != 0xFFFFFFu && p != kTourGround; }),
      100);
  EXPECT_GT(Count(fonts, 0, 106, 320, 144, [](uint32_t p) { return p == 0xFDBB2Du; }), 50);
  EXPECT_EQ(Count(fonts, 0, 24, 320, 30, [](uint32_t p) { return p != kTourGround; }), 0);

  // The paths: the star's gold inside its red stroke, the heart's pink, the word's outline.
  Shown paths = scene("a word's outline\n",
                      [](const Shown& s) { return s.At(82, 108) == 0xFFD700u; });
  EXPECT_EQ(paths.At(82, 108), 0xFFD700u);
  EXPECT_GT(Count(paths, 20, 40, 150, 160, [](uint32_t p) { return p == 0xB21F1Fu; }), 200);
  EXPECT_EQ(paths.At(240, 86), 0xE0407Au);
  EXPECT_GT(Count(paths, 170, 140, 320, 200, [](uint32_t p) { return Near(p, 0x7FDBFF, 8); }), 100);

  // The layers on the light ground: the first casts a darker shadow to the south-east, the
  // second has a white border 3 pixels wide, the third is turned and half clear.
  constexpr uint32_t kLight = 0x8FA3C0;
  Shown layers = scene("turned and half clear\n",
                       [](const Shown& s) { return s.At(126, 96) == 0xFFFFFFu; });
  EXPECT_EQ(layers.At(20, 60), kLight);
  EXPECT_EQ(layers.At(24 + 31, 64 + 31), layers.At(128 + 31, 64 + 31));
  uint32_t shadow = layers.At(24 + 64 + 3, 64 + 64 + 3);
  for (int shift : {16, 8, 0}) EXPECT_LT(shadow >> shift & 0xFF, kLight >> shift & 0xFF);
  EXPECT_EQ(layers.At(126, 96), 0xFFFFFFu);
  EXPECT_EQ(layers.At(194, 96), 0xFFFFFFu);
  EXPECT_EQ(layers.At(160, 130), 0xFFFFFFu);
  EXPECT_EQ(layers.At(160, 135), kLight);
  // Turned about its corner at (216, 76), the third brush's middle is near (260, 88): half the
  // brush's middle colour, half the ground.
  EXPECT_PRED3(Near, layers.At(260, 88), 0x879190u, 24);

  // The moves: the brush at rest where it fell, the text object at the end of its wave.
  Shown moves = scene("along a wave\n",
                      [](const Shown& s) { return s.At(24, 132) != kTourGround; });
  EXPECT_PRED3(Near, moves.At(24, 132), BrushPixel(0, 0), 8);
  EXPECT_PRED3(Near, moves.At(87, 195), BrushPixel(31, 31), 8);
  EXPECT_EQ(moves.At(24, 131), kTourGround);
  EXPECT_GT(Count(moves, 180, 60, 320, 90, [](uint32_t p) { return p == 0xFDBB2Du; }), 30);

  // Six copies of a picture (the ramp with a sun and a word), 96 x 72 at x = 8, 112, 216 and
  // y = 32, 116: oil paint keeps the sun's flat gold; charcoal leaves a light sheet with dark
  // strokes; bent in an arc, the picture leaves its tile's top corners to the ground.
  Shown filters = scene("in a barrel\n", [](const Shown& s) { return s.At(180, 56) == 0xFFD700u; });
  EXPECT_EQ(filters.At(180, 56), 0xFFD700u);
  EXPECT_GT(Count(filters, 216, 32, 312, 104, [](uint32_t p) { return Near(p, 0xFFFFFF, 48); }),
            96 * 72 / 2);
  EXPECT_GT(Count(filters, 216, 32, 312, 104, [](uint32_t p) { return Near(p, 0x000000, 96); }),
            50);
  EXPECT_EQ(filters.At(113, 117), kTourGround);
  EXPECT_EQ(filters.At(206, 117), kTourGround);
  EXPECT_GT(Count(filters, 112, 116, 208, 188, [](uint32_t p) { return p == 0xFFD700u; }), 200);

  // The last of the ten effects ends on the second picture of display 3 below the title band.
  Shown effects = scene("strudel and a zoom\n",
                        [](const Shown& s) { return s.At(2, 34) == 0xFDBB2Du; });
  EXPECT_EQ(effects.At(2, 34), 0xFDBB2Du);
  EXPECT_EQ(effects.At(317, 189), 0xFDBB2Du);
  EXPECT_EQ(effects.At(160, 80), 0x1A2A6Cu);
  EXPECT_EQ(effects.At(316, 12), kTitleBand);
}

// The user watches the scenes of display 4 (and resizes display 2 during the first), tries
// display 2 (a key, a resize, its close) and then ends the demo with a key in display 1; or closes
// display 1 while the first scene of display 4 plays, which ends the demo after that scene.
TEST_F(DemoTest, DisplayTwoAnswersOnItsOwnAndDisplayOneEndsTheDemo) {
  struct Case {
    const char* name;
    bool watchTour;  // else display 1 closes during the first scene of display 4
    const char* ending;
  };
  const Case cases[] = {
      {"key", true,
       "   display 2 got the key g\n"
       "   display 2 resized to 240 x 180\n"
       "   display 2 closed; the demo goes on\n"},
      {"close", false, ""},
  };
  const std::string tour = qvtest::kDemoTour;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_ + "/out.txt");
    Shown first, second, resized;
    std::string title;
    int status = Run([&] {
      ASSERT_TRUE(WaitForOutput("leaves the demo going.\n"));
      uint32_t one = SdlWindowIdOf(1), two = SdlWindowIdOf(2);
      // Display 1 ends the demo, also after a failed step.
      struct Ender {
        uint32_t window;
        bool key;
        ~Ender() {
          if (key) {
            PushKey(window, SDLK_q, SDL_SCANCODE_Q, "q", false);
          } else {
            PushWindowEvent(window, SDL_WINDOWEVENT_CLOSE);
          }
        }
      } ender{one, c.watchTour};
      ASSERT_NE(one, 0u);
      ASSERT_NE(two, 0u);
      ASSERT_NE(one, two);
      title = SdlTitleOf(2);
      EXPECT_TRUE(ReadShownOnce(1, &first, [](const Shown& r) {
        return r.width == 480 && r.height == 270 && r.At(71, 150) == BrushPixel(31, 31);
      }));
      EXPECT_TRUE(ReadShownOnce(2, &second, [](const Shown& r) {
        return r.width == 192 && r.height == 144 && r.At(191, 143) == BrushPixel(31, 31);
      }));
      if (!c.watchTour) {
        ASSERT_TRUE(WaitForOutput("9. An anim made from the frames of a brush\n", 60s));
        return;
      }
      // Display 2's handlers run while a scene holds: its resize fills it again and the
      // scenes after it go on drawing in display 4.
      CheckTourScenes([&](const std::string& text) { return WaitForOutput(text, 60s); },
                      [&] {
                        PushWindowEvent(two, SDL_WINDOWEVENT_SIZE_CHANGED, 200, 150);
                        EXPECT_TRUE(WaitForOutput("resized to 200 x 150"));
                      });
      ASSERT_TRUE(WaitForOutput("close it to end.\n", 60s));
      PushKey(two, SDLK_g, SDL_SCANCODE_G, "g");
      ASSERT_TRUE(WaitForOutput("got the key"));
      PushWindowEvent(two, SDL_WINDOWEVENT_SIZE_CHANGED, 240, 180);
      ASSERT_TRUE(WaitForOutput("resized to"));
      EXPECT_TRUE(ReadShownOnce(2, &resized, [](const Shown& r) {
        return r.width == 240 && r.height == 180 && r.At(239, 179) == BrushPixel(31, 31);
      }));
      PushWindowEvent(two, SDL_WINDOWEVENT_CLOSE);
      ASSERT_TRUE(WaitForOutput("closed; the demo goes on"));
    });
    EXPECT_EQ(status, 0);
    // Closed during the first scene of display 4, the demo ends after it without the others
    // and without waiting.
    const size_t firstScene = tour.find("\n10. ");
    const std::string shown = c.watchTour ? tour.substr(0, firstScene) +
                                                "   display 2 resized to 200 x 150\n" +
                                                tour.substr(firstScene)
                                          : tour.substr(0, firstScene);
    EXPECT_EQ(Output(), shown + c.ending + "\nDone.\n");
    // The script's ISO-8859-1 title "Gr\xFC\xDFe" in UTF-8.
    EXPECT_EQ(title,
              "Gr\xC3\xBC\xC3\x9F"
              "e");

    // Display 1: the brush as it is at (40, 119) on the gradient, three times as large at
    // (112, 87).
    ASSERT_EQ(first.width, 480);
    ASSERT_EQ(first.height, 270);
    EXPECT_EQ(first.At(40, 119), BrushPixel(0, 0));
    EXPECT_EQ(first.At(71, 150), BrushPixel(31, 31));
    EXPECT_EQ(first.At(112 + 3 * 5 + 1, 87 + 3 * 9 + 2), BrushPixel(5, 9));
    EXPECT_EQ(first.At(112 + 95, 87 + 95), BrushPixel(31, 31));
    // Twice as large and turned by 45 degrees at (280, 90): about 91 pixels square with the
    // brush's middle in its middle and the brush's corners (turned one way or the other) at the
    // middles of its edges; the turned picture is resampled, so colours are near, not equal.
    EXPECT_PRED3(Near, first.At(325, 135), BrushPixel(16, 16), 16);
    EXPECT_PRED3(Near, first.At(283, 135), BrushPixel(0, 0), 16);
    EXPECT_PRED3(Near, first.At(367, 135), BrushPixel(31, 31), 16);
    bool clockwise = Near(first.At(325, 93), BrushPixel(0, 31), 16);
    EXPECT_PRED3(Near, first.At(325, 93), BrushPixel(clockwise ? 0 : 31, clockwise ? 31 : 0), 16);
    EXPECT_PRED3(Near, first.At(325, 177), BrushPixel(clockwise ? 31 : 0, clockwise ? 0 : 31), 16);
    // Along the foot, 64 x 64 copies at x = 40, 120, 200, 280 and a gradient at 360, all at
    // y = 200. A blur and a swirl keep the middle of a smooth ramp; pixelating by 8 gives each
    // 8 x 8 block one colour; the gradient runs from orange in one corner to blue in the other.
    EXPECT_PRED3(Near, first.At(40 + 32, 232), BrushPixel(16, 16), 8);
    EXPECT_PRED3(Near, first.At(120 + 32, 232), BrushPixel(16, 16), 8);
    for (int32_t y = 0; y < 8; ++y) {
      for (int32_t x = 0; x < 8; ++x)
        EXPECT_EQ(first.At(200 + 16 + x, 216 + y), first.At(216, 216));
    }
    EXPECT_NE(first.At(216, 216), first.At(224, 216));
    uint32_t a = first.At(360, 200), b = first.At(423, 263);
    bool orangeFirst = Near(a, 0xFF8000, 48);
    EXPECT_PRED3(Near, orangeFirst ? a : b, 0xFF8000u, 48);
    EXPECT_PRED3(Near, orangeFirst ? b : a, 0x0040FFu, 48);
    // The drawn box and circle (a point inside the circle whether it is placed by its centre or
    // by its box's corner).
    EXPECT_EQ(first.At(430, 45), 0xE0F0FFu);
    EXPECT_EQ(first.At(415, 115), 0xFFD700u);
    // The brush shown through its filter table at (436, 165): inverted and mirrored.
    EXPECT_EQ(first.At(436, 165), BrushPixel(31, 0) ^ 0xFFFFFFu);
    EXPECT_EQ(first.At(436 + 31, 165 + 31), BrushPixel(0, 31) ^ 0xFFFFFFu);
    // The sprite rests where its move ended, over the gradient.
    EXPECT_EQ(first.At(330, 20), BrushPixel(0, 0));
    EXPECT_EQ(first.At(330 + 31, 20 + 31), BrushPixel(31, 31));
    // The line of text: white glyphs, each ringed by its dark edge, in the band it was put in
    // and nowhere above it (the gradient holds neither colour).
    int white = 0, edge = 0, stray = 0;
    for (int32_t y = 55; y < 80; ++y) {
      for (int32_t x = 0; x < 300; ++x) {
        uint32_t p = first.At(x, y);
        bool inBand = y >= 61 && y <= 72 && x >= 9;
        if (p == 0xFFFFFFu) (inBand ? white : stray)++;
        if (p == 0x102040u) (inBand ? edge : stray)++;
      }
    }
    EXPECT_GT(white, 100);
    EXPECT_GT(edge, white);
    EXPECT_EQ(stray, 0);
    // The outline line below: white glyphs whose rims blend into the gradient, in its band.
    int solid = 0, blended = 0;
    for (int32_t y = 160; y < 190; ++y) {
      for (int32_t x = 10; x < 300; ++x) {
        uint32_t p = first.At(x, y);
        if (p == 0xFFFFFFu) ++solid;
        if (p != 0xFFFFFFu && Near(p, 0xFFFFFF, 96)) ++blended;
      }
    }
    EXPECT_GT(solid, 50);
    EXPECT_GT(blended, 20);
    // Display 2: the brush fills it, also after the resize (its corners are the brush's).
    ASSERT_EQ(second.width, 192);
    ASSERT_EQ(second.height, 144);
    EXPECT_EQ(second.At(0, 0), BrushPixel(0, 0));
    EXPECT_EQ(second.At(191, 143), BrushPixel(31, 31));
    if (!c.watchTour) continue;
    ASSERT_EQ(resized.width, 240);
    ASSERT_EQ(resized.height, 180);
    EXPECT_EQ(resized.At(0, 0), BrushPixel(0, 0));
    EXPECT_EQ(resized.At(239, 0), BrushPixel(31, 0));
    EXPECT_EQ(resized.At(0, 179), BrushPixel(0, 31));
    EXPECT_EQ(resized.At(239, 179), BrushPixel(31, 31));
  }
}

}  // namespace
}  // namespace qv
