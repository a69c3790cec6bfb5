/*
 * Keeps a journal of the farm's events in the server's store, with an index of them in memory.
 * Записать stores a rare event at once and counts a routine one in its bot's hour; the task of
 * Пуск writes the changed hours once a minute. Отобрать filters the index alone and then reads the
 * values of the chosen events. Loading rebuilds the index from the keys, and подрезать drops the
 * oldest records after loading, after a rare event and after a full flush. The functions at the
 * end give kinds their words and turn moments into text and back.
 */
#include "server/events.hpp"

#include "arena/number.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>

namespace zv {
namespace {

// An event's key holds what a look through the journal needs, so that loading it reads keys
// only: "/events/<ms, 13 digits><order, 12 digits>/<bot>/<kind>/<bytes of its value>"; an
// hour's kind is "hour" followed by ".<kind>" for each kind it counts.
constexpr std::string_view кПрефикс = "/events/";
constexpr std::size_t кДлинаТекста = 300;
constexpr std::string_view кЧас = "hour";
constexpr std::int64_t кЧасМс = 3'600'000;

struct Ключ {
    std::int64_t мс = 0;
    std::uint64_t номер = 0;
    БотНомер бот = 0;
    std::string вид;
    std::vector<std::string> считает;  // an hour's kinds
    std::uint32_t байт = 0;
};

// The leading zeros make the keys sort by time and then by number: ms 5000 with number 42 gives
// 0000000005000 followed by 000000000042. загрузить relies on it to fill записи_ in order.
std::string ключ(std::int64_t мс, std::uint64_t номер, БотНомер бот, std::string_view вид, std::size_t байт) {
    return fmt::format("{}{:013d}{:012d}/{}/{}/{}", кПрефикс, мс, номер, бот, вид, байт);
}

template <class Ч>
bool число(std::string_view т, Ч& ч) {
    // The whole text must be the number: an empty one, 12x or a value too big for Ч gives false.
    const auto р = std::from_chars(т.data(), т.data() + т.size(), ч);
    return р.ec == std::errc{} && р.ptr == т.data() + т.size() && !т.empty();
}

// Cuts a key by position and then by its first and last slash. After the 25 digits,
// 7/hour.collected.reward/90 gives bot 7, kind hour, counted kinds collected and reward, and 90
// bytes. Older keys have fewer than 25 characters here and give nothing.
std::optional<Ключ> разобрать(std::string_view к) {
    if (!к.starts_with(кПрефикс)) return std::nullopt;
    к.remove_prefix(кПрефикс.size());
    if (к.size() < 25 || к[25] != '/') return std::nullopt;
    Ключ р;
    if (!число(к.substr(0, 13), р.мс) || !число(к.substr(13, 12), р.номер)) return std::nullopt;
    к.remove_prefix(26);
    const auto а = к.find('/');
    const auto б = к.rfind('/');
    if (а == std::string_view::npos || б == а) return std::nullopt;
    if (!число(к.substr(0, а), р.бот) || !число(к.substr(б + 1), р.байт)) return std::nullopt;
    auto вид = к.substr(а + 1, б - а - 1);
    const auto точка = вид.find('.');
    р.вид = std::string(вид.substr(0, точка));
    for (auto ост = точка == std::string_view::npos ? std::string_view{} : вид.substr(точка + 1); !ост.empty();) {
        const auto т = ост.find('.');
        р.считает.emplace_back(ост.substr(0, т));
        ост = т == std::string_view::npos ? std::string_view{} : ост.substr(т + 1);
    }
    if (р.вид.empty()) return std::nullopt;
    return р;
}

// Bytes that are not valid UTF-8 are replaced, where a plain dump would throw; Записать can leave
// half a letter when it cuts a text by bytes.
std::string значение(const nlohmann::json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

// блок_ guards the index, the kinds and the folds. Записать, Отобрать and сброситьЧасть take it;
// the private methods expect it held, and since it is not recursive they must not call those
// three. The constructor loads without it, as nobody else has the object yet.
class Журнал final : public ЖурналСобытий {
    using Место = std::pair<std::int64_t, БотНомер>;  // an hour's fold: its hour and its bot

public:
    Журнал(ИСервер* серв, ПределыСобытий п) : серв_(серв), пределы_(п) { загрузить(); }

    void Пуск() override {
        Запустить([](Журнал* ж, zv::Контекст кнт) -> Задача<void> {
            for (;;) {
                const bool дождался = co_await Ждать(кнт, 60s);
                if (!дождался) co_return;
                // A farm's hours in slices: each changed one is a store write.
                std::optional<Место> с;
                // с is empty at the start of each round and then holds the hour to go on from. The
                // lock is free between slices, so events can be written meanwhile.
                while (!ж->сброситьЧасть(с, кБотовЗаРаз))
                    if (!co_await Уступить(кнт)) co_return;
            }
        }(this, серв_->Контекст()));
    }

    void Записать(БотНомер бот, std::string имя, std::string вид, std::string текст) override {
        // Taken before the lock, so two threads may add their events in another order than their
        // times; добавить puts them in place.
        const auto мс = Часы::СейчасМс();
        std::lock_guard з(блок_);
        if (ВидОбычный(вид)) {
            // Folded: the hour's count goes up; written with the others once a minute.
            auto& с = свёртка(мс / кЧасМс * кЧасМс, бот, имя);
            ++с.счёт[вид];
            с.грязно = true;
            return;
        }
        if (текст.size() > кДлинаТекста) текст = текст.substr(0, кДлинаТекста) + "…";
        добавить(мс, бот, вид, значение({{"name", имя}, {"text", текст}}), 0);
        подрезать(мс);
    }

    void Сбросить() override {
        std::optional<Место> с;
        сброситьЧасть(с, SIZE_MAX);
    }

    // Writes the changed hours from с on, at most сколько of them; true once all are done (then
    // the oldest records go), otherwise с is where to go on.
    bool сброситьЧасть(std::optional<Место>& с, std::size_t сколько) {
        const auto сейчас = Часы::СейчасМс();
        std::lock_guard з(блок_);
        // lower_bound and not find: a Сбросить between two slices may have erased the hour с
        // names, and the round then goes on with the next one.
        auto it = с ? свёртки_.lower_bound(*с) : свёртки_.begin();
        // Unchanged hours count towards сколько too, which also bounds how long one slice holds
        // the lock.
        for (; it != свёртки_.end() && сколько > 0; --сколько) {
            auto& [место, св] = *it;
            if (св.грязно) {
                записатьСвёртку(место.first, место.second, св);
                св.грязно = false;
            }
            // Past hours no longer change: only this hour's and the last one's stay in memory.
            if (место.first < сейчас / кЧасМс * кЧасМс - кЧасМс) it = свёртки_.erase(it);
            else ++it;
        }
        if (it != свёртки_.end()) {
            с = it->first;
            return false;
        }
        подрезать(сейчас);
        return true;
    }

    std::vector<Событие> Найти(БотНомер бот, std::string_view вид, std::size_t сколько) override {
        ОтборСобытий о;
        о.бот = бот;
        о.вид = std::string(вид);
        о.сколько = сколько;
        return Отобрать(о).события;
    }

    СтраницаСобытий Отобрать(const ОтборСобытий& о) override {
        std::lock_guard з(блок_);
        СтраницаСобытий стр;
        стр.байт = байт_;
        стр.старейшееМс = записи_.empty() ? 0 : записи_.front().мс;
        const auto вид = о.вид.empty() ? -1 : номерВида(о.вид, false);
        if (!о.вид.empty() && вид < 0) return стр;
        const bool обычный = ВидОбычный(о.вид);
        const auto час = номерВида(кЧас, false);
        // From the first record at or after the cursor, backwards.
        auto it = std::lower_bound(записи_.begin(), записи_.end(), std::pair{о.доМс, о.доНомера},
                                   [](const Запись& з, const std::pair<std::int64_t, std::uint64_t>& к) {
                                       return std::pair{з.мс, з.номер} < к;
                                   });
        std::vector<const Запись*> подходят;
        while (it != записи_.begin()) {
            const Запись& з = *--it;
            if (з.мс < о.сМс) break;
            if (о.бот && з.бот != о.бот) continue;
            // binary_search needs о.боты sorted; an empty list lets each bot through.
            if (!о.боты.empty() && !std::binary_search(о.боты.begin(), о.боты.end(), з.бот)) continue;
            // A routine kind matches its own records, such as those перенести makes, and the hours
            // that counted it: kind 3 is found in виды 0b1010, as shifting it right by 3 leaves 1.
            // A shift by 32 or more is undefined, hence the bound.
            if (вид >= 0 && !(з.вид == вид || (обычный && з.вид == час && вид < 32 && (з.виды >> вид & 1u)))) continue;
            // The page is full and one more record matches: ещё is set only then, so a last page
            // that is exactly full does not promise another.
            if (подходят.size() == о.сколько) {
                стр.ещё = true;
                break;
            }
            подходят.push_back(&з);
        }
        // Values are read for this page alone; the pointers stay good because the lock keeps
        // записи_ unchanged.
        for (const Запись* з : подходят) стр.события.push_back(прочесть(*з));
        return стр;
    }

private:
    struct Запись {
        std::int64_t мс;
        std::uint64_t номер;
        БотНомер бот;
        std::int32_t вид;       // into виды_
        std::uint32_t байт;     // of the value
        std::uint32_t виды = 0; // an hour's: the kinds it counts, as bits of виды_
        std::uint32_t всего = 0;  // its key and value: its share of the store
    };
    struct Свёртка {
        std::string имя;
        std::map<std::string, std::int64_t> счёт;
        std::uint64_t номер = 0;  // its record's, 0 while it has none
        bool грязно = false;
    };

    // Numbers are places in виды_, which only grows, so the ones held in записи_ and the bits in
    // their виды stay good.
    std::int32_t номерВида(std::string_view вид, bool добавить) {
        for (std::size_t i = 0; i < виды_.size(); ++i)
            if (виды_[i] == вид) return static_cast<std::int32_t>(i);
        if (!добавить) return -1;
        виды_.emplace_back(вид);
        return static_cast<std::int32_t>(виды_.size() - 1);
    }

    std::string ключЗаписи(const Запись& з) const {
        std::string вид = виды_[static_cast<std::size_t>(з.вид)];
        for (std::size_t i = 0; i < виды_.size() && i < 32; ++i)
            if (з.виды >> i & 1u) вид += "." + виды_[i];
        return ключ(з.мс, з.номер, з.бот, вид, з.байт);
    }
    void учесть(Запись& з) {
        з.всего = static_cast<std::uint32_t>(ключЗаписи(з).size() + з.байт);
        байт_ += з.всего;
    }

    // Puts a record in, in time order (the clock of a scaled test may start before the last
    // run's), and writes it; a store that takes no writes keeps the write for later.
    Запись& добавить(std::int64_t мс, БотНомер бот, std::string_view вид, const std::string& знач, std::uint32_t виды) {
        // Numbers start from 1, which leaves 0 free to mean a fold without a record.
        Запись з{мс, ++последний_, бот, номерВида(вид, true), static_cast<std::uint32_t>(знач.size()), виды};
        учесть(з);
        auto it = записи_.end();
        // An hour's record bears the hour's start, so it goes in before the events already written
        // later in that hour. Among equal times upper_bound puts it last, and as its number is the
        // highest, the order by time and number holds.
        if (!записи_.empty() && записи_.back().мс > мс)
            it = std::upper_bound(записи_.begin(), записи_.end(), мс, [](std::int64_t м, const Запись& з) { return м < з.мс; });
        it = записи_.insert(it, з);
        auto& хран = серв_->Хранилище();
        хран.УстПозже(ключЗаписи(з), знач);
        return *it;
    }

    // The oldest go while the journal is over its size or older than its days.
    void подрезать(std::int64_t сейчас) {
        auto& хран = серв_->Хранилище();
        const auto старше = сейчас - пределы_.дней * 86'400'000;
        // Either limit is enough to drop the front record: with 7 days, one older than 604'800'000
        // ms goes even from a small journal.
        while (!записи_.empty() && (байт_ > пределы_.байт || записи_.front().мс < старше)) {
            const auto& з = записи_.front();
            хран.УдалитьПозже(ключЗаписи(з));
            байт_ -= з.всего;
            записи_.pop_front();
        }
    }

    Свёртка& свёртка(std::int64_t час, БотНомер бот, const std::string& имя) {
        auto [it, новая] = свёртки_.try_emplace({час, бот});
        auto& с = it->second;
        if (новая) {
            с.имя = имя;
            // An hour begun by the last run: its counts go on from what it wrote.
            const auto вид = номерВида(кЧас, false);
            auto п = std::lower_bound(записи_.begin(), записи_.end(), час, [](const Запись& з, std::int64_t м) { return з.мс < м; });
            for (; вид >= 0 && п != записи_.end() && п->мс == час; ++п) {
                if (п->бот != бот || п->вид != вид) continue;
                auto е = прочесть(*п);
                for (auto& [к, n] : е.счёт) с.счёт[к] += n;
                // Must come after прочесть: with the number already in place, that would take the
                // fold's own, still empty counts for those of the record.
                с.номер = п->номер;
                break;
            }
        }
        return с;
    }

    void записатьСвёртку(std::int64_t час, БотНомер бот, Свёртка& с) {
        std::uint32_t виды = 0;
        nlohmann::json счёт = nlohmann::json::object();
        for (const auto& [вид, n] : с.счёт) {
            счёт[вид] = n;
            const auto в = номерВида(вид, true);
            // Kinds numbered 32 and up get no bit, though their counts are still in the value.
            if (в < 32) виды |= 1u << в;
        }
        const std::string знач = значение({{"name", с.имя}, {"counts", счёт}});
        // The hour's old record goes, the new one (its size is in its key) takes its place.
        if (с.номер) {
            // The records sort by time and order: the hour's own is found at once.
            auto it = std::lower_bound(записи_.begin(), записи_.end(), std::pair{час, с.номер},
                                       [](const Запись& з, const std::pair<std::int64_t, std::uint64_t>& к) {
                                           return std::pair{з.мс, з.номер} < к;
                                       });
            // подрезать may have dropped the record since; then a new one is added below under a
            // new number.
            if (it != записи_.end() && it->мс == час && it->номер == с.номер) {
                auto& хран = серв_->Хранилище();
                // The old key is built from the old байт and виды, so the delete and the
                // subtraction come before they change; учесть then adds the new share.
                хран.УдалитьПозже(ключЗаписи(*it));
                байт_ -= it->всего;
                it->байт = static_cast<std::uint32_t>(знач.size());
                it->виды = виды;
                учесть(*it);
                хран.УстПозже(ключЗаписи(*it), знач);
                return;
            }
        }
        с.номер = добавить(час, бот, кЧас, знач, виды).номер;
    }

    Событие прочесть(const Запись& з) {
        Событие е;
        е.мс = з.мс;
        е.номер = з.номер;
        е.бот = з.бот;
        е.вид = виды_[static_cast<std::size_t>(з.вид)];
        auto знач = серв_->Хранилище().Получ(ключЗаписи(з));
        // Without a readable value the event still has its time, number, bot and kind from the
        // index.
        if (!знач) return е;
        auto j = nlohmann::json::parse(*знач, nullptr, false);
        if (!j.is_object()) return е;
        е.имя = j.value("name", "");
        е.текст = j.value("text", "");
        if (auto с = j.find("counts"); с != j.end() && с->is_object())
            for (const auto& [к, n] : с->items())
                if (n.is_number_integer()) е.счёт.emplace_back(к, n.get<std::int64_t>());
        if (е.вид == кЧас) {
            // An hour still being counted reads its counts as they are now.
            if (auto it = свёртки_.find({з.мс, з.бот}); it != свёртки_.end() && it->second.номер == з.номер)
                е.счёт.assign(it->second.счёт.begin(), it->second.счёт.end());
            е.текст = СчётСловами(е.счёт);
        }
        return е;
    }

    void загрузить() {
        auto& хран = серв_->Хранилище();
        auto ключи = хран.Найти(std::string(кПрефикс));
        if (!ключи) return;
        std::vector<std::string> прежние;  // the journal's older form: "/events/<16 digits>"
        for (const auto& к : *ключи) {
            if (!к.starts_with(кПрефикс)) break;  // the keys come in order: past the journal
            auto р = разобрать(к);
            if (!р) {
                прежние.push_back(к);
                continue;
            }
            Запись з{р->мс, р->номер, р->бот, номерВида(р->вид, true), р->байт, 0};
            for (const auto& в : р->считает)
                if (const auto н = номерВида(в, true); н < 32) з.виды |= 1u << н;
            з.всего = static_cast<std::uint32_t>(к.size() + р->байт);
            байт_ += з.всего;
            последний_ = std::max(последний_, р->номер);
            записи_.push_back(з);
        }
        // Moved after the loop, when последний_ is the highest number loaded, so that the new
        // numbers clash with none of the kept ones.
        for (const auto& к : прежние) перенести(к);
        подрезать(Часы::СейчасМс());
    }

    // An event of the journal's older form, written anew in this one.
    void перенести(const std::string& к) {
        auto& хран = серв_->Хранилище();
        auto знач = хран.Получ(к);
        хран.УдалитьПозже(к);
        if (!знач) return;
        auto j = nlohmann::json::parse(*знач, nullptr, false);
        if (!j.is_object()) return;
        try {
            const std::string вид = j.value("kind", "");
            if (вид.empty()) return;
            // A missing time becomes 0, which puts the event first and lets подрезать drop it as
            // too old. Routine kinds are moved as single records, not folded.
            добавить(j.value("t", std::int64_t{0}), j.value("bot", БотНомер{0}), вид,
                     значение({{"name", j.value("name", "")}, {"text", j.value("text", "")}}), 0);
        } catch (const std::exception&) {
        }
    }

    ИСервер* серв_;
    ПределыСобытий пределы_;
    std::mutex блок_;
    std::deque<Запись> записи_;  // by time, oldest first
    std::vector<std::string> виды_;
    std::map<Место, Свёртка> свёртки_;  // the hours being counted
    std::int64_t байт_ = 0;
    std::uint64_t последний_ = 0;
};

}  // namespace

// The kept events are loaded on return, but routine counts reach the store only once Пуск or
// Сбросить is called.
std::unique_ptr<ЖурналСобытий> НовСобытия(ИСервер* серв, ПределыСобытий пределы) {
    return std::make_unique<Журнал>(серв, пределы);
}

const std::vector<std::pair<std::string_view, std::string_view>>& ВидыСобытий() {
    static const std::vector<std::pair<std::string_view, std::string_view>> виды = {
        {"login", "вошёл в игру"},
        {"login_failed", "вход не удался"},
        {"session_lost", "сессия потеряна"},
        {"page_unreadable", "страница не читается"},
        {"proxy_down", "прокси не отвечает"},
        {"proxy_up", "прокси снова отвечает"},
        {"sleep", "уснул до своих часов"},
        {"wake", "проснулся"},
        {"started", "запущен"},
        {"resumed", "продолжил сохранённую сессию"},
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
        {"hour", "за час"},
    };
    return виды;
}

// For a kind not in the list the result is the caller's own вид, valid only as long as the text
// behind it.
std::string_view СловаСобытия(std::string_view вид) {
    for (const auto& [в, слова] : ВидыСобытий())
        if (в == вид) return слова;
    return вид;
}

// Decides both what Записать folds and where Отобрать looks: a kind taken out of here would no
// longer be found in the hours that already counted it.
bool ВидОбычный(std::string_view вид) {
    return вид == "collected" || вид == "production" || вид == "reward" || вид == "started" || вид == "resumed";
}

std::string СчётСловами(const std::vector<std::pair<std::string, std::int64_t>>& счёт) {
    std::string т;
    for (const auto& [вид, n] : счёт) {
        if (!т.empty()) т += ", ";
        т += fmt::format("{} ×{}", СловаСобытия(вид), n);
    }
    return т;
}

std::string ВремяСобытия(std::int64_t мс) {
    // Milliseconds are cut off, so 1999 shows as second 1.
    std::time_t сек = мс / 1000;
    std::tm tm{};
    localtime_r(&сек, &tm);
    char буф[32];
    return std::string(буф, std::strftime(буф, sizeof буф, "%Y-%m-%d %H:%M:%S", &tm));
}

std::optional<std::int64_t> МоментИзТекста(std::string_view т) {
    std::int64_t мс = 0;
    // Digits alone are taken as ms, so 2026 is 2026 ms after the start of 1970 and not a year.
    if (число(т, мс)) return мс;
    std::tm tm{};
    int г = 0, м = 0, д = 0, ч = 0, мин = 0, сек = 0;
    const std::string с(т);
    const int n = std::sscanf(с.c_str(), "%4d-%2d-%2d%*[T ]%2d:%2d:%2d", &г, &м, &д, &ч, &мин, &сек);
    // 2026-12-20 fills 3 fields and is 10 characters long: midnight. With a time, hour and minute
    // must both be there, 5 fields, and the seconds stay 0 if absent; 2026-12-20T12 fills 4 and
    // gives nothing.
    const bool дата = n == 3 && с.size() == 10;
    if (!дата && n < 5) return std::nullopt;
    tm.tm_year = г - 1900;
    tm.tm_mon = м - 1;
    tm.tm_mday = д;
    tm.tm_hour = ч;
    tm.tm_min = мин;
    tm.tm_sec = сек;
    // -1 lets mktime find out whether summer time holds at that moment; 0 would shift the moments
    // that fall in it.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1) || м < 1 || м > 12 || д < 1 || д > 31) return std::nullopt;
    return static_cast<std::int64_t>(t) * 1000;
}

}  // namespace zv
