// Plugins through the player program: a copy of the player in the test's folder with the test
// plugins beside it (plugins load only from the player's own folder). Library commands and
// constants, the plugin listing, refused plugins and their reasons, held-back plugins, demands,
// the order of the shutdown calls, and the media plugin's pictures, savers and streams.
#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/errors.h"
#include "include/qv_plugin.h"
#include "tests/player/disk_audio_fixture.h"
#include "tests/player/player_fixture.h"
#include "text/outline_font.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing::PlayerRun;
using testing::PlayerTest;

class PluginsE2eTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    PlayerBesidePlugins(QV_TEST_PLUGIN_DIR, {});
    env_.push_back("QV_PLUGIN_LOG=" + Path("calls.log"));
  }
  std::string Player() const { return Path("quillvane"); }
  void Install(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      fs::copy_file(std::string(QV_TEST_PLUGIN_DIR) + "/" + name + ".qvp", Path(name + ".qvp"),
                    fs::copy_options::overwrite_existing);
    }
  }
  // Runs the script quietly; the debug output comes back.
  std::string RunScript(const std::string& script, std::vector<std::string> options = {},
                        int status = 0, const std::string& directives = "") {
    WriteFile("main.qva", Applet(directives + qvasm::TranslateOrFail(script)));
    std::vector<std::string> args = {"main.qva", "-QUIET", "-DEBUGDEVICE",
                                     "::file" + Path("debug.txt")};
    args.insert(args.end(), options.begin(), options.end());
    PlayerRun r = Run(args, Player());
    EXPECT_EQ(r.status, status) << r.out << r.err;
    return ReadFile("debug.txt");
  }
};

TEST_F(PluginsE2eTest, LibraryCommandsConstantsAndErrors) {
  Install({"mylib"});
  EXPECT_EQ(RunScript(R"(
mylib.add(2, 3)
mylib.greet("you")
GetConstant("#MYLIB_ANSWER")
GetConstant("#mylib_name")
do mylib.fail(GetConstant("#ERR_WRONGUSAGE"))
do mylib.refuse()
GetErrorName(mylib.declared())
mylib.add(1.5, 1)
)"),
            "mylib.add(2, 3) 5\n"
            "mylib.greet(\"you\") Hello, you!\n"
            "GetConstant(\"#MYLIB_ANSWER\") 42\n"
            "GetConstant(\"#mylib_name\") my library\n"
            "error ERR_WRONGUSAGE Fail\n"
            "error 1509 Refuse\n"
            "GetErrorName(mylib.declared()) Mylib refused by mylib!\n"
            "mylib.add(1.5, 1) 2.5\n");
  // The raising services unwind through the plugin's C frames and end the script.
  EXPECT_EQ(RunScript("do mylib.add(1)\n", {}, 1),
            "@_qverror1:main.qvs*Number expected in argument 2!\n");
  EXPECT_EQ(RunScript("do mylib.raise(GetConstant(\"#ERR_SCREEN\"))\n", {}, 1),
            "@_qverror1:main.qvs*Could not open screen!\n");
  EXPECT_EQ(ReadFile("calls.log").find("Raise returned"), std::string::npos);
  // InitLibrary's error ends the start-up with that error.
  env_.push_back("QV_MYLIB_INIT_ERROR=" + std::to_string(ERR_SCREEN));
  EXPECT_EQ(RunScript("mylib.add(2, 3)\n", {}, 1), "@_qverror0:\"\"*Could not open screen!\n");
}

