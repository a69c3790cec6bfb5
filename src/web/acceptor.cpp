#include "web/restinio_fwd.hpp"

#include "kernel/logger.hpp"

#include <sstream>

namespace zv::приём {

void Ограничить(restinio::server_settings_t<ВебТрейты>& н, std::size_t соединений, std::uint64_t тело) {
    н.buffer_size(4096)
        .max_parallel_connections(соединений)
        .read_next_http_message_timelimit(std::chrono::seconds(10))
        .write_http_response_timelimit(std::chrono::seconds(10))
        .incoming_http_msg_limits(restinio::incoming_http_msg_limits_t{}
                                      .max_url_size(8192)
                                      .max_field_name_size(1024)
                                      .max_field_value_size(16384)
                                      .max_field_count(100)
                                      .max_body_size(тело));
}

Жизнь::~Жизнь() {
    if (!с_) return;
    --с_->соединений;
    // Set only while the acceptor waits for a free place.
    if (с_->возобновить) std::exchange(с_->возобновить, nullptr)();
}

}  // namespace zv::приём

namespace restinio::impl {
namespace {

// Long enough that a full descriptor table does not turn into a busy loop, short enough that
// the listener is back as soon as descriptors are free again. Network pacing, not game time:
// it is not scaled.
constexpr auto кПаузаПослеОшибки = std::chrono::milliseconds(100);

const zv::Логгер& лог() {
    static const zv::Логгер л("Приём");
    return л;
}

}  // namespace

acceptor_t<zv::ВебТрейты>::acceptor_t(asio_ns::io_context& io, connection_factory_shared_ptr_t фабрика,
                                       std::uint16_t порт, asio_ns::ip::tcp протокол, std::string адрес,
                                       std::unique_ptr<acceptor_options_setter_t> опции,
                                       acceptor_post_bind_hook_t послеBind, std::size_t максимум)
    : io_(io), фабрика_(std::move(фабрика)), порт_(порт), протокол_(протокол), адрес_(std::move(адрес)),
      опции_(std::move(опции)), послеBind_(std::move(послеBind)), исп_(io.get_executor()), приёмник_(io),
      сокет_(io), пауза_(io), счёт_(std::make_shared<zv::приём::Счёт>()) {
    счёт_->максимум = std::max<std::size_t>(максимум, 1);
}

acceptor_t<zv::ВебТрейты>::~acceptor_t() { счёт_->возобновить = nullptr; }

std::string acceptor_t<zv::ВебТрейты>::адрес(const details::address_variant_t& а) {
    if (const auto* т = get_if<std::string>(&а)) return *т == "localhost" ? "127.0.0.1" : *т;
    if (const auto* и = get_if<asio_ns::ip::address>(&а)) return и->to_string();
    return "";
}

void acceptor_t<zv::ВебТрейты>::open() {
    if (приёмник_.is_open()) return;
    asio_ns::ip::tcp::endpoint ep{протокол_, порт_};
    if (!адрес_.empty()) ep.address(asio_ns::ip::make_address(адрес_));
    try {
        приёмник_.open(ep.protocol());
        {
            acceptor_options_t о{приёмник_};
            (*опции_)(о);
        }
        приёмник_.bind(ep);
        if (послеBind_) послеBind_(приёмник_);
        приёмник_.listen(asio_ns::socket_base::max_connections);
        std::ostringstream с;
        с << приёмник_.local_endpoint();
        где_ = с.str();
    } catch (...) {
        if (приёмник_.is_open()) приёмник_.close();
        throw;
    }
    дальше();
}

void acceptor_t<zv::ВебТрейты>::close() {
    счёт_->возобновить = nullptr;
    asio_ns::error_code ош;
    пауза_.cancel();
    if (приёмник_.is_open()) приёмник_.close(ош);
}

void acceptor_t<zv::ВебТрейты>::дальше() {
    if (ждёт_ || !приёмник_.is_open()) return;
    if (счёт_->соединений < счёт_->максимум) {
        принять();
        return;
    }
    // Full: the next accept waits for a connection to end.
    счёт_->возобновить = [слабый = weak_from_this()] {
        if (auto я = слабый.lock())
            asio_ns::post(я->исп_, [я] { я->дальше(); });
    };
}

void acceptor_t<zv::ВебТрейты>::принять() {
    ждёт_ = true;
    приёмник_.async_accept(сокет_, asio_ns::bind_executor(исп_, [я = shared_from_this()](const asio_ns::error_code& ош) {
                               я->принято(ош);
                           }));
}

void acceptor_t<zv::ВебТрейты>::принято(const asio_ns::error_code& ош) {
    ждёт_ = false;
    if (!приёмник_.is_open()) return;  // closed: the accept was cancelled
    if (ош) {
        // Out of descriptors or memory, a peer gone before it was taken: none of it ends the
        // listener. The first failure of a run is logged, then a count once it is over.
        if (ошибок_++ == 0)
            лог().Ошибка("Приём.принять(): {}: соединение не принято, повтор через {}ms, ош=\n\t{}\n", где_,
                         кПаузаПослеОшибки.count(), ош.message());
        ждёт_ = true;
        пауза_.expires_after(кПаузаПослеОшибки);
        пауза_.async_wait([я = shared_from_this()](const asio_ns::error_code& e) {
            я->ждёт_ = false;
            if (!e) я->дальше();
        });
        return;
    }
    if (ошибок_ > 0) {
        лог().Инфо("Приём.принять(): {}: снова принимает после {} неудачных попыток\n", где_, ошибок_);
        ошибок_ = 0;
    }
    asio_ns::error_code е;
    auto откуда = сокет_.remote_endpoint(е);
    if (!е) {
        try {
            auto с = фабрика_->create_new_connection(std::move(сокет_), откуда, zv::приём::Жизнь(счёт_));
            с->init();
        } catch (const std::exception& x) {
            лог().Ошибка("Приём.принять(): {}: соединение не открыто, ош=\n\t{}\n", где_, x.what());
        }
    }
    сокет_ = stream_socket_t(io_);
    дальше();
}

}  // namespace restinio::impl
