// The JSON texts of list elements kept by the id of the record they belong to (a sale's lines, a
// control's entries), so that a list of millions of nested elements is read in one pass, written
// once as text and copied once into its place in the answer. The texts sit in blocks that are
// never moved or grown; an element is written into a reused scratch text first, so that no block
// outgrows its size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mirelva::models {

// Reserves room for `n` bytes in `out`, a list's whole answer. A large room is asked for in huge
// pages where the system grants them, so that writing it faults in a few large pages instead of
// one small page every 4 KiB.
void reserve_answer(std::string& out, std::size_t n);

class JsonGroups {
 public:
  // The text of the next element, to be filled by the caller and then handed to add().
  std::string& scratch() {
    scratch_.clear();
    return scratch_;
  }
  // Appends `text` (one element) to the group of `key`.
  void add(int64_t key, std::string_view text);
  // Appends the elements of `key`'s group to `out`, comma-separated, in the order they were added
  // (nothing for a key without elements).
  void write(int64_t key, std::string& out) const;
  // The bytes of every group's text with their commas: what write() appends for all the keys together.
  std::size_t bytes() const { return bytes_; }
  void reserve_keys(std::size_t n) { groups_.reserve(n); }

 private:
  static constexpr std::size_t kBlockSize = std::size_t{4} << 20;
  struct Span {
    const char* text;
    uint32_t size;
    int32_t next;  // the group's next span, -1 at its end
  };
  struct Group {
    int32_t first, last;
  };
  // Room for `n` more bytes in the current block (a new block when it has none).
  char* room(std::size_t n);

  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t used_ = 0, capacity_ = 0;  // of the current (last) block
  std::vector<Span> spans_;
  std::unordered_map<int64_t, Group> groups_;
  std::size_t bytes_ = 0;
  std::string scratch_;
};

}  // namespace mirelva::models
