// The listeners' acceptor: RESTinio's own drops an accept that fails (EMFILE and the like) and
// never accepts again, so every listener of the process uses this one instead. It pauses
// briefly after a failed accept and tries again, and holds at most a given number of
// connections at once (past that, new ones wait in the kernel's backlog), of which one client
// address holds at most a share: a connection past its address's share is closed at once, so one
// client cannot take the listener from the others. Over TLS it makes the handshake itself, within
// the same time limit as a request, before the connection is handed over.
// Warning: included from restinio_fwd.hpp only, after ВебТрейты and ВебТрейтыTLS.
#pragma once
#include <restinio/impl/connection.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace boost::asio::ssl {
class context;
}

namespace zv::приём {

// What the acceptor and its connections share; it outlives both.
struct Счёт {
    std::size_t соединений = 0;
    std::size_t максимум = 0;
    std::size_t наАдрес = 0;  // the share of one client address
    std::unordered_map<std::string, std::size_t> поАдресам;
    // Set by a paused acceptor; the connection that frees a place calls it.
    std::function<void()> возобновить;
};

// One address's share of a listener of максимум connections: a quarter, at least a handful.
std::size_t НаАдрес(std::size_t максимум);

// Held by each connection: counts it, in all and for its address, while it lives.
class Жизнь {
public:
    Жизнь(std::shared_ptr<Счёт> с, std::string адрес);
    Жизнь(Жизнь&& о) noexcept : с_(std::move(о.с_)), адрес_(std::move(о.адрес_)) {}
    Жизнь& operator=(Жизнь&& о) noexcept {
        Жизнь т(std::move(о));
        std::swap(с_, т.с_);
        std::swap(адрес_, т.адрес_);
        return *this;
    }
    ~Жизнь();

private:
    std::shared_ptr<Счёт> с_;
    std::string адрес_;
};

}  // namespace zv::приём

namespace restinio {

template <>
struct connection_count_limit_types<zv::ВебТрейты> {
    using limiter_t = zv::приём::Счёт;
    using lifetime_monitor_t = zv::приём::Жизнь;
};
template <>
struct connection_count_limit_types<zv::ВебТрейтыTLS> {
    using limiter_t = zv::приём::Счёт;
    using lifetime_monitor_t = zv::приём::Жизнь;
};

}  // namespace restinio

namespace zv::приём {

// The bounds every listener of the process keeps: small read buffers, header and body limits,
// at most соединений at once, and idle or slow connections cut after a few seconds.
template <class Трейты>
void Ограничить(restinio::server_settings_t<Трейты>& н, std::size_t соединений, std::uint64_t тело);

template <class Трейты>
class Приёмник : public std::enable_shared_from_this<Приёмник<Трейты>> {
public:
    using traits_t = Трейты;
    using connection_factory_t = restinio::impl::connection_factory_t<traits_t>;
    using connection_factory_shared_ptr_t = std::shared_ptr<connection_factory_t>;
    using strand_t = typename traits_t::strand_t;
    using stream_socket_t = typename traits_t::stream_socket_t;
    using КонтекстTLS = std::shared_ptr<boost::asio::ssl::context>;

    Приёмник(restinio::asio_ns::io_context& io, connection_factory_shared_ptr_t фабрика, std::uint16_t порт,
             restinio::asio_ns::ip::tcp протокол, std::string адрес,
             std::unique_ptr<restinio::acceptor_options_setter_t> опции,
             restinio::acceptor_post_bind_hook_t послеBind, std::size_t максимум, КонтекстTLS tls);
    ~Приёмник();

    void open();
    void close();
    auto& get_open_close_operations_executor() noexcept { return исп_; }

    static std::string адрес(const restinio::details::address_variant_t& а);

private:
    std::unique_ptr<stream_socket_t> новыйСокет();
    // Accepts when a place is free, otherwise waits for a connection to end.
    void дальше();
    void принять();
    void принято(const restinio::asio_ns::error_code& ош);
    // Hands the accepted socket over to a connection (over TLS once its handshake is made).
    void открыть(stream_socket_t сокет, restinio::asio_ns::ip::tcp::endpoint откуда, Жизнь жизнь);
    void создать(stream_socket_t сокет, restinio::asio_ns::ip::tcp::endpoint откуда, Жизнь жизнь);

    restinio::asio_ns::io_context& io_;
    connection_factory_shared_ptr_t фабрика_;
    const std::uint16_t порт_;
    const restinio::asio_ns::ip::tcp протокол_;
    const std::string адрес_;
    std::unique_ptr<restinio::acceptor_options_setter_t> опции_;
    restinio::acceptor_post_bind_hook_t послеBind_;
    КонтекстTLS tls_;
    strand_t исп_;
    restinio::asio_ns::ip::tcp::acceptor приёмник_;
    // Behind a pointer: over TLS its type is complete only where a listener is made.
    std::unique_ptr<stream_socket_t> сокет_;
    restinio::asio_ns::steady_timer пауза_;
    std::shared_ptr<Счёт> счёт_;
    bool ждёт_ = false;  // an accept or its pause is under way
    std::uint64_t ошибок_ = 0;  // failed accepts since the last good one
    std::uint64_t сверхДоли_ = 0;  // connections closed past their address's share
    std::string где_;  // the listening endpoint, for the log
};

}  // namespace zv::приём

namespace restinio::impl {

// RESTinio's listener takes these for its acceptor.
template <>
class acceptor_t<zv::ВебТрейты> final : public zv::приём::Приёмник<zv::ВебТрейты> {
public:
    template <typename Settings>
    acceptor_t(Settings& settings, asio_ns::io_context& io, connection_factory_shared_ptr_t фабрика,
               typename zv::ВебТрейты::logger_t&)
        : Приёмник(io, std::move(фабрика), settings.port(), settings.protocol(), адрес(settings.address()),
                   settings.acceptor_options_setter(), settings.giveaway_acceptor_post_bind_hook(),
                   settings.max_parallel_connections(), nullptr) {}
};

template <>
class acceptor_t<zv::ВебТрейтыTLS> final : public zv::приём::Приёмник<zv::ВебТрейтыTLS> {
public:
    template <typename Settings>
    acceptor_t(Settings& settings, asio_ns::io_context& io, connection_factory_shared_ptr_t фабрика,
               typename zv::ВебТрейтыTLS::logger_t&)
        : Приёмник(io, std::move(фабрика), settings.port(), settings.protocol(), адрес(settings.address()),
                   settings.acceptor_options_setter(), settings.giveaway_acceptor_post_bind_hook(),
                   settings.max_parallel_connections(), settings.giveaway_tls_context()) {}
};

}  // namespace restinio::impl
