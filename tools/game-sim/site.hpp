// The simulated game site without its network: requests in, answers out.
// Sessions, the login walk, game pages and their actions, switched-on faults and the control
// requests under "/_sim/". The server (server.hpp) only carries requests to `handle`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "state.hpp"

namespace game_sim {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";
  std::string target = "/";  // path and query as received
  std::string body;
  std::string scheme = "https";
  std::uint64_t conn = 0;  // the connection it came on (one number per TCP connection)
  std::string peer;        // the client's IP address (a proxy's, for a request through one)
  Fields headers;  // names in lower case

  std::string header(std::string_view lower_name) const;
};

struct Response {
  int status = 200;
  Fields headers;
  std::string body;
  int delay_ms = 0;    // answer only after this long
  bool drop = false;   // close the connection without an answer
  bool control = false;
  std::string fault;   // kind of the fault that shaped the answer, if any
};

struct Fault {
  std::string path;  // request path, path with query, or "*" for every game page
  // status slow empty redirect_loop redirect_http huge drop lapsed confirm_pause server_error
  // no_form no_href drop_line
  std::string kind;
  std::string marker;  // drop_line: every line of the page that holds it is left out
  int status = 500;
  int delay_ms = 3000;
  int size_mb = 100;  // the body of a "huge" answer
  int count = -1;    // answers left; -1: until cleared
  std::int64_t until_real_ms = 0;  // switched off by itself at this real time; 0: never
};

// Splits "a=1&b=2" into decoded pairs in their order ('+' is a blank).
Fields parse_form(std::string_view body);
std::string url_decode(std::string_view s);

class Site {
 public:
  explicit Site(GameClock clock);

  Response handle(const Request& req);

  // One JSON line of the request log (without the line break).
  std::string log_line(const Request& req, const Response& resp, std::int64_t t_ms) const;

  World& world() { return world_; }
  GameClock& clock() { return clock_; }
  void add_fault(Fault f) { faults_.push_back(std::move(f)); }
  void clear_faults() { faults_.clear(); }
  // The plain-HTTP port, for answers that redirect there.
  void set_http_port(std::uint16_t port) { http_port_ = port; }

 private:
  struct Target {
    std::string path;   // with repeated slashes folded
    std::string query;  // after '?', may be empty
  };
  struct Context {
    const Request& req;
    Target t;
    std::string session;   // session id, empty when none
    Account* account;      // signed-in account, or null
    Response resp;
  };

  static Target split_target(std::string_view target);
  bool take_fault(std::string_view kind, const Target& t);
  void drop_expired_faults();
  std::optional<Fault> take_answer_fault(const Target& t, int& delay_ms);
  // The drop_line faults on the page: the lines holding their markers are left out.
  void drop_lines(const Target& t, Response& resp);

  Response control(const Request& req, const Target& t);
  void game(Context& c);
  void page_main(Context& c);
  void page_signin(Context& c);
  void page_buildings(Context& c);
  void page_mine(Context& c);
  void page_mine_upgrade(Context& c);
  void page_arsenal(Context& c);
  void page_bank(Context& c);
  void page_polygon(Context& c);
  void page_building_upgrade(Context& c, rules::Place place);
  // The confirm_pause fault: a confirmation answered with the lapsed-session page.
  bool confirm_paused(Context& c);
  void page_tank(Context& c, std::string_view number);
  void page_market(Context& c);
  // The purchase page of the market or the fuel store (buy, then confirm) or the laboratory
  // (buy at once); `level` is the building's.
  void page_purchase(Context& c, std::string_view code, std::string_view name, int& level, bool confirm);

  std::string new_session();
  void html(Context& c, std::string body, int status = 200);

  GameClock clock_;
  World world_;
  std::unordered_map<std::string, std::string> sessions_;  // id -> signed-in login or ""
  std::vector<Fault> faults_;
  std::uint64_t session_seed_;
  std::uint16_t http_port_ = 0;
};

}  // namespace game_sim
