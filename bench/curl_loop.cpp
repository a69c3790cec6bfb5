// The yardstick for the server's CPU per game request: a bare libcurl-multi loop on one thread
// (curl_multi_socket_action driven by epoll) that logs N game sessions in and then makes the
// same kind of page fetches at a set pace. Each session has one easy handle (its TLS sessions)
// and one share of its own (connections, DNS), set up as the server sets up a bot's client: HTTP/1.1,
// gzip, a cookie jar, verified TLS. The body of every answer is kept, as the server keeps it.
// Prints the CPU the process used per request over the measuring window, and the memory a
// session holds with its connection open: the floor under the server's memory per bot.
// Usage: [BARE_TLS=system|groups] [ZV_BARE_FROM=ADDRESS] bench-curl-loop ORIGIN CA_FILE SESSIONS RATE SECONDS [WARMUP] [PATHS]
//   logins bot1/pw1 .. botN/pwN; RATE requests per second in all; PATHS comma-separated
//   (default the pages the bots fetch most). TLS as the server sets it (the browser's key
//   exchange groups, curl's CA cache); BARE_TLS=system leaves both to the machine's OpenSSL
//   and curl defaults, BARE_TLS=groups sets the groups alone: the handshake's cost each way.
//   ZV_BARE_FROM sends from that local address (a loopback one: the game's log then tells the
//   loop's requests from a server's beside it).
//   Prints "window: start" when the measuring window begins (for a system call counter).
#include <curl/curl.h>
#include <sys/epoll.h>
#include <sys/resource.h>

#include "runtime/proc.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <queue>
#include <string>
#include <vector>

namespace {

using Часы = std::chrono::steady_clock;

// Every deadline in the loop (срок, срокCurl, до) is on this scale, so they can be compared
// directly, and a change of the wall clock cannot move them.
double сейчасМс() {
    return std::chrono::duration<double, std::milli>(Часы::now().time_since_epoch()).count();
}

// Adds user and system time over the whole process; only differences between two readings are
// used. For example, tv_sec 2 and tv_usec 500000 give 2500 ms.
double cpuМс() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    auto мс = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return мс(r.ru_utime) + мс(r.ru_stime);
}

// The bytes come in pieces without a terminating zero, so the length must be passed on. Returning
// any count other than size * n would make curl abort the transfer with a write error.
std::size_t наТело(char* b, std::size_t size, std::size_t n, void* польз) {
    static_cast<std::string*>(польз)->append(b, size * n);
    return size * n;
}

struct Сессия {
    CURL* e = nullptr;
    CURLSH* доля = nullptr;
    curl_slist* заголовки = nullptr;
    std::string тело;
    std::string форма;
    int номер = 0;
    int шаг = 0;  // 0 main page, 1 sign-in page, 2 form post, 3 playing
    int страница = 0;  // the next of the paths; each session starts at its own, so that all are fetched
    double срок = 0;  // when the next page is due
};

struct Цикл {
    std::string игра;
    std::string ca;
    bool группы = true;   // the browser's key exchange groups
    bool кэшCA = true;    // curl's CA cache (no CA path)
    std::vector<std::string> пути;
    std::string от;  // "host!ADDRESS" to send from, or empty
    CURLM* м = nullptr;
    int ep = -1;
    double срокCurl = -1;  // curl's next timeout, or -1
    std::vector<Сессия> сессии;
    int вошли = 0;
    int входятСейчас = 0;
    std::size_t следВход = 0;
    long готово = 0;
    long байт = 0;  // of the bodies read in the window, after gzip
    long ошибок = 0;
    bool играем = false;
    double интервал = 1000;  // ms between two pages of one session
    using Срок = std::pair<double, int>;
    std::priority_queue<Срок, std::vector<Срок>, std::greater<>> очередь;