// What a careless plugin does through the interface never aborts the player: a command that
// pushes far more values than it asked room for, and raising a code that is no error (0, -1),
// each end the script with an error it can see and status 1.
TEST_F(PluginsE2eTest, MisbehavingPluginGivesAnError) {
  Install({"mylib"});
  EXPECT_EQ(RunScript("do mylib.flood(100)\ndo DebugPrint(\"after\")\n"), "after\n");
  struct Case {
    const char* script;
    const char* report;
  } cases[] = {
      {"do mylib.flood(10000000)\n", "@_qverror1:main.qvs*Stack overflow!\n"},
      {"do mylib.raise(0)\n", "@_qverror1:main.qvs*Unknown error code!\n"},
      {"do mylib.raise(-1)\n", "@_qverror1:main.qvs*Unknown error code!\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(RunScript(c.script, {}, 1), c.report) << c.script;
}

// The brush services: ApiLockBrush's record and ApiGetBrushARGB with its tags, for a plain
// brush, a masked one and one with an alpha channel; a missing brush cannot be locked.
TEST_F(PluginsE2eTest, BrushServicesDescribeTheBrush) {
  Install({"mylib"});
  EXPECT_EQ(RunScript(R"(
do CreateBrush(1, 3, 2, 0x123456)
mylib.brushinfo(1)
do CreateBrush(2, 2, 2, 0x102030, {mask = 1})
do WriteBrushPixel(2, 0, 0, 0x405060, 0)
mylib.brushinfo(2)
do CreateBrush(3, 4, 1, 0x0000FF, {alphachannel = 1})
mylib.brushinfo(3)
mylib.brushinfo(9)
)"),
            "mylib.brushinfo(1) 3 2 4 0 0 1 4279383126\n"
            "mylib.brushinfo(2) 2 2 4 1 0 0 4214880\n"
            "mylib.brushinfo(3) 4 1 4 0 1 0 4278190335\n"
            "mylib.brushinfo(9) Nil\n");
}

// ApiGetSampleData's facts of a sample, and its copy handed back as the sample's new data.
TEST_F(PluginsE2eTest, SampleDataServiceHandsACopyBack) {
  Install({"mylib", "media"});
  env_.push_back("SDL_AUDIODRIVER=dummy");
  EXPECT_EQ(RunScript(R"(
do CreateSample(1, {1000, -1000, 2000, -2000}, 22050, GetConstant("#STEREO16"))
mylib.sampledata(1)
do SaveSample(1, "s.out", GetConstant("#SMPFMT_QVSN"))
mylib.sampledata(7)
)"),
            "mylib.sampledata(1) 8 2 2 16 22050 2\n"
            "mylib.sampledata(7) Nil\n");
  EXPECT_EQ(ReadFile("s.out").substr(24), std::string("\xe9\x03\x18\xfc\xd0\x07\x30\xf8", 8));
}

// The requester services write at most the 1024 bytes the interface grants, however long the
// answer; a cancelled requester answers 0.
TEST_F(PluginsE2eTest, RequesterServicesKeepToTheirBuffer) {
  Install({"mylib"});
  const std::string longPath = "/" + std::string(3000, 'd');
  WriteFile("answers.txt", "/tmp/short.txt\n" + longPath + "\n" + longPath + "\n");
  env_.push_back("QUILLVANE_REQUESTER_SCRIPT=" + Path("answers.txt"));
  EXPECT_EQ(RunScript("mylib.ask(0)\nmylib.ask(0)\nmylib.ask(1)\nmylib.ask(1)\n"),
            "mylib.ask(0) 1 14 1\n"
            "mylib.ask(0) 1 1023 1\n"
            "mylib.ask(1) 1 1023 1\n"
            "mylib.ask(1) 0 -1 1\n");
}

TEST_F(PluginsE2eTest, ShutdownFreesLibrariesBeforeClosingPlugins) {
  Install({"mylib", "media"});
  RunScript("mylib.add(1, 1)\n");
  EXPECT_EQ(ReadFile("calls.log"),
            "media InitPlugin\n"
            "mylib InitPlugin\n"
            "mylib InitLibrary\n"
            "mylib FreeLibrary\n"
            "media ClosePlugin\n"
            "mylib ClosePlugin\n");
}

TEST_F(PluginsE2eTest, ExportPluginsListsEveryLoadedPlugin) {
  Install({"mylib", "media"});
  WriteFile("main.qva", Applet(qvasm::TranslateOrFail("mylib.add(1, 1)\n")));
  PlayerRun r = Run({"main.qva", "-QUIET", "-EXPORTPLUGINS", "plugins.txt"}, Player());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(ReadFile("plugins.txt"),
            "::plugin\n2.0\n0x00000394\nMedia\nTest Author\nPictures, sounds and savers\n\n\n\n\n\n"
            "::plugin\n1.4\n0x00000002\nMy Library\nTest Author\nCommands for the tests\n\n"
            "https://example.invalid/mylib\n11.12.2026\n\n\n"
            "::commands\nmylib.Add\nmylib.Greet\nmylib.Fail\nmylib.Refuse\nmylib.Declared\n"
            "mylib.Raise\nmylib.BrushInfo\nmylib.SampleData\nmylib.Ask\nmylib.Flood\n"
            "::constants\nMYLIB_ANSWER\nMYLIB_NAME\n"
            "::end\n");
}

// What FreeType itself answers for the font plugin's commands (tests/plugins/font_plugin.c), on
// the same bytes of the embedded faces: the plugin reaches every FreeType slot, the embedded
// fonts and the font-file finder through the host's table and must get the same answers.
class FreeTypeAnswers {
 public:
  FreeTypeAnswers() { FT_Init_FreeType(&library_); }
  ~FreeTypeAnswers() { FT_Done_FreeType(library_); }
  FT_Face Open(int n) {
    static const char* const kNames[] = {"Bitstream Vera Sans", "Bitstream Vera Sans Mono",
                                         "Bitstream Vera Serif"};
    const qvBuiltinFace* builtin = FindBuiltinFace(kNames[n]);
    FT_Face face = nullptr;
    FT_New_Memory_Face(library_, builtin->data, FT_Long(builtin->size), 0, &face);
    return face;
  }
  std::string Face(int n) {
    FT_Face face = Open(n);
    FT_Set_Charmap(face, face->charmaps[0]);
    FT_ULong chars = 0, head = 0;
    FT_UInt index = 0;
    for (FT_ULong c = FT_Get_First_Char(face, &index); index != 0;
         c = FT_Get_Next_Char(face, c, &index)) {
      ++chars;
    }
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    FT_Load_Sfnt_Table(face, FT_MAKE_TAG('h', 'e', 'a', 'd'), 0, nullptr, &head);
    FT_Vector k{};
    FT_Get_Kerning(face, FT_Get_Char_Index(face, 'A'), FT_Get_Char_Index(face, 'V'),
                   FT_KERNING_UNSCALED, &k);
    std::string line = std::string(face->family_name) + "|" + face->style_name + "|" +
                       std::to_string(face->num_glyphs) + "|" + std::to_string(chars) + "|" +
                       std::to_string(os2->usWeightClass) + "|" + std::to_string(head) + "|" +
                       std::to_string(k.x) + "|0";
    FT_Done_Face(face);
    return line;
  }
  std::string Glyph(int n, FT_ULong code, FT_UInt pixels) {
    FT_Face face = Open(n);
    FT_Set_Pixel_Sizes(face, pixels, 0);
    FT_Load_Glyph(face, FT_Get_Char_Index(face, code), FT_LOAD_NO_AUTOHINT);
    FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
    const FT_GlyphSlot g = face->glyph;
    uint32_t hash = 2166136261U;
    for (unsigned row = 0; row < g->bitmap.rows; ++row) {
      for (int x = 0; x < g->bitmap.pitch; ++x)
        hash = (hash ^ g->bitmap.buffer[row * g->bitmap.pitch + unsigned(x)]) * 16777619U;
    }
    std::string line = std::to_string(g->bitmap.width) + " " + std::to_string(g->bitmap.rows) +
                       " " + std::to_string(g->bitmap_left) + " " + std::to_string(g->bitmap_top) +
                       " " + std::to_string(g->advance.x) + " " + std::to_string(hash);
    FT_Done_Face(face);
    return line;
  }
  // The glyph's unhinted outline at 32 points: its moves, lines, conics and cubics; its box;
  // the box moved by (64, -128), then doubled; the pixels inked by the doubled outline in a
  // 128 x 128 coverage bitmap; a glyph copy's transform; FT_MulFix(3.0, 0.5); (1, 2) doubled.
  std::string Outline(int n, FT_ULong code) {
    FT_Face face = Open(n);
    FT_Set_Char_Size(face, 0, 32 * 64, 72, 72);
    FT_Load_Glyph(face, FT_Get_Char_Index(face, code), FT_LOAD_NO_HINTING);
    FT_Outline* outline = &face->glyph->outline;
    int counts[4] = {};
    FT_Outline_Funcs funcs{};
    funcs.move_to = [](const FT_Vector*, void* u) { return ++static_cast<int*>(u)[0], 0; };
    funcs.line_to = [](const FT_Vector*, void* u) { return ++static_cast<int*>(u)[1], 0; };
    funcs.conic_to = [](const FT_Vector*, const FT_Vector*, void* u) {
      return ++static_cast<int*>(u)[2], 0;
    };
    funcs.cubic_to = [](const FT_Vector*, const FT_Vector*, const FT_Vector*, void* u) {
      return ++static_cast<int*>(u)[3], 0;
    };
    FT_Outline_Decompose(outline, &funcs, counts);
    FT_BBox box, moved, doubled;
    FT_Outline_Get_CBox(outline, &box);
    const FT_Matrix twice{0x20000, 0, 0, 0x20000};
    FT_Glyph copy = nullptr;
    FT_Error transformed = -1;
    if (FT_Get_Glyph(face->glyph, &copy) == 0) {
      transformed = FT_Glyph_Transform(copy, &twice, nullptr);
      FT_Done_Glyph(copy);
    }
    FT_Outline_Translate(outline, 64, -128);
    FT_Outline_Get_CBox(outline, &moved);
    FT_Outline_Transform(outline, &twice);
    FT_Outline_Get_CBox(outline, &doubled);
    std::vector<unsigned char> pixels(128 * 128, 0);
    FT_Bitmap bitmap{};
    bitmap.rows = bitmap.width = 128;
    bitmap.pitch = 128;
    bitmap.buffer = pixels.data();
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    FT_Outline_Get_Bitmap(library_, outline, &bitmap);
    int inked = 0;
    for (unsigned char p : pixels) inked += p != 0;
    FT_Vector vector{0x10000, 0x20000};
    FT_Vector_Transform(&vector, &twice);
    auto text = [](auto... v) {
      std::string out;
      ((out += std::to_string(v) + " "), ...);
      out.pop_back();
      return out;
    };
    const std::string line = text(counts[0], counts[1], counts[2], counts[3]) + "|" +
                             text(box.xMin, box.yMin, box.xMax, box.yMax) + "|" +
                             text(moved.xMin, moved.yMin) + "|" + text(doubled.xMax, doubled.yMax) +
                             "|" + text(inked) + "|" + text(transformed) + "|" +
                             text(FT_MulFix(3 * 0x10000, 0x8000)) + "|" + text(vector.x, vector.y);
    FT_Done_Face(face);
    return line;
  }

 private:
  FT_Library library_ = nullptr;
};

TEST_F(PluginsE2eTest, FontServicesAnswerAsFreeTypeItself) {
  Install({"fontuse"});
  FreeTypeAnswers freetype;
  std::string script, want;
  for (int n = 0; n < 3; ++n) {
    const std::string call = "fontuse.face(" + std::to_string(n) + ")";
    script += call + "\n";
    want += call + " " + freetype.Face(n) + "\n";
  }
  const struct {
    int face, code, pixels;
  } glyphs[] = {{0, 'g', 24}, {1, 'W', 13}, {2, 0xE9, 40}, {0, '@', 7}};
  for (const auto& g : glyphs) {
    const std::string call = "fontuse.glyph(" + std::to_string(g.face) + ", " +
                             std::to_string(g.code) + ", " + std::to_string(g.pixels) + ")";
    script += call + "\n";
    want += call + " " + freetype.Glyph(g.face, FT_ULong(g.code), FT_UInt(g.pixels)) + "\n";
  }
  EXPECT_EQ(RunScript(script), want);
  // The outline functions on "B" of Vera Sans and "@" of Vera Serif at 32 points.
  EXPECT_EQ(RunScript("fontuse.outline(0, 66)\nfontuse.outline(2, 64)\n"),
            "fontuse.outline(0, 66) " + freetype.Outline(0, 'B') + "\n" +
                "fontuse.outline(2, 64) " + freetype.Outline(2, '@') + "\n");
}

// The font-file finder of slot 89 over the applet's font path and fontconfig's folder: a plain
// file by family, weight and slant; a collection's face copied alone into a temporary file that
// FreeType opens and the plugin deletes; the plain-files flag passing that face over; no match.
TEST_F(PluginsE2eTest, FontFileFinderHandsPluginsAFileToOpen) {
  Install({"fontuse"});
  WriteFile("fonts.conf",
            "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
            "<fontconfig><dir>/usr/share/fonts/truetype/dejavu</dir></fontconfig>\n");
  env_.push_back("FONTCONFIG_FILE=" + Path("fonts.conf"));
  fs::create_directory(Path("Fonts"));
  const std::string vera = "/usr/share/fonts/truetype/ttf-bitstream-vera/";
  const std::string make = "/usr/bin/python3 " + std::string(QV_FONT_COLLECTION_SCRIPT) + " " +
                           Path("Fonts/vane.ttc") + " 'Vane Collection' " + vera +
                           "Vera.ttf:Regular " + vera + "VeraBd.ttf:Bold";
  ASSERT_EQ(std::system(make.c_str()), 0);
  EXPECT_EQ(RunScript(R"(
fontuse.find("DejaVu Sans", 75, 0, 0)
fontuse.find("dejavu sans bold", -1, -1, 1)
fontuse.find("Vane Collection Bold", -1, -1, 0)
fontuse.find("Vane Collection", 200, 0, 0)
fontuse.find("Vane Collection Bold", -1, -1, 1)
fontuse.find("No Such Face", -1, -1, 0)
)"),
            "fontuse.find(\"DejaVu Sans\", 75, 0, 0) DejaVuSans.ttf 0 0 0 DejaVu Sans|Book\n"
            "fontuse.find(\"dejavu sans bold\", -1, -1, 1) DejaVuSans-Bold.ttf 0 0 0 "
            "DejaVu Sans|Bold\n"
            "fontuse.find(\"Vane Collection Bold\", -1, -1, 0) (temporary) 0 0 1 "
            "Vane Collection|Bold deleted\n"
            "fontuse.find(\"Vane Collection\", 200, 0, 0) (temporary) 0 0 1 "
            "Vane Collection|Bold deleted\n"
            "fontuse.find(\"Vane Collection Bold\", -1, -1, 1) none\n"
            "fontuse.find(\"No Such Face\", -1, -1, 0) none\n");
}

TEST_F(PluginsE2eTest, RefusedPluginsAreReportedAndSkipped) {
  Install({"newer", "badname", "noentry", "cap400", "initzero", "noinit", "mylib"});
  WriteFile("notes.qvp", "This is a text file, not a plugin.\n");
  // An ELF header for another machine (AArch64), cut after the header.
  std::string elf =
      "\x7f"
      "ELF";
  elf += std::string("\x02\x01\x01\x00", 4) + std::string(8, '\0');
  elf += std::string("\x03\x00\xb7\x00", 4) + std::string(48, '\0');
  WriteFile("foreign.qvp", elf);
  // A shared object that is no plugin.
  fs::copy_file(QV_PLAIN_LIBRARY, Path("zlib.qvp"));
  WriteFile("main.qva", Applet(qvasm::TranslateOrFail("mylib.add(20, 22)\n")));
  PlayerRun r = Run({"main.qva", "-DEBUGDEVICE", "::file" + Path("debug.txt")}, Player());
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string lines[] = {
      "Loading plugin badname.qvp...failed\n(Reason: Cannot load plugin badname.qvp!)\n",
      "Loading plugin cap400.qvp...failed\n(Reason: Plugin type not recognized! (400))\n",
      "Loading plugin foreign.qvp...failed\n(Reason: Cannot load plugin foreign.qvp!)\n",
      "Loading plugin initzero.qvp...failed\n(Reason: Cannot load plugin initzero.qvp!)\n",
      "Loading plugin mylib.qvp...done\n",
      "Loading plugin newer.qvp...failed\n"
      "(Reason: This plugin requires at least Quillvane 5.3!)\n",
      "Loading plugin noentry.qvp...failed\n(Reason: Cannot load plugin noentry.qvp!)\n",
      "Loading plugin noinit.qvp...failed\n(Reason: Cannot load plugin noinit.qvp!)\n",
      "Loading plugin notes.qvp...failed\n(Reason: Cannot load plugin notes.qvp!)\n",
      "Loading plugin zlib.qvp...failed\n(Reason: Cannot load plugin zlib.qvp!)\n",
  };
  std::string all;
  for (const std::string& line : lines) all += line;
  // Status lines go where the script's output goes.
  const std::string out = ReadFile("debug.txt");
  EXPECT_NE(out.find(all), std::string::npos) << out;
  EXPECT_NE(out.find("And Action!\nmylib.add(20, 22) 42\n"), std::string::npos) << out;
  // ClosePlugin follows every InitPlugin that succeeded, and only those.
  EXPECT_EQ(ReadFile("calls.log"),
            "badname InitPlugin\nbadname ClosePlugin\n"
            "cap400 InitPlugin\ncap400 ClosePlugin\n"
            "initzero InitPlugin\n"
            "mylib InitPlugin\n"
            "newer InitPlugin\nnewer ClosePlugin\n"
            "noentry InitPlugin\nnoentry ClosePlugin\n"
            "mylib InitLibrary\nmylib FreeLibrary\nmylib ClosePlugin\n");
}

TEST_F(PluginsE2eTest, SkippedPluginsStayUnloaded) {
  Install({"mylib", "media"});
  const std::string script = "v = GetVersion()\nListItems(v.plugins)\nv.plugins[0]\n";
  EXPECT_EQ(RunScript(script + "v.plugins[1]\nmylib.add(1, 2)\n"),
            "ListItems(v.plugins) 2\nv.plugins[0] Media\nv.plugins[1] My Library\n"
            "mylib.add(1, 2) 3\n");
  EXPECT_EQ(RunScript(script + "mylib\n", {"-SKIPPLUGINS", "MYLIB"}),
            "ListItems(v.plugins) 1\nv.plugins[0] Media\nmylib Nil\n");
  EXPECT_EQ(RunScript("v = GetVersion()\nListItems(v.plugins)\n", {"-SKIPPLUGINS", "*"}),
            "ListItems(v.plugins) 0\n");
}

TEST_F(PluginsE2eTest, DemandsNameThePluginAndVersion) {
  Install({"mylib"});
  struct Case {
    const char* declaration;
    const char* skip;
    int status;
    const char* output;
  } cases[] = {
      {".declare plugin 0 \"mylib\" extra1=1 extra2=4\n", nullptr, 0, "mylib.add(1, 1) 2\n"},
      {".declare plugin 0 \"MyLib.qvp\" extra1=0 extra2=9\n", nullptr, 0, "mylib.add(1, 1) 2\n"},
      {".declare plugin 0 \"mylib\" extra1=1 extra2=5\n", nullptr, 1,
       "@_qverror0:\"\"*This program requires mylib.qvp 1.5!\n"},
      {".declare plugin 0 \"mylib\" extra1=2 extra2=0\n", nullptr, 1,
       "@_qverror0:\"\"*This program requires mylib.qvp 2.0!\n"},
      {".declare plugin 0 \"absent\" extra1=0 extra2=0\n", nullptr, 1,
       "@_qverror0:\"\"*This program requires absent.qvp!\n"},
      // A held-back plugin is loaded by the demand.
      {".declare plugin 0 \"mylib\" extra1=1 extra2=0\n", "mylib", 0, "mylib.add(1, 1) 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.declaration);
    std::vector<std::string> options;
    if (c.skip != nullptr) options = {"-SKIPPLUGINS", c.skip};
    EXPECT_EQ(RunScript("mylib.add(1, 1)\n", options, c.status, c.declaration), c.output);
  }
}

// Little-endian words after a four-byte magic: the media plugin's file formats.
std::string MediaFile(const char* magic, const std::vector<uint32_t>& words) {
  std::string bytes(magic, 4);
  for (uint32_t w : words) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(char(w >> shift));
  }
  return bytes;
}

std::vector<uint32_t> Words(const std::string& bytes, size_t from) {
  std::vector<uint32_t> words;
  for (size_t i = from; i + 4 <= bytes.size(); i += 4) {
    words.push_back(uint32_t(uint8_t(bytes[i])) | uint32_t(uint8_t(bytes[i + 1])) << 8 |
                    uint32_t(uint8_t(bytes[i + 2])) << 16 | uint32_t(uint8_t(bytes[i + 3])) << 24);
  }
  return words;
}

class MediaPluginE2eTest : public PluginsE2eTest {
 protected:
  void SetUp() override {
    PluginsE2eTest::SetUp();
    Install({"media", "vecstub"});
    // 3 x 2 with alpha: red, half-transparent green, invisible blue; then grey, white, black.
    const std::string picture = MediaFile(
        "QVIM", {3, 2, 1, 0xFFFF0000, 0x8000FF00, 0x000000FF, 0xFF808080, 0xFFFFFFFF, 0xFF000000});
    WriteFile("pic.qvim", picture);
    WriteFile("fake.png", picture);  // the plugin takes it whatever its name says
    WriteFile("opaque.qvim", MediaFile("QVIM", {2, 1, 0, 0xFF112233, 0xFF445566}));
    WriteFile("frame.qvvc", MediaFile("QVVC", {4, 3, 0x00FF00}));
  }
};

TEST_F(MediaPluginE2eTest, PicturesLoadThroughThePluginFirst) {
  EXPECT_EQ(RunScript(R"(
do LoadBrush(1, "pic.qvim")
ReadBrushPixel(1, 0, 0)
ReadBrushPixel(1, 2, 1)
do LoadBrush(2, "pic.qvim", {loadalpha = 1})
ReadBrushPixel(2, 1, 0)
ReadBrushPixel(2, 2, 0)
do LoadBrush(3, "opaque.qvim", {loadalpha = 1})
do LoadBrush(4, "fake.png")
ReadBrushPixel(4, 1, 1)
)"),
            "ReadBrushPixel(1, 0, 0) 16711680 -1\n"
            "ReadBrushPixel(1, 2, 1) 0 -1\n"
            "ReadBrushPixel(2, 1, 0) 65280 128\n"
            "ReadBrushPixel(2, 2, 0) 255 0\n"
            "error ERR_NOALPHA LoadBrush\n"
            "ReadBrushPixel(4, 1, 1) 16777215 -1\n");
  // IsPicture asks the plugins' IsImage first: its answer and the facts table's fields.
  std::string check = ".function main\n";
  for (const char* file : {"frame.qvvc", "fake.png", "opaque.qvim"}) {
    check += std::string("  GETGLOBAL R0, \"ispicture\"\n  LOADCONST R1, \"") + file +
             "\"\n  CALL R0, nargs=1, nres=2\n  GETGLOBAL R2, \"debugprint\"\n  MOVE R3, R0\n";
    int r = 4;
    for (const char* field : {"width", "height", "alpha", "vector"}) {
      check += "  GETTABLE R" + std::to_string(r++) + ", R1, \"" + field + "\"\n";
    }
    check += "  CALL R2, nargs=5, nres=0\n";
  }
  check += "  RETURN R0, 1\n.end\n";
  WriteFile("check.qva", Applet(check));
  PlayerRun r = Run({"check.qva", "-QUIET", "-DEBUGDEVICE", "::file" + Path("check.txt")},
                    Player());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile("check.txt"), "1 4 3 1 1\n1 3 2 1 0\n1 2 1 0 0\n");
}

TEST_F(MediaPluginE2eTest, VectorPicturesAreDrawnAgainWhenScaled) {
  EXPECT_EQ(RunScript(R"(
do LoadBrush(1, "frame.qvvc")
do CreateBrush(2, 12, 12)
do SelectBrush(2)
do DisplayBrush(1, 0, 0, {width = 8, height = 6})
do EndSelect()
ReadBrushPixel(2, 0, 0)
ReadBrushPixel(2, 1, 1)
ReadBrushPixel(2, 7, 5)
ReadBrushPixel(2, 6, 4)
)"),
            "ReadBrushPixel(2, 0, 0) 65280 -1\n"
            "ReadBrushPixel(2, 1, 1) 0 -1\n"
            "ReadBrushPixel(2, 7, 5) 65280 -1\n"
            "ReadBrushPixel(2, 6, 4) 0 -1\n");
  const std::string log = ReadFile("calls.log");
  EXPECT_NE(log.find("media TransformImage 2 0 0 2 8x6\n"), std::string::npos) << log;
}

// A vector BGPic declared with its alpha channel is rendered again when the first display opens;
// it keeps that channel, as one loaded by the script does: the frame opaque, the inside clear.
TEST_F(MediaPluginE2eTest, DeclaredVectorBGPicKeepsItsAlphaChannel) {
  EXPECT_EQ(RunScript(R"(
do LoadBGPic(3, "frame.qvvc", {loadalpha = 1})
do BGPicToBrush(2, 5)
do BGPicToBrush(3, 6)
do RasterizeBrush(5)
do RasterizeBrush(6)
ReadBrushPixel(5, 0, 0)
ReadBrushPixel(5, 1, 1)
ReadBrushPixel(6, 0, 0)
ReadBrushPixel(6, 1, 1)
)",
                      {}, 0, ".declare bgpic 2 \"frame.qvvc\" extra2=1\n"),
            "ReadBrushPixel(5, 0, 0) 65280 255\n"
            "ReadBrushPixel(5, 1, 1) 0 0\n"
            "ReadBrushPixel(6, 0, 0) 65280 255\n"
            "ReadBrushPixel(6, 1, 1) 0 0\n");
}

