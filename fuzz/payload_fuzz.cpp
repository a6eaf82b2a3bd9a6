// libFuzzer target over the strict JSON reader and the page-command argument reading.
//
// The input is taken as the JSON text of a page call's arguments (or of a LAN body). Besides
// "no crash, no leak, no undefined behaviour", it checks what must always hold:
//   - the parser and parse_strict agree, and a parsed value written out reads back equal;
//   - whatever decodes into a payload type encodes and decodes again to the same JSON;
//   - every float the reader names is named by a text that reads back as the same double;
//   - argument reading answers every row of the command table with a non-empty text or runs.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/startup.h"
#include "commands/dispatcher.h"
#include "models/payload.h"

namespace fuzz {

struct Line {
  int64_t lot_id = 0;
  double quantity = 0;
  std::optional<std::string> note;
  std::optional<uint16_t> port;
};
MIRELVA_PAYLOAD(Line, lot_id, quantity, note, port);

struct Body {
  int64_t id = 0;
  std::string name;
  std::vector<Line> lines;
  std::optional<int32_t> level;
  bool active = false;
  std::map<std::string, std::string> tags;
  std::optional<mirelva::models::Json> extra;
  std::optional<std::vector<std::optional<int64_t>>> ids;
};
MIRELVA_PAYLOAD(Body, id, name, lines, level, active, tags, extra, ids);

using mirelva::commands::Call;
using mirelva::commands::Reply;
using mirelva::models::Json;

Reply three(Call&, int64_t, std::optional<std::string>, int64_t) { return Json(nullptr); }
Reply with_body(Call&, int64_t, Body) { return Json(nullptr); }
Reply port_only(Call&, std::optional<uint16_t>) { return Json(nullptr); }
Reply two_texts(Call&, std::string, std::string) { return Json(nullptr); }

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

template <class T>
void round_trip(const Json& j) {
  auto v = mirelva::models::decode<T>(j);
  if (!v) {
    if (v.error().message.empty()) fail("empty decode error");
    (void)v.error().to_string();
    return;
  }
  Json once = mirelva::models::encode(*v);
  auto again = mirelva::models::decode<T>(once);
  if (!again) fail("encoded value does not decode");
  if (mirelva::models::encode(*again) != once) fail("encode/decode not stable");
}

void check_floats(const Json& j, int depth = 0) {
  if (depth > 200) return;
  if (j.is_number_float()) {
    double d = j.get<double>();
    std::string t = mirelva::models::format_float(d);
    double back = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), back);
    if (r.ec != std::errc() || back != d) fail("format_float does not read back");
  } else if (j.is_structured()) {
    for (const auto& e : j) check_floats(e, depth + 1);
  }
}

template <class... A>
void read_args(mirelva::app::App& app, std::string_view command, Reply (*fn)(Call&, A...),
               const mirelva::commands::Arguments& args) {
  const auto* row = mirelva::commands::find_command(command);
  if (!row) fail("row missing");
  Call c(app, *row, args);
  auto r = mirelva::commands::detail::invoke_typed(c, fn, std::index_sequence_for<A...>{});
  if (!r && (!r.error().is_string() || r.error().template get<std::string>().empty()))
    fail("argument failure is not a text");
}

}  // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mirelva;
  using fuzz::fail;
  using fuzz::Json;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto parsed = models::parse_json(text);
  auto strict = models::parse_strict(text);
  if (parsed.has_value() != (strict.has_value() || (parsed && !parsed->duplicates.empty()))) fail("parsers disagree");
  if (!parsed) {
    if (parsed.error().message.empty() || parsed.error().line == 0) fail("syntax error without text or place");
  } else {
    const Json& j = parsed->value;
    auto again = models::parse_strict(j.dump());
    if (!again || *again != j) fail("dump does not read back");
    fuzz::check_floats(j);
    fuzz::round_trip<fuzz::Body>(j);
    fuzz::round_trip<fuzz::Line>(j);
    fuzz::round_trip<std::vector<fuzz::Line>>(j);
    (void)models::unexpected_text(j);
  }

  static app::App app;  // no state: argument reading needs none
  auto args = commands::Arguments::from_text(text);
  fuzz::read_args(app, "lan_access_token_create", &fuzz::three, args);
  fuzz::read_args(app, "update_sale", &fuzz::with_body, args);
  fuzz::read_args(app, "lan_server_start", &fuzz::port_only, args);
  fuzz::read_args(app, "set_configuration", &fuzz::two_texts, args);
  for (const auto& row : commands::command_table()) {
    auto f = commands::check_arguments(row, args);
    if (f && (!f->is_string() || f->get<std::string>().empty())) fail("presence failure is not a text");
  }
  return 0;
}
