// A page of a long list, read after the key of the last row of the page before.
#pragma once

#include <cstddef>
#include <string>

namespace mirelva::models {

// One page of a list written as JSON text: its rows' objects separated by commas, without the
// brackets; how many rows it holds; and the key of its last row, after which the next page
// starts (meaningless when it holds none).
//
// A page may also stop at its size before its rows: `cut` says that the list goes on after it
// whatever its rows, and `open` that its last row is not whole yet (its key then says how far it
// went, and the next page begins with the rest of that row).
template <class Key>
struct TextPage {
  std::string text;
  std::size_t rows = 0;
  Key last{};
  bool cut = false;
  bool open = false;
};

}  // namespace mirelva::models
