// Writing an answer out: its head, its body, a file or a produced answer's pieces, in slices fair
// to the loop's other connections; then the next request, the close, or the linger after it.
#include <openssl/err.h>
#include <sys/socket.h>

#include <algorithm>

#include "core/log.h"
#include "web/event_loop.h"
#include "web/server_connection.h"

namespace mirelva::web::serving {

void Connection::begin_write() {
  const Phase resume = phase_;
  if (interim_) {
    // The 100 Continue goes out; the phase of the body is taken up again after it.
    write_start_ = Clock::now();
    pending_resume_ = resume;
  }
  set_phase(Phase::Writing);
  write_start_ = phase_start_;
}

// Writes what the socket takes; true when the answer is out (the phase has moved on).
bool Connection::flush() {
  size_t turn = 0;  // bytes written in this turn
  for (;;) {
    const char* p = nullptr;
    size_t n = 0;
    if (out_pos_ < out_.size()) {
      p = out_.data() + out_pos_;
      n = out_.size() - out_pos_;
    } else if (big_pos_ < big_body_.size()) {
      p = big_body_.data() + big_pos_;
      n = big_body_.size() - big_pos_;
    } else if (producer_) {
      // The next piece of a produced answer, framed as a chunk; the last chunk after the end.
      piece_.clear();
      auto r = HttpResponse::Produced::Failed;
      try {
        r = producer_(piece_);
      } catch (...) {
      }
      if (r == HttpResponse::Produced::Failed) {
        log::error(kServerLog, "Accesso LAN: risposta interrotta: {}", "body producer failed");
        close();
        return true;
      }
      out_pos_ = 0;
      produced_ += piece_.size();
      if (raw_pieces_) {
        out_.swap(piece_);
        if (r == HttpResponse::Produced::Done) producer_ = nullptr;
        continue;
      }
      out_.clear();
      if (!piece_.empty()) fmt::format_to(std::back_inserter(out_), "{:x}\r\n{}\r\n", piece_.size(), piece_);
      if (r == HttpResponse::Produced::Done) {
        out_ += "0\r\n\r\n";
        producer_ = nullptr;
      }
      continue;
    } else if (stream_ && stream_left_ > 0) {
      // The next piece of a file; out_ holds it until it is written.
      size_t want = static_cast<size_t>(std::min<uint64_t>(stream_left_, 65536));
      out_.resize(want);
      out_pos_ = 0;
      stream_->read(out_.data(), static_cast<std::streamsize>(want));
      auto got = static_cast<size_t>(stream_->gcount());
      if (got == 0) {  // the file shrank: the length sent cannot be kept
        close();
        return true;
      }
      out_.resize(got);
      stream_left_ -= got;
      continue;
    } else {
      finish_answer();
      return true;
    }
    size_t written = 0;
    ERR_clear_error();
    int r = SSL_write_ex(ssl_, p, n, &written);
    if (r == 1) {
      if (out_pos_ < out_.size())
        out_pos_ += written;
      else
        big_pos_ += written;
      turn += written;
      if (turn >= kWriteSlice) {
        // The loop's other connections are served before this one writes more.
        loop_.again(this);
        return false;
      }
      continue;
    }
    int err = SSL_get_error(ssl_, r);
    if (err == SSL_ERROR_WANT_WRITE || err == SSL_ERROR_WANT_READ) return false;
    ERR_clear_error();
    close();
    return true;
  }
}

void Connection::drop_held_answer() {
  if (answer_held_ == 0) return;
  loop_.answer_out(answer_held_);
  // What built the answer (rows, text) was about as large: the loop gives that memory back.
  loop_.released(2 * answer_held_);
  answer_held_ = 0;
}

void Connection::finish_answer() {
  // The pages of a long produced answer came and went: their memory goes back to the system.
  if (produced_ > kLargeProduced) loop_.released(static_cast<size_t>(std::min<uint64_t>(produced_, SIZE_MAX)));
  produced_ = 0;
  raw_pieces_ = false;
  out_pos_ = 0;
  if (out_.capacity() > kInlineBody)
    std::string().swap(out_);
  else
    out_.clear();
  drop_held_answer();
  std::string().swap(big_body_);
  big_pos_ = 0;
  stream_.reset();
  stream_left_ = 0;
  producer_ = nullptr;
  if (piece_.capacity() > kInlineBody) std::string().swap(piece_);
  if (interim_) {
    interim_ = false;
    phase_ = pending_resume_;
    phase_start_ = request_start_;
    return;
  }
  if (close_after_) {
    if (linger_after_) {
      // The peer learns of the end at once; what it still sends is read and dropped.
      ERR_clear_error();
      SSL_shutdown(ssl_);
      ERR_clear_error();
      ::shutdown(fd_, SHUT_WR);
      shut_sent_ = true;
      set_phase(Phase::Linger);
      return;
    }
    close();
    return;
  }
  if (saw_stop_) {
    close();
    return;
  }
  set_phase(Phase::Idle);
}

// After answering a request whose rest was left unread, reads and drops what the peer is still
// sending (bounded in bytes and time) so that closing does not reset the connection before the
// peer has read the answer.
void Connection::linger() {
  static thread_local char sink[kReadSize];
  uint64_t buffered = std::min<uint64_t>(unread_, in_.size());
  in_.consume(static_cast<size_t>(buffered));
  unread_ -= buffered;
  while (unread_ > 0) {
    size_t got = 0;
    Io r = read_into(sink, static_cast<size_t>(std::min<uint64_t>(unread_, sizeof sink)), got);
    if (r == Io::Wait) return;
    if (r != Io::Ok) break;
    unread_ -= std::min<uint64_t>(unread_, got);
  }
  close();
}

}  // namespace mirelva::web::serving
