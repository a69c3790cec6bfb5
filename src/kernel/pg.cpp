#include "kernel/pg.hpp"

#include "runtime/sync.hpp"

#include <boost/asio.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include <libpq-fe.h>

#include <arpa/inet.h>

namespace zv::pg {

namespace asio = boost::asio;

namespace {
// Type oids of the parameters sent.
constexpr unsigned кTEXT = 25, кBYTEA = 17, кINT8 = 20;

std::string безПереводов(std::string т) {
    while (!т.empty() && (т.back() == '\n' || т.back() == ' ')) т.pop_back();
    for (auto& c : т)
        if (c == '\n') c = ' ';
    return т;
}

const std::string кПусто;

bool этоIP(const std::string& h) {
    in6_addr a6{};
    in_addr a4{};
    return ::inet_pton(AF_INET, h.c_str(), &a4) == 1 || ::inet_pton(AF_INET6, h.c_str(), &a6) == 1;
}
}  // namespace

Арг Текст(std::string т) { return {std::move(т), кTEXT, false}; }
Арг Байты(std::string б) { return {std::move(б), кBYTEA, true}; }
Арг Число(std::int64_t ч) { return {std::to_string(ч), кINT8, false}; }
Арг Пусто() { return {std::nullopt, кTEXT, false}; }

const std::string& Итог::Поле(std::size_t ряд, std::size_t столбец) const {
    const auto& з = ряды.at(ряд).at(столбец);
    return з ? *з : кПусто;
}
std::int64_t Итог::Целое(std::size_t ряд, std::size_t столбец) const {
    const auto& з = ряды.at(ряд).at(столбец);
    return з && !з->empty() ? std::stoll(*з) : 0;
}

std::string ИзBytea(std::string_view hex) {
    if (hex.starts_with("\\x")) hex.remove_prefix(2);
    auto цифра = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return 0;
    };
    std::string б;
    б.reserve(hex.size() / 2);
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        б.push_back(static_cast<char>(цифра(hex[i]) << 4 | цифра(hex[i + 1])));
    return б;
}

std::string БезПароля(std::string_view адрес) {
    std::string а(адрес);
    if (ЭтоАдрес(а)) {
        // postgresql://user:password@host/...: the password goes.
        const auto начало = а.find("://") + 3;
        const auto собака = а.find('@', начало);
        const auto двоеточие = а.find(':', начало);
        if (собака != std::string::npos && двоеточие != std::string::npos && двоеточие < собака)
            а.replace(двоеточие + 1, собака - двоеточие - 1, "***");
        // ...?password=...
        for (auto п = а.find("password="); п != std::string::npos; п = а.find("password=", п + 1)) {
            const auto конец = а.find('&', п);
            а.replace(п + 9, (конец == std::string::npos ? а.size() : конец) - п - 9, "***");
        }
    }
    return а;
}

bool ЭтоАдрес(std::string_view адрес) {
    return адрес.starts_with("postgresql://") || адрес.starts_with("postgres://");
}

struct Соединение::Реал {
    PGconn* связь = nullptr;
    std::unique_ptr<asio::posix::stream_descriptor> сд;
    int сокет = -1;
    bool сломано = false;
    АсинхМьютекс занято;

    ~Реал() { закрыть(); }

    void закрыть() {
        if (сд) {
            // The socket is libpq's: the loop lets go of it before libpq closes it.
            boost::system::error_code e;
            сд->cancel(e);
            сд->release();
            сд.reset();
        }
        сокет = -1;
        if (связь) PQfinish(связь);
        связь = nullptr;
    }
    std::string ошибка() const { return связь ? безПереводов(PQerrorMessage(связь)) : "нет соединения"; }

    // The loop watches libpq's current socket (it may change while connecting).
    bool привязать() {
        const int с = PQsocket(связь);
        if (с < 0) return false;
        if (с != сокет || !сд) {
            if (сд) сд->release();
            сд = std::make_unique<asio::posix::stream_descriptor>(Цикл(), с);
            сокет = с;
        }
        return true;
    }