    static int наСокет(CURL*, curl_socket_t fd, int что, void* польз, void* своё) {
        auto& ц = *static_cast<Цикл*>(польз);
        if (что == CURL_POLL_REMOVE) {
            // Clearing the mark along with the epoll entry means that a later socket with the same
            // descriptor number is added anew instead of modified.
            epoll_ctl(ц.ep, EPOLL_CTL_DEL, fd, nullptr);
            curl_multi_assign(ц.м, fd, nullptr);
            return 0;
        }
        epoll_event ev{};
        ev.events = (что & CURL_POLL_IN ? EPOLLIN : 0u) | (что & CURL_POLL_OUT ? EPOLLOUT : 0u);
        ev.data.fd = fd;
        // Curl hands back the pointer set by curl_multi_assign, which is null the first time a
        // socket is seen. This chooses between ADD and MOD, as epoll refuses to add a descriptor
        // twice or to modify an unknown one.
        if (своё) {
            epoll_ctl(ц.ep, EPOLL_CTL_MOD, fd, &ev);
        } else {
            epoll_ctl(ц.ep, EPOLL_CTL_ADD, fd, &ev);
            curl_multi_assign(ц.м, fd, &ц);  // any non-null mark: registered
        }
        return 0;
    }
    static int наТаймер(CURLM*, long мс, void* польз) {
        auto& ц = *static_cast<Цикл*>(польз);
        // Curl gives a delay from now, which is stored as a point in time. The callback only notes
        // it; крутить acts on it, so curl is not re-entered from its own callback.
        ц.срокCurl = мс < 0 ? -1 : сейчасМс() + static_cast<double>(мс);
        return 0;
    }

