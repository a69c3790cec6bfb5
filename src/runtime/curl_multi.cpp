#include "runtime/curl_multi.hpp"

#include "runtime/pace.hpp"
#include "runtime/runtime.hpp"

#include <boost/asio.hpp>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace zv::мульти {
namespace asio = boost::asio;

namespace {

// A socket that curl asked to watch. Handlers keep it alive and check жив, so a handler that
// outlives the watch (curl dropped the socket, maybe reused the number) does nothing.
struct Сокет {
    Сокет(asio::io_context& io, curl_socket_t fd) : д(io), fd(fd) {}
    asio::posix::stream_descriptor д;
    curl_socket_t fd;
    int хочет = 0;  // CURL_POLL_IN / CURL_POLL_OUT bits
    bool ждётЧт = false;
    bool ждётЗп = false;
    bool жив = true;
    // Opened by Мульти::открытьСокет, so curl closes it through Мульти::закрытьСокет: it stays
    // registered with the loop between transfers (no epoll_ctl or ioctl a request).
    bool свой = false;
};

class Мульти {
public:
    // Never destroyed: curl may call back into it until the very end of the process.
    static Мульти& Он() {
        static Мульти* м = new Мульти();
        return *м;
    }

    CURLM* м;

    // Completes every transfer curl reports as done.
    void готовые() {
        int осталось = 0;
        while (CURLMsg* msg = curl_multi_info_read(м, &осталось)) {
            if (msg->msg != CURLMSG_DONE) continue;
            CURL* e = msg->easy_handle;
            CURLcode рез = msg->data.result;
            void* п = nullptr;
            curl_easy_getinfo(e, CURLINFO_PRIVATE, &п);
            if (п) {
                ЗавершитьПередачу(п, рез);
            } else {
                curl_multi_remove_handle(м, e);
            }
        }
    }

    // Stops watching fd; the descriptor is released, never closed here.
    void забыть(curl_socket_t fd) {
        auto it = сокеты_.find(fd);
        if (it == сокеты_.end()) return;
        auto с = std::move(it->second);
        сокеты_.erase(it);
        с->жив = false;
        с->хочет = 0;
        boost::system::error_code ec;
        с->д.cancel(ec);
        с->д.release();
    }

    static curl_socket_t открытьСокет(void* польз, curlsocktype, curl_sockaddr* адр) {
        auto& мул = *static_cast<Мульти*>(польз);
        const curl_socket_t fd = ::socket(адр->family, адр->socktype, адр->protocol);
        if (fd == CURL_SOCKET_BAD) return fd;
        // A new socket under a number means the old one of that number is closed, also where
        // curl closed it without telling (a share's cleanup): what is kept of it is stale.
        мул.забыть(fd);
        мул.свои_.insert(fd);
        return fd;
    }

    static int закрытьСокет(void* польз, curl_socket_t fd) {
        auto& мул = *static_cast<Мульти*>(польз);
        мул.свои_.erase(fd);
        мул.забыть(fd);
        return ::close(fd);
    }

