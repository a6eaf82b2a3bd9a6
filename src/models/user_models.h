// A user as the core hands it out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace mirelva::models {

struct DtoUser {
  int64_t id = 0;
  std::string nick_name;
  std::string first_name;
  std::string last_name;
  std::optional<std::string> role;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::optional<std::string> last_login_at;
  int64_t failed_login_attempts = 0;
};

}  // namespace mirelva::models
