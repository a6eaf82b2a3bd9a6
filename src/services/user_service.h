// Users: creation and change with their access rules, listing, and login.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/acting.h"
#include "core/errors.h"
#include "db/database.h"
#include "models/user_models.h"
#include "services/password_hash.h"

namespace mirelva::services::user_service {

inline constexpr size_t kPasswordMinLength = 8;

inline constexpr std::string_view kNoLoggedUser = "Nessun utente autenticato";
inline constexpr std::string_view kOwnerOnlyUsers = "Solo il titolare può gestire gli altri utenti";
inline constexpr std::string_view kOwnerRoleReserved = "Solo il titolare può assegnare il ruolo di titolare (owner)";
inline constexpr std::string_view kInactiveActingUser = "Operazione non consentita a un utente non attivo";
inline constexpr std::string_view kFirstUserMustBeOwner =
    "Il primo utente da creare deve essere il titolare (ruolo owner) ed essere attivo";
inline constexpr std::string_view kNewUserIdNotZero =
    "Un nuovo utente deve avere id 0: per modificare un utente esistente usare la modifica dei dati utente";
inline constexpr std::string_view kPasswordTooShort = "La password deve essere di almeno 8 caratteri";

// Characters (Unicode code points) of a UTF-8 text.
size_t text_length(std::string_view s);

// The acting user must be logged in and be an active user with role "owner" in the database
// (not only in the copy kept at login). `refusal` is the Validation text for a non-owner.
Result<void> require_owner(db::Connection& c, std::optional<Acting> acting, std::string_view refusal);

// `acting` is the logged-in user, or nothing when nobody is logged in. While no active
// user exists, one active owner may be created without a login; afterwards only the owner
// creates users. "Utente inserito correttamente" on success.
Result<std::string> create_user(db::Pool& pool, std::optional<Acting> acting, const models::DbUser& user);

// The owner changes anyone; another user only their own row, and never to the owner role.
// NotFound when the row does not exist. "Dati utente aggiornati correttamente" on success.
Result<std::string> update_user(db::Pool& pool, std::optional<Acting> acting, const models::UpdateUserRequest& req);

Result<std::vector<models::DtoUser>> get_users(db::Pool& pool);
Result<models::DbUser> get_user_by_id(db::Pool& pool, int64_t id);
// The same user as the core hands it out.
Result<models::DtoUser> get_user_dto_by_id(db::Pool& pool, int64_t id);

// Checks nick and password, counts failed attempts and stamps the login time. The answer is
// the row as read before the login.
Result<models::DtoUser> login(db::Pool& pool, const std::string& nick, const std::string& password);

}  // namespace mirelva::services::user_service