    // A transfer was just added: curl's "run it now" is met by Пнуть() right after, on the
    // caller's step, instead of by a handler of a turn of its own.
    void Добавить(CURL* e, CURLMcode& rc) {
        добавляем_ = true;
        rc = curl_multi_add_handle(м, e);
        добавляем_ = false;
    }
    void Пнуть() { вСрок(); }

private:
    Мульти() : м(curl_multi_init()), таймер_(Цикл()) {
        curl_multi_setopt(м, CURLMOPT_SOCKETFUNCTION, &Мульти::наСокет);
        curl_multi_setopt(м, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(м, CURLMOPT_TIMERFUNCTION, &Мульти::наТаймер);
        curl_multi_setopt(м, CURLMOPT_TIMERDATA, this);
        // Every client keeps its connections in its own share; curl applies this bound to each.
        curl_multi_setopt(м, CURLMOPT_MAXCONNECTS, 10L);
    }

    static int наСокет(CURL*, curl_socket_t fd, int что, void* польз, void*) {
        auto& мул = *static_cast<Мульти*>(польз);
        if (что == CURL_POLL_REMOVE) {
            // A connection of ours going idle stays registered: a wait still pending finds
            // nothing wanted and ends there.
            if (auto it = мул.сокеты_.find(fd); it != мул.сокеты_.end() && it->second->свой) {
                it->second->хочет = 0;
                return 0;
            }
            мул.забыть(fd);
            return 0;
        }
        auto& с = мул.сокеты_[fd];
        if (!с) {
            с = std::make_shared<Сокет>(Цикл(), fd);
            boost::system::error_code ec;
            с->д.assign(fd, ec);
            if (ec) {
                // Unwatchable descriptor: let curl's own time limit end the transfer.
                мул.сокеты_.erase(fd);
                return 0;
            }
            с->свой = мул.свои_.contains(fd);
        }
        с->хочет = что;
        мул.взвести(с);
        return 0;
    }

    // curl moves its deadline many times a transfer, mostly later. The timer is re-armed only
    // for an earlier one: a later deadline is kept here and met when the timer fires, and "now"
    // (a new transfer) is a posted handler, not a timer at all.
    static int наТаймер(CURLM*, long мс, void* польз) {
        auto& мул = *static_cast<Мульти*>(польз);
        if (мс < 0) {
            мул.срок_.reset();
            return 0;
        }
        const auto срок = std::chrono::steady_clock::now() + std::chrono::milliseconds(мс);
        мул.срок_ = срок;
        if (мс == 0) {
            if (мул.добавляем_) return 0;  // the adder kicks curl itself
            if (!мул.пинок_) {
                мул.пинок_ = true;
                asio::post(Цикл(), [&мул] {
                    мул.пинок_ = false;
                    мул.вСрок();
                });
            }
            return 0;
        }
        if (!мул.взведёнНа_ || срок < *мул.взведёнНа_) мул.взвестиТаймер(срок);
        return 0;
    }

    void взвестиТаймер(std::chrono::steady_clock::time_point когда) {
        ++поколение_;
        взведёнНа_ = когда;
        таймер_.expires_at(когда);
        таймер_.async_wait([this, пок = поколение_](boost::system::error_code ec) {
            if (ec || пок != поколение_) return;  // re-armed for an earlier deadline meanwhile
            взведёнНа_.reset();
            if (срок_ && *срок_ > std::chrono::steady_clock::now()) return взвестиТаймер(*срок_);
            вСрок();
        });
    }

    // Tells curl its deadline has come, if it has.
    void вСрок() {
        if (!срок_ || *срок_ > std::chrono::steady_clock::now()) return;
        срок_.reset();  // curl sets the next one from inside the call
        int бегут = 0;
        curl_multi_socket_action(м, CURL_SOCKET_TIMEOUT, 0, &бегут);
        готовые();
    }

    // Starts a wait for every direction curl wants and nobody waits for yet.
    void взвести(const std::shared_ptr<Сокет>& с) {
        взвести(с, CURL_POLL_IN, &Сокет::ждётЧт, asio::posix::descriptor_base::wait_read, CURL_CSELECT_IN);
        взвести(с, CURL_POLL_OUT, &Сокет::ждётЗп, asio::posix::descriptor_base::wait_write, CURL_CSELECT_OUT);
    }
    void взвести(const std::shared_ptr<Сокет>& с, int направление, bool Сокет::*ждёт,
                 asio::posix::descriptor_base::wait_type как, int флаг) {
        if (!(с->хочет & направление) || (*с).*ждёт) return;
        (*с).*ждёт = true;
        с->д.async_wait(как, [this, с, направление, ждёт, флаг](boost::system::error_code ec) {
            (*с).*ждёт = false;
            if (отложены_.empty() && !Черёд::Общий().ОператорЖдёт()) return событие(с, направление, флаг, ec);
            отложены_.push_back({с, направление, флаг, ec, std::chrono::steady_clock::now()});
            if (!разбор_) разобратьПотом();
        });
    }

    // While the operator is answered, the bots' socket events wait in a line of their own and
    // are worked off a slice at a time: the operator's handlers, and the loop's look for more
    // of them, come between the slices instead of behind every answer that came back at once.
    void разобратьПотом() {
        разбор_ = true;
        asio::post(Цикл(), [this] { разобрать(); });
    }
    void разобрать() {
        разбор_ = false;
        const auto до = std::chrono::steady_clock::now() + кСрезРаботы;
        while (!отложены_.empty()) {
            auto о = std::move(отложены_.front());
            отложены_.pop_front();
            событие(о.с, о.направление, о.флаг, о.ec);
            if (std::chrono::steady_clock::now() >= до) break;
        }
        if (отложены_.empty()) return;
        Черёд::Общий().Отложено(std::chrono::duration_cast<Длит>(std::chrono::steady_clock::now() - отложены_.front().когда));
        разобратьПотом();
    }

    void событие(const std::shared_ptr<Сокет>& с, int направление, int флаг,
                 boost::system::error_code ec) {
        if (!с->жив || ec == asio::error::operation_aborted) return;
        if (!(с->хочет & направление)) return;
        if (ec) флаг |= CURL_CSELECT_ERR;
        int бегут = 0;
        curl_multi_socket_action(м, с->fd, флаг, &бегут);
        готовые();
        if (с->жив) взвести(с);
    }

    struct Отложенное {
        std::shared_ptr<Сокет> с;
        int направление;
        int флаг;
        boost::system::error_code ec;
        std::chrono::steady_clock::time_point когда;
    };
    static constexpr auto кСрезРаботы = std::chrono::milliseconds(1);

    asio::steady_timer таймер_;
    std::deque<Отложенное> отложены_;  // the bots' socket events behind the operator's answers
    bool разбор_ = false;             // a slice of them is posted
    std::uint64_t поколение_ = 0;
    std::optional<std::chrono::steady_clock::time_point> срок_;  // curl's deadline
    std::optional<std::chrono::steady_clock::time_point> взведёнНа_;  // таймер_ waits for it
    bool пинок_ = false;    // a handler for a deadline of "now" is posted
    bool добавляем_ = false;  // inside Добавить
    std::unordered_set<curl_socket_t> свои_;  // sockets of ours that curl has open
    std::unordered_map<curl_socket_t, std::shared_ptr<Сокет>> сокеты_;
};

}  // namespace

void Добавить(CURL* e, CURLMcode& rc) { Мульти::Он().Добавить(e, rc); }
void Пнуть() { Мульти::Он().Пнуть(); }
void Снять(CURL* e) { curl_multi_remove_handle(Мульти::Он().м, e); }
void СвоиСокеты(CURL* e) {
    auto& мул = Мульти::Он();
    curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &Мульти::открытьСокет);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, &мул);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &Мульти::закрытьСокет);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, &мул);
}

}  // namespace zv::мульти
