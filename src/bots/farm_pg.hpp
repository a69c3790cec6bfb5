// The bot farm of several servers on one PostgreSQL: this server plays the bots whose leases it
// holds (leases.hpp), loading a bot when its lease comes and stopping it when the lease goes.
#pragma once
#include "types/types.hpp"

#include <memory>

namespace zv {

class ХранилищеPg;

// Takes this server's leases (the bots it held before a restart at once, others in the
// background) and completes; the bots load as their leases come.
[[nodiscard]] Задача<std::unique_ptr<ИБотоФерма>> НовФермаPg(ИСервер* серв, ХранилищеPg& хран);

}  // namespace zv
