// The plugin host's table: every slot where the interface puts it (the C runtime's, FreeType's
// and the machine's own functions among them), the group pointers and version words, the
// embedded fonts, and the picture service's byte order.
#include "player/plugin_host.h"

#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/support.h"
#include "core/plugins.h"
#include "core/vfile.h"
#include "tests/fixtures/picture_reference.h"
#include "text/outline_font.h"
#include "vm/auxlib.h"
#include "vm/vm.h"

namespace qv {
namespace {

template <typename F>
void* Address(F f) {
  return reinterpret_cast<void*>(f);
}

TEST(PluginHost, SlotsHoldTheirServicesInOrder) {
  // The table starts zeroed, so the not-null check below catches any slot that FillPluginServices
  // leaves unset.
  void* table[QV_SLOT_COUNT] = {};
  FillPluginServices(table);
  for (int i = 0; i < QV_SLOT_COUNT; ++i) EXPECT_NE(table[i], nullptr) << "slot " << i;
  struct Row {
    int slot;
    void* function;
  } rows[] = {
      {QV_SLOT_MALLOC, Address(&malloc)},
      {QV_SLOT_FREE, Address(&free)},
      {QV_SLOT_FOPEN, Address(&fopen)},
      {QV_SLOT_VSNPRINTF, Address(&vsnprintf)},
      {QV_SLOT_STRTOUL, Address(&strtoul)},
      {QV_SLOT_ROUNDTOINT, Address(&RoundToInt)},
      {QV_SLOT_SETERRORSTRING, Address(&SetErrorString)},
      {QV_SLOT_OPENFILEQ, Address(&OpenFileQ)},
      {QV_SLOT_GETDISPLAYNAME, Address(&GetDisplayName)},
      {QV_SLOT_VMGETTOP, Address(&VmGetTop)},
      {QV_SLOT_VMPUSHNUMBER, Address(&VmPushNumber)},
      {QV_SLOT_VMGETMETATABLE, Address(&VmGetMetaTable)},
      {QV_SLOT_VMCHECKNUMBER, Address(&VmCheckNumber)},
      {QV_SLOT_VMCHECKSTACK, Address(&VmCheckStack)},
  };
  // Each slot must hold that function's own address, not a wrapper, so a plugin calling through
  // the slot reaches the very function the player uses.
  for (const Row& r : rows) EXPECT_EQ(table[r.slot], r.function) << "slot " << r.slot;
  // FreeType's own functions, first, in the middle and last: the copy the player draws with.
  EXPECT_EQ(table[QV_SLOT_FT_INIT_FREETYPE], Address(&FT_Init_FreeType));
  EXPECT_EQ(table[QV_SLOT_FT_OUTLINE_DECOMPOSE], Address(&FT_Outline_Decompose));
  EXPECT_EQ(table[QV_SLOT_FT_MULFIX], Address(&FT_MulFix));
  EXPECT_EQ(table[QV_SLOT_FT_LOAD_SFNT_TABLE], Address(&FT_Load_Sfnt_Table));
  // The three Vera faces compiled into the player, in the interface's order and sizes.
  const struct {
    const char* name;
    uintptr_t size;
  } faces[] = {{"Bitstream Vera Sans", 65932},
               {"Bitstream Vera Sans Mono", 49224},
               {"Bitstream Vera Serif", 60280}};
  for (int i = 0; i < 3; ++i) {
    // The size slots hold byte counts stored as pointers, so they are cast back to integers; face
    // i sits i slots after each group's first, e.g. i = 1 is the Mono face with 49224 bytes.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(table[QV_SLOT_FONTSIZE_VERASANS + i]), faces[i].size);
    // The data slot must point at the bytes FindBuiltinFace returns, not at a copy of them.
    EXPECT_EQ(table[QV_SLOT_FONT_VERASANS + i], FindBuiltinFace(faces[i].name)->data);
  }
}

TEST(PluginHost, InterfaceGroupsPointIntoTheTable) {
  // PluginHostApi fills its table through this filler; it is reset to null at the end so it does
  // not outlast the test.
  SetPluginServiceFiller(FillPluginServices);
  const qvPluginApi* api = PluginHostApi();
  EXPECT_EQ(api->version, 5u);
  EXPECT_EQ(api->revision, 2u);
  EXPECT_EQ(api->tail[0], 1u);
  EXPECT_EQ(api->tail[1], 1u);
  // Offsets of each group's first slot from group 0. They need not ascend: group 5 starts at 49,
  // before group 3 at 75.
  const int firsts[10] = {0, 32, 52, 75, 87, 49, 89, 90, 116, 184};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(api->groups[i] - api->groups[0], firsts[i]);
  EXPECT_EQ(api->groups[0][QV_SLOT_VMGETTOP], Address(&VmGetTop));
  // Group 8 starts at slot 116, so this check and the one above both pass only while
  // QV_SLOT_VMGETTOP is 116.
  EXPECT_EQ(api->groups[8][0], Address(&VmGetTop));
  SetPluginServiceFiller(nullptr);
}

TEST(PluginHost, PicturesComeAsRedGreenBlueAlphaBytes) {
  void* table[QV_SLOT_COUNT] = {};
  FillPluginServices(table);
  // The slots are untyped, so each service is cast back to its function type before it is called.
  auto load = reinterpret_cast<qvFn_ApiLoadPictureARGB>(table[QV_SLOT_APILOADPICTUREARGB]);
  auto pixels = reinterpret_cast<qvFn_ApiGetPicturePixels>(table[QV_SLOT_APIGETPICTUREPIXELS]);
  auto freeVec = reinterpret_cast<qvFn_ApiFreeVec>(table[QV_SLOT_APIFREEVEC]);
  for (const char* name : {"pil_rgba8", "rgb8_adam7"}) {
    SCOPED_TRACE(name);
    const std::string base = std::string(QV_PNG_FIXTURES) + "/" + name;
    qvtest::PictureReference ref = qvtest::ReadPictureReference(base + ".argb");
    // Alpha starts at -1, so a load that never writes it fails the comparison with the reference.
    int32_t w = 0, h = 0, alpha = -1;
    void* picture = load((base + ".png").c_str(), nullptr, &w, &h, &alpha);
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(uint32_t(w), ref.width);
    ASSERT_EQ(uint32_t(h), ref.height);
    EXPECT_EQ(uint32_t(alpha), ref.alpha);
    // The picture's pixels are read as bytes, four per pixel, in red, green, blue, alpha order.
    const auto* bytes = reinterpret_cast<const uint8_t*>(pixels(picture));
    for (size_t i = 0; i < ref.pixels.size(); ++i) {
      const uint32_t p = ref.pixels[i];
      // The reference words are ARGB; e.g. 0x80FF2010 must appear as FF 20 10 80. A reference
      // without alpha demands 255 as the fourth byte.
      const uint8_t want[4] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p),
                               ref.alpha ? uint8_t(p >> 24) : uint8_t(255)};
      // ASSERT stops at the first wrong pixel instead of reporting every one.
      ASSERT_EQ(std::memcmp(bytes + 4 * i, want, 4), 0) << "pixel " << i;
    }
    // Each picture is released through the table's own free service.
    freeVec(picture);
  }
  // A missing file yields null, and null out-pointers are accepted in that case.
  EXPECT_EQ(load("missing.png", nullptr, nullptr, nullptr, nullptr), nullptr);
}

}  // namespace
}  // namespace qv
