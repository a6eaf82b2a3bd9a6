// Rules shared by the coded catalogues (issue categories, issue types): code and name trimmed and
// at least two characters long, a code held by one row only, each write in its own transaction and
// the row read back as stored. `S` gives the records (`Row`, `Create`, `Update`), the texts, the
// catalogue's own extra check and its repository functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/acting.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/text_fields.h"
#include "db/database.h"
#include "util/unicode_text.h"

namespace mirelva::services {

template <class S>
struct CodedCatalogue {
  using Row = typename S::Row;

  static Result<std::vector<Row>> list(db::Pool& pool) {
    auto c = TRY(pool.acquire());
    return S::all(*c);
  }

  static Result<Row> create(db::Pool& pool, Acting by, const typename S::Create& p) {
    auto rec = TRY(checked(p));
    int64_t id;
    {
      auto tx = TRY(pool.begin_immediate());
      if (TRY(S::by_code(tx.conn(), rec.code))) return code_in_use();
      id = TRY(S::insert(tx.conn(), rec, by.id));
      TRY(tx.commit());
    }
    auto c = TRY(pool.acquire());
    auto row = TRY(S::by_id(*c, static_cast<int32_t>(id)));
    log::debug(S::kLog, "Created {} with id={}", S::kNoun, id);
    return row;
  }

  static Result<Row> update(db::Pool& pool, Acting by, const typename S::Update& p) {
    auto rec = TRY(checked(p));
    {
      auto tx = TRY(pool.begin_immediate());
      auto holder = TRY(S::by_code(tx.conn(), rec.code));
      if (holder && holder->id != rec.id) return code_in_use();
      if (TRY(S::rewrite(tx.conn(), rec, by.id)) == 0) return std::unexpected(AppError::not_found());
      TRY(tx.commit());
    }
    auto c = TRY(pool.acquire());
    auto row = TRY(S::by_id(*c, rec.id));
    log::debug(S::kLog, "Updated {} with id={}", S::kNoun, rec.id);
    return row;
  }

  static Result<void> remove(db::Pool& pool, int32_t id) {
    auto c = TRY(pool.acquire());
    if (TRY(S::deactivate(*c, id)) == 0) return std::unexpected(AppError::not_found());
    log::debug(S::kLog, "Deleted {} with id={}", S::kNoun, id);
    return {};
  }

 private:
  static std::unexpected<AppError> code_in_use() {
    return std::unexpected(AppError::validation(std::string(S::kCodeInUse)));
  }

  // The record with its code and name trimmed, or the refusal of a code or name too short, or the
  // catalogue's own refusal.
  template <class R>
  static Result<R> checked(const R& rec) {
    R r = rec;
    r.code = util::trim_unicode(r.code);
    r.name = util::trim_unicode(r.name);
    if (util::utf8_length(r.code) < 2) return std::unexpected(AppError::validation(std::string(S::kCodeTooShort)));
    if (util::utf8_length(r.name) < 2) return std::unexpected(AppError::validation(std::string(S::kNameTooShort)));
    TRY(text_fields::check_name(r.code, "Codice"));
    TRY(text_fields::check_name(r.name, "Denominazione"));
    TRY(S::check(r));
    return r;
  }
};

}  // namespace mirelva::services
