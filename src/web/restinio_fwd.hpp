// RESTinio on the process loop: the traits every listener of the process uses.
// Warning: heavy header; include it only in the web and profiling sources.
#pragma once
#include <restinio/all.hpp>

namespace zv {

using Маршрутизатор = restinio::router::express_router_t<>;
struct ВебТрейты : restinio::default_single_thread_traits_t {
    using request_handler_t = Маршрутизатор;
};
using ВебСерверHttp = restinio::http_server_t<ВебТрейты>;

}  // namespace zv

#include "web/acceptor.hpp"
