// The wire record of the message ports: a 32-bit length in the machine's order, then the block
// (port name, zero, text, zero). The checks the listener makes on what a peer sends.
#pragma once

#include <cstdint>
#include <cstring>

namespace qv {

// Longer blocks are refused unread.
inline constexpr uint32_t kMaxPortBlock = 1u << 20;

// Whether a record's length word announces a block the listener reads.
inline bool PortBlockSizeValid(uint32_t size) { return size > 0 && size <= kMaxPortBlock; }

// Whether the block is a port name, a zero, a text and a closing zero.
inline bool PortBlockWellFormed(const char* block, uint32_t size) {
  const char* zero = static_cast<const char*>(std::memchr(block, 0, size));
  return zero != nullptr && zero != block + size - 1 && block[size - 1] == '\0';
}

}  // namespace qv