TEST_F(MediaPluginE2eTest, SaversTakeTheirFormatNumbers) {
  env_.push_back("SDL_AUDIODRIVER=dummy");
  EXPECT_EQ(RunScript(R"(
GetConstant("#IMGFMT_QVPAL")
GetConstant("#IMGFMT_QVARGB")
GetConstant("#SMPFMT_QVSN")
do LoadBrush(1, "pic.qvim", {loadalpha = 1})
do SaveBrush(1, "pal.out", 0xFF00FF, GetConstant("#IMGFMT_QVPAL"), {quality = 70, colors = 8})
do SaveBrush(1, "argb.out", -1, GetConstant("#IMGFMT_QVARGB"))
do CreateBrush(2, 2, 1, 0x102030, {mask = 1})
do WriteBrushPixel(2, 1, 0, 0x405060, 0)
do SaveBrush(2, "key.out", 0xFF00FF, GetConstant("#IMGFMT_QVPAL"))
do SaveBrush(1, "none.out", -1, 99)
do CreateSample(1, {1000, -1000, 2000, -2000}, 22050, GetConstant("#STEREO16"))
do SaveSample(1, "s.out", GetConstant("#SMPFMT_QVSN"))
do SaveSample(1, "none.out", 99)
)"),
            "GetConstant(\"#IMGFMT_QVPAL\") 77\n"
            "GetConstant(\"#IMGFMT_QVARGB\") 78\n"
            "GetConstant(\"#SMPFMT_QVSN\") 9\n"
            "error ERR_UNKNOWNIMGOUT SaveBrush\n"
            "error ERR_UNKNOWNSMPOUT SaveSample\n");
  // The palette saver: indices and a palette, no transparent entry for a picture with alpha.
  const std::string pal = ReadFile("pal.out");
  ASSERT_EQ(pal.substr(0, 4), "QVIP");
  std::vector<uint32_t> head = Words(pal, 4);
  ASSERT_GE(head.size(), 5u);
  EXPECT_EQ(head[0], 3u);
  EXPECT_EQ(head[1], 2u);
  EXPECT_EQ(head[2], 0u);  // flags
  EXPECT_EQ(head[4], 70u);
  const uint32_t colours = head[3];
  ASSERT_LE(colours, 8u);
  ASSERT_EQ(pal.size(), 24 + 4 * colours + 6);
  std::vector<uint32_t> palette(head.begin() + 5, head.begin() + 5 + colours);
  // The quantiser's colours stand near the picture's (its boxes keep five bits a channel); the
  // invisible pixel has the save's colour OR-ed in.
  const uint32_t rgb[6] = {0xFF0000, 0x00FF00, 0xFF00FF, 0x808080, 0xFFFFFF, 0x000000};
  for (int i = 0; i < 6; ++i) {
    const auto index = uint8_t(pal[24 + 4 * colours + size_t(i)]);
    ASSERT_LT(index, colours);
    for (int shift = 0; shift < 24; shift += 8) {
      const int got = int(palette[index] >> shift & 255), want = int(rgb[i] >> shift & 255);
      EXPECT_LE(std::abs(got - want), 8) << "pixel " << i << " channel " << shift;
    }
  }
  // The 32-bit saver keeps alpha: flag 1 and the ARGB words as the brush holds them.
  const std::string argb = ReadFile("argb.out");
  ASSERT_EQ(argb.substr(0, 4), "QVIA");
  // An invisible pixel takes the save's colour (none given: white) beneath its zero alpha.
  EXPECT_EQ(Words(argb, 4),
            (std::vector<uint32_t>{3, 2, QV_SAVE_HASALPHA, 90, 0xFFFF0000, 0x8000FF00, 0x00FFFFFF,
                                   0xFF808080, 0xFFFFFFFF, 0xFF000000}));
  // A masked picture: its transparent colour is the palette's last entry, flag 2.
  const std::string key = ReadFile("key.out");
  head = Words(key, 4);
  ASSERT_GE(head.size(), 5u);
  EXPECT_EQ(head[2], QV_SAVE_TRANSPARENTLAST);
  const uint32_t keyColours = head[3];
  ASSERT_EQ(key.size(), 24 + 4 * keyColours + 2);
  EXPECT_EQ(head[5 + keyColours - 1] & 0xFFFFFF, 0xFF00FFu);
  EXPECT_EQ(uint8_t(key[24 + 4 * keyColours]), 0);
  EXPECT_EQ(uint8_t(key[24 + 4 * keyColours + 1]), keyColours - 1);
  // The sample saver: the PCM as the sample holds it, 16-bit signed.
  const std::string sample = ReadFile("s.out");
  ASSERT_EQ(sample.substr(0, 4), "QVSN");
  EXPECT_EQ(Words(sample.substr(0, 24), 4), (std::vector<uint32_t>{22050, 2, 16, 2, 2}));
  EXPECT_EQ(sample.substr(24), std::string("\xe8\x03\x18\xfc\xd0\x07\x30\xf8", 8));
  EXPECT_FALSE(Exists("none.out"));
}

