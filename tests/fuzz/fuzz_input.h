#pragma once
// Reads a fuzz input front to back as the small decisions and byte runs a target needs; past
// the end every read gives zeros (or nothing), so any input is a complete script. And the
// targets' check of an invariant.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

// A broken invariant: says which, then aborts so that the fuzzer (or the replay test) fails.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

namespace talvane::fuzz {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return at_ >= size_; }
    std::size_t remaining() const { return size_ - at_; }

    std::uint8_t byte() { return empty() ? 0 : data_[at_++]; }
    bool flag() { return (byte() & 1) != 0; }
    std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | byte() << 8); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(u16()) | static_cast<std::uint32_t>(u16()) << 16; }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    // Up to `count` bytes, fewer at the end of the input.
    std::span<const std::uint8_t> bytes(std::size_t count) {
        count = std::min(count, remaining());
        const std::span<const std::uint8_t> out(data_ + at_, count);
        at_ += count;
        return out;
    }
    // Exactly `count` bytes into `out`, zero-filled past the end of the input.
    void fill(std::uint8_t* out, std::size_t count) {
        const auto got = bytes(count);
        if (!got.empty()) std::memcpy(out, got.data(), got.size());
        std::memset(out + got.size(), 0, count - got.size());
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

}  // namespace talvane::fuzz
