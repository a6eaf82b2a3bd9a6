#include "models/json_groups.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace mirelva::models {

namespace {
// Asks for huge pages on the whole huge pages inside [p, p + n), a room about to be written
// from its start; an advice the system refuses changes nothing.
void advise_huge_pages(const char* p, std::size_t n) {
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t first = (start + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t end = (start + n) & ~(kHuge - 1);
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}
}  // namespace

void reserve_answer(std::string& out, std::size_t n) {
  out.reserve(n);
  if (out.capacity() >= (std::size_t{4} << 20)) advise_huge_pages(out.data(), out.capacity());
}

char* JsonGroups::room(std::size_t n) {
  if (blocks_.empty() || capacity_ - used_ < n) {
    capacity_ = std::max(kBlockSize, n);
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(capacity_));
    advise_huge_pages(blocks_.back().get(), capacity_);
    used_ = 0;
  }
  return blocks_.back().get() + used_;
}

void JsonGroups::add(int64_t key, std::string_view text) {
  auto [it, fresh] = groups_.try_emplace(key, Group{-1, -1});
  Group& g = it->second;
  if (!fresh) ++bytes_;  // the comma before this element
  bytes_ += text.size();
  // The group's last span is the one written last, in this block: the element follows it there.
  if (!fresh && g.last == static_cast<int32_t>(spans_.size()) - 1 && capacity_ - used_ >= text.size() + 1 &&
      spans_[g.last].text + spans_[g.last].size == blocks_.back().get() + used_) {
    char* p = blocks_.back().get() + used_;
    *p = ',';
    std::memcpy(p + 1, text.data(), text.size());
    used_ += text.size() + 1;
    spans_[g.last].size += static_cast<uint32_t>(text.size() + 1);
    return;
  }
  char* p = room(text.size());
  std::memcpy(p, text.data(), text.size());
  used_ += text.size();
  spans_.push_back(Span{p, static_cast<uint32_t>(text.size()), -1});
  const auto index = static_cast<int32_t>(spans_.size() - 1);
  if (fresh)
    g.first = index;
  else
    spans_[g.last].next = index;
  g.last = index;
}

void JsonGroups::write(int64_t key, std::string& out) const {
  auto it = groups_.find(key);
  if (it == groups_.end()) return;
  for (int32_t i = it->second.first; i >= 0; i = spans_[i].next) {
    if (i != it->second.first) out += ',';
    out.append(spans_[i].text, spans_[i].size);
  }
}

}  // namespace mirelva::models