TEST_F(MediaPluginE2eTest, AnimSaverTakesQuantisedFramesWithDelaysAndItsRefusals) {
  EXPECT_EQ(RunScript(R"(
GetConstant("#ANMFMT_QVANIM")
do CreateBrush(1, 2, 1, 0xFF0000)
do WriteBrushPixel(1, 1, 0, 0x0000FF)
do CreateAnim(1, 1, 1, 1, 2, 2)
do SetAnimFrameDelay(1, 1, 40)
do SetAnimFrameDelay(1, 2, 120)
do SaveAnim(1, "a.out", GetConstant("#ANMFMT_QVANIM"), {quality = 60, colors = 4})
do SaveAnim(1, "key.out", GetConstant("#ANMFMT_QVANIM"), {transparency = 0x0000FF})
do SaveAnim(1, "alpha.out", GetConstant("#ANMFMT_QVANIM"), {usealpha = 1})
do SaveAnim(1, "none.out", 99)
do SetAnimFrameDelay(1, 2, 999)
do SaveAnim(1, "a.out", GetConstant("#ANMFMT_QVANIM"))
)"),
            "GetConstant(\"#ANMFMT_QVANIM\") 79\n"
            "error ERR_SAVERALPHA SaveAnim\n"
            "error ERR_UNKNOWNANMOUT SaveAnim\n"
            "error ERR_SAVEANIM SaveAnim\n");
  // Per frame: delay, palette size, transparent pen, flags, the palette, one pen. The failed save
  // left the first file as it was.
  auto check = [&](const std::string& name, bool keyed) {
    SCOPED_TRACE(name);
    const std::string file = ReadFile(name);
    ASSERT_EQ(file.substr(0, 4), "QVAN");
    std::vector<uint32_t> head = Words(file.substr(0, 20), 4);
    EXPECT_EQ(head, (std::vector<uint32_t>{1, 1, QV_ANIMSTREAM_PENS, keyed ? 90u : 60u}));
    size_t at = 20;
    const uint32_t colours[2] = {0xFF0000, 0x0000FF};
    const uint32_t delays[2] = {40, 120};
    for (int n = 0; n < 2; ++n) {
      ASSERT_GE(file.size(), at + 16);
      std::vector<uint32_t> frame = Words(file.substr(at, 16), 0);
      EXPECT_EQ(frame[0], delays[n]);
      const uint32_t size = frame[1];
      ASSERT_GE(size, 1u);
      ASSERT_LE(size, keyed ? 256u : 4u);
      ASSERT_GE(file.size(), at + 16 + 4 * size + 1);
      std::vector<uint32_t> palette = Words(file.substr(at + 16, 4 * size), 0);
      const auto pen = uint8_t(file[at + 16 + 4 * size]);
      ASSERT_LT(pen, size);
      if (keyed) {
        EXPECT_EQ(frame[2], size - 1);
        EXPECT_EQ(frame[3], QV_ANIMFRAME_TRANSPARENTPEN);
        // The blue frame is all transparent: the last pen.
        if (n == 1) {
          EXPECT_EQ(pen, size - 1);
        }
      } else {
        EXPECT_EQ(frame[2], uint32_t(-1));
        EXPECT_EQ(frame[3], 0u);
      }
      if (!keyed || n == 0) {
        EXPECT_EQ(palette[pen] & 0xF8F8F8, colours[n] & 0xF8F8F8);
      }
      at += 16 + 4 * size + 1;
    }
    EXPECT_EQ(file.size(), at);
  };
  check("a.out", false);
  check("key.out", true);
  EXPECT_FALSE(Exists("alpha.out"));
  EXPECT_FALSE(Exists("none.out"));
}

