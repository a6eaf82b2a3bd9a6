// Users as stored, as sent by the pages and as the core hands them out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "models/payload.h"

namespace mirelva::models {

// Who a user is: names, role and contacts.
struct UserData {
  std::string first_name;
  std::string last_name;
  std::optional<std::string> role;
  std::optional<std::string> email;
  std::optional<std::string> phone;
};
MIRELVA_PAYLOAD(UserData, first_name, last_name, role, email, phone);

// A whole `users` row; also the payload of `insert_user`, where `password_hash` carries the
// plain password typed by the user (never a hash).
struct DbUser : UserData {
  int64_t id = 0;
  std::string nick_name;
  std::string password_hash;
  int64_t active = 0;
  std::optional<std::string> last_login_at;
  int64_t failed_login_attempts = 0;
  std::string created_at;
};
MIRELVA_PAYLOAD(DbUser, id, nick_name, password_hash, (UserData), active, last_login_at, failed_login_attempts,
                created_at);

// Payload of `update_user_data`: the nick cannot be changed, the password only on request.
struct UpdateUserRequest : UserData {
  int64_t id = 0;
  int64_t active = 0;
  std::optional<std::string> new_password;
};
MIRELVA_PAYLOAD(UpdateUserRequest, id, (UserData), active, new_password);

// A user as the core hands it out: no password hash, no active flag, no creation time.
struct DtoUser : UserData {
  int64_t id = 0;
  std::string nick_name;
  std::optional<std::string> last_login_at;
  int64_t failed_login_attempts = 0;
};
MIRELVA_PAYLOAD(DtoUser, id, nick_name, (UserData), last_login_at, failed_login_attempts);

inline DtoUser to_dto(DbUser u) {
  DtoUser d;
  static_cast<UserData&>(d) = std::move(static_cast<UserData&>(u));
  d.id = u.id;
  d.nick_name = std::move(u.nick_name);
  d.last_login_at = std::move(u.last_login_at);
  d.failed_login_attempts = u.failed_login_attempts;
  return d;
}

// The role the pages treat as the owner of the business.
inline constexpr std::string_view kOwnerRole = "owner";

}  // namespace mirelva::models