    // Waits until the socket is ready (or at most a second, after which the caller looks again:
    // a readiness already taken by libpq is never waited for in vain), or до passes.
    Задача<Рез<>> ждать(asio::posix::descriptor_base::wait_type тип, Реально::time_point до) {
        if (!привязать()) co_return Ош("сокет закрыт: {}", ошибка());
        const auto сейчас = Реально::now();
        if (сейчас >= до) co_return Ош("время ожидания истекло");
        asio::steady_timer т(Цикл(), std::min<Реально::duration>(до - сейчас, std::chrono::seconds(1)));
        auto* сд_ = сд.get();
        т.async_wait([сд_](const boost::system::error_code& e) {
            if (!e) {
                boost::system::error_code ee;
                сд_->cancel(ee);
            }
        });
        auto [e] = co_await сд->async_wait(тип, asio::as_tuple(asio::use_awaitable));
        т.cancel();
        if (e && e != asio::error::operation_aborted) co_return Ош("сокет: {}", e.message());
        co_return Рез<>{};
    }

    std::unexpected<Ошибка> сломать(std::string т) {
        сломано = true;
        закрыть();
        return std::unexpected(Ошибка{std::move(т)});
    }

    // Sends what libpq holds, reading meanwhile so that the server is never stuck writing to us.
    Задача<Рез<>> отправить(Реально::time_point до) {
        for (;;) {
            const int ф = PQflush(связь);
            if (ф == 0) co_return Рез<>{};
            if (ф < 0) co_return сломать(ошибка());
            if (!PQconsumeInput(связь)) co_return сломать(ошибка());
            if (auto р = co_await ждать(asio::posix::descriptor_base::wait_write, до); !р)
                co_return сломать(р.error().текст);
        }
    }

    // The next result, waiting for the server as long as libpq needs more.
    Задача<Рез<PGresult*>> взять(Реально::time_point до) {
        for (;;) {
            if (!PQisBusy(связь)) co_return PQgetResult(связь);
            if (auto р = co_await ждать(asio::posix::descriptor_base::wait_read, до); !р)
                co_return сломать(р.error().текст);
            if (!PQconsumeInput(связь)) co_return сломать(ошибка());
        }
    }
};

Соединение::Соединение(std::unique_ptr<Реал> р) : р_(std::move(р)) {}
Соединение::~Соединение() = default;
bool Соединение::Годно() const { return р_ && !р_->сломано && р_->связь && PQstatus(р_->связь) == CONNECTION_OK; }

namespace {

// The connection's options, with the host names resolved by the loop's resolver: libpq's own
// resolution would block. Returns keywords and values for PQconnectStartParams.
Задача<Рез<std::vector<std::pair<std::string, std::string>>>> параметры(const std::string& адрес) {
    char* ош = nullptr;
    PQconninfoOption* оп = PQconninfoParse(адрес.c_str(), &ош);
    if (!оп) {
        std::string т = ош ? безПереводов(ош) : "адрес не разобран";
        if (ош) PQfreemem(ош);
        co_return Ош("{}", т);
    }
    std::vector<std::pair<std::string, std::string>> пары;
    std::string хост, адресХоста, порт;
    for (auto* о = оп; о->keyword; ++о) {
        if (!о->val) continue;
        const std::string к = о->keyword;
        if (к == "host") хост = о->val;
        else if (к == "hostaddr") адресХоста = о->val;
        else if (к == "port") порт = о->val;
        пары.emplace_back(к, о->val);
    }
    PQconninfoFree(оп);
    if (!хост.empty() && адресХоста.empty()) {
        // host may list several, comma-separated; a path or an address needs no resolving.
        std::vector<std::string> хосты;
        for (std::size_t н = 0; н <= хост.size();) {
            auto к = std::min(хост.find(',', н), хост.size());
            хосты.push_back(хост.substr(н, к - н));
            н = к + 1;
        }
        bool надо = false;
        for (auto& х : хосты) надо = надо || (!х.empty() && х[0] != '/' && х[0] != '@' && !этоIP(х));
        if (надо) {
            asio::ip::tcp::resolver р(Цикл());
            std::string адреса;
            for (auto& х : хосты) {
                std::string ip = х;
                if (!х.empty() && х[0] != '/' && х[0] != '@' && !этоIP(х)) {
                    auto [e, итоги] = co_await р.async_resolve(х, порт.empty() ? "5432" : порт,
                                                               asio::as_tuple(asio::use_awaitable));
                    if (e || итоги.empty()) co_return Ош("не найден хост {}: {}", Кав(х), e.message());
                    ip = итоги.begin()->endpoint().address().to_string();
                }
                адреса += (адреса.empty() ? "" : ",") + ip;
            }
            пары.emplace_back("hostaddr", адреса);
        }
    }
    // A database that does not answer must not hold a connection for ever.
    пары.emplace_back("keepalives", "1");
    пары.emplace_back("keepalives_idle", "10");
    пары.emplace_back("keepalives_interval", "5");
    пары.emplace_back("keepalives_count", "3");
    co_return пары;
}

}  // namespace

