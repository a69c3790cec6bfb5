#include "server.hpp"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>

#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <nlohmann/json.hpp>
#include <restinio/all.hpp>
#include <restinio/tls.hpp>
#include <sys/resource.h>
#include <zlib.h>

#include "certs.hpp"
#include "site.hpp"

namespace game_sim {

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

using HttpTraits = restinio::single_thread_traits_t<restinio::asio_timer_manager_t,
                                                    restinio::null_logger_t,
                                                    restinio::default_request_handler_t>;
using HttpsTraits = restinio::single_thread_tls_traits_t<restinio::asio_timer_manager_t,
                                                         restinio::null_logger_t,
                                                         restinio::default_request_handler_t>;

std::string reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
  }
}

std::string lower(std::string s) {
  for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// A gzip member of `body`. One deflate stream serves every answer, reset each time: a fresh one
// per answer costs more than packing the page (a quarter megabyte of state allocated, cleared
// and given back to the system every time).
std::string gzip(std::string_view body) {
  static z_stream* z = [] {
    auto* s = new z_stream{};
    if (deflateInit2(s, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::runtime_error("deflateInit2 failed");
    return s;
  }();
  deflateReset(z);
  std::string out(deflateBound(z, body.size()), '\0');
  z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  z->avail_in = static_cast<uInt>(body.size());
  z->next_out = reinterpret_cast<Bytef*>(out.data());
  z->avail_out = static_cast<uInt>(out.size());
  if (deflate(z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  out.resize(z->total_out);
  return out;
}

// Writes `text` to `path` through a temporary file, so a reader never sees half of it.
bool write_whole(const fs::path& path, const std::string& text) {
  const auto tmp = path.string() + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!(f << text) || !f.flush()) return false;
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  return !ec;
}

// What the clients' TLS hellos offered: the key exchange groups in their order and the groups
// of the key shares sent, with how many hellos offered each (GET /_sim/tls).
std::map<std::string, long>& tls_hellos() {
  static std::map<std::string, long> seen;
  return seen;
}

std::string group_name(unsigned id) {
  switch (id) {
    case 0x0017: return "P-256";
    case 0x0018: return "P-384";
    case 0x0019: return "P-521";
    case 0x001d: return "X25519";
    case 0x001e: return "X448";
    default: {
      char b[8];
      std::snprintf(b, sizeof b, "0x%04x", id);
      return b;
    }
  }
}

int note_hello(SSL* ssl, int*, void*) {
  const unsigned char* p = nullptr;
  std::size_t n = 0;
  const auto u16 = [](const unsigned char* b) { return static_cast<unsigned>(b[0] << 8 | b[1]); };
  std::string groups, shares;
  // supported_groups: a 2-byte length, then 2-byte group ids.
  if (SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_supported_groups, &p, &n) == 1 && n >= 2)
    for (std::size_t i = 2; i + 1 < n && i < 2 + u16(p); i += 2)
      groups += (groups.empty() ? "" : ",") + group_name(u16(p + i));
  // key_share: a 2-byte length, then entries of group, key length and key.
  if (SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_key_share, &p, &n) == 1 && n >= 2)
    for (std::size_t i = 2; i + 3 < n;) {
      shares += (shares.empty() ? "" : ",") + group_name(u16(p + i));
      i += 4 + u16(p + i + 2);
    }
  ++tls_hellos()[groups + "|" + shares];
  return SSL_CLIENT_HELLO_SUCCESS;
}

std::string tls_hellos_json() {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& [key, count] : tls_hellos()) {
    const auto bar = key.find('|');
    const auto split = [](const std::string& s) {
      nlohmann::ordered_json a = nlohmann::ordered_json::array();
      for (std::size_t from = 0; from < s.size();) {
        const auto comma = std::min(s.find(',', from), s.size());
        a.push_back(s.substr(from, comma - from));
        from = comma + 1;
      }
      return a;
    };
    list.push_back({{"groups", split(key.substr(0, bar))}, {"key_shares", split(key.substr(bar + 1))},
                    {"count", count}});
  }
  return nlohmann::ordered_json{{"hellos", list}}.dump();
}

class Server {
 public:
  Server(asio::io_context& io, Site& site, std::FILE* log, int rtt_ms)
      : io_(io), site_(site), log_(log), rtt_ms_(rtt_ms) {}
  ~Server() { flush_log(); }

  restinio::request_handling_status_t on_request(const restinio::request_handle_t& req,
                                                 const char* scheme) {
    const auto t = site_.clock().real_now();
    Request r;
    r.method = req->header().method().c_str();
    r.target = std::string(req->header().request_target());
    r.body = req->body();
    r.scheme = scheme;
    r.conn = req->connection_id();
    r.peer = req->remote_endpoint().address().to_string();
    req->header().for_each_field([&](const restinio::http_header_field_t& f) {
      r.headers.emplace_back(lower(f.name()), f.value());
    });

    Response resp;
    if (r.target == "/_sim/tls" && r.method == "GET") {
      resp.control = true;
      resp.headers.emplace_back("Content-Type", "application/json");
      resp.body = tls_hellos_json();
    } else {
      resp = site_.handle(r);
    }
    // The round trip of a distant site: the control requests are the test's own, not the game's.
    if (!resp.control) resp.delay_ms += rtt_ms_;
    if (resp.drop) {
      write_log(r, resp, t);
      // An exception from the handler makes the server close the connection unanswered.
      throw std::runtime_error("fault: connection dropped");
    }
    if (resp.delay_ms <= 0) {
      answer(req, resp);
      write_log(r, resp, t);
      return restinio::request_accepted();
    }
    // A slow answer waits on a timer of the loop; other requests go on meanwhile.
    auto timer = std::make_shared<asio::steady_timer>(io_, std::chrono::milliseconds(resp.delay_ms));
    timer->async_wait([this, timer, req, r = std::move(r), resp = std::move(resp), t](
                          const boost::system::error_code& ec) {
      if (ec) return;
      answer(req, resp);
      write_log(r, resp, t);
    });
    return restinio::request_accepted();
  }

 private:
  static void answer(const restinio::request_handle_t& req, const Response& resp) {
    auto out = req->create_response(restinio::http_status_line_t(
        restinio::http_status_code_t(static_cast<std::uint16_t>(resp.status)),
        reason(resp.status)));
    for (const auto& [n, v] : resp.headers) out.append_header(n, v);
    // Pages go gzip-encoded to a client that asks for it, as a real site sends them.
    const auto encodings = req->header().get_field_or(restinio::http_field::accept_encoding, "");
    if (!resp.body.empty() && !resp.control && encodings.find("gzip") != std::string::npos) {
      out.append_header(restinio::http_field::content_encoding, "gzip");
      out.set_body(gzip(resp.body));
    } else {
      out.set_body(resp.body);
    }
    out.done();
  }

  // Lines gather in a buffer written out once the loop's current turn is over: one write for
  // all the answers of a turn, and only whole lines ever reach the file.
  void write_log(const Request& r, const Response& resp, std::int64_t t) {
    if (!log_) return;
    if (pending_.empty()) asio::post(io_, [this] { flush_log(); });
    pending_ += site_.log_line(r, resp, t);
    pending_ += '\n';
    // A test marks its phases by its control requests: their lines are on disk before the
    // answer leaves, so that every line after one was answered after it.
    if (resp.control) flush_log();
  }

  void flush_log() {
    if (!log_ || pending_.empty()) return;
    std::fwrite(pending_.data(), 1, pending_.size(), log_);
    std::fflush(log_);
    pending_.clear();
  }

  asio::io_context& io_;
  Site& site_;
  std::FILE* log_;
  int rtt_ms_;
  std::string pending_;
};

template <class Traits>
restinio::server_settings_t<Traits> settings_for(Server& srv, const char* scheme,
                                                 std::uint16_t port, std::uint16_t& bound) {
  restinio::server_settings_t<Traits> s;
  s.address("127.0.0.1")
      .port(port)
      // Slow answers may be held far longer than a client waits.
      .handle_request_timeout(std::chrono::minutes(10))
      .read_next_http_message_timelimit(std::chrono::minutes(2))
      .acceptor_post_bind_hook([&bound](asio::ip::tcp::acceptor& a) {
        bound = a.local_endpoint().port();
      })
      .request_handler([&srv, scheme](restinio::request_handle_t req) {
        return srv.on_request(req, scheme);
      });
  return s;
}

std::string load_accounts(Site& site, const fs::path& file) {
  std::ifstream f(file);
  if (!f) return "cannot read " + file.string();
  const auto j = nlohmann::json::parse(f, nullptr, false);
  if (j.is_discarded() || !j.is_array()) return file.string() + ": not a JSON array";
  for (const auto& e : j) {
    if (!e.is_object() || !e.contains("login") || !e["login"].is_string())
      return file.string() + ": every entry needs a \"login\"";
    site.world().add(e["login"].get<std::string>(), e.value("password", std::string()),
                     site.clock().now());
  }
  return {};
}

}  // namespace