TEST_F(MediaPluginE2eTest, AnimStreamsWriteThroughTheSaverPlugin) {
  EXPECT_EQ(RunScript(R"(
do BeginAnimStream(1, "s.out", 2, 1, GetConstant("#ANMFMT_QVANIM"), {quality = 70})
do CreateBrush(2, 1, 1, 0x00FF00)
do WriteAnimFrame(1, 2, {delay = 30, x = 1})
do FinishAnimStream(1)
do BeginAnimStream(2, "alpha.out", 2, 1, GetConstant("#ANMFMT_QVANIM"), {usealpha = 1})
do BeginAnimStream(3, "none.out", 2, 1, 99)
do BeginAnimStream(4, "open.out", 2, 1, GetConstant("#ANMFMT_QVANIM"))
do WriteAnimFrame(4, 2)
)"),
            "error ERR_SAVERALPHA BeginAnimStream\n"
            "error ERR_UNKNOWNANMOUT BeginAnimStream\n");
  // The brush padded to the stream's size at x = 1 with colour 0: two pens of one frame.
  const std::string file = ReadFile("s.out");
  ASSERT_EQ(file.substr(0, 4), "QVAN");
  EXPECT_EQ(Words(file.substr(0, 20), 4), (std::vector<uint32_t>{2, 1, QV_ANIMSTREAM_PENS, 70}));
  std::vector<uint32_t> frame = Words(file.substr(20, 16), 0);
  ASSERT_EQ(frame.size(), 4u);
  EXPECT_EQ(frame[0], 30u);
  EXPECT_EQ(frame[2], uint32_t(-1));
  const uint32_t size = frame[1];
  ASSERT_EQ(file.size(), 36 + 4 * size + 2);
  std::vector<uint32_t> palette = Words(file.substr(36, 4 * size), 0);
  const auto left = uint8_t(file[36 + 4 * size]), right = uint8_t(file[36 + 4 * size + 1]);
  ASSERT_LT(left, size);
  ASSERT_LT(right, size);
  EXPECT_EQ(palette[left] & 0xF8F8F8, 0u);
  EXPECT_EQ(palette[right] & 0xF8F8F8, 0x00F800u);
  // A stream left open is finished at the end of the applet.
  EXPECT_EQ(ReadFile("open.out").size(),
            36 + 4 * Words(ReadFile("open.out").substr(20, 16), 0)[1] + 2);
  EXPECT_FALSE(Exists("alpha.out"));
  EXPECT_FALSE(Exists("none.out"));
  const std::string log = ReadFile("calls.log");
  EXPECT_NE(log.find("media FinishAnimStream\nmedia ClosePlugin"), std::string::npos) << log;
}

