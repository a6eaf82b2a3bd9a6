// The answer of a LAN route from its handler's result (see route.h): a value written as JSON text,
// a text, a JSON text as it is, an error as its 500; and the long lists, written out a piece at a
// time as the peer reads them, a list read a page of rows at a time, or an object whose members
// are such lists.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "models/json_writer.h"
#include "models/list_page.h"
#include "web/auth.h"
#include "web/http.h"

namespace mirelva::web {

namespace route_detail {

// A long list is written out a piece of about this many bytes at a time.
inline constexpr size_t kListPieceBytes = 64 * 1024;
// Rows read at once by a list answered in pages.
inline constexpr size_t kListPageRows = 64;

// Appends the rows from `next` on, each after a comma but the first, until `out` has grown by
// a piece or the rows are over.
template <class E>
void write_rows(std::string& out, const std::vector<E>& rows, size_t& next) {
  const size_t start = out.size();
  while (next < rows.size() && out.size() - start < kListPieceBytes) {
    if (next > 0) out += ',';
    models::write_json(out, rows[next++]);
  }
}

// The text a page of a list aims at: a page whose rows took more asks the next one for fewer
// rows, so that a list of large rows holds about this much per peer, not a page of rows
// whatever their size.
inline constexpr size_t kListPageBytes = 256 * 1024;
// Rows asked for by a list's first page, before the size of its rows is known.
inline constexpr size_t kListFirstPageRows = 8;

// The state of a list answered in pages of text (see list_in_pages and list_text_in_pages).
// `fetch(after, limit)` gives a models::TextPage<Key> of at most `limit` rows that follow the row
// whose key is `after`.
template <class Key, class Fetch>
struct Pager {
  Pager(Fetch f, size_t rows)
      : fetch(std::move(f)), page_rows(std::max<size_t>(rows, 1)), ask(std::min(page_rows, kListFirstPageRows)) {}

  Fetch fetch;
  size_t page_rows;         // rows read at once, at most
  size_t ask;               // rows asked for by the next page
  std::optional<Key> last;  // the key of the last row read: the next page starts after it
  std::string page;         // the text of the page being written
  size_t next = 0;          // how much of it is written
  bool written_any = false;
  bool open = false;  // the last row read is not whole: the next page goes on with it
  bool end = false;   // the page in hand is the last one
  std::optional<AppError> error;

  // Appends the next piece: the pages' text until `out` has grown by a piece, and the closing
  // bracket once they are over.
  HttpResponse::Produced fill(std::string& out) {
    const size_t start = out.size();
    while (out.size() - start < kListPieceBytes) {
      if (next == page.size()) {
        if (end) {
          out += ']';
          std::string().swap(page);
          return HttpResponse::Produced::Done;
        }
        auto got = fetch(last ? &*last : static_cast<const Key*>(nullptr), ask);
        if (!got) {
          error = std::move(got.error());
          return HttpResponse::Produced::Failed;
        }
        end = !got->cut && got->rows < ask;
        if (got->text.empty()) {
          end = true;
          continue;
        }
        const size_t per_row = std::max<size_t>(got->text.size() / std::max<size_t>(got->rows, 1), 1);
        ask = std::clamp<size_t>(kListPageBytes / per_row, 1, page_rows);
        last = std::move(got->last);
        if (page.capacity() > 2 * kListPageBytes) std::string().swap(page);
        page = std::move(got->text);
        next = 0;
        if (written_any && !open) out += ',';
        written_any = true;
        open = got->open;
        continue;
      }
      const size_t n = std::min(page.size() - next, kListPieceBytes - (out.size() - start));
      out.append(page, next, n);
      next += n;
    }
    return HttpResponse::Produced::More;
  }
};

// A page of rows read as values, given as text: the rows written out, the last row its key.
template <class T, class Fetch>
auto rows_as_text(Fetch fetch) {
  return [fetch = std::move(fetch)](const T* after, size_t limit) mutable -> Result<models::TextPage<T>> {
    auto rows = fetch(after, limit);
    if (!rows) return std::unexpected(std::move(rows.error()));
    models::TextPage<T> page;
    page.rows = rows->size();
    for (size_t k = 0; k < rows->size(); ++k) {
      if (k > 0) page.text += ',';
      models::write_json(page.text, (*rows)[k]);
    }
    if (!rows->empty()) page.last = std::move(rows->back());
    return page;
  };
}

}  // namespace route_detail

// Fills the answer from a handler's result.
template <class T>
void answer(HttpResponse& res, const Result<T>& r) {
  if (!r) [[unlikely]] {
    res = server_error_response(r.error());
    return;
  }
  if constexpr (std::is_void_v<T>)
    res.json(200, "null");
  else if constexpr (std::is_same_v<T, std::string>)
    res.text(200, *r);
  else
    res.json(200, models::to_json_text(*r).text);
}

// A list already written as JSON text goes into the answer as it is, without a copy.
inline void answer(HttpResponse& res, Result<models::JsonText>&& r) {
  if (!r) [[unlikely]] {
    res = server_error_response(r.error());
    return;
  }
  res.json(200, std::move(r->text));
}

// A list handed over whole: a short one is answered as any other value; a long one is written
// out a piece at a time as the peer reads it, so that its text is never held whole.
template <class E>
void answer(HttpResponse& res, Result<std::vector<E>>&& r) {
  if (!r) [[unlikely]] {
    res = server_error_response(r.error());
    return;
  }
  auto rows = std::make_shared<std::vector<E>>(std::move(*r));
  std::string text = "[";
  size_t next = 0;
  route_detail::write_rows(text, *rows, next);
  if (next == rows->size()) {
    text += ']';
    res.json(200, std::move(text));
    return;
  }
  const size_t holds = text.size() / next * rows->size();
  res.json(200, std::move(text));
  res.producer_holds = holds;
  res.body_producer = [rows, next](std::string& out) mutable {
    route_detail::write_rows(out, *rows, next);
    if (next < rows->size()) return HttpResponse::Produced::More;
    out += ']';
    return HttpResponse::Produced::Done;
  };
}

namespace route_detail {

// The answer of a paged list: its first piece, then the rest as the peer reads it. A page that
// fails before anything is sent is answered as an error; one that fails once the answer is under
// way ends it, its error only logged.
template <class P>
HttpResponse answer_in_pieces(std::shared_ptr<P> pager, std::string_view opening = "[") {
  std::string text(opening);
  auto r = pager->fill(text);
  if (r == HttpResponse::Produced::Failed) return server_error_response(*pager->error);
  HttpResponse res;
  res.json(200, std::move(text));
  if (r == HttpResponse::Produced::More)
    res.body_producer = [pager](std::string& out) {
      auto produced = pager->fill(out);
      if (produced == HttpResponse::Produced::Failed) log_database_error(*pager->error);
      return produced;
    };
  return res;
}

// A member of an object of lists (see object_of_lists): its name, and its list's text after the
// opening bracket, read as a Pager reads it.
struct ListMember {
  std::string name;
  std::function<HttpResponse::Produced(std::string&)> fill;
  std::function<AppError()> error;  // why `fill` failed
};

// The state of an object of lists: each member's list after the one before.
struct ObjectOfLists {
  std::vector<ListMember> members;
  size_t at = 0;         // the member being written
  bool started = false;  // its name is written
  std::optional<AppError> error;

