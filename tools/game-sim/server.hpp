// The network side of the simulated game site: HTTPS and plain HTTP on 127.0.0.1, one thread.
#pragma once

#include <cstdint>
#include <filesystem>

namespace game_sim {

struct Options {
  std::filesystem::path dir;
  std::uint16_t https_port = 0;  // 0: any free port
  std::uint16_t http_port = 0;
  std::filesystem::path accounts;  // JSON array of {"login","password"}; may be empty
  double time_scale = 1.0;
  int rtt_ms = 0;  // every game answer waits this long more: the site's distance, for benches
  std::filesystem::path log;  // default DIR/requests.jsonl
};

// Serves until SIGTERM or SIGINT; returns the process's exit status.
int serve(const Options& opt);

}  // namespace game_sim
