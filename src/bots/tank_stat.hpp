// The tank's six named figures.
#pragma once
#include "types/types.hpp"

#include <memory>

namespace zv {

Рез<std::unique_ptr<ИТанкСтат>> НовТанкСтат();

}  // namespace zv