  HttpResponse::Produced fill(std::string& out) {
    const size_t start = out.size();
    while (out.size() - start < kListPieceBytes) {
      if (at == members.size()) {
        out += '}';
        return HttpResponse::Produced::Done;
      }
      if (!started) {
        out += at == 0 ? '{' : ',';
        models::write_json_string(out, members[at].name);
        out += ":[";
        started = true;
      }
      const auto r = members[at].fill(out);
      if (r == HttpResponse::Produced::Failed) {
        error = members[at].error();
        return r;
      }
      if (r == HttpResponse::Produced::More) return r;
      ++at;
      started = false;
    }
    return HttpResponse::Produced::More;
  }
};

}  // namespace route_detail

// A member of object_of_lists whose list is read in pages as list_text_in_pages reads one.
template <class Key, class Fetch>
route_detail::ListMember list_member(std::string name, Fetch fetch, size_t page_rows = route_detail::kListPageRows) {
  auto pager = std::make_shared<route_detail::Pager<Key, Fetch>>(std::move(fetch), page_rows);
  return {std::move(name), [pager](std::string& out) { return pager->fill(out); }, [pager] { return *pager->error; }};
}

// An object whose members are long lists ({"a":[...],"b":[...]}), each read in pages: written out
// as the peer reads it like a list read in pages.
inline HttpResponse object_of_lists(std::vector<route_detail::ListMember> members) {
  auto object = std::make_shared<route_detail::ObjectOfLists>();
  object->members = std::move(members);
  return route_detail::answer_in_pieces(std::move(object), "");
}

// A list read a page of rows at a time: `fetch(after, limit)` reads at most `limit` rows that
// follow the row `after` in the list's order (from the first when `after` is null), each page in
// a read of its own, so that no read is held open while the peer takes its time. A list that
// fits in one piece is answered with its length; a longer one is written out as the peer reads
// it, and the server holds one page of it at a time (fewer rows when they are large).
template <class T, class Fetch>
HttpResponse list_in_pages(Fetch fetch) {
  auto text_fetch = route_detail::rows_as_text<T>(std::move(fetch));
  return route_detail::answer_in_pieces(std::make_shared<route_detail::Pager<T, decltype(text_fetch)>>(
      std::move(text_fetch), route_detail::kListPageRows));
}

// The same for a list whose pages come as text: `fetch(after, limit)` gives a
// models::TextPage<Key> of at most `limit` rows that follow the row whose key is `after` (from
// the first when `after` is null), read in a read of its own; the page's key is that of its last
// row. A list of small rows, each page of which costs reads of its own besides its rows, may be
// read in pages of more rows.
template <class Key, class Fetch>
HttpResponse list_text_in_pages(Fetch fetch, size_t page_rows = route_detail::kListPageRows) {
  return route_detail::answer_in_pieces(std::make_shared<route_detail::Pager<Key, Fetch>>(std::move(fetch), page_rows));
}

}  // namespace mirelva::web