    void открыть(Сессия& с, int номер) {
        с.номер = номер;
        с.страница = номер - 1;
        с.e = curl_easy_init();
        с.доля = curl_share_init();
        curl_share_setopt(с.доля, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(с.доля, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        CURL* e = с.e;
        curl_easy_setopt(e, CURLOPT_SHARE, с.доля);
        curl_easy_setopt(e, CURLOPT_PRIVATE, &с);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &наТело);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &с.тело);
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, 10000L);
        curl_easy_setopt(e, CURLOPT_MAXCONNECTS, 10L);
        curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, 30L);
        curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip");
        curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
        curl_easy_setopt(e, CURLOPT_PROXY, "");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(e, CURLOPT_CAINFO, ca.c_str());
        if (группы) curl_easy_setopt(e, CURLOPT_SSL_EC_CURVES, "X25519:P-256:P-384");
        if (кэшCA) {
            curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
            curl_easy_setopt(e, CURLOPT_CA_CACHE_TIMEOUT, -1L);
        }
        if (!от.empty()) curl_easy_setopt(e, CURLOPT_INTERFACE, от.c_str());
        curl_easy_setopt(e, CURLOPT_USERAGENT, "Mozilla Firefox 106.1");
        с.заголовки = curl_slist_append(nullptr, "Accept:");
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, с.заголовки);
    }

    void послать(Сессия& с) {
        std::string url;
        с.тело.clear();
        if (с.шаг == 0) {
            url = игра + "/";
        } else if (с.шаг == 1) {
            url = игра + "/signin";
        } else if (с.шаг == 2) {
            url = игра + "/signin?0-1.IFormSubmitListener-loginForm";
            // Curl does not copy POSTFIELDS, so the form has to live in the session until the
            // transfer ends. The URL below is copied by curl, and a local string will do there.
            с.форма = "id1_hf_0=&login=bot" + std::to_string(с.номер) + "&password=pw" + std::to_string(с.номер);
            curl_easy_setopt(с.e, CURLOPT_POSTFIELDS, с.форма.c_str());
        } else {
            // Each session walks the list from its start and wraps round: with the seven default
            // paths, the eighth fetch is "/angar" again.
            url = игра + пути[static_cast<std::size_t>(с.страница++) % пути.size()];
            // The easy handle remembers the form post of step 2, so it must be switched back to
            // GET.
            curl_easy_setopt(с.e, CURLOPT_HTTPGET, 1L);
        }
        curl_easy_setopt(с.e, CURLOPT_URL, url.c_str());
        // This sends nothing yet: curl asks for a timeout through наТаймер, and the transfer
        // starts when крутить serves it.
        curl_multi_add_handle(м, с.e);
    }

    void начатьВходы() {
        // At most 32 logins run side by side. With 100 sessions, 32 start at once and each
        // finished login lets in one more through готова.
        while (входятСейчас < 32 && следВход < сессии.size()) {
            ++входятСейчас;
            послать(сессии[следВход++]);
        }
    }

    void готова(Сессия& с, CURLcode рез) {
        curl_multi_remove_handle(м, с.e);
        long код = 0;
        curl_easy_getinfo(с.e, CURLINFO_RESPONSE_CODE, &код);
        if (рез != CURLE_OK || код != 200) ++ошибок;
        if (с.шаг < 3) {
            if (рез != CURLE_OK) {
                std::fprintf(stderr, "login of bot%d failed: %s\n", с.номер, curl_easy_strerror(рез));
                std::exit(1);
            }
            if (++с.шаг < 3) return послать(с);
            --входятСейчас;
            ++вошли;
            начатьВходы();
            if (вошли == static_cast<int>(сессии.size())) начатьИгру();
            return;
        }
        if (играем) {
            ++готово;
            байт += static_cast<long>(с.тело.size());
        }
        с.срок = std::max(с.срок + интервал, сейчасМс());
        очередь.emplace(с.срок, с.номер - 1);
    }

    // Play starts once every session is in, so that the logins' CPU is theirs alone; pages
    // spread evenly over the interval.
    void начатьИгру() {
        const double т = сейчасМс();
        for (auto& с : сессии) {
            с.срок = т + интервал * (с.номер - 1) / static_cast<double>(сессии.size());
            очередь.emplace(с.срок, с.номер - 1);
        }
    }

    void готовые() {
        int осталось = 0;
        while (CURLMsg* msg = curl_multi_info_read(м, &осталось)) {
            if (msg->msg != CURLMSG_DONE) continue;
            void* п = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &п);
            // The result is copied into the argument before готова removes the handle, because
            // removal makes msg invalid.
            готова(*static_cast<Сессия*>(п), msg->data.result);
        }
    }

    // Runs the loop until `до` (ms of the steady clock).
    void крутить(double до) {
        epoll_event события[256];
        int бегут = 0;
        for (;;) {
            const double т = сейчасМс();
            if (т >= до) return;
            double ждать = до - т;
            if (срокCurl >= 0) ждать = std::min(ждать, std::max(0.0, срокCurl - т));
            if (!очередь.empty()) ждать = std::min(ждать, std::max(0.0, очередь.top().first - т));
            // Rounding up matters: a remaining 0.4 ms cut down to 0 would make the loop spin until
            // the deadline and add to the CPU being measured.
            const int n = epoll_wait(ep, события, 256, static_cast<int>(std::ceil(ждать)));
            for (int i = 0; i < n; ++i) {
                int флаги = 0;
                if (события[i].events & EPOLLIN) флаги |= CURL_CSELECT_IN;
                if (события[i].events & EPOLLOUT) флаги |= CURL_CSELECT_OUT;
                if (события[i].events & (EPOLLERR | EPOLLHUP)) флаги |= CURL_CSELECT_ERR;
                curl_multi_socket_action(м, события[i].data.fd, флаги, &бегут);
            }
            if (срокCurl >= 0 && сейчасМс() >= срокCurl) {
                // Cleared before the call, since curl may set a new timeout from inside it, and
                // clearing afterwards would lose that one.
                срокCurl = -1;
                curl_multi_socket_action(м, CURL_SOCKET_TIMEOUT, 0, &бегут);
            }
            готовые();
            const double теперь = сейчасМс();
            while (!очередь.empty() && очередь.top().first <= теперь) {
                const int i = очередь.top().second;
                очередь.pop();
                послать(сессии[static_cast<std::size_t>(i)]);
            }
        }
    }
};

