// A page of a long list, read after the key of the last row of the page before.
#pragma once

#include <cstddef>
#include <string>

namespace mirelva::models {

// One page of a list written as JSON text: its rows' objects separated by commas, without the
// brackets; how many rows it holds; and the key of its last row, after which the next page
// starts (meaningless when it holds none).
template <class Key>
struct TextPage {
  std::string text;
  std::size_t rows = 0;
  Key last{};
};

}  // namespace mirelva::models
