// The base: the scene of "/buildings" that owns the buildings.
#pragma once
#include "types/types.hpp"

#include <memory>

namespace zv {

Рез<std::shared_ptr<ИБаза>> НовБаза(ИАнгар* ангар);

}  // namespace zv
