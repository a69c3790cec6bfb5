// game-sim: the simulated game site for tests and demos. See README.md beside this file.
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "server.hpp"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: game-sim --dir DIR [--https-port N] [--http-port N] "
               "[--accounts FILE.json] [--time-scale N] [--rtt-ms N] [--log FILE]\n");
}

// Writes out only on success, so a rejected value leaves the option as it was.
bool parse_port(std::string_view s, std::uint16_t& out) {
  unsigned v = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The end-pointer check refuses trailing text: "80x" parses as 80 but stops before the x. 70000
  // fits in unsigned, so the range test must come before the narrowing cast.
  if (ec != std::errc{} || p != s.data() + s.size() || v > 65535) return false;
  out = static_cast<std::uint16_t>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  game_sim::Options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Tested before the value check because help takes no value and may be the last argument.
    if (arg == "-h" || arg == "--help") {
      usage();
      return 0;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "game-sim: %s needs a value\n", argv[i]);
      usage();
      return 2;
    }
    // Advancing i here consumes the value, so from now on argv[i - 1] is the option and argv[i]
    // its value, as the messages below rely on.
    const std::string_view val = argv[++i];
    bool ok = true;
    if (arg == "--dir") {
      opt.dir = std::string(val);
    } else if (arg == "--https-port") {
      ok = parse_port(val, opt.https_port);
    } else if (arg == "--http-port") {
      ok = parse_port(val, opt.http_port);
    } else if (arg == "--accounts") {
      opt.accounts = std::string(val);
    } else if (arg == "--log") {
      opt.log = std::string(val);
    } else if (arg == "--rtt-ms") {
      const auto [p, ec] = std::from_chars(val.data(), val.data() + val.size(), opt.rtt_ms);
      ok = ec == std::errc{} && p == val.data() + val.size() && opt.rtt_ms >= 0;
    } else if (arg == "--time-scale") {
      // std::stod throws on text that is not a number or is out of range; catching it turns that
      // into the ordinary bad-value exit.
      try {
        std::size_t used = 0;
        opt.time_scale = std::stod(std::string(val), &used);
        // For "2x" used is 1 but the size is 2, so it is refused; zero and negative scales are
        // too.
        ok = used == val.size() && opt.time_scale > 0;
      } catch (...) {
        ok = false;
      }
    } else {
      std::fprintf(stderr, "game-sim: unknown option %s\n", argv[i - 1]);
      usage();
      return 2;
    }
    if (!ok) {
      std::fprintf(stderr, "game-sim: bad value for %s: %s\n", argv[i - 1], argv[i]);
      return 2;
    }
  }
  if (opt.dir.empty()) {
    std::fprintf(stderr, "game-sim: --dir is required\n");
    usage();
    return 2;
  }
  return game_sim::serve(opt);
}