int serve(const Options& opt) {
  // A bench holds a connection per bot: take every descriptor the system allows.
  if (rlimit l{}; ::getrlimit(RLIMIT_NOFILE, &l) == 0 && l.rlim_cur < l.rlim_max) {
    l.rlim_cur = l.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &l);
  }
  std::error_code ec;
  fs::create_directories(opt.dir, ec);
  if (auto err = write_certificates(opt.dir); !err.empty()) {
    std::fprintf(stderr, "game-sim: %s\n", err.c_str());
    return 1;
  }

  Site site{GameClock(opt.time_scale)};
  if (!opt.accounts.empty()) {
    if (auto err = load_accounts(site, opt.accounts); !err.empty()) {
      std::fprintf(stderr, "game-sim: %s\n", err.c_str());
      return 1;
    }
  }

  const fs::path log_path = opt.log.empty() ? opt.dir / "requests.jsonl" : opt.log;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> log(std::fopen(log_path.c_str(), "a"),
                                                      &std::fclose);
  if (!log) {
    std::fprintf(stderr, "game-sim: cannot open log %s\n", log_path.c_str());
    return 1;
  }

  asio::io_context io;
  Server srv(io, site, log.get(), opt.rtt_ms);
  std::uint16_t https_port = 0, http_port = 0;

  try {
    asio::ssl::context tls(asio::ssl::context::tls_server);
    tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                    asio::ssl::context::no_sslv3 | asio::ssl::context::single_dh_use);
    tls.use_certificate_chain_file((opt.dir / "cert.pem").string());
    tls.use_private_key_file((opt.dir / "key.pem").string(), asio::ssl::context::pem);
    SSL_CTX_set_client_hello_cb(tls.native_handle(), &note_hello, nullptr);

    auto https_settings = settings_for<HttpsTraits>(srv, "https", opt.https_port, https_port);
    https_settings.tls_context(std::move(tls));
    restinio::http_server_t<HttpsTraits> https(restinio::external_io_context(io),
                                               std::move(https_settings));
    restinio::http_server_t<HttpTraits> http(
        restinio::external_io_context(io),
        settings_for<HttpTraits>(srv, "http", opt.http_port, http_port));
    https.open_sync();
    http.open_sync();
    site.set_http_port(http_port);

    nlohmann::ordered_json pj;
    pj["https"] = https_port;
    pj["http"] = http_port;
    const auto ports = pj.dump();
    if (!write_whole(opt.dir / "ports.json", ports + "\n")) {
      std::fprintf(stderr, "game-sim: cannot write %s\n", (opt.dir / "ports.json").c_str());
      return 1;
    }
    std::printf("game-sim ready https=%u http=%u\n", unsigned(https_port), unsigned(http_port));
    std::fflush(stdout);

    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code& e, int) {
      if (e) return;
      try {
        https.close_sync();
        http.close_sync();
      } catch (...) {
      }
      io.stop();
    });
    io.run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "game-sim: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace game_sim