std::vector<std::string> разбить(const std::string& т) {
    std::vector<std::string> р;
    std::size_t нач = 0;
    for (;;) {
        const auto к = т.find(',', нач);
        // For "/a,/b" the comma is at 2, giving "/a", and the search goes on from 3 to give "/b".
        // Even an empty text yields one element, so the modulo by пути.size() never divides by
        // zero.
        р.push_back(т.substr(нач, к == std::string::npos ? к : к - нач));
        if (к == std::string::npos) return р;
        нач = к + 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: bench-curl-loop ORIGIN CA_FILE SESSIONS RATE SECONDS [WARMUP] [PATHS]\n");
        return 2;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    Цикл ц;
    ц.игра = argv[1];
    ц.ca = argv[2];
    const std::string tls = std::getenv("BARE_TLS") ? std::getenv("BARE_TLS") : "";
    ц.группы = tls != "system";
    ц.кэшCA = tls.empty();
    if (const char* от = std::getenv("ZV_BARE_FROM"); от && *от) ц.от = std::string("host!") + от;
    const int n = std::atoi(argv[3]);
    const double скорость = std::atof(argv[4]);
    const double секунд = std::atof(argv[5]);
    const double разгон = argc > 6 ? std::atof(argv[6]) : 5;
    ц.пути = разбить(argc > 7 ? argv[7] : "/angar,/buildings,/convoy,/pvp,/missions/,/market,/production/Mine");
    if (n <= 0 || скорость <= 0 || секунд <= 0) return 2;
    ц.интервал = 1000.0 * n / скорость;
    ц.м = curl_multi_init();
    ц.ep = epoll_create1(EPOLL_CLOEXEC);
    curl_multi_setopt(ц.м, CURLMOPT_SOCKETFUNCTION, &Цикл::наСокет);
    curl_multi_setopt(ц.м, CURLMOPT_SOCKETDATA, &ц);
    curl_multi_setopt(ц.м, CURLMOPT_TIMERFUNCTION, &Цикл::наТаймер);
    curl_multi_setopt(ц.м, CURLMOPT_TIMERDATA, &ц);
    curl_multi_setopt(ц.м, CURLMOPT_MAXCONNECTS, 10L);
    const auto кбДо = zv::ПолеСтатуса("VmRSS:"), файловДо = zv::ОткрытыхФайлов();
    ц.сессии.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) ц.открыть(ц.сессии[static_cast<std::size_t>(i)], i + 1);

    const double старт = сейчасМс(), cpuВход = cpuМс();
    ц.начатьВходы();
    while (ц.вошли < n) ц.крутить(сейчасМс() + 100);
    std::printf("sessions: %d, all logged in after %.0f ms\n", n, сейчасМс() - старт);
    // A login walk is three requests on one new connection: its TLS handshake is most of it.
    std::printf("TLS: %s, CA cache %s; login CPU: %.0f us per session (handshake and three requests)\n",
                ц.группы ? "groups X25519:P-256:P-384" : "the machine's groups", ц.кэшCA ? "on" : "off",
                (cpuМс() - cpuВход) * 1000 / n);
    ц.крутить(сейчасМс() + разгон * 1000);
    ц.играем = true;
    std::printf("window: start\n");
    std::fflush(stdout);
    const double cpu0 = cpuМс(), т0 = сейчасМс();
    ц.крутить(т0 + секунд * 1000);
    const double cpu = cpuМс() - cpu0, т = (сейчасМс() - т0) / 1000;
    std::printf("requests: %ld in %.1f s, %.1f per second (%ld not 200)\n", ц.готово, т, ц.готово / т, ц.ошибок);
    if (ц.готово) std::printf("pages read: %ld bytes each, after gzip\n", ц.байт / ц.готово);
    std::printf("CPU: %.0f ms (%.1f%% of a core), %.0f us per request\n", cpu, cpu / 10 / т,
                ц.готово ? cpu * 1000 / static_cast<double>(ц.готово) : 0.0);
    std::printf("memory: %.1f KB resident per session, %ld connections open, each session's last body kept\n",
                static_cast<double>(zv::ПолеСтатуса("VmRSS:") - кбДо) / n,
                static_cast<long>(zv::ОткрытыхФайлов() - файловДо));
    std::fflush(stdout);
    std::_Exit(0);
}
