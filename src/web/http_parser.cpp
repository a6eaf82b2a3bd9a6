/*
 * Turns the text of an HTTP/1.x request head into an HttpRequest, and answers small questions
 * about header values and status codes. The head is cut into lines, then the request line is
 * checked and split into method, target and version, and last the header fields are read one by
 * one. The first breach ends the parse with a status in `Parsed`. The request may then be partly
 * filled, so the error has to be looked at before the request is used.
 */
#include "web/http_parser.h"

#include <cctype>
#include <string>
#include <vector>

#include "util/text.h"
#include "web/request.h"
#include "web/router.h"

namespace mirelva::web::wire {

// A status outside the list gives an empty string, not a null pointer, so the result can be
// written out as it is.
const char* reason_phrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 422:
      return "Unprocessable Entity";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
    case 507:
      return "Insufficient Storage";
    default:
      return "";
  }
}

namespace {

// The characters HTTP allows in a method or a header name. The argument is unsigned because
// isalnum is undefined for negative values, which a plain char may hold.
bool is_tchar(unsigned char c) {
  if (std::isalnum(c)) return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
      return true;
    default:
      return false;
  }
}

}  // namespace

// Only the parts of the value are lowered, so `token` must be passed in lower case. For
// "keep-alive, Upgrade" and "upgrade" the first part fails, the value shrinks to " Upgrade", and
// that part matches once trimmed and lowered.
bool has_token(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    auto comma = value.find(',');
    auto part = util::trim_blanks(value.substr(0, comma));
    if (util::ascii_lower(part) == token) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

Parsed parse_head(std::string_view head, HttpRequest& req) {
  Parsed p;
  std::vector<std::string_view> lines;
  while (!head.empty()) {
    auto lf = head.find('\n');
    auto line = head.substr(0, lf);
    // Lines may end in CRLF or a bare LF. One CR is removed here; another left inside a header
    // value is refused further down.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    head.remove_prefix(lf + 1);
  }
  size_t i = 0;
  while (i < lines.size() && lines[i].empty()) ++i;  // stray empty lines before a request
  if (i >= lines.size()) {
    p.error = 400;
    return p;
  }
  std::string_view rl = lines[i++];
  auto sp1 = rl.find(' ');
  auto sp2 = sp1 == std::string_view::npos ? sp1 : rl.find(' ', sp1 + 1);
  // Exactly two spaces are accepted: "GET /a b HTTP/1.1" has a third and gets 400.
  if (sp1 == std::string_view::npos || sp2 == std::string_view::npos ||
      rl.find(' ', sp2 + 1) != std::string_view::npos) {
    p.error = 400;
    return p;
  }
  std::string_view method = rl.substr(0, sp1), target = rl.substr(sp1 + 1, sp2 - sp1 - 1), version = rl.substr(sp2 + 1);
  if (method == "PRI" && version == "HTTP/2.0") {
    p.error = -1;  // the HTTP/2 connection preface: not served
    return p;
  }
  if (version == "HTTP/1.0") {
    p.http10 = true;
  } else if (version != "HTTP/1.1") {
    // A well-formed name with another version, such as "HTTP/3.0", gets 505; anything not starting
    // with "HTTP/" is a malformed line and gets 400.
    p.error = version.substr(0, 5) == "HTTP/" ? 505 : 400;
    return p;
  }
  if (method.empty()) {
    p.error = 400;
    return p;
  }
  for (unsigned char c : method)
    if (!is_tchar(c)) {
      p.error = 400;
      return p;
    }
  if (target.empty()) {
    p.error = 400;
    return p;
  }
  // Refuses control characters and DEL. The unsigned type lets raw bytes from 0x80 up pass; as
  // negative chars they would fall under the 0x20 test.
  for (unsigned char c : target)
    if (c <= 0x20 || c == 0x7F) {
      p.error = 400;
      return p;
    }
  req.method = std::string(method);
  std::string_view path_and_query;
  if (target[0] == '/' || target == "*") {
    path_and_query = target;
  } else {
    auto scheme = target.find("://");
    if (scheme == std::string_view::npos) {
      p.error = 400;
      return p;
    }
    auto rest = target.substr(scheme + 3);
    // Absolute form: the scheme and host are dropped. "host/a?b=1" is cut at 4 and leaves
    // "/a?b=1"; "host?b=1" leaves "?b=1", whose empty path becomes "/" below.
    auto slash = rest.find_first_of("/?");
    path_and_query = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
  }
  auto q = path_and_query.find('?');
  req.raw_path = std::string(path_and_query.substr(0, q));
  if (req.raw_path.empty()) req.raw_path = "/";
  req.query_string = q == std::string_view::npos ? std::string() : std::string(path_and_query.substr(q + 1));
  // Decoding comes after the split at '?', so an encoded "%3F" stays part of the path and does not
  // start a query.
  req.path = router::percent_decode(req.raw_path);
  req.query = parse_query(req.query_string);

  for (; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (line.empty()) break;
    if (line[0] == ' ' || line[0] == '\t') {  // obsolete line folding
      p.error = 400;
      return p;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
      p.error = 400;
      return p;
    }
    auto name = line.substr(0, colon);
    // A blank is not a name character, so "Host : x" is refused, not read as a field called "Host
    // ".
    for (unsigned char c : name)
      if (!is_tchar(c)) {
        p.error = 400;
        return p;
      }
    // Leading blanks are dropped; trailing ones are kept, so the handlers see the value as
    // sent ("Bearer " with an empty token stays a bearer header).
    auto value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    for (unsigned char c : value)
      if (c == 0 || c == '\r' || c == '\n') {
        p.error = 400;
        return p;
      }
    // Headers is a multimap: a repeated field adds another entry and does not replace the earlier
    // one.
    req.headers.emplace(std::string(name), std::string(value));
  }
  return p;
}

// The bytes received and not yet consumed. Grows by doubling; released whole when the

}  // namespace mirelva::web::wire