TEST_F(MediaPluginE2eTest, SoundStreamsPlayThroughThePlugin) {
  // A tenth of a second of 16-bit stereo at 48000 Hz: 3000 left, -3000 right.
  std::vector<uint32_t> words = {48000, 2, 16, 4800, 2};
  for (int i = 0; i < 4800; ++i) words.push_back(0xF4480BB8u);
  WriteFile("tone.qvsn", MediaFile("QVSN", words));
  env_.push_back("SDL_AUDIODRIVER=disk");
  env_.push_back("SDL_DISKAUDIOFILE=" + Path("mix.raw"));
  EXPECT_EQ(RunScript(R"(
function onend(msg)
  return 0
end
do OpenMusic(1, "tone.qvsn")
GetAttribute(GetConstant("#MUSIC"), 1, GetConstant("#ATTRFORMAT"))
do InstallEventHandler({onmusicend = @onend})
do PlayMusic(1)
do WaitEvent()
do LoadSample(2, "tone.qvsn")
GetAttribute(GetConstant("#SAMPLE"), 2, GetConstant("#ATTRDURATION"))
)"),
            "GetAttribute(GetConstant(\"#MUSIC\"), 1, GetConstant(\"#ATTRFORMAT\")) QV Sound\n"
            "GetAttribute(GetConstant(\"#SAMPLE\"), 2, GetConstant(\"#ATTRDURATION\")) 100\n");
  const std::vector<int16_t> mix = testing::PcmValues(ReadFile("mix.raw"));
  size_t heard = 0;
  for (size_t i = 0; i + 1 < mix.size(); i += 2) heard += mix[i] > 0 && mix[i + 1] < 0;
  EXPECT_GT(heard, 4000u);
  EXPECT_NE(ReadFile("calls.log").find("media OpenStream\n"), std::string::npos);
}

