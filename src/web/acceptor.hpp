// The listeners' acceptor: RESTinio's own drops an accept that fails (EMFILE and the like) and
// never accepts again, so every listener of the process uses this one instead. It pauses
// briefly after a failed accept and tries again, and holds at most a given number of
// connections at once: past that, new ones wait in the kernel's backlog.
// Warning: included from restinio_fwd.hpp only, after ВебТрейты.
#pragma once
#include <restinio/impl/connection.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zv::приём {

// What the acceptor and its connections share; it outlives both.
struct Счёт {
    std::size_t соединений = 0;
    std::size_t максимум = 0;
    // Set by a paused acceptor; the connection that frees a place calls it.
    std::function<void()> возобновить;
};

// Held by each connection: counts it while it lives.
class Жизнь {
public:
    explicit Жизнь(std::shared_ptr<Счёт> с) : с_(std::move(с)) { ++с_->соединений; }
    Жизнь(Жизнь&& о) noexcept : с_(std::move(о.с_)) {}
    Жизнь& operator=(Жизнь&& о) noexcept {
        Жизнь т(std::move(о));
        std::swap(с_, т.с_);
        return *this;
    }
    ~Жизнь();

private:
    std::shared_ptr<Счёт> с_;
};

}  // namespace zv::приём

namespace restinio {

template <>
struct connection_count_limit_types<zv::ВебТрейты> {
    using limiter_t = zv::приём::Счёт;
    using lifetime_monitor_t = zv::приём::Жизнь;
};

}  // namespace restinio

namespace zv::приём {

// The bounds every listener of the process keeps: small read buffers, header and body limits,
// at most соединений at once, and idle or slow connections cut after a few seconds.
void Ограничить(restinio::server_settings_t<ВебТрейты>& н, std::size_t соединений, std::uint64_t тело);

}  // namespace zv::приём

namespace restinio::impl {

template <>
class acceptor_t<zv::ВебТрейты> final : public std::enable_shared_from_this<acceptor_t<zv::ВебТрейты>> {
public:
    using traits_t = zv::ВебТрейты;
    using connection_factory_t = impl::connection_factory_t<traits_t>;
    using connection_factory_shared_ptr_t = std::shared_ptr<connection_factory_t>;
    using logger_t = typename traits_t::logger_t;
    using strand_t = typename traits_t::strand_t;
    using stream_socket_t = typename traits_t::stream_socket_t;

    template <typename Settings>
    acceptor_t(Settings& settings, asio_ns::io_context& io, connection_factory_shared_ptr_t фабрика, logger_t&)
        : acceptor_t(io, std::move(фабрика), settings.port(), settings.protocol(), адрес(settings.address()),
                     settings.acceptor_options_setter(), settings.giveaway_acceptor_post_bind_hook(),
                     settings.max_parallel_connections()) {}
    acceptor_t(asio_ns::io_context& io, connection_factory_shared_ptr_t фабрика, std::uint16_t порт,
               asio_ns::ip::tcp протокол, std::string адрес, std::unique_ptr<acceptor_options_setter_t> опции,
               acceptor_post_bind_hook_t послеBind, std::size_t максимум);
    ~acceptor_t();

    void open();
    void close();
    auto& get_open_close_operations_executor() noexcept { return исп_; }

private:
    static std::string адрес(const details::address_variant_t& а);
    // Accepts when a place is free, otherwise waits for a connection to end.
    void дальше();
    void принять();
    void принято(const asio_ns::error_code& ош);

    asio_ns::io_context& io_;
    connection_factory_shared_ptr_t фабрика_;
    const std::uint16_t порт_;
    const asio_ns::ip::tcp протокол_;
    const std::string адрес_;
    std::unique_ptr<acceptor_options_setter_t> опции_;
    acceptor_post_bind_hook_t послеBind_;
    strand_t исп_;
    asio_ns::ip::tcp::acceptor приёмник_;
    stream_socket_t сокет_;
    asio_ns::steady_timer пауза_;
    std::shared_ptr<zv::приём::Счёт> счёт_;
    bool ждёт_ = false;  // an accept or its pause is under way
    std::uint64_t ошибок_ = 0;  // failed accepts since the last good one
    std::string где_;  // the listening endpoint, for the log
};

}  // namespace restinio::impl
