#include "net/web_worker.hpp"

#include "runtime/http.hpp"
#include "runtime/pace.hpp"
#include "runtime/sync.hpp"
#include "types/metrics.hpp"

#include <chrono>

#include <mutex>

namespace zv {
namespace {

class СетьСтатаРеал final : public СетьСтата, public std::enable_shared_from_this<СетьСтатаРеал> {
public:
    explicit СетьСтатаРеал(ИБотСеть* botNet) : botNet_(botNet) { лог_.Инфо("НовСетьСтата()\n"); }

    // A report every five minutes until the bot's network context ends; between them the
    // statistics hold a callback timer, no task.
    void пуск() {
        Повторять(botNet_->Контекст(), 300s, [сам = shared_from_this()] { return сам->тик(); });
    }
    void AddByte(std::int64_t n) override {
        std::lock_guard з(block_);
        countByteInterval_ += n;
        totalByte_ += n;
        ++countRequestInterval_;
    }
    void IncErr() override {
        std::lock_guard з(block_);
        ++countErr_;
    }

private:
    Задача<std::optional<Длит>> тик() {
        report();
        co_return 300s;
    }
    void report() {
        std::lock_guard з(block_);
        totalMinut_ += 5;
        float запросы = static_cast<float>(countRequestInterval_) / 300.0f;
        float бит = static_cast<float>(countByteInterval_ * 8) / 300.0f;
        float мес = static_cast<float>(totalByte_) / static_cast<float>(totalMinut_ * 60) * 2635200.0f /
                    1048576.0f;
        лог_.Инфо("run().fnCalc(): запросы={:0.2f}/сек\tтраф0={:0.2f} бит/сек\tтраф1={:0.2f} МБ/мес\tошибки={}\n",
                  запросы, бит, мес, countErr_);
        countByteInterval_ = 0;
        countRequestInterval_ = 0;
    }

    ИБотСеть* botNet_;
    std::int64_t countByteInterval_ = 0, totalByte_ = 0, totalMinut_ = 0;
    std::int64_t countRequestInterval_ = 0, countErr_ = 0;
    std::mutex block_;
    Логгер лог_{"СетьСтата"};
};

class ВебВоркер final : public ИВебВоркер {
public:
    ВебВоркер(ИБотСеть* botNet, HttpКлиент* conn, АсинхМьютекс* блок)
        : botNet_(botNet), conn_(conn), статистика_(НовСетьСтата(botNet)), block_(блок ? блок : &свойБлок_) {}

    // One fetch at a time per bot, whichever scene asks. The 10-second limit is the
    // client's own and is not scaled with the clock.
    Задача<Рез<Страница>> Получ(std::string адрес) override {
        // Without a session every page would be the game's lapsed-session page: a fetch waits
        // for the bot's login (the first, or the next after a lapse), holding no lock meanwhile.
        // While the loop lags, the next page waits its turn, first come, first served: the
        // operator's answers and the login walks, which do not ask, go first meanwhile.
        if (auto& черёд = Черёд::Общий(); !черёд.Сразу()) {
            const bool дождался = co_await черёд.Встать(botNet_->Контекст());
            if (!дождался) {
                статистика_->IncErr();
                co_return Ош("ВебВоркер.Получ(): бот не в игре, запрос не отправлен");
            }
        }
        АсинхМьютекс::Замок замок;
        for (;;) {
            const bool вСети = co_await botNet_->ЖдатьВСети();
            if (!вСети) {
                статистика_->IncErr();
                co_return Ош("ВебВоркер.Получ(): бот не в игре, запрос не отправлен");
            }
            замок = co_await block_->Захватить();
            if (botNet_->ЕслиОнлайн().Получ()) break;
            замок = {};
        }
        лог_.Отладка("Получ(): link={}\n", адрес);
        static const std::string кЗаголовокАгента = fmt::format("User-Agent: {}", кАгентБраузера);
        std::vector<std::string> заголовки(1, кЗаголовокАгента);
        const auto начало = std::chrono::steady_clock::now();
        auto ответ = co_await conn_->Get(botNet_->Контекст(), адрес, std::move(заголовки));
        const bool бедаПрокси = !ответ && ответ.error().Содержит(кПроксиНеОтвечает);
        botNet_->ПослеЗапроса(ответ.has_value(), бедаПрокси,
                              std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - начало));
        auto& здоровье = botNet_->Бот().Здоровье();
        if (!ответ) {
            статистика_->IncErr();
            метрики::Ошибка(бедаПрокси ? "proxy" : ответ.error().Содержит("larger than") ? "size" : "network");
            auto о = Ош("ВебВоркер.Получ(): при выполнении GET-запроса, err=\n\t{}", ответ.error().текст);
            // A fetch the bot's own end cut short says nothing about the site; one that failed
            // at the bot's proxy says nothing about it either.
            if (botNet_->Контекст().Завершён()) co_return о;
            if (бедаПрокси) здоровье.ОшибкаПрокси(о.error().текст);
            else здоровье.ОшибкаЗагрузки(о.error().текст, true);
            co_return о;
        }
        if (ответ->код != 200) {
            статистика_->IncErr();
            метрики::Ошибка("status");
            auto о = Ош("ВебВоркер.Получ(): code={}, status={}", ответ->код, ответ->статус);
            здоровье.ОшибкаЗагрузки(о.error().текст, ответ->код >= 500);
            co_return о;
        }
        if (ответ->тело.empty()) {
            статистика_->IncErr();
            метрики::Ошибка("empty");
            auto о = Ош("ВебВоркер.Получ(): пустое тело ответа, err=\n\t%!w(<nil>)");
            здоровье.ОшибкаЗагрузки(о.error().текст, false);
            co_return о;
        }
        статистика_->AddByte(static_cast<std::int64_t>(адрес.size() + ответ->тело.size()));
        метрики::Страница(static_cast<std::int64_t>(ответ->тело.size()),
                          std::chrono::duration<double>(std::chrono::steady_clock::now() - начало).count());
        if (текст::Найти(ответ->тело, кТитулПаузы) != std::string_view::npos) {
            // The game dropped the session: the page goes to the scene as it is, and the bot
            // logs in again.
            botNet_->СессияПотеряна();
        } else {
            здоровье.СтраницаПолучена();
        }
        co_return Страница(std::move(ответ->тело));
    }

private:
    ИБотСеть* botNet_;
    HttpКлиент* conn_;
    std::shared_ptr<СетьСтата> статистика_;
    Логгер лог_{"ВебВоркер"};
    АсинхМьютекс свойБлок_;
    АсинхМьютекс* block_;
};

}  // namespace

std::shared_ptr<СетьСтата> НовСетьСтата(ИБотСеть* botNet) {
    auto с = std::make_shared<СетьСтатаРеал>(botNet);
    с->пуск();
    return с;
}

std::unique_ptr<ИВебВоркер> НовВебВоркер(ИБотСеть* botNet, HttpКлиент* conn, АсинхМьютекс* блок) {
    Логгер("ВебВоркер").Инфо("НовВебВоркер()\n");
    return std::make_unique<ВебВоркер>(botNet, conn, блок);
}

}  // namespace zv