// A plugin that answers against its own facts is refused or gives the operation's error, never
// read past its buffers: the media plugin misbehaves as the file's name asks.
TEST_F(MediaPluginE2eTest, MisbehavingPluginsAreRefusedOrGiveTheirError) {
  const std::string raster = MediaFile("QVIM", {3, 2, 0, 1, 2, 3, 4, 5, 6});
  const std::string vector = MediaFile("QVVC", {4, 3, 0x00FF00});
  const std::string sound = MediaFile("QVSN", {22050, 1, 8, 4, 2, 0});
  const struct {
    const char* file;
    const std::string& bytes;
    const char* script;
    const char* output;
  } cases[] = {
      {"hostile-nullpixels.qvim", raster, "do LoadBrush(1, \"hostile-nullpixels.qvim\")\n",
       "error ERR_LOADPICTURE2 LoadBrush\n"},
      {"hostile-shortrow.qvim", raster, "do LoadBrush(1, \"hostile-shortrow.qvim\")\n",
       "error ERR_LOADPICTURE2 LoadBrush\n"},
      {"hostile-grown.qvim", raster, "do LoadBrush(1, \"hostile-grown.qvim\")\n",
       "error ERR_LOADPICTURE2 LoadBrush\n"},
      {"hostile-grown.qvvc", vector, "do LoadBrush(1, \"hostile-grown.qvvc\")\n",
       "error ERR_LOADPICTURE2 LoadBrush\n"},
      // The transform's error, and again on a second try: the picture stays whole.
      {"hostile-wrongsize.qvvc", vector,
       "do LoadBrush(1, \"hostile-wrongsize.qvvc\")\n"
       "do DisplayBrush(1, 0, 0, {width = 8, height = 6})\n"
       "do DisplayBrush(1, 0, 0, {width = 5, height = 5})\n"
       "do DisplayBrush(1, 0, 0)\n",
       "error ERR_TFIMAGE DisplayBrush\nerror ERR_TFIMAGE DisplayBrush\n"},
      {"hostile-channels3.qvsn", sound, "do OpenMusic(1, \"hostile-channels3.qvsn\")\n",
       "error ERR_UNKNOWNMUSFMT OpenMusic\n"},
      {"hostile-bits12.qvsn", sound, "do LoadSample(1, \"hostile-bits12.qvsn\")\n",
       "error ERR_OPENSOUND LoadSample\n"},
      {"hostile-frequency0.qvsn", sound, "do OpenMusic(1, \"hostile-frequency0.qvsn\")\n",
       "error ERR_UNKNOWNMUSFMT OpenMusic\n"},
  };
  env_.push_back("SDL_AUDIODRIVER=dummy");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    WriteFile(c.file, c.bytes);
    EXPECT_EQ(RunScript(c.script), c.output);
  }
}

// Videos of the video plugin's "QVVD" format (tests/plugins/video_plugin.cpp): nine header words,
// then a colour word a frame.
class VideoPluginE2eTest : public PluginsE2eTest {
 protected:
  void SetUp() override {
    PluginsE2eTest::SetUp();
    Install({"video"});
    env_.push_back("SDL_AUDIODRIVER=dummy");
  }
  static std::string Video(uint32_t width, uint32_t height, uint32_t fps, uint32_t channels,
                           uint32_t flags, const std::vector<uint32_t>& colours) {
    std::vector<uint32_t> words = {width, height,   uint32_t(colours.size()),
                                   fps,   channels, channels > 0 ? 22050u : 0u,
                                   3000,  flags};
    words.insert(words.end(), colours.begin(), colours.end());
    return MediaFile("QVVD", words);
  }
  // Every packet the plugin handed out came back once, for each video it closed.
  void ExpectPacketsBack(int videos) {
    const std::string log = ReadFile("calls.log");
    int closed = 0;
    for (size_t at = log.find("CloseVideo"); at != std::string::npos;
         at = log.find("CloseVideo", at + 1)) {
      const size_t out = log.find("out=", at) + 4, back = log.find("back=", at) + 5;
      EXPECT_EQ(std::stoi(log.substr(out)), std::stoi(log.substr(back))) << log;
      ++closed;
    }
    EXPECT_EQ(closed, videos) << log;
  }
};

// The script of a video played to its end at (8, 4) on a black 64x48 display: the end reported,
// then the window saved and read back at the video's corners and beside it.
std::string PlayToEnd(const std::string& file) {
  return R"(.display size 64 48
function onend(msg)
  do DebugPrint(msg.action, msg.id)
  return 0
end
do OpenVideo(1, ")" +
         file + R"(")
do InstallEventHandler({onvideoend = @onend})
do PlayVideo(1, 8, 4)
for i = 1, 100
  do CheckEvent()
  do Wait(1)
end
do Wait(5)
do SaveSnapshot("window.png", 0, 1)
do CloseVideo(1)
do LoadBrush(2, "window.png")
ReadBrushPixel(2, 8, 4)
ReadBrushPixel(2, 23, 15)
ReadBrushPixel(2, 24, 16)
)";
}

