// RESTinio on the process loop: the traits every listener of the process uses.
// Warning: heavy header; include it only in the web and profiling sources.
#pragma once
#include <restinio/all.hpp>
#include <restinio/router/boost_regex_engine.hpp>
#include <restinio/tls_fwd.hpp>

namespace zv {

// Boost.Regex matches the routes: std::regex's backtracking was a tenth of a request's cost.
using Маршрутизатор = restinio::router::express_router_t<restinio::router::boost_regex_engine_t>;
struct ВебТрейты : restinio::default_single_thread_traits_t {
    using request_handler_t = Маршрутизатор;
};
using ВебСерверHttp = restinio::http_server_t<ВебТрейты>;
// The operator's listener over TLS. Warning: a listener of these needs restinio/tls.hpp (Asio's
// OpenSSL), which only the sources that make one include.
struct ВебТрейтыTLS : restinio::traits_t<restinio::asio_timer_manager_t, restinio::null_logger_t, Маршрутизатор,
                                         restinio::noop_strand_t, restinio::tls_socket_t> {};

}  // namespace zv

#include "web/acceptor.hpp"
