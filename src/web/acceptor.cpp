/*
 * Accepts the web listener's connections one at a time and hands those within the limits, on the
 * total and on one address, to RESTinio's connection factory. open() binds and starts a loop:
 * дальше() checks for a free place, принять() waits for a peer, принято() checks its address and
 * calls дальше() again without waiting for a TLS handshake. A Жизнь travels with each connection
 * and counts it in the shared Счёт. When the total is reached the loop stops, and the next Жизнь
 * to end restarts it.
 */
#include "web/restinio_fwd.hpp"

#include "kernel/logger.hpp"

#include <restinio/tls.hpp>

#include <sstream>

namespace zv::приём {
namespace {

// Long enough that a full descriptor table does not turn into a busy loop, short enough that
// the listener is back as soon as descriptors are free again. Network pacing, not game time:
// it is not scaled.
constexpr auto кПаузаПослеОшибки = std::chrono::milliseconds(100);
// A TLS handshake gets as long as a request has to arrive.
constexpr auto кЛимитРукопожатия = std::chrono::seconds(10);
constexpr std::size_t кНаАдресНеМеньше = 16;  // a browser opens six, a few tabs more

const zv::Логгер& лог() {
    static const zv::Логгер л("Приём");
    return л;
}

}  // namespace

// A quarter of the total, but at least 16 and never above the total itself: 1000 gives 250, 40
// gives 16, 10 gives 10.
std::size_t НаАдрес(std::size_t максимум) { return std::min(максимум, std::max(максимум / 4, кНаАдресНеМеньше)); }

template <class Трейты>
void Ограничить(restinio::server_settings_t<Трейты>& н, std::size_t соединений, std::uint64_t тело) {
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

Жизнь::Жизнь(std::shared_ptr<Счёт> с, std::string адрес) : с_(std::move(с)), адрес_(std::move(адрес)) {
    ++с_->соединений;
    ++с_->поАдресам[адрес_];
}

// A moved-from object has a null с_ and gives nothing back, so a connection is counted down once.
// An address's entry goes at zero, or the map would grow with every address seen. возобновить is
// cleared before it is called, so one wait gets one wake-up.
Жизнь::~Жизнь() {
    if (!с_) return;
    --с_->соединений;
    if (auto it = с_->поАдресам.find(адрес_); it != с_->поАдресам.end() && --it->second == 0) с_->поАдресам.erase(it);
    // Set only while the acceptor waits for a free place.
    if (с_->возобновить) std::exchange(с_->возобновить, nullptr)();
}

template <class Т>
Приёмник<Т>::Приёмник(restinio::asio_ns::io_context& io, connection_factory_shared_ptr_t фабрика, std::uint16_t порт,
                      restinio::asio_ns::ip::tcp протокол, std::string адрес,
                      std::unique_ptr<restinio::acceptor_options_setter_t> опции,
                      restinio::acceptor_post_bind_hook_t послеBind, std::size_t максимум, КонтекстTLS tls)
    : io_(io), фабрика_(std::move(фабрика)), порт_(порт), протокол_(протокол), адрес_(std::move(адрес)),
      опции_(std::move(опции)), послеBind_(std::move(послеBind)), tls_(std::move(tls)), исп_(io.get_executor()),
      приёмник_(io), сокет_(новыйСокет()), пауза_(io), счёт_(std::make_shared<Счёт>()) {
    // With a maximum of 0 дальше() would never accept, and no connection would ever end to wake
    // it.
    счёт_->максимум = std::max<std::size_t>(максимум, 1);
    счёт_->наАдрес = НаАдрес(счёт_->максимум);
}

template <class Т>
Приёмник<Т>::~Приёмник() {
    счёт_->возобновить = nullptr;
}

template <class Т>
std::unique_ptr<typename Приёмник<Т>::stream_socket_t> Приёмник<Т>::новыйСокет() {
    // A TLS stream is tied to its context when it is made, so tls_ must be initialized before the
    // constructor makes the first socket.
    if constexpr (std::is_same_v<stream_socket_t, restinio::tls_socket_t>) return std::make_unique<stream_socket_t>(io_, tls_);
    else return std::make_unique<stream_socket_t>(io_);
}

template <class Т>
std::string Приёмник<Т>::адрес(const restinio::details::address_variant_t& а) {
    // make_address() in open() parses only numeric addresses, so the name "localhost" is replaced
    // here. An empty result leaves the endpoint on every address.
    if (const auto* т = restinio::get_if<std::string>(&а)) return *т == "localhost" ? "127.0.0.1" : *т;
    if (const auto* и = restinio::get_if<restinio::asio_ns::ip::address>(&а)) return и->to_string();
    return "";
}

template <class Т>
void Приёмник<Т>::open() {
    if (приёмник_.is_open()) return;
    restinio::asio_ns::ip::tcp::endpoint ep{протокол_, порт_};
    if (!адрес_.empty()) ep.address(restinio::asio_ns::ip::make_address(адрес_));
    try {
        приёмник_.open(ep.protocol());
        {
            // Options such as address reuse affect bind(), so they are set on the open socket
            // before it.
            restinio::acceptor_options_t о{приёмник_};
            (*опции_)(о);
        }
        приёмник_.bind(ep);
        if (послеBind_) послеBind_(приёмник_);
        приёмник_.listen(restinio::asio_ns::socket_base::max_connections);
        std::ostringstream с;
        с << приёмник_.local_endpoint();
        где_ = с.str();
    } catch (...) {
        // Left open, the acceptor would make a second open() return at once as if it were
        // listening.
        if (приёмник_.is_open()) приёмник_.close();
        throw;
    }
    дальше();
}

template <class Т>
void Приёмник<Т>::close() {
    // Stops the loop in each state it may be in: waiting for a place, pausing after an error, or
    // accepting. Connections already handed over are not touched.
    счёт_->возобновить = nullptr;
    restinio::asio_ns::error_code ош;
    пауза_.cancel();
    if (приёмник_.is_open()) приёмник_.close(ош);
}

template <class Т>
void Приёмник<Т>::дальше() {
    // ждёт_ is true during an accept or a pause, so a late wake-up cannot start a second accept on
    // the same сокет_.
    if (ждёт_ || !приёмник_.is_open()) return;
    if (счёт_->соединений < счёт_->максимум) {
        принять();
        return;
    }
    // Full: the next accept waits for a connection to end.
    счёт_->возобновить = [слабый = this->weak_from_this()] {
        if (auto я = слабый.lock())
            restinio::asio_ns::post(я->исп_, [я] { я->дальше(); });
    };
}

template <class Т>
void Приёмник<Т>::принять() {
    ждёт_ = true;
    приёмник_.async_accept(сокет_->lowest_layer(),
                           restinio::asio_ns::bind_executor(исп_, [я = this->shared_from_this()](
                                                                      const restinio::asio_ns::error_code& ош) {
                               я->принято(ош);
                           }));
}

template <class Т>
void Приёмник<Т>::принято(const restinio::asio_ns::error_code& ош) {
    ждёт_ = false;
    if (!приёмник_.is_open()) return;  // closed: the accept was cancelled
    if (ош) {
        // Out of descriptors or memory, a peer gone before it was taken: none of it ends the
        // listener. The first failure of a run is logged, then a count once it is over.
        if (ошибок_++ == 0)
            лог().Ошибка("Приём.принять(): {}: соединение не принято, повтор через {}ms, ош=\n\t{}\n", где_,
                         кПаузаПослеОшибки.count(), ош.message());
        // The pause counts as a pending accept, so nothing else restarts the loop before it ends.
        ждёт_ = true;
        пауза_.expires_after(кПаузаПослеОшибки);
        пауза_.async_wait([я = this->shared_from_this()](const restinio::asio_ns::error_code& e) {
            я->ждёт_ = false;
            if (!e) я->дальше();
        });
        return;
    }
    if (ошибок_ > 0) {
        лог().Инфо("Приём.принять(): {}: снова принимает после {} неудачных попыток\n", где_, ошибок_);
        ошибок_ = 0;
    }
    // The peer may already be gone; without its address the connection is dropped and the loop
    // goes on.
    restinio::asio_ns::error_code е;
    auto откуда = сокет_->lowest_layer().remote_endpoint(е);
    // The next accept needs an unopened socket, so a fresh one takes the place of the accepted one
    // at once.
    auto сокет = std::move(*std::exchange(сокет_, новыйСокет()));
    if (!е) {
        std::string адрес = откуда.address().to_string();
        // With a maximum of 100 the share is 25, so the 26th connection from one address is
        // closed. The 1st, 1001st, 2001st such closing is logged, so a flood does not fill the
        // log.
        if (auto it = счёт_->поАдресам.find(адрес); it != счёт_->поАдресам.end() && it->second >= счёт_->наАдрес) {
            // Closed at once (the socket goes with this scope): the address has its share.
            if (сверхДоли_++ % 1000 == 0)
                лог().Внимание("Приём.принять(): {}: адрес {} держит {} соединений, больше не принимается "
                               "(закрыто сверх доли: {})\n",
                               где_, адрес, it->second, сверхДоли_);
        } else {
            // Counted before the handshake, so peers that connect and stay silent also use up
            // places.
            открыть(std::move(сокет), откуда, Жизнь(счёт_, std::move(адрес)));
        }
    }
    дальше();
}

template <class Т>
void Приёмник<Т>::открыть(stream_socket_t сокет, restinio::asio_ns::ip::tcp::endpoint откуда, Жизнь жизнь) {
    if constexpr (std::is_same_v<stream_socket_t, restinio::tls_socket_t>) {
        // RESTinio's connection waits on a handshake without a time limit; this one has one, and
        // the connection's own handshake then finds it made.
        auto с = std::make_shared<stream_socket_t>(std::move(сокет));
        // On expiry the socket is closed, which ends the handshake with an error; its handler then
        // lets go of the socket and the Жизнь, and the place is free. Cancelling the timer arrives
        // as an error and closes nothing.
        auto таймер = std::make_shared<restinio::asio_ns::steady_timer>(io_, кЛимитРукопожатия);
        таймер->async_wait([с](const restinio::asio_ns::error_code& e) {
            restinio::asio_ns::error_code ош;
            if (!e) с->lowest_layer().close(ош);
        });
        // The lambda's captures are const, so the socket and the Жизнь are held by pointer to be
        // moved out of it.
        с->async_handshake(restinio::asio_ns::ssl::stream_base::server,
                           [я = this->shared_from_this(), с, таймер, откуда,
                            ж = std::make_shared<Жизнь>(std::move(жизнь))](const restinio::asio_ns::error_code& ош) {
                               таймер->cancel();
                               if (ош || !я->приёмник_.is_open()) return;
                               я->создать(std::move(*с), откуда, std::move(*ж));
                           });
    } else {
        создать(std::move(сокет), откуда, std::move(жизнь));
    }
}

template <class Т>
void Приёмник<Т>::создать(stream_socket_t сокет, restinio::asio_ns::ip::tcp::endpoint откуда, Жизнь жизнь) {
    // An exception let out of here would leave through the io_context's run(). Caught, it costs
    // one connection.
    try {
        auto с = фабрика_->create_new_connection(std::move(сокет), откуда, std::move(жизнь));
        с->init();
    } catch (const std::exception& x) {
        лог().Ошибка("Приём.принять(): {}: соединение не открыто, ош=\n\t{}\n", где_, x.what());
    }
}

// The templates are defined in this .cpp, so another traits type needs its own instantiation here
// or it will not link.
template class Приёмник<ВебТрейты>;
template class Приёмник<ВебТрейтыTLS>;
template void Ограничить(restinio::server_settings_t<ВебТрейты>&, std::size_t, std::uint64_t);
template void Ограничить(restinio::server_settings_t<ВебТрейтыTLS>&, std::size_t, std::uint64_t);

}  // namespace zv::приём