Задача<Рез<std::unique_ptr<Соединение>>> Соединение::Открыть(std::string адрес, Длит лимит) {
    const auto до = Реально::now() + лимит;
    auto пары = co_await параметры(адрес);
    if (!пары) co_return std::unexpected(пары.error());
    std::vector<const char*> ключи, значения;
    for (auto& [к, з] : *пары) {
        ключи.push_back(к.c_str());
        значения.push_back(з.c_str());
    }
    ключи.push_back(nullptr);
    значения.push_back(nullptr);
    auto р = std::make_unique<Реал>();
    р->связь = PQconnectStartParams(ключи.data(), значения.data(), 0);
    if (!р->связь) co_return Ош("нет памяти для соединения");
    if (PQstatus(р->связь) == CONNECTION_BAD) co_return Ош("{}", р->ошибка());
    // As libpq asks: at first wait until the socket can be written.
    PostgresPollingStatusType с = PGRES_POLLING_WRITING;
    while (с != PGRES_POLLING_OK) {
        if (с == PGRES_POLLING_FAILED) co_return Ош("{}", р->ошибка());
        const auto тип = с == PGRES_POLLING_READING ? asio::posix::descriptor_base::wait_read
                                                    : asio::posix::descriptor_base::wait_write;
        if (auto ж = co_await р->ждать(тип, до); !ж) co_return Ош("при соединении: {}", ж.error().текст);
        if (Реально::now() >= до) co_return Ош("при соединении: время ожидания истекло");
        с = PQconnectPoll(р->связь);
    }
    if (PQsetnonblocking(р->связь, 1) != 0 || PQenterPipelineMode(р->связь) != 1)
        co_return Ош("{}", р->ошибка());
    // The server's notices ("already exists, skipping") are not the operator's business.
    PQsetNoticeProcessor(р->связь, [](void*, const char*) {}, nullptr);
    co_return std::unique_ptr<Соединение>(new Соединение(std::move(р)));
}

namespace {
struct Обмен {
    std::vector<Итог> итоги;
    std::optional<std::string> отказ;  // the first statement the database refused
};
}  // namespace

// Sends the statements and a sync, and reads every answer up to the sync's.
static Задача<Рез<Обмен>> обменяться(Соединение::Реал& р, const std::vector<Запрос>& запросы, Реально::time_point до) {
    for (const auto& з : запросы) {
        std::vector<unsigned> типы;
        std::vector<const char*> знач;
        std::vector<int> длины, виды;
        for (const auto& а : з.арг) {
            типы.push_back(а.тип);
            знач.push_back(а.знач ? а.знач->data() : nullptr);
            длины.push_back(а.знач ? static_cast<int>(а.знач->size()) : 0);
            виды.push_back(а.байты ? 1 : 0);
        }
        const int n = static_cast<int>(з.арг.size());
        if (!PQsendQueryParams(р.связь, з.sql.c_str(), n, n ? типы.data() : nullptr, n ? знач.data() : nullptr,
                               n ? длины.data() : nullptr, n ? виды.data() : nullptr, 0))
            co_return р.сломать(р.ошибка());
    }
    if (!PQpipelineSync(р.связь)) co_return р.сломать(р.ошибка());
    if (auto о = co_await р.отправить(до); !о) co_return std::unexpected(о.error());

    Обмен об;
    for (std::size_t i = 0; i < запросы.size(); ++i) {
        Итог итог;
        // A statement's results end with a null; one skipped after a failure answers "aborted".
        for (;;) {
            auto рез = co_await р.взять(до);
            if (!рез) co_return std::unexpected(рез.error());
            PGresult* r = *рез;
            if (!r) break;
            const auto ст = PQresultStatus(r);
            if (ст == PGRES_TUPLES_OK) {
                const int ряды = PQntuples(r), столбцы = PQnfields(r);
                итог.ряды.reserve(static_cast<std::size_t>(ряды));
                for (int у = 0; у < ряды; ++у) {
                    std::vector<std::optional<std::string>> ряд;
                    ряд.reserve(static_cast<std::size_t>(столбцы));
                    for (int х = 0; х < столбцы; ++х) {
                        if (PQgetisnull(r, у, х)) ряд.emplace_back();
                        else ряд.emplace_back(std::string(PQgetvalue(r, у, х), static_cast<std::size_t>(PQgetlength(r, у, х))));
                    }
                    итог.ряды.push_back(std::move(ряд));
                }
                итог.затронуто = ряды;
            } else if (ст == PGRES_COMMAND_OK) {
                const char* ч = PQcmdTuples(r);
                итог.затронуто = ч && *ч ? std::atoll(ч) : 0;
            } else if (ст != PGRES_PIPELINE_ABORTED && !об.отказ) {
                об.отказ = безПереводов(PQresultErrorMessage(r));
            }
            PQclear(r);
        }
        об.итоги.push_back(std::move(итог));
    }
    // The sync's own answer ends the pipeline.
    for (;;) {
        auto рез = co_await р.взять(до);
        if (!рез) co_return std::unexpected(рез.error());
        if (!*рез) continue;
        const auto ст = PQresultStatus(*рез);
        PQclear(*рез);
        if (ст == PGRES_PIPELINE_SYNC) break;
    }
    if (PQstatus(р.связь) != CONNECTION_OK) co_return р.сломать(р.ошибка());
    co_return об;
}

