/*
 * Reads typed values out of a request, answering bad input on the spot. The query readers build on
 * one another: query_single finds the key and refuses duplicates, the text readers add the rule
 * for a missing key, and the number readers parse that text. JSON and multipart bodies pass a
 * content type check and then the size limit before anything parses them. mime_of splits both the
 * request's content type and the header values inside multipart parts. A reader that returns
 * nothing after writing to res has finished the answer, so the caller must just return.
 */
#include "web/request.h"

#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <cmath>

#include "util/text.h"
#include "web/router.h"

namespace mirelva::web {
namespace {

void query_error(HttpResponse& res, const std::string& detail) {
  res.text(400, "Failed to deserialize query string: " + detail);
}

// The single value of a query key: nullptr when absent; false (answered) when given twice.
bool query_single(const HttpRequest& req, HttpResponse& res, const std::string& key, const std::string*& out) {
  // Set first, so a true result with a null out means the key is absent. The pointer refers into
  // req.query and stays valid only while that map is unchanged.
  out = nullptr;
  auto [b, e] = req.query.equal_range(key);
  if (b == e) return true;
  if (std::next(b) != e) {
    query_error(res, fmt::format("duplicate field `{}`", key));
    return false;
  }
  out = &b->second;
  return true;
}

// A signed decimal integer: an optional leading '+' or '-', then digits only.
bool parse_i64(const std::string& s, int64_t& v) {
  std::string_view d(s);
  // from_chars accepts '-' but not '+', so one plus is dropped by hand. "+5" gives 5, while "+-5"
  // keeps its plus and fails, as does a lone "+".
  if (d.size() > 1 && d[0] == '+' && d[1] != '-') d.remove_prefix(1);
  auto r = std::from_chars(d.data(), d.data() + d.size(), v);
  return r.ec == std::errc() && r.ptr == d.data() + d.size() && !d.empty();
}

// Gives the reason a text is no 64-bit integer, or nothing when parse_i64 accepts it; callers can
// then parse again without checking the result. "9223372036854775808" is one past the maximum and
// reports too large, "12a" an invalid digit.
std::optional<std::string> i64_problem(const std::string& s) {
  int64_t v;
  if (parse_i64(s, v)) return std::nullopt;
  if (s.empty()) return std::string("cannot parse integer from empty string");
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec == std::errc::result_out_of_range)
    return std::string(s[0] == '-' ? "number too small to fit in target type"
                                   : "number too large to fit in target type");
  return std::string("invalid digit found in string");
}

bool parse_f64(const std::string& s, double& v) {
  if (s.empty()) return false;
  // The whole text must be used up, so "1.5x" fails, and so does "+1.5", since no leading plus is
  // dropped here.
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Splits "type/subtype; a=b; c=\"d\"" into the lower-cased mime and its parameters.
std::string mime_of(std::string_view ct, std::map<std::string, std::string>* params) {
  auto semi = ct.find(';');
  std::string mime = util::ascii_lower(util::trim_blanks(ct.substr(0, semi)));
  // With params null only the mime is wanted and the loop is skipped. Otherwise each round takes
  // one parameter: `form-data; name="a;b"; x=1` gives name as a;b and then x as 1.
  while (semi != std::string_view::npos && params) {
    ct.remove_prefix(semi + 1);
    // a quoted value may hold ';'
    size_t i = 0;
    bool quoted = false;
    for (; i < ct.size(); ++i) {
      if (ct[i] == '"')
        quoted = !quoted;
      else if (ct[i] == '\\' && quoted)
        ++i;
      else if (ct[i] == ';' && !quoted)
        break;
    }
    auto part = util::trim_blanks(ct.substr(0, i));
    // Moved on before the check for '=', so a parameter without one is passed over and the loop
    // still advances.
    semi = i < ct.size() ? i : std::string_view::npos;
    auto eq = part.find('=');
    if (eq == std::string_view::npos) continue;
    std::string name = util::ascii_lower(util::trim_blanks(part.substr(0, eq)));
    std::string_view value = util::trim_blanks(part.substr(eq + 1));
    std::string v;
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
      for (size_t k = 0; k < value.size(); ++k) {
        if (value[k] == '\\' && k + 1 < value.size()) ++k;
        v.push_back(value[k]);
      }
    } else {
      v = std::string(value);
    }
    // emplace keeps the first value when a parameter name comes twice.
    params->emplace(std::move(name), std::move(v));
  }
  return mime;
}

}  // namespace

