#include "types/types.hpp"

namespace zv {
namespace {
Настройки& настр() {
    static Настройки н;
    return н;
}
}  // namespace
const Настройки& Настр() { return настр(); }
void НастрУст(Настройки н) { настр() = std::move(н); }
}  // namespace zv
