/*
 * Decides who may create or change users, stores their passwords as hashes, and checks logins.
 * Create and update follow the same path: authorize on a short-lived connection, check the fields,
 * hash with no connection held, then authorize again inside the transaction that writes. The
 * acting user given by the caller counts only as an id; role and active state are read from the
 * database each time. Login likewise gives its connection back before verifying the password.
 */
#include "services/user_service.h"

#include <ctime>

#include "core/log.h"
#include "core/text_fields.h"
#include "repositories/user_repository.h"
#include "util/time_text.h"

namespace mirelva::services::user_service {
namespace {
constexpr std::string_view kLog = "mirelva_lib::services::user_service";
namespace repo = repositories::user_repository;

AppError refuse(std::string_view text) { return AppError::validation(std::string(text)); }

bool is_owner_row(const models::DbUser& u) { return u.active == 1 && u.role && *u.role == models::kOwnerRole; }

Result<void> check_password_length(std::string_view password) {
  if (text_length(password) < kPasswordMinLength) return std::unexpected(refuse(kPasswordTooShort));
  return {};
}

// Who may create `u`: the first active owner while nobody is active, then only the owner.
Result<void> authorize_insert(db::Connection& c, std::optional<Acting> acting, const models::DbUser& u) {
  auto active_users = TRY(repo::count_active_users(c));
  // With no active user the acting one is not consulted at all. Once a single active user exists
  // this branch is closed, and even a valid owner payload needs a logged-in owner.
  if (active_users == 0) {
    if (u.role && *u.role == models::kOwnerRole && u.active == 1) return {};
    return std::unexpected(refuse(kFirstUserMustBeOwner));
  }
  return require_owner(c, acting, kOwnerOnlyUsers);
}

// Who may change the row `r.id`: the owner any row; another active user only their own row,
// without taking the owner role.
Result<void> authorize_update(db::Connection& c, std::optional<Acting> acting, const models::UpdateUserRequest& r) {
  if (!acting) return std::unexpected(refuse(kNoLoggedUser));
  auto me = TRY(repo::find_user_by_id(c, acting->id));
  // Tested first because an active owner skips the limits below. An owner whose row is inactive
  // fails this test and is refused by the next line.
  if (me && is_owner_row(*me)) return {};
  if (!me || me->active != 1) return std::unexpected(refuse(kInactiveActingUser));
  if (r.id != acting->id) return std::unexpected(refuse(kOwnerOnlyUsers));
  if (r.role && *r.role == models::kOwnerRole) return std::unexpected(refuse(kOwnerRoleReserved));
  return {};
}

// The names a person is shown by hold no control characters.
Result<void> check_names(const models::UserData& u) {
  TRY(text_fields::check_name(u.first_name, "Nome"));
  TRY(text_fields::check_name(u.last_name, "Cognome"));
  return {};
}

}  // namespace

size_t text_length(std::string_view s) {
  size_t n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so each character counts
  // once. "è" is C3 A8: C3 counts, A8 does not, giving 1. "perché12" is 9 bytes but 8 characters,
  // just enough for a password.
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

Result<void> require_owner(db::Connection& c, std::optional<Acting> acting, std::string_view refusal) {
  if (!acting) return std::unexpected(refuse(kNoLoggedUser));
  auto me = TRY(repo::find_user_by_id(c, acting->id));
  // A login whose row no longer exists gets the same refusal as a user who is not the owner.
  if (!me || !is_owner_row(*me)) return std::unexpected(refuse(refusal));
  return {};
}

Result<std::string> create_user(db::Pool& pool, std::optional<Acting> acting, const models::DbUser& user) {
  {
    // Cheap refusal before the costly hash; the rule is checked again with the insert.
    auto c = TRY(pool.acquire());
    TRY(authorize_insert(*c, acting, user));
  }
  if (user.id != 0) return std::unexpected(refuse(kNewUserIdNotZero));
  TRY(text_fields::check_name(user.nick_name, "Nick Name"));
  TRY(check_names(user));
  // On input `password_hash` carries the plain password. Its length is checked here, and the
  // computed hash goes to the repository as a separate argument.
  TRY(check_password_length(user.password_hash));
  auto hash = TRY(hash_password(user.password_hash));

  auto tx = TRY(pool.begin_immediate());
  // The state may have changed during the hashing. If two requests for a first owner both saw 0
  // active users above, the later one now counts 1 and is refused without a login.
  TRY(authorize_insert(tx.conn(), acting, user));
  TRY(repo::create_user(tx.conn(), user, hash));
  TRY(tx.commit());
  return std::string("Utente inserito correttamente");
}

Result<std::string> update_user(db::Pool& pool, std::optional<Acting> acting, const models::UpdateUserRequest& req) {
  {
    auto c = TRY(pool.acquire());
    TRY(authorize_update(*c, acting, req));
  }
  TRY(check_names(req));
  std::optional<std::string> hash;
  // An absent or empty new password means no change: `hash` stays empty and the stored one is left
  // alone.
  if (req.new_password && !req.new_password->empty()) {
    TRY(check_password_length(*req.new_password));
    hash = TRY(hash_password(*req.new_password));
  }

  auto tx = TRY(pool.begin_immediate());
  TRY(authorize_update(tx.conn(), acting, req));
  auto changed = TRY(repo::update_user(tx.conn(), req));
  // Leaves before the password write and the commit when the id names no row.
  if (changed == 0) return std::unexpected(AppError::not_found());
  if (hash) {
    log::info(kLog, "PASSWORD CAMBIATA: {}", req.id);
    TRY(repo::update_password(tx.conn(), req.id, *hash));
  }
  TRY(tx.commit());
  return std::string("Dati utente aggiornati correttamente");
}

Result<std::vector<models::DtoUser>> get_users(db::Pool& pool) {
  auto c = TRY(pool.acquire());
  auto rows = TRY(repo::get_users(*c));
  std::vector<models::DtoUser> out;
  out.reserve(rows.size());
  for (auto& r : rows) out.push_back(models::to_dto(std::move(r)));
  return out;
}

Result<models::DbUser> get_user_by_id(db::Pool& pool, int64_t id) {
  auto c = TRY(pool.acquire());
  return repo::get_user_by_id(*c, id);
}

Result<models::DtoUser> get_user_dto_by_id(db::Pool& pool, int64_t id) {
  return models::to_dto(TRY(get_user_by_id(pool, id)));
}

// An unknown nick and an inactive user are answered before the password is looked at, each with
// its own error, and neither adds to the failed attempts.
Result<models::DtoUser> login(db::Pool& pool, const std::string& nick, const std::string& password) {
  std::optional<models::DbUser> found;
  {
    auto c = TRY(pool.acquire());
    found = TRY(repo::get_user_by_nick(*c, nick));
  }
  if (!found) return std::unexpected(AppError::user_not_found());
  models::DbUser user = std::move(*found);
  if (user.active != 1) return std::unexpected(AppError::unauthorized());

  // The costly verification holds no connection.
  bool ok = false;
  // A stored hash that cannot be parsed leaves `ok` false: the cause is logged, and the caller
  // sees the same invalid credentials, with the attempt counted, as for a wrong password.
  auto phc = parse_phc(user.password_hash);
  if (!phc) {
    log::error(kLog, "Invalid password hash: {}", phc.error());
  } else {
    ok = verify_password(password, *phc) == Verification::Match;
  }
  auto c = TRY(pool.acquire());
  if (!ok) {
    TRY(repo::increment_failed_login_attempts(*c, user.id));
    return std::unexpected(AppError::invalid_credentials());
  }
  // A failure to store the login time fails the login as well, even though the password matched.
  TRY(repo::update_last_login(*c, util::now_local(), user.id));
  return models::to_dto(std::move(user));
}

}  // namespace mirelva::services::user_service