std::multimap<std::string, std::string> parse_query(std::string_view query) {
  std::multimap<std::string, std::string> out;
  auto decode = [](std::string_view s) {
    std::string t(s);
    for (auto& c : t)
      if (c == '+') c = ' ';
    return router::percent_decode(t);
  };
  while (!query.empty()) {
    auto amp = query.find('&');
    auto pair = query.substr(0, amp);
    // Empty pairs, as in "a=1&&b=2", are dropped. A key without '=' gets an empty value, and
    // repeated keys are all kept.
    if (!pair.empty()) {
      auto eq = pair.find('=');
      if (eq == std::string_view::npos)
        out.emplace(decode(pair), std::string());
      else
        out.emplace(decode(pair.substr(0, eq)), decode(pair.substr(eq + 1)));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

std::optional<int64_t> path_i64(const HttpRequest& req, HttpResponse& res, const std::string& name) {
  auto it = req.path_params.find(name);
  std::string value = it == req.path_params.end() ? std::string() : it->second;
  int64_t v;
  // A parameter the route did not set is answered like an unreadable one, with an empty text in
  // the message.
  if (it != req.path_params.end() && parse_i64(value, v)) return v;
  res.text(400, fmt::format("Invalid URL: Cannot parse `{}` to a `i64`", value));
  return std::nullopt;
}

std::optional<std::string> query_text(const HttpRequest& req, HttpResponse& res, const std::string& key) {
  const std::string* v;
  if (!query_single(req, res, key, v)) return std::nullopt;
  if (!v) {
    query_error(res, fmt::format("missing field `{}`", key));
    return std::nullopt;
  }
  return *v;
}

// Two levels of optional: an empty outer value means the error is already answered, an empty inner
// one that the key is absent. Callers must test the outer one first.
std::optional<std::optional<std::string>> query_opt_text(const HttpRequest& req, HttpResponse& res,
                                                         const std::string& key) {
  const std::string* v;
  if (!query_single(req, res, key, v)) return std::nullopt;
  if (!v) return std::optional<std::string>{};
  return std::optional<std::string>{*v};
}

std::optional<int64_t> query_i64(const HttpRequest& req, HttpResponse& res, const std::string& key) {
  auto t = query_text(req, res, key);
  if (!t) return std::nullopt;
  if (auto problem = i64_problem(*t)) {
    query_error(res, *problem);
    return std::nullopt;
  }
  int64_t v = 0;
  parse_i64(*t, v);
  return v;
}

std::optional<std::optional<int64_t>> query_opt_i64(const HttpRequest& req, HttpResponse& res, const std::string& key) {
  auto t = query_opt_text(req, res, key);
  if (!t) return std::nullopt;
  // An absent key ends here, but a key present with an empty value goes on and is answered as an
  // error.
  if (!*t) return std::optional<int64_t>{};
  if (auto problem = i64_problem(**t)) {
    query_error(res, *problem);
    return std::nullopt;
  }
  int64_t v = 0;
  parse_i64(**t, v);
  return std::optional<int64_t>{v};
}

std::optional<double> query_f64(const HttpRequest& req, HttpResponse& res, const std::string& key) {
  auto t = query_text(req, res, key);
  if (!t) return std::nullopt;
  double v;
  if (!parse_f64(*t, v)) {
    query_error(res, "invalid float literal");
    return std::nullopt;
  }
  return v;
}

std::optional<std::optional<double>> query_opt_f64(const HttpRequest& req, HttpResponse& res, const std::string& key) {
  auto t = query_opt_text(req, res, key);
  if (!t) return std::nullopt;
  if (!*t) return std::optional<double>{};
  double v;
  if (!parse_f64(**t, v)) {
    query_error(res, "invalid float literal");
    return std::nullopt;
  }
  return std::optional<double>{v};
}

bool is_json_content_type(std::string_view content_type) {
  std::string mime = mime_of(content_type, nullptr);
  auto slash = mime.find('/');
  if (slash == std::string::npos) return false;
  std::string type = mime.substr(0, slash), sub = mime.substr(slash + 1);
  if (type != "application") return false;
  // Accepts suffix types such as "application/problem+json"; the length test demands something
  // before "+json".
  return sub == "json" || (sub.size() > 5 && sub.compare(sub.size() - 5, 5, "+json") == 0);
}

bool check_json_body(const HttpRequest& req, HttpResponse& res) {
  if (!is_json_content_type(req.header("Content-Type"))) {
    res.text(415, "Expected request with `Content-Type: application/json`");
    return false;
  }
  // The flag is tested beside the size, so a body marked too large is refused whatever req.body
  // holds. Exactly 2097152 bytes still pass.
  if (req.body_too_large || req.body.size() > kBodyLimit) {
    res.text(413, "Failed to buffer the request body: length limit exceeded");
    return false;
  }
  return true;
}

std::optional<std::string> multipart_boundary(std::string_view content_type) {
  std::map<std::string, std::string> params;
  if (mime_of(content_type, &params) != "multipart/form-data") return std::nullopt;
  auto it = params.find("boundary");
  if (it == params.end() || it->second.empty() || it->second.size() > 200) return std::nullopt;
  return it->second;
}

// Walks from delimiter to delimiter, with pos just behind the last one at the top of each round.
// For boundary B, a body starting "--B" sets pos to 3; after the CRLF come the headers, a blank
// line and the content up to the next CRLF and "--B". A malformed part discards the parts already
// read.
std::optional<std::vector<MultipartPart>> parse_multipart(std::string_view body, std::string_view boundary) {
  const std::string delim = "--" + std::string(boundary);
  std::vector<MultipartPart> parts;
  // The first delimiter may follow a preamble.
  size_t pos;
  if (body.substr(0, delim.size()) == delim) {
    pos = delim.size();
  } else {
    auto first = body.find("\r\n" + delim);
    if (first == std::string_view::npos) return std::nullopt;
    // The 2 steps over the CRLF that belongs to the delimiter found after a preamble.
    pos = first + 2 + delim.size();
  }
  const std::string next = "\r\n" + delim;
  for (;;) {
    if (body.substr(pos, 2) == "--") return parts;  // closing delimiter
    // transport padding, then CRLF
    while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t')) ++pos;
    if (body.substr(pos, 2) != "\r\n") return std::nullopt;
    pos += 2;
    auto head_end = body.find("\r\n\r\n", pos);
    MultipartPart part;
    std::string_view head;
    // Tested before head_end is used: that search could run past this part and take a later blank
    // line for the end of its headers.
    if (body.substr(pos, 2) == "\r\n") {  // a part without headers
      head = {};
      pos += 2;
    } else {
      if (head_end == std::string_view::npos) return std::nullopt;
      head = body.substr(pos, head_end - pos);
      pos = head_end + 4;
    }
    bool has_disposition = false;
    while (!head.empty()) {
      auto eol = head.find("\r\n");
      auto line = head.substr(0, eol);
      head = eol == std::string_view::npos ? std::string_view() : head.substr(eol + 2);
      auto colon = line.find(':');
      if (colon == std::string_view::npos) return std::nullopt;
      std::string name = util::ascii_lower(util::trim_blanks(line.substr(0, colon)));
      std::string_view value = util::trim_blanks(line.substr(colon + 1));
      if (name == "content-disposition") {
        std::map<std::string, std::string> params;
        if (mime_of(value, &params) != "form-data") return std::nullopt;
        has_disposition = true;
        if (auto it = params.find("name"); it != params.end()) part.name = it->second;
        if (auto it = params.find("filename"); it != params.end()) part.filename = it->second;
      } else if (name == "content-type") {
        part.content_type = std::string(value);
      }
    }
    // Refuses parts without a content-disposition header, which includes the parts without headers
    // let through above.
    if (!has_disposition) return std::nullopt;
    auto end = body.find(next, pos);
    if (end == std::string_view::npos) return std::nullopt;
    // The CRLF before the delimiter belongs to the delimiter, so it is left out of the content,
    // while line breaks within the content stay.
    part.content = std::string(body.substr(pos, end - pos));
    parts.push_back(std::move(part));
    pos = end + next.size();
  }
}

std::optional<std::vector<MultipartPart>> read_multipart(const HttpRequest& req, HttpResponse& res) {
  auto boundary = multipart_boundary(req.header("Content-Type"));
  if (!boundary) {
    res.text(400, "Invalid `boundary` for `multipart/form-data` request");
    return std::nullopt;
  }
  if (req.body_too_large || req.body.size() > kBodyLimit) {
    res.text(413, "Failed to buffer the request body: length limit exceeded");
    return std::nullopt;
  }
  // Parts already present on the request are returned as a copy and the body is not parsed, but
  // the boundary and size checks above apply to them too.
  if (!req.parts.empty()) return req.parts;
  auto parts = parse_multipart(req.body, *boundary);
  if (!parts) {
    res.text(400, "Error parsing `multipart/form-data` request");
    return std::nullopt;
  }
  return parts;
}

}  // namespace mirelva::web