Задача<Рез<std::vector<Итог>>> Соединение::Выполнить(std::vector<Запрос> запросы, bool транзакция, Длит лимит) {
    auto замок = co_await р_->занято.Захватить();
    отказЗапроса_ = false;
    auto& р = *р_;
    if (!Годно()) co_return Ош("соединение потеряно: {}", р.ошибка());
    const auto до = Реально::now() + лимит;
    if (транзакция) {
        запросы.insert(запросы.begin(), Запрос{"BEGIN", {}});
        запросы.push_back(Запрос{"COMMIT", {}});
    }
    auto об = co_await обменяться(р, запросы, до);
    if (!об) co_return std::unexpected(об.error());
    if (об->отказ) {
        // A transaction that failed part way stays open after an explicit BEGIN: it ends here,
        // before anyone else's statements.
        if (PQtransactionStatus(р.связь) != PQTRANS_IDLE) {
            std::vector<Запрос> откатить(1, Запрос{"ROLLBACK", {}});
            auto откат = co_await обменяться(р, откатить, до);
            if (!откат) co_return std::unexpected(откат.error());
        }
        отказЗапроса_ = true;
        co_return Ош("{}", *об->отказ);
    }
    auto& итоги = об->итоги;
    if (транзакция) {
        итоги.erase(итоги.begin());
        итоги.pop_back();
    }
    co_return std::move(итоги);
}

Задача<Рез<Итог>> Соединение::Один(Запрос запрос, Длит лимит) {
    std::vector<Запрос> з;
    з.push_back(std::move(запрос));
    auto р = co_await Выполнить(std::move(з), false, лимит);
    if (!р) co_return std::unexpected(р.error());
    co_return std::move(р->front());
}

Задача<Рез<std::vector<Уведомление>>> Соединение::Уведомления(Контекст к, Длит лимит) {
    auto замок = co_await р_->занято.Захватить();
    auto& р = *р_;
    const auto до = Реально::now() + лимит;
    std::vector<Уведомление> у;
    while (!к.Завершён()) {
        if (!Годно()) co_return Ош("соединение потеряно: {}", р.ошибка());
        if (!PQconsumeInput(р.связь)) co_return р.сломать(р.ошибка());
        while (PGnotify* n = PQnotifies(р.связь)) {
            у.push_back({n->relname, n->extra ? n->extra : ""});
            PQfreemem(n);
        }
        if (!у.empty() || Реально::now() >= до) break;
        // The end of к cuts the wait short.
        auto* сд = р.сд.get();
        auto подписка = к.ПриОтмене([сд] {
            boost::system::error_code e;
            if (сд) сд->cancel(e);
        });
        if (auto ж = co_await р.ждать(asio::posix::descriptor_base::wait_read, до); !ж) {
            if (Реально::now() >= до) break;
            co_return р.сломать(ж.error().текст);
        }
    }
    co_return у;
}

Задача<bool> Ждать(Контекст к, Реально::duration d) {
    if (к.Завершён()) co_return false;
    asio::steady_timer т(Цикл(), d);
    bool прервано = false;
    auto подписка = к.ПриОтмене([&] {
        прервано = true;
        т.cancel();
    });
    co_await т.async_wait(asio::as_tuple(asio::use_awaitable));
    co_return !прервано;
}

}  // namespace zv::pg
