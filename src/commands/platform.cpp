/*
 * Keeps each emitted event in a list under the mutex and hands it to the forward callback, when
 * one is set, after the lock is released, so the callback may itself emit or call events().
 */
#include "commands/platform.h"

namespace mirelva::commands {

void RecordingEventSink::emit_all(const std::string& event, const nlohmann::json& payload) {
  Event e{"", event, payload};
  std::function<void(const Event&)> f;
  {
    std::lock_guard lock(mu_);
    events_.push_back(e);
    f = forward_;
  }
  if (f) f(e);
}

void RecordingEventSink::emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload) {
  Event e{label, event, payload};
  std::function<void(const Event&)> f;
  {
    std::lock_guard lock(mu_);
    events_.push_back(e);
    f = forward_;
  }
  if (f) f(e);
}

// Returns a copy, so the caller can go through it while other threads emit.
std::vector<RecordingEventSink::Event> RecordingEventSink::events() const {
  std::lock_guard lock(mu_);
  return events_;
}

void RecordingEventSink::set_forward(std::function<void(const Event&)> f) {
  std::lock_guard lock(mu_);
  forward_ = std::move(f);
}

}  // namespace mirelva::commands
