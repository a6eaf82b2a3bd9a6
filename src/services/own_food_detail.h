// What the files of the own-food service (recipes, production, production views) share.
#pragma once

#include <string>
#include <string_view>

#include "core/errors.h"

namespace mirelva::services::own_food_service::detail {

inline constexpr std::string_view kLog = "mirelva_lib::services::own_food_service";

inline AppError invalid(std::string_view text) { return AppError::validation(std::string(text)); }

}  // namespace mirelva::services::own_food_service::detail
