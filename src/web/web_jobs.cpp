#include "web/web_jobs.hpp"

#include "arena/number.hpp"
#include "web/web_app.hpp"
#include "web/web_body.hpp"
#include "web/web_health.hpp"
#include "web/web_proxies.hpp"
#include "web/web_session.hpp"
#include "web/web_views.hpp"

#include <nlohmann/json.hpp>

#include <deque>
#include <map>

namespace zv {
namespace {

// "/add_jobs/last" holds the last job number given; "/add_jobs/<job>" a job,
// "/add_jobs/<job>/<line>" each of its lines (with its password and proxy only while it waits).
constexpr std::string_view кПрефикс = "/add_jobs/";
const std::string кКлючНомера = "/add_jobs/last";

std::string ключЗадания(std::int64_t н) { return fmt::format("{}{:010d}", кПрефикс, н); }
std::string ключСтроки(std::int64_t н, std::size_t i) { return fmt::format("{}{:010d}/{:06d}", кПрефикс, н, i); }

// One line of a job and what came of it.
struct СтрокаСписка {
    std::size_t строка = 0;         // its line number in the text
    std::string логин;
    std::string итог = "waiting";  // "waiting", "adding", "added", "exists", "error"
    std::string слова;              // the result in words
    std::string подробно;           // the farm's error text, for an error
    std::string пароль;             // until the line is done
    ДопБота доп;                    // its proxy (until the line is done) and hours
};

struct Задание {
    std::int64_t номер = 0;
    std::int64_t мс = 0;
    bool готово = false;
    std::vector<СтрокаСписка> строки;
};

const char* словаИтога(std::string_view итог) {
    if (итог == "added") return "добавлен";
    if (итог == "exists") return "уже есть";
    if (итог == "waiting" || итог == "adding") return "ждёт очереди";
    return "ошибка";
}

void итог(СтрокаСписка& с, std::string итог, std::string слова = {}, std::string подробно = {}) {
    с.итог = std::move(итог);
    с.слова = слова.empty() ? словаИтога(с.итог) : std::move(слова);
    с.подробно = std::move(подробно);
}

// A text fit to show whatever bytes it came with: bad UTF-8 and control characters as U+FFFD.
std::string показуемо(std::string_view т, std::size_t макс = 64) {
    auto j = nlohmann::json::parse(nlohmann::json(std::string(т.substr(0, макс)))
                                       .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    std::string р;
    for (unsigned char c : j.get<std::string>()) {
        if (c < 0x20 || c == 0x7F) р += "\xEF\xBF\xBD";
        else р += static_cast<char>(c);
    }
    return т.size() > макс ? р + "…" : р;
}

// The lines of the text: every line that is not blank, with its login and password, or the
// error a single add gives for it. A line with bad bytes is refused alone, by its number.
std::vector<СтрокаСписка> разобрать(std::string_view текст) {
    std::vector<СтрокаСписка> строки;
    std::size_t номер = 0;
    while (!текст.empty()) {
        const auto конец = текст.find('\n');
        std::string_view с = текст.substr(0, конец);
        текст = конец == std::string_view::npos ? std::string_view{} : текст.substr(конец + 1);
        ++номер;
        while (!с.empty() && (с.back() == '\r' || с.back() == ' ' || с.back() == '\t')) с.remove_suffix(1);
        while (!с.empty() && (с.front() == ' ' || с.front() == '\t')) с.remove_prefix(1);
        if (с.empty()) continue;
        СтрокаСписка стр;
        стр.строка = номер;
        const auto разд = с.find(';');
        if (с.size() > кБайтСтроки) {
            стр.логин = показуемо(с.substr(0, разд));
            итог(стр, "error", fmt::format("строка {} длиннее {} байт: такого логина и пароля не бывает", номер, кБайтСтроки));
        } else if (!ТекстДопустим(с)) {
            стр.логин = показуемо(с.substr(0, разд));
            итог(стр, "error", fmt::format("в строке {} недопустимые байты (не UTF-8 или управляющие символы)", номер));
        } else if (разд == std::string_view::npos) {
            итог(стр, "error", "нет «;» между логином и паролем");
        } else {
            std::string_view логин = с.substr(0, разд);
            while (!логин.empty() && (логин.back() == ' ' || логин.back() == '\t')) логин.remove_suffix(1);
            стр.логин = std::string(логин);
            std::string_view остаток = с.substr(разд + 1);
            стр.доп = ОтрезатьДоп(остаток);  // "логин;пароль;прокси;часы"
            стр.пароль = std::string(остаток);
            if (стр.логин.empty()) итог(стр, "error", "пустой логин бота");
            else if (стр.пароль.empty()) итог(стр, "error", "пустой пароль бота");
        }
        строки.push_back(std::move(стр));
    }
    return строки;
}

nlohmann::json строкаJson(const СтрокаСписка& с, bool сПаролем) {
    nlohmann::json j = {{"line", с.строка}, {"login", с.логин}, {"result", с.итог}, {"text", с.слова}, {"detail", с.подробно}};
    if (сПаролем && !с.пароль.empty()) j["pw"] = с.пароль;
    if (сПаролем && !с.доп.прокси.empty()) j["proxy"] = с.доп.прокси;
    if (!с.доп.часы.empty()) j["hours"] = с.доп.часы;
    return j;
}

nlohmann::json заданиеJson(const Задание& з) {
    auto строки = nlohmann::json::array();
    std::map<std::string, int> счёт;
    for (const auto& с : з.строки) {
        ++счёт[с.итог];
        строки.push_back(строкаJson(с, false));
    }
    return {{"id", з.номер}, {"done", з.готово}, {"lines", строки}, {"added", счёт["added"]},
            {"exists", счёт["exists"]}, {"failed", счёт["error"]}, {"waiting", счёт["waiting"] + счёт["adding"]}};
}

std::string дамп(const nlohmann::json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

class Добавление : public std::enable_shared_from_this<Добавление> {
public:
    explicit Добавление(ИВебСервер* вс) : серв_(&вс->Сервер()), прил_(&вс->Файбер()) { загрузить(); }

    void Маршруты() {
        auto я = shared_from_this();
        прил_->Get("/gui/add_bots", СВходом([я](const Запрос&) { return я->страница(nullptr, ""); }));
        прил_->Post("/gui/add_bots", СВходом([я](const Запрос& з) { return я->начать(з); }));
        прил_->Get("/gui/add_bots/:id(\\d+)", СВходом([я](const Запрос& з) {
            auto зад = я->задание(з.Парам("id"));
            if (!зад) return СтраницаНеНайдена(я->прил_->Шаблоны(), "Такого добавления списком нет: сервер помнит последние 20.");
            return я->страница(зад.get(), "");
        }));
        прил_->Get("/api/add_bots/:id(\\d+)", СВходом([я](const Запрос& з) {
            auto зад = я->задание(з.Парам("id"));
            if (!зад) return Ответ::Json({{"error", "нет такого задания"}});
            Ответ о = Ответ::Json(заданиеJson(*зад));
            о.Заг(restinio::http_field::cache_control, "no-store");
            return о;
        }));
        // The jobs a restart cut go on once the routes are in place.
        for (const auto& з : задания_)
            if (!з->готово) очередь_.push_back(з);
        пустить();
    }

private:
    void загрузить() {
        auto& хран = серв_->Хранилище();
        if (auto н = хран.Получ(кКлючНомера); н)
            if (auto ч = ПрочестьЧисло(*н)) последнее_ = ч.знач;
        auto ключи = хран.Найти(std::string(кПрефикс));
        if (!ключи) return;
        std::map<std::int64_t, std::shared_ptr<Задание>> все;
        for (const auto& к : *ключи) {
            if (!к.starts_with(кПрефикс)) break;  // the keys come in order: past the jobs
            std::string_view т(к);
            т.remove_prefix(кПрефикс.size());
            const auto н = ПрочестьЧисло(т.substr(0, 10));
            if (т.size() < 10 || !н) continue;
            auto знач = хран.Получ(к);
            if (!знач) continue;
            auto j = nlohmann::json::parse(*знач, nullptr, false);
            if (!j.is_object()) continue;
            auto& з = все[н.знач];
            if (!з) {
                з = std::make_shared<Задание>();
                з->номер = н.знач;
            }
            последнее_ = std::max<std::int64_t>(последнее_, н.знач);
            try {
                if (т.size() == 10) {
                    з->мс = j.value("ms", std::int64_t{0});
                    з->готово = j.value("done", false);
                } else {
                    СтрокаСписка с;
                    с.строка = j.value("line", std::size_t{0});
                    с.логин = j.value("login", "");
                    с.итог = j.value("result", "waiting");
                    с.слова = j.value("text", "");
                    с.подробно = j.value("detail", "");
                    с.пароль = j.value("pw", "");
                    с.доп.прокси = j.value("proxy", "");
                    с.доп.часы = j.value("hours", "");
                    з->строки.push_back(std::move(с));
                }
            } catch (const std::exception&) {
            }
        }
        for (auto& [н, з] : все) задания_.push_back(з);
        подрезать();
    }

    // The oldest done jobs go, from the store too, past кЗаданийПомним.
    void подрезать() {
        auto& хран = серв_->Хранилище();
        while (задания_.size() > кЗаданийПомним && задания_.front()->готово) {
            const auto& з = *задания_.front();
            for (std::size_t i = 0; i < з.строки.size(); ++i) хран.УдалитьПозже(ключСтроки(з.номер, i));
            хран.УдалитьПозже(ключЗадания(з.номер));
            задания_.pop_front();
        }
    }

    // A store that stops taking writes keeps them until it takes them again; the job runs on.
    void записатьСтроку(const Задание& з, std::size_t i) {
        серв_->Хранилище().УстПозже(ключСтроки(з.номер, i), дамп(строкаJson(з.строки[i], true)));
    }
    void записатьЗадание(const Задание& з) {
        серв_->Хранилище().УстПозже(ключЗадания(з.номер),
                                    дамп({{"id", з.номер}, {"ms", з.мс}, {"lines", з.строки.size()}, {"done", з.готово}}));
    }

    Ответ страница(const Задание* з, const std::string& ош) const {
        мус::data д;
        д.set("Title", "ZelVark");
        д.set("max", std::to_string(кСтрокЗадания));
        if (!ош.empty()) д.set("err", ош);
        if (з) {
            const auto j = заданиеJson(*з);
            мус::data задание;
            задание.set("id", std::to_string(з->номер));
            задание.set("done", мус::data(з->готово));
            for (const char* к : {"added", "exists", "failed", "waiting"}) задание.set(к, std::to_string(j[к].get<int>()));
            мус::data строки{мус::data::type::list};
            for (const auto& с : з->строки) {
                мус::data р;
                р.set("line", std::to_string(с.строка));
                р.set("login", с.логин);
                р.set("result", с.итог);
                р.set("text", с.слова);
                р.set("detail", с.подробно);
                строки.push_back(р);
            }
            задание.set("lines", строки);
            д.set("job", задание);
        }
        return прил_->Шаблоны().Показать("add_bots", std::move(д));
    }

    Ответ начать(const Запрос& з) {
        std::string текст;
        auto ок = ПривязатьТело(з.Заг(restinio::http_field::content_type), з.Тело(), {{"lines", "lines", &текст}});
        if (!ок) return страница(nullptr, "Форма не разобрана: обновите страницу и отправьте список снова.");
        auto строки = разобрать(текст);
        if (строки.empty()) return страница(nullptr, "Нет ни одной строки «логин;пароль».");
        if (строки.size() > кСтрокЗадания)
            return страница(nullptr, fmt::format("Не больше {} строк за раз, а в списке {}: разделите его.", кСтрокЗадания,
                                                 строки.size()));
        auto& хран = серв_->Хранилище();
        auto зад = std::make_shared<Задание>();
        зад->номер = последнее_ + 1;
        // The number is taken before anything else is written: a later start never gives it again.
        if (!хран.Открыто() || !хран.Уст(кКлючНомера, std::to_string(зад->номер)))
            return страница(nullptr, "Хранилище сервера сейчас не принимает записи: список не начат. Проверьте место "
                                     "на диске и отправьте его снова.");
        последнее_ = зад->номер;
        зад->мс = Часы::СейчасМс();
        зад->строки = std::move(строки);
        for (auto& с : зад->строки)
            if (с.итог == "waiting") с.слова = словаИтога(с.итог);
        записатьЗадание(*зад);
        for (std::size_t i = 0; i < зад->строки.size(); ++i) записатьСтроку(*зад, i);
        задания_.push_back(зад);
        подрезать();
        лог_.Инфо("ВебГуи.добавитьСписком(): задание {}, строк {}\n", зад->номер, зад->строки.size());
        очередь_.push_back(зад);
        пустить();
        return Ответ::Переход(restinio::status_see_other(), fmt::format("/gui/add_bots/{}", зад->номер));
    }

    std::shared_ptr<Задание> задание(const std::string& текст) const {
        const auto н = ПрочестьЧисло(текст);
        for (const auto& з : задания_)
            if (н && з->номер == н.знач) return з;
        return nullptr;
    }

    void пустить() {
        if (идёт_ || очередь_.empty()) return;
        идёт_ = true;
        Запустить(работать(shared_from_this()));
    }

    // The jobs one after another, each line as the single add does it; the farm logs each bot
    // in before the next one starts. A stopping server leaves the rest waiting for the next start.
    static Задача<void> работать(std::shared_ptr<Добавление> я) {
        auto& ферма = я->серв_->ServBots();
        while (!я->очередь_.empty()) {
            auto з = я->очередь_.front();
            for (std::size_t i = 0; i < з->строки.size(); ++i) {
                auto& с = з->строки[i];
                if (с.итог != "waiting" && с.итог != "adding") continue;
                if (я->серв_->Контекст().Завершён()) {
                    я->идёт_ = false;
                    co_return;
                }
                if (ферма.ЕстьЛогин(с.логин)) {
                    // A line a restart cut after its bot was made is done.
                    итог(с, с.итог == "adding" ? "added" : "exists");
                } else {
                    с.итог = "adding";
                    я->записатьСтроку(*з, i);
                    Рез<> р;
                    try {
                        ДопБота доп = с.доп;  // not a braced list inside co_await: g++ 12 mishandles those
                        р = co_await ферма.НовБот(с.логин, с.пароль, true, std::move(доп));
                    } catch (const std::exception& e) {
                        // A background task must not let it escape; the line tells what happened.
                        р = Ош("БотоФерма.НовБот(): {}", e.what());
                    }
                    if (р) итог(с, "added");
                    else итог(с, "error", ПочемуНеДобавлен(р.error().текст), р.error().текст);
                }
                с.пароль.clear();
                с.доп.прокси.clear();
                я->записатьСтроку(*з, i);
            }
            з->готово = true;
            я->записатьЗадание(*з);
            я->лог_.Инфо("ВебГуи.добавитьСписком(): задание {} готово, строк {}\n", з->номер, з->строки.size());
            я->очередь_.pop_front();
            я->подрезать();
        }
        я->идёт_ = false;
    }

    ИСервер* серв_;
    ВебПрил* прил_;
    std::deque<std::shared_ptr<Задание>> задания_;  // by number, oldest first
    std::deque<std::shared_ptr<Задание>> очередь_;  // the jobs still to do, in their order
    bool идёт_ = false;
    std::int64_t последнее_ = 0;
    Логгер лог_{"ВебГуи"};
};

}  // namespace

void ПодключитьДобавлениеСписком(ИВебСервер* вс) { std::make_shared<Добавление>(вс)->Маршруты(); }

}  // namespace zv
