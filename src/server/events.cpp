#include "server/events.hpp"

#include <nlohmann/json.hpp>

#include <ctime>
#include <deque>
#include <mutex>

namespace zv {
namespace {

constexpr std::string_view кПрефикс = "/events/";
constexpr std::size_t кДлинаТекста = 300;

std::string ключ(std::uint64_t номер) { return fmt::format("{}{:016d}", кПрефикс, номер); }

class Журнал final : public ИСобытия {
public:
    explicit Журнал(ИСервер* серв) : серв_(серв) { загрузить(); }

    void Записать(БотНомер бот, std::string имя, std::string вид, std::string текст) override {
        if (текст.size() > кДлинаТекста) текст = текст.substr(0, кДлинаТекста) + "…";
        Событие с{Часы::СейчасМс(), бот, std::move(имя), std::move(вид), std::move(текст)};
        std::lock_guard з(блок_);
        const auto номер = ++последний_;
        nlohmann::json j = {{"t", с.мс}, {"bot", с.бот}, {"name", с.имя}, {"kind", с.вид}, {"text", с.текст}};
        auto& хран = серв_->Хранилище();
        // A journal that cannot be written is kept in memory only: events are not worth a stop.
        хран.УстПозже(ключ(номер), j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        события_.push_back({номер, std::move(с)});
        while (события_.size() > кСобытийХранится) {
            хран.УдалитьПозже(ключ(события_.front().first));
            события_.pop_front();
        }
    }

    std::vector<Событие> Найти(БотНомер бот, std::string_view вид, std::size_t сколько) override {
        std::lock_guard з(блок_);
        std::vector<Событие> р;
        for (auto it = события_.rbegin(); it != события_.rend() && р.size() < сколько; ++it) {
            const auto& с = it->second;
            if ((бот == 0 || с.бот == бот) && (вид.empty() || с.вид == вид)) р.push_back(с);
        }
        return р;
    }

private:
    void загрузить() {
        auto& хран = серв_->Хранилище();
        auto ключи = хран.Найти(std::string(кПрефикс));
        if (!ключи) return;
        for (const auto& к : *ключи) {
            if (!к.starts_with(кПрефикс)) break;  // the keys come in order: past the journal
            auto знач = хран.Получ(к);
            if (!знач) continue;
            auto j = nlohmann::json::parse(*знач, nullptr, false);
            if (j.is_discarded() || !j.is_object()) continue;
            std::uint64_t номер = 0;
            try {
                номер = std::stoull(к.substr(кПрефикс.size()));
                события_.push_back({номер, Событие{j.value("t", std::int64_t{0}), j.value("bot", БотНомер{0}),
                                                  j.value("name", ""), j.value("kind", ""), j.value("text", "")}});
            } catch (const std::exception&) {
                continue;
            }
            последний_ = std::max(последний_, номер);
        }
        while (события_.size() > кСобытийХранится) {
            хран.УдалитьПозже(ключ(события_.front().first));
            события_.pop_front();
        }
    }

    ИСервер* серв_;
    std::mutex блок_;
    std::deque<std::pair<std::uint64_t, Событие>> события_;  // oldest first
    std::uint64_t последний_ = 0;
};

}  // namespace

std::unique_ptr<ИСобытия> НовСобытия(ИСервер* серв) { return std::make_unique<Журнал>(серв); }

const std::vector<std::pair<std::string_view, std::string_view>>& ВидыСобытий() {
    static const std::vector<std::pair<std::string_view, std::string_view>> виды = {
        {"login", "вошёл в игру"},
        {"login_failed", "вход не удался"},
        {"session_lost", "сессия потеряна"},
        {"page_unreadable", "страница не читается"},
        {"started", "запущен"},
        {"stopped", "остановлен"},
        {"added", "добавлен"},
        {"removed", "удалён"},
        {"built", "построено"},
        {"upgraded", "улучшено"},
        {"production", "производство начато"},
        {"collected", "собрано"},
        {"battle", "бой"},
        {"reward", "награда получена"},
        {"restart", "сервер запущен"},
        {"store", "хранилище"},
        {"layout", "игра изменила страницу"},
        {"layout_ok", "страница снова читается"},
    };
    return виды;
}

std::string_view СловаСобытия(std::string_view вид) {
    for (const auto& [в, слова] : ВидыСобытий())
        if (в == вид) return слова;
    return вид;
}

std::string ВремяСобытия(std::int64_t мс) {
    std::time_t сек = мс / 1000;
    std::tm tm{};
    localtime_r(&сек, &tm);
    char буф[32];
    return std::string(буф, std::strftime(буф, sizeof буф, "%Y-%m-%d %H:%M:%S", &tm));
}

}  // namespace zv
