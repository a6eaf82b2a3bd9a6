// What a connection has received and not yet consumed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace mirelva::web::serving {

// The bytes received and not yet consumed. Grows by doubling; released whole when the
// connection has no use for a large buffer any more.
class InBuffer {
 public:
  const char* data() const { return p_.get() + b_; }
  size_t size() const { return e_ - b_; }
  bool empty() const { return e_ == b_; }
  size_t capacity() const { return cap_; }
  std::string_view view() const { return {data(), size()}; }
  void consume(size_t n) {
    b_ += n;
    if (b_ == e_) b_ = e_ = 0;
  }
  // Room for at least `n` more bytes at the end.
  char* reserve(size_t n) {
    if (cap_ - e_ < n) {
      if (b_ > 0 && cap_ - (e_ - b_) >= n) {
        std::memmove(p_.get(), p_.get() + b_, e_ - b_);
      } else {
        size_t want = std::max<size_t>(cap_ ? cap_ * 2 : 16384, (e_ - b_) + n);
        std::unique_ptr<char[]> q(new char[want]);
        if (e_ > b_) std::memcpy(q.get(), p_.get() + b_, e_ - b_);
        p_ = std::move(q);
        cap_ = want;
      }
      e_ -= b_;
      b_ = 0;
    }
    return p_.get() + e_;
  }
  void commit(size_t n) { e_ += n; }
  // Frees the memory when the buffer is empty and larger than the usual read size.
  void shrink() {
    if (empty() && cap_ > 16384) {
      p_.reset();
      cap_ = b_ = e_ = 0;
    }
  }

 private:
  std::unique_ptr<char[]> p_;
  size_t cap_ = 0, b_ = 0, e_ = 0;
};

}  // namespace mirelva::web::serving