// A plugin video with sound plays through the internal engine: asked before the player's own
// readers, its facts read back, its pictures (grey YUV, the last one white) drawn into the
// window until the end, which is reported once; every packet goes back to the plugin.
TEST_F(VideoPluginE2eTest, PlaysThroughTheEngineIntoTheWindow) {
  WriteFile("grey.qvvd", Video(16, 12, 25, 2, 0, {16, 60, 100, 140, 180, 200, 220, 235}));
  EXPECT_EQ(RunScript(R"(do OpenVideo(1, "grey.qvvd")
GetAttribute(GetConstant("#VIDEO"), 1, GetConstant("#ATTRFORMAT"))
GetAttribute(GetConstant("#VIDEO"), 1, GetConstant("#ATTRNUMFRAMES"))
GetAttribute(GetConstant("#VIDEO"), 1, GetConstant("#ATTRDURATION"))
GetAttribute(GetConstant("#VIDEO"), 1, GetConstant("#ATTRWIDTH"))
do CloseVideo(1)
)" + PlayToEnd("grey.qvvd")),
            "GetAttribute(GetConstant(\"#VIDEO\"), 1, GetConstant(\"#ATTRFORMAT\")) QV Video\n"
            "GetAttribute(GetConstant(\"#VIDEO\"), 1, GetConstant(\"#ATTRNUMFRAMES\")) 8\n"
            "GetAttribute(GetConstant(\"#VIDEO\"), 1, GetConstant(\"#ATTRDURATION\")) 320\n"
            "GetAttribute(GetConstant(\"#VIDEO\"), 1, GetConstant(\"#ATTRWIDTH\")) 16\n"
            "OnVideoEnd 1\n"
            "ReadBrushPixel(2, 8, 4) 16777215 -1\n"
            "ReadBrushPixel(2, 23, 15) 16777215 -1\n"
            "ReadBrushPixel(2, 24, 16) 0 -1\n");
  ExpectPacketsBack(2);
}

// Pictures as 32-bit pixels, a video without sound that cannot seek: the colours stand as they
// are; a seek is refused, and an ended video plays again from its start.
TEST_F(VideoPluginE2eTest, DirectPixelsAndAVideoThatCannotSeek) {
  WriteFile("rgb.qvvd", Video(16, 12, 25, 0, 1 | 2, {0xFF0000, 0x00FF00, 0x123456}));
  EXPECT_EQ(RunScript(R"(.display size 64 48
function onend(msg)
  do DebugPrint(msg.action, msg.id)
  return 0
end
do OpenVideo(1, "rgb.qvvd")
do SeekVideo(1, 40)
do InstallEventHandler({onvideoend = @onend})
do PlayVideo(1, 8, 4)
for i = 1, 50
  do CheckEvent()
  do Wait(1)
end
do PlayVideo(1, 8, 4)
for i = 1, 50
  do CheckEvent()
  do Wait(1)
end
do SaveSnapshot("window.png", 0, 1)
do CloseVideo(1)
do LoadBrush(2, "window.png")
ReadBrushPixel(2, 8, 4)
)"),
            "error ERR_SEEKFORMAT SeekVideo\n"
            "OnVideoEnd 1\n"
            "OnVideoEnd 1\n"
            "ReadBrushPixel(2, 8, 4) 1193046 -1\n");
  ExpectPacketsBack(1);
}

// A paused seek shows the frame at the target at once: at 25 frames a second, 200 ms is the
// sixth frame (each frame its own colour); a decoder that needs two packets for its first
// picture after a flush shows the next one.
TEST_F(VideoPluginE2eTest, APausedSeekShowsTheFrameAtTheTarget) {
  const std::vector<uint32_t> colours = {0x000010, 0x000020, 0x000030, 0x000040, 0x000050,
                                         0x000060, 0x000070, 0x000080, 0x000090, 0x0000A0,
                                         0x0000B0, 0x0000C0, 0x0000D0, 0x0000E0, 0x0000F0};
  WriteFile("seek.qvvd", Video(16, 12, 25, 0, 1, colours));
  WriteFile("late.qvvd", Video(16, 12, 25, 0, 1 | 4, colours));
  const std::string script = R"(.display size 64 48
do OpenVideo(1, "seek.qvvd")
do OpenVideo(2, "late.qvvd")
do PlayVideo(1, 0, 0)
do PauseVideo(1)
do SeekVideo(1, 200)
GetAttribute(GetConstant("#VIDEO"), 1, GetConstant("#ATTRPOSITION"))
do SaveSnapshot("window.png", 0, 1)
do StopVideo(1)
do PlayVideo(2, 0, 0)
do PauseVideo(2)
do SeekVideo(2, 200)
do SaveSnapshot("late.png", 0, 1)
do StopVideo(2)
do LoadBrush(2, "window.png")
ReadBrushPixel(2, 3, 3)
do LoadBrush(3, "late.png")
ReadBrushPixel(3, 3, 3)
)";
  EXPECT_EQ(RunScript(script),
            "GetAttribute(GetConstant(\"#VIDEO\"), 1, GetConstant(\"#ATTRPOSITION\")) 200\n"
            "ReadBrushPixel(2, 3, 3) 96 -1\n"
            "ReadBrushPixel(3, 3, 3) 112 -1\n");
  ExpectPacketsBack(2);
}

// Files the plugin does not take, or whose facts the engine cannot play (a frame kind it does not
// know), go on to the player's own readers: no video with the internal engine alone. A plugin
// that hands out pictures with short rows shows nothing, one that claims more sound than the
// buffer holds plays silent, packets of a kind the engine does not know go back unread: each
// video still ends once, with every packet returned.
TEST_F(VideoPluginE2eTest, RefusedAndMisbehavingVideos) {
  const std::string video = Video(16, 12, 25, 1, 0, {100, 150, 235});
  WriteFile("hostile-kind2.qvvd", video);
  WriteFile("text.qvvd", "no video\n");
  EXPECT_EQ(RunScript(R"(do ForceVideoDriver(GetConstant("#VIDDRV_QUILLVANE"))
do OpenVideo(1, "hostile-kind2.qvvd")
do OpenVideo(2, "text.qvvd")
)"),
            "error ERR_LOADVIDEO OpenVideo\nerror ERR_LOADVIDEO OpenVideo\n");
  // The plugin opened the first and was told to close it.
  ExpectPacketsBack(1);
  for (const char* file :
       {"hostile-narrow.qvvd", "hostile-oversound.qvvd", "hostile-strangekind.qvvd"}) {
    SCOPED_TRACE(file);
    fs::remove(Path("calls.log"));
    WriteFile(file, video);
    const bool shown = std::string(file) != "hostile-narrow.qvvd";
    EXPECT_EQ(RunScript(PlayToEnd(file)), std::string("OnVideoEnd 1\n") +
                                              (shown ? "ReadBrushPixel(2, 8, 4) 16777215 -1\n"
                                                       "ReadBrushPixel(2, 23, 15) 16777215 -1\n"
                                                     : "ReadBrushPixel(2, 8, 4) 0 -1\n"
                                                       "ReadBrushPixel(2, 23, 15) 0 -1\n") +
                                              "ReadBrushPixel(2, 24, 16) 0 -1\n");
    ExpectPacketsBack(1);
  }
}

}  // namespace
}  // namespace qv
