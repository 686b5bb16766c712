// Texts received in place: the storage a text arrives in becomes its string, which is the one
// string of that text, hashed and keyed as any other, accounted byte for byte; a text that runs
// out of memory or is dropped leaves nothing behind.
#include <cstring>
#include <string>

#include "base/errors.h"
#include "tests/vm/state_fixture.h"
#include "vm/table.h"

namespace qv::testing {
namespace {

class ReceivedTextTest : public StateTest {
 protected:
  void TearDown() override {
    gAllocationLimit = UINT64_MAX;
    StateTest::TearDown();
  }
  void Collect() { VmSetGCThreshold(L, 0); }
  // The bytes of the objects, without the string table's places, which a collection may move.
  uint64_t ObjectBytes() { return G(L)->nblocks - uint64_t(G(L)->strt.size) * kStringPlaceBytes; }
  qvString* Str(int index) { return StringOf(&At(index)); }
  static std::string Bytes(size_t n) {
    std::string text(n, '\0');
    for (size_t i = 0; i < n; ++i) text[i] = static_cast<char>(i * 7 + i / 251);
    return text;
  }
  // Receives `text` in pieces of `piece` bytes, every other one written at the room the text
  // gives (as a socket receive does), the rest copied in.
  static void Receive(qvScriptState* L, qvReceivedText* t, const std::string& text, size_t piece) {
    bool inPlace = false;
    for (size_t at = 0; at < text.size(); at += piece, inPlace = !inPlace) {
      const size_t n = std::min(piece, text.size() - at);
      if (inPlace) {
        char* room = VmReceiveSpace(L, t, n);
        ASSERT_NE(room, nullptr);
        text.copy(room, n, at);
        ASSERT_TRUE(VmReceiveText(L, t, room, n));
      } else {
        ASSERT_TRUE(VmReceiveText(L, t, text.data() + at, n));
      }
    }
  }
};

TEST_F(ReceivedTextTest, TheTextIsTheStringOfItsBytesAndCountsExactly) {
  const struct {
    size_t size;
    size_t piece;
  } kRows[] = {{0, 1},         {1, 1},        {16, 5},           {17, 5},
               {235, 100},     {236, 100},    {65535, 65536},    {65536, 65536},
               {65537, 65536}, {65537, 4096}, {5000003, 262144}, {5000003, 8192}};
  for (const auto& r : kRows) {
    SCOPED_TRACE(std::to_string(r.size) + " in pieces of " + std::to_string(r.piece));
    const std::string text = Bytes(r.size);
    Collect();
    const uint64_t before = ObjectBytes();
    EXPECT_EQ(Protected([&](qvScriptState* L) {
                const uint64_t start = ObjectBytes();
                qvReceivedText t;
                Receive(L, &t, text, r.piece);
                VmPushReceivedText(L, &t);  // 1
                EXPECT_EQ(t.block, nullptr);
                qvString* s = Str(1);
                ASSERT_EQ(s->len, r.size);
                EXPECT_TRUE(std::memcmp(s->data(), text.data(), r.size) == 0);
                // A long text is held once, the room past it given back: the string and its
                // characters. A short one is a string of its own, as any other.
                ASSERT_EQ(InTextBlock(s), r.size >= 236);
                if (InTextBlock(s)) {
                  EXPECT_EQ(BlockOf(s)->size, sizeof(qvTextBlock) + r.size + 1);
                  EXPECT_EQ(ObjectBytes(), start + StringObjectBytes(s) + BlockOf(s)->size);
                }

                // The same text made at once is the same string, and a key for it finds it.
                VmPushLString(L, text.data(), text.size());  // 2
                EXPECT_EQ(At(2).value.gc, At(1).value.gc);
                VmNewTable(L);  // 3
                VmPushValue(L, 1);
                VmPushNumber(L, 42);
                VmSetTable(L, 3);
                VmPushLString(L, text.data(), text.size());
                VmGetTable(L, 3);
                EXPECT_EQ(VmToNumber(L, -1), 42);
                const char* c = VmToString(L, 1);
                EXPECT_EQ(std::memcmp(c, text.data(), r.size), 0);
                EXPECT_EQ(c[r.size], '\0');

                // Received again while the string lives, the text is that string.
                qvReceivedText again;
                Receive(L, &again, text, r.piece + 1);
                VmPushReceivedText(L, &again);
                EXPECT_EQ(At(-1).value.gc, At(1).value.gc);
              }),
              0);
    Collect();
    EXPECT_EQ(ObjectBytes(), before);
  }
}

TEST_F(ReceivedTextTest, NoMemoryLeavesTheTextAsItWasAndADroppedTextNothing) {
  const std::string text = Bytes(3 << 20);
  Collect();
  const uint64_t before = ObjectBytes();
  EXPECT_EQ(Protected([&](qvScriptState* L) {
              qvReceivedText t;
              Receive(L, &t, text.substr(0, 100000), 4096);
              const size_t size = t.size;
              gAllocationLimit = G(L)->nblocks;  // no growth
              EXPECT_EQ(VmReceiveSpace(L, &t, 1 << 20), nullptr);
              EXPECT_FALSE(VmReceiveText(L, &t, text.data(), text.size()));
              EXPECT_EQ(t.size, size);
              gAllocationLimit = UINT64_MAX;
              EXPECT_EQ(VmReceiveSpace(L, &t, VmReceivedTextLimit() - size + 1), nullptr);
              VmDropReceivedText(L, &t);
              EXPECT_EQ(t.block, nullptr);
              EXPECT_EQ(t.size, 0u);
            }),
            0);
  Collect();
  EXPECT_EQ(ObjectBytes(), before);

  // A text whose string cannot be made raises ERR_MEM and frees its storage.
  // (The longer one fills its block exactly: no room to give back, which would make room for
  // the string under the limit.)
  for (size_t size : {size_t(100), (size_t(128) << 10) - sizeof(qvTextBlock) - 1}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(Protected([&](qvScriptState* L) {
                qvReceivedText t;
                Receive(L, &t, text.substr(0, size), 4096);
                gAllocationLimit = G(L)->nblocks;
                VmPushReceivedText(L, &t);
              }),
              ERR_MEM);
    gAllocationLimit = UINT64_MAX;
    Collect();
    EXPECT_EQ(ObjectBytes(), before);
  }
}

}  // namespace
}  // namespace qv::testing
