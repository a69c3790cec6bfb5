// Start count and running times, kept in the store so that they add up across restarts.
#include "server/server.hpp"

#include <nlohmann/json.hpp>

namespace zv {
namespace {

class СерверСтат final : public ИСерверСтат {
public:
    explicit СерверСтат(ИСервер* серв) : серв_(серв) {
        лог_.Инфо("НовСерверСтат()\n");
        лог_.Проверить(серв != nullptr, "НовСерверСтат: ИСервер == nil");
        // Stopped while the bots were loading: the store is already closed, nothing to count.
        if (серв->Контекст().Завершён()) return;
        загр();
        ++CчётСтарт_;
        сохр();
        Запустить(считать());
    }

    std::string ВремяВсего() override {
        std::shared_lock з(блок_);
        return ДлитТекст(ВремяВсего_);
    }
    std::string ВремяСессия() override { return ДлитТекст(ВремяСессия_); }
    std::int64_t СчётСтарт() override { return CчётСтарт_; }

private:
    void загр() {
        auto р = серв_->Хранилище().Получ("server_stat");
        if (!р) {
            if (р.error().Содержит("not found")) return;
            лог_.паника(fmt::format(
                "СерверСтат.загр(): при загрузке статистики из хранилища, ош=\n\t{}\n", р.error().текст));
        }
        auto j = nlohmann::json::parse(*р, nullptr, false);
        if (j.is_null()) return;  // a record of null holds no figures
        if (j.is_discarded() || !j.is_object())
            лог_.паника(fmt::format("СерверСтат.загр(): при декодировании статистики из JSON, ош=\n\t{}\n",
                                    j.is_discarded() ? "invalid character in JSON record"
                                                     : "the record is not a JSON object"));
        try {
            CчётСтарт_ = j.value("count_start", std::int64_t{0});
            ВремяВсего_ = std::chrono::nanoseconds(j.value("time_total", std::int64_t{0}));
            ВремяСессия_ = std::chrono::nanoseconds(j.value("time_session", std::int64_t{0}));
        } catch (const std::exception& e) {
            лог_.паника(fmt::format("СерверСтат.загр(): при декодировании статистики из JSON, ош=\n\t{}\n",
                                    e.what()));
        }
    }

    void сохр() {
        nlohmann::ordered_json j;
        j["count_start"] = CчётСтарт_;
        j["time_total"] = ВремяВсего_.count();
        j["time_session"] = ВремяСессия_.count();
        // Kept by the store while it takes no writes (a full disk), so the figures go on.
        серв_->Хранилище().УстПозже("server_stat", j.dump());
    }

    // Once a second: one second more on both times, then save. The lock is not held across
    // the sleep, so readers never wait for it.
    Задача<void> считать() {
        auto к = серв_->Контекст();
        while (!к.Завершён()) {
            {
                std::unique_lock з(блок_);
                ВремяВсего_ += std::chrono::seconds(1);
                ВремяСессия_ += std::chrono::seconds(1);
            }
            if (к.Завершён()) break;  // the store closes with the context
            сохр();
            co_await Спать(1s);
        }
    }

    ИСервер* серв_;
    std::int64_t CчётСтарт_ = 0;
    std::chrono::nanoseconds ВремяВсего_{0};
    std::chrono::nanoseconds ВремяСессия_{0};
    std::shared_mutex блок_;
    Логгер лог_{"СерверСтат"};
};

}  // namespace

std::unique_ptr<ИСерверСтат> НовСерверСтат(ИСервер* серв) { return std::make_unique<СерверСтат>(серв); }

}  // namespace zv
