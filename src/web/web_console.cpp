#include "web/web_console.hpp"

#include "arena/number.hpp"
#include "server/events.hpp"
#include "types/metrics.hpp"
#include "web/web_app.hpp"
#include "web/web_body.hpp"
#include "web/web_csv.hpp"
#include "web/web_figures.hpp"
#include "web/web_health.hpp"
#include "web/web_jobs.hpp"
#include "web/web_session.hpp"
#include "web/web_views.hpp"
#include "web/web_words.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>

namespace zv {

using namespace фигуры;

namespace {

struct Слово {
    std::string_view имя, слова;
};

// The state names the game's scenes take, in words.
constexpr Слово кСлова[] = {
    {"старт", "запуск"},
    {"режим_работа", "работает"},
    {"режим_апгрейд", "апгрейд"},
    {"апгрейд", "апгрейд"},
    {"кумулятивы", "делает кумулятивы"},
    {"бронебойки", "делает бронебойные"},
    {"фугасы", "делает фугасы"},
    {"ремки", "делает ремкомплекты"},
    {"усиление-атака", "усиление атаки"},
    {"усиление-броня", "усиление брони"},
    {"усиление-точность", "улучшение точности"},
    {"усиление-прочность", "увеличение прочности"},
    {"регистрация", "регистрируется на бой"},
    {"ожидание", "ждёт начала боя"},
    {"бой", "в бою"},
    {"пауза", "пауза после боя"},
};

// The length of the UTF-8 sequence at т[i], or 0 when it is not a well-formed one.
std::size_t длинаUtf8(std::string_view т, std::size_t i) {
    // The cast matters where char is signed: byte 0xD0 would otherwise be negative and fail the
    // comparisons below. The caller must pass an i inside т.
    const auto б = [&](std::size_t к) { return static_cast<unsigned char>(т[i + к]); };
    const unsigned char c = б(0);
    // The lead byte sets the length: "п" is D0 BF, so n is 2. C0 and C1 are left out because they
    // could only start overlong forms. ASCII gives 0 as well, so jsonСтрока handles it before
    // calling.
    std::size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    // The second test catches a sequence cut off by the end of the text, before its missing bytes
    // are read.
    if (n == 0 || i + n > т.size()) return 0;
    for (std::size_t к = 1; к < n; ++к)
        if ((б(к) & 0xC0) != 0x80) return 0;
    // No overlong forms, no surrogates, nothing past U+10FFFF.
    if ((c == 0xE0 && б(1) < 0xA0) || (c == 0xED && б(1) >= 0xA0) || (c == 0xF0 && б(1) < 0x90) ||
        (c == 0xF4 && б(1) >= 0x90))
        return 0;
    return n;
}

// A JSON string of т appended to в; bytes that are not UTF-8 become U+FFFD.
void jsonСтрока(std::string& в, std::string_view т) {
    в += '"';
    // The header has no increment because each branch advances i by the number of bytes it
    // consumed.
    for (std::size_t i = 0; i < т.size();) {
        const unsigned char c = static_cast<unsigned char>(т[i]);
        if (c == '"' || c == '\\') {
            в += '\\';
            в += static_cast<char>(c);
            ++i;
        } else if (c < 0x20) {
            switch (c) {
            case '\b': в += "\\b"; break;
            case '\f': в += "\\f"; break;
            case '\n': в += "\\n"; break;
            case '\r': в += "\\r"; break;
            case '\t': в += "\\t"; break;
            default: fmt::format_to(std::back_inserter(в), "\\u{:04x}", c);
            }
            ++i;
        } else if (c < 0x80) {
            в += static_cast<char>(c);
            ++i;
        } else if (const std::size_t n = длинаUtf8(т, i)) {
            в.append(т.substr(i, n));
            i += n;
        } else {
            // One byte is replaced and scanning resumes at the next. For E2 82 41, E2 lacks its
            // third byte and 82 cannot start a sequence, so the result is two U+FFFD and then "A".
            в += "\xEF\xBF\xBD";
            ++i;
        }
    }
    в += '"';
}

constexpr std::int64_t кСтраницаТочностьМс = 30'000;  // a newer last page alone resends a row this late
constexpr std::size_t кУдалённыхМакс = 1000;
constexpr std::size_t кРядовСтраницы = 100;  // rows a page of the list, as the list page shows them

bool проблема(ВидЗдоровья з) {
    return з == ВидЗдоровья::входНеУдался || з == ВидЗдоровья::сессияПотеряна || з == ВидЗдоровья::страницаНечитаема;
}

}  // namespace

// An unknown name comes back unchanged as the same view, so the result must not outlive the
// caller's string.
std::string_view СловаСостояния(std::string_view имя) {
    for (const Слово& с : кСлова)
        if (с.имя == имя) return с.слова;
    return имя;
}

std::string СловаСостоянийJson() {
    nlohmann::json j = nlohmann::json::object();
    for (const Слово& с : кСлова) j[std::string(с.имя)] = std::string(с.слова);
    return j.dump();
}

std::string ЗанятиеБота(ИБот& бот, bool отсчёт) {
    // The battle first: while it registers, waits or fights, that is what the bot does.
    const auto бой = Бой(бот);
    if (бой.режим == "регистрация" || бой.режим == "ожидание" || бой.режим == "бой") {
        std::string т = std::string(СловаСостояния(бой.режим));
        if (отсчёт && бой.режим == "ожидание" && бой.доНачалаМс > 0) т += ", до начала " + ДлитРус(бой.доНачалаМс);
        if (бой.режим == "бой") т += fmt::format(", выстрелов {}", бой.выстрелов);
        return т;
    }
    std::string т;
    if (ИБазаШахта* ш = Шахта(бот)) {
        const std::string сост = ш->АренаСостояние().Состояние();
        const auto уровень = Знач(ш->Уровень());
        if (уровень == 0 && (сост.empty() || сост == "старт")) {
            // Not read yet: nothing to say.
        } else if (уровень == 0) {
            т = "шахта не построена";
        } else {
            т = fmt::format("шахта: {}", сост.empty() ? "—" : СловаСостояния(сост));
            const std::string продукт = ш->ПродуктИмяСейчас();
            if (сост == "режим_работа" && !продукт.empty()) {
                т += ", " + продукт;
                if (const auto кол = ш->ПродуктКолСейчас()) т += fmt::format(" {}", кол);
            }
        }
    }
    // The arsenal's work, when it has any.
    if (auto* а = Арсенал(бот); а && а->АренаСостояние().Состояние() == "режим_работа") {
        const std::string продукт = а->ПродуктИмяСейчас();
        if (!продукт.empty()) т += (т.empty() ? "" : "; ") + std::string("арсенал: ") + std::string(СловаСостояния(продукт));
    }
    return т;
}

// Only "up" can turn into "slow"; other states pass through whatever the average delay is. The
// returned view may point into the argument.
std::string_view СостояниеСайта(std::string_view поБотам, double средняяСек) {
    if (поБотам == "up" && средняяСек > кМедленныйСайтСек) return "slow";
    return поБотам;
}

// ---- the bot list ----

struct ЛентаБотов::Ряд {
    std::int64_t номер = 0;
    std::uint64_t версия = 0;
    std::int64_t страницаМс = 0;  // the last page's time as sent
    std::int64_t боюМс = 0;       // the battle's start as sent (0: not waiting for one)
    std::string_view здоровье;    // its health code, for the filters
    bool проблема = false;
    std::string имя;
    std::string текст;            // the row's JSON
};

// The creation time serves as the epoch. A since issued by an earlier feed carries a different one
// and so gets the full list, not a comparison between unrelated version counters.
ЛентаБотов::ЛентаБотов(ИБотоФерма& ферма, Длит период)
    : ферма_(ферма), период_(период), эпоха_(Часы::СейчасМс()) {}

ЛентаБотов::~ЛентаБотов() = default;

struct ЛентаБотов::Цифры {
    std::int64_t золото = 0, серебро = 0, топливо = 0;
    bool мало = false, проблема = false, прежние = false;
};

namespace {
// A moment that drifts as it is read again (a countdown's deadline, a page's time) is sent
// anew only once it moved by точность: the page counts it down itself.
std::int64_t сТочностью(std::int64_t было, std::int64_t стало, std::int64_t точность) {
    if (было == 0 || стало == 0 || стало < было - точность || стало - было >= точность) return стало;
    return было;
}
}  // namespace

ЛентаБотов::Цифры ЛентаБотов::прочесть(ИБот& бот, Ряд& ряд) {
    const auto с = бот.Здоровье().Снимок();
    // A newer last page alone does not make the row new until it is кСтраницаТочностьМс newer:
    // the page shows ages, and rows of bots that just fetch pages stay unchanged.
    const auto страница = с.последняяСтраницаМс;
    if (ряд.страницаМс == 0 || страница < ряд.страницаМс || страница - ряд.страницаМс >= кСтраницаТочностьМс)
        ряд.страницаМс = страница;
    // The figures of this run, or the last known ones until the first page of this run.
    ЦифрыБота известно;
    if (auto* ц = бот.Сервер().Цифры()) известно = ц->Показать(бот);
    else {
        auto& ангар = бот.Ангар();
        известно.золото = Знач(ангар.Золото());
        известно.серебро = Знач(ангар.СереброВсего());
        известно.топливо = Знач(ангар.Топливо());
        известно.уровень = Знач(ангар.Уровень());
    }
    Цифры ц{известно.золото, известно.серебро, известно.топливо};
    ц.прежние = известно.прежние;
    ц.мало = (страница != 0 || известно.прежние) && ц.топливо < кМалоТоплива;
    ц.проблема = проблема(с.здоровье) || с.сайтНеОтвечает || с.отказПароляМс != 0 || с.проксиНеОтвечает;
    // A stopped bot does nothing: its scenes keep their last states, which are not what it does.
    const bool стоит = с.оператором || бот.Контекст().Завершён();
    const auto бой = стоит ? СражениеСводка{} : Бой(бот);
    const std::int64_t боюМс = бой.режим == "ожидание" && бой.доНачалаМс > 0 ? Часы::СейчасМс() + бой.доНачалаМс : 0;
    ряд.боюМс = сТочностью(ряд.боюМс, боюМс, 2000);
    ряд.здоровье = СнимокЗдоровья::Код(с.здоровье);
    ряд.проблема = ц.проблема;
    const auto ход = Ход(бот, с);
    занятие_ = известно.прежние ? известно.занятие : стоит ? std::string() : ЗанятиеБота(бот, false);
    auto& в = буфер_;
    auto вставить = std::back_inserter(в);
    в.clear();
    fmt::format_to(вставить, "{{\"auto\":{},\"battleMs\":{},\"doing\":", бот.АвтоИграЕсли(), ряд.боюМс);
    jsonСтрока(в, занятие_);
    fmt::format_to(вставить, ",\"figuresMs\":{},\"fuel\":{},\"gold\":{},\"health\":\"{}\",\"healthText\":",
                   известно.прежние ? известно.мс : 0, ц.топливо, ц.золото, ряд.здоровье);
    jsonСтрока(в, СловаЗдоровья(с));
    fmt::format_to(вставить, ",\"level\":{},\"lowFuel\":{},\"name\":", известно.уровень, ц.мало);
    ряд.имя = бот.Имя();
    jsonСтрока(в, ряд.имя);
    fmt::format_to(вставить, ",\"nextLoginMs\":{},\"number\":{},\"pageMs\":{},\"problem\":{},\"reason\":",
                   с.следующийВходМс, бот.Номер(), ряд.страницаМс, ц.проблема);
    jsonСтрока(в, с.причина);
    fmt::format_to(вставить, ",\"refused\":{},\"run\":\"{}\",\"runText\":\"{}\",\"silver\":{},\"siteDown\":{},"
                   "\"stale\":{},\"work\":{}}}",
                   с.отказПароляМс != 0, ход.код, ход.слова, ц.серебро, с.сайтНеОтвечает, известно.прежние,
                   бот.ЕслиПуск());
    return ц;
}

namespace {
// The health code of a number whose record is gone: no bot plays it.
constexpr std::string_view кЗаписьПотеряна = "record_gone";
}  // namespace

void ЛентаБотов::пропавший(Ряд& ряд) {
    ряд.здоровье = кЗаписьПотеряна;
    ряд.проблема = true;
    ряд.имя.clear();
    буфер_.clear();
    fmt::format_to(std::back_inserter(буфер_),
                   "{{\"auto\":false,\"battleMs\":0,\"doing\":\"\",\"figuresMs\":0,\"fuel\":0,\"gold\":0,"
                   "\"health\":\"{}\",\"healthText\":\"запись потеряна\",\"level\":0,\"lowFuel\":false,"
                   "\"name\":\"\",\"nextLoginMs\":0,\"number\":{},\"pageMs\":0,\"problem\":true,"
                   "\"reason\":\"запись бота потеряна или не читается: бот не играет\",\"refused\":false,"
                   "\"run\":\"idle\",\"runText\":\"не играет\",\"silver\":0,\"siteDown\":false,"
                   "\"stale\":false,\"work\":false}}",
                   кЗаписьПотеряна, ряд.номер);
}

void ЛентаБотов::обновить() {
    // The bots, and the numbers of the list whose records are gone (a null bot), by number.
    std::vector<std::pair<std::int64_t, std::shared_ptr<ИБот>>> все;
    for (auto& бот : фигуры::БотыПоНомерам(ферма_)) все.emplace_back(бот->Номер(), std::move(бот));
    const auto нет = ферма_.БезЗаписи();
    пропавших_ = нет.size();
    if (!нет.empty()) {
        for (const auto н : нет) все.emplace_back(н, nullptr);
        std::ranges::sort(все, {}, &decltype(все)::value_type::first);  // the bots come by number already
    }
    const std::uint64_t след = версия_ + 1;
    bool изменилось = false;
    std::vector<Ряд> новые;
    новые.reserve(все.size());
    std::int64_t золото = 0, серебро = 0, топливо = 0, малоТоплива = 0, проблем = 0, прежних = 0;
    auto старый = ряды_.begin();
    auto удалить = [&](const Ряд& р) {
        удалённые_.push_back({р.номер, след});
        изменилось = true;
    };
    for (const auto& [номер, бот] : все) {
        while (старый != ряды_.end() && старый->номер < номер) удалить(*старый++);
        Ряд ряд;
        if (старый != ряды_.end() && старый->номер == номер) ряд = std::move(*старый++);
        ряд.номер = номер;
        Цифры ц;
        if (бот) {
            ц = прочесть(*бот, ряд);
        } else {
            пропавший(ряд);
            ц.проблема = true;
        }
        if (ряд.текст != буфер_) {
            ряд.текст.assign(буфер_);
            ряд.версия = след;
            изменилось = true;
        }
        золото += ц.золото;
        серебро += ц.серебро;
        топливо += ц.топливо;
        малоТоплива += ц.мало;
        проблем += ц.проблема;
        прежних += ц.прежние;
        новые.push_back(std::move(ряд));
    }
    while (старый != ряды_.end()) удалить(*старый++);
    ряды_ = std::move(новые);
    if (удалённые_.size() > кУдалённыхМакс) {
        const auto лишних = удалённые_.size() - кУдалённыхМакс;
        полнаяОт_ = удалённые_[лишних - 1].версия;
        удалённые_.erase(удалённые_.begin(), удалённые_.begin() + static_cast<std::ptrdiff_t>(лишних));
    }
    if (изменилось) версия_ = след;

    auto ферма = СостояниеФермы(ферма_);
    const double средняя = метрики::ЗадержкаСредняя();
    ферма["site"] = std::string(СостояниеСайта(ферма["site"].get<std::string>(), средняя));
    ферма["latencySec"] = std::round(средняя * 100) / 100;
    ферма["total"] = ряды_.size();
    ферма["gold"] = золото;
    ферма["silver"] = серебро;
    ферма["fuel"] = топливо;
    ферма["lowFuel"] = малоТоплива;
    ферма["problems"] = проблем;
    ферма["staleBots"] = прежних;
    сводка_ = ферма.dump();
}

void ЛентаБотов::ЕслиПора() {
    const auto сейчас = Часы::СейчасМс();
    if (прочитаноМс_ < 0 || сейчас - прочитаноМс_ >= период_.count() || сейчас < прочитаноМс_ ||
        ферма_.Сколько() + пропавших_ != ряды_.size()) {
        обновить();
        прочитаноМс_ = сейчас;
        ++чтений_;
    }
}

std::string ЛентаБотов::Ответ(std::string_view since) {
    ЕслиПора();
    // "now" is the time of the read, not of the request, so between two reads the same since gives
    // the same answer and it can be kept.
    const auto сейчас = прочитаноМс_;
    // since is "<epoch>.<version>" as an earlier answer gave it.
    bool полный = true;
    // With epoch 5000, version 45 and полнаяОт_ 0, a since of "5000.42" yields the rows and
    // removals of versions 43 to 45. An empty since has no dot and leaves полный true.
    std::uint64_t от = 0;
    if (const auto точка = since.find('.'); точка != std::string_view::npos) {
        std::int64_t эпоха = 0;
        const auto э = since.substr(0, точка), в = since.substr(точка + 1);
        const auto р1 = std::from_chars(э.data(), э.data() + э.size(), эпоха);
        const auto р2 = std::from_chars(в.data(), в.data() + в.size(), от);
        // from_chars stops quietly at the first odd character, reading "12x" as 12, so the end
        // pointers are checked too. A version above the current one was not issued by this feed,
        // and one below полнаяОт_ predates the removals still logged.
        полный = р1.ec != std::errc{} || р1.ptr != э.data() + э.size() || р2.ec != std::errc{} ||
                 р2.ptr != в.data() + в.size() || эпоха != эпоха_ || от > версия_ || от < полнаяОт_;
    }
    std::string о;
    // Only a capacity estimate, taken from the first row's length; a wrong guess costs a
    // reallocation and does not change the answer.
    о.reserve(64 + сводка_.size() + (полный ? ряды_.size() * (ряды_.empty() ? 0 : ряды_.front().текст.size() + 8) : 256));
    auto вставить = std::back_inserter(о);
    fmt::format_to(вставить, "{{\"full\":{},\"now\":{},\"removed\":[", полный, сейчас);
    bool первый = true;
    if (!полный)
        for (const auto& у : удалённые_)
            if (у.версия > от) {
                // A bot removed and then added again under the same number can stand in both
                // lists, so a reader has to apply "removed" before "rows".
                fmt::format_to(вставить, "{}{}", первый ? "" : ",", у.номер);
                первый = false;
            }
    о += "],\"rows\":[";
    первый = true;
    for (const auto& р : ряды_)
        if (полный || р.версия > от) {
            if (!первый) о += ',';
            о += р.текст;
            первый = false;
        }
    о += "],\"summary\":";
    о += сводка_;
    fmt::format_to(вставить, ",\"version\":\"{}.{}\"}}", эпоха_, версия_);
    return о;
}

namespace {
// Letters of either case alike: ASCII and Cyrillic, the alphabets of logins.
std::string нижние(std::string_view т) {
    std::string р;
    р.reserve(т.size());
    for (std::size_t i = 0; i < т.size(); ++i) {
        const auto c = static_cast<unsigned char>(т[i]);
        if (c >= 'A' && c <= 'Z') {
            р += static_cast<char>(c + 32);
        } else if (c == 0xD0 && i + 1 < т.size()) {
            // А..П (D0 90..9F) → а..п (D0 B0..BF); Р..Я (D0 A0..AF) → р..я (D1 80..8F); Ё (D0 81) → ё (D1 91).
            const auto d = static_cast<unsigned char>(т[i + 1]);
            if (d >= 0x90 && d <= 0x9F) р += {static_cast<char>(0xD0), static_cast<char>(d + 0x20)};
            else if (d >= 0xA0 && d <= 0xAF) р += {static_cast<char>(0xD1), static_cast<char>(d - 0x20)};
            else if (d == 0x81) р += {static_cast<char>(0xD1), static_cast<char>(0x91)};
            else р += {static_cast<char>(c), static_cast<char>(d)};
            ++i;
        } else {
            р += static_cast<char>(c);
        }
    }
    return р;
}
}  // namespace

std::string ЛентаБотов::Отбор(std::string_view health, std::string_view q, std::size_t page, std::size_t per) {
    ЕслиПора();
    const std::string иск = нижние(q);
    std::vector<const Ряд*> подходят;
    for (const auto& р : ряды_) {
        if (!health.empty() && (health == "problems" ? !р.проблема : р.здоровье != health)) continue;
        if (!иск.empty() && нижние(р.имя).find(иск) == std::string::npos) continue;
        подходят.push_back(&р);
    }
    per = std::max<std::size_t>(per, 1);
    const std::size_t страниц = std::max<std::size_t>((подходят.size() + per - 1) / per, 1);
    page = std::clamp<std::size_t>(page, 1, страниц);
    std::string о;
    auto вставить = std::back_inserter(о);
    fmt::format_to(вставить, "{{\"full\":true,\"matched\":{},\"now\":{},\"page\":{},\"pages\":{},\"per\":{},"
                   "\"removed\":[],\"rows\":[",
                   подходят.size(), прочитаноМс_, page, страниц, per);
    const std::size_t от = (page - 1) * per;
    for (std::size_t i = от; i < подходят.size() && i < от + per; ++i) {
        if (i > от) о += ',';
        о += подходят[i]->текст;
    }
    о += "],\"summary\":";
    о += сводка_;
    fmt::format_to(вставить, ",\"version\":\"{}.{}\"}}", эпоха_, версия_);
    return о;
}

namespace {

// ---- the routes ----

// A parameter of the request's query; empty when absent or when the query does not parse.
std::string параметр(const Запрос& з, std::string_view имя) {
    auto р = restinio::try_parse_query<restinio::parse_query_traits::relaxed>(з.зап->header().query());
    if (!р || !р->has(имя)) return {};
    return std::string(р->get_param(имя).value_or(""));
}

Ответ json(std::string тело) {
    Ответ о;
    о.тип = "application/json";
    о.тело = std::move(тело);
    // These answers describe a moment, so browsers and proxies are told not to store them.
    о.Заг(restinio::http_field::cache_control, "no-store");
    return о;
}

class Консоль : public std::enable_shared_from_this<Консоль> {
public:
    explicit Консоль(ИВебСервер* вс) : серв_(&вс->Сервер()), прил_(&вс->Файбер()), лента_(серв_->ServBots()) {}

    void Маршруты() {
        auto я = shared_from_this();
        прил_->Get("/api/bots", СВходом([я](const Запрос& з) { return я->списокБотов(з); }));
        прил_->Get("/api/words", СВходом([](const Запрос&) { return json(СловаСостоянийJson()); }));
        прил_->Get("/api/bots.csv", СВходом([я](const Запрос& з) { return я->спискомCsv(з); }));
        прил_->Get("/api/bot/:number/figures", СВходом([я](const Запрос& з) { return я->цифры(з.Парам("number")); }));
        прил_->Get("/gui/events", СВходом([я](const Запрос&) { return я->страница("events", true); }));
        прил_->Get("/gui/charts", СВходом([я](const Запрос&) { return я->страница("charts", false); }));
    }

private:
    мус::data основа() const {
        мус::data д;
        д.set("Title", "ZelVark");
        return д;
    }


    // A page with the bots for its filter, by ascending number.
    Ответ страница(std::string_view имя, bool сБотами) const {
        мус::data д = основа();
        if (сБотами) {
            const auto боты = фигуры::БотыПоНомерам(серв_->ServBots());
            мус::data список{мус::data::type::list};
            for (const auto& б : боты) {
                мус::data с;
                с.set("number", Дес(б->Номер()));
                с.set("name", б->Имя());
                список.push_back(с);
            }
            д.set("bots", список);
        }
        return прил_->Шаблоны().Показать(имя, std::move(д));
    }

    // The bot list as the operator sees it, every row that matches health= and q=.
    Ответ спискомCsv(const Запрос& з) {
        const auto j = nlohmann::json::parse(лента_.Отбор(параметр(з, "health"), параметр(з, "q"), 1, SIZE_MAX), nullptr, false);
        std::string т(кНачалоCsv);
        СтрокаCsv(т, {"номер", "имя", "здоровье", "причина", "ход", "занятие", "автозапуск", "золото", "серебро", "топливо",
                      "уровень", "последняя страница", "цифры на", "пароль не принят"});
        const auto время = [](const nlohmann::json& мс) {
            const auto м = мс.is_number() ? мс.get<std::int64_t>() : 0;
            return м ? ВремяСобытия(м) : std::string();
        };
        for (const auto& р : j.is_object() ? j["rows"] : nlohmann::json::array()) {
            const auto с = [&](const char* к) { return р.value(к, std::string()); };
            const auto ч = [&](const char* к) { return std::to_string(р.value(к, std::int64_t{0})); };
            const auto цифрыНа = р.value("stale", false) ? время(р["figuresMs"]) : время(р["pageMs"]);
            СтрокаCsv(т, {ч("number"), с("name"), с("healthText"), с("reason"), с("runText"), с("doing"),
                          р.value("auto", false) ? "да" : "нет", ч("gold"), ч("silver"), ч("fuel"), ч("level"),
                          время(р["pageMs"]), цифрыНа, р.value("refused", false) ? "да" : "нет"});
        }
        return ОтветCsv(std::move(т), "zelvark-bots.csv");
    }

    // The figures the bot's page shows: this run's, or the last known ones with their time.
    Ответ цифры(const std::string& номер) const {
        const auto н = ПрочестьЧисло(номер);
        auto бот = н ? серв_->ServBots().Get(static_cast<БотНомер>(н.знач)) : nullptr;
        if (!бот) return Ответ::Json({{"error", "нет такого бота"}});
        ЦифрыБота ц;
        if (auto* известные = серв_->Цифры()) ц = известные->Показать(*бот);
        return json(nlohmann::json{{"gold", ц.золото}, {"silver", ц.серебро}, {"fuel", ц.топливо}, {"level", ц.уровень},
                                   {"doing", ц.занятие}, {"ms", ц.мс}, {"stale", ц.прежние}, {"nowMs", Часы::СейчасМс()}}
                        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }

    // With a filter or a page asked for, that page of the matching rows; else the rows changed
    // since the version the page holds.
    Ответ списокБотов(const Запрос& з) {
        const auto health = параметр(з, "health"), q = параметр(з, "q"), page = параметр(з, "page"),
                   per = параметр(з, "per");
        if (health.empty() && q.empty() && page.empty() && per.empty()) return лента(параметр(з, "since"));
        const auto стр = ПрочестьЧисло(page), поСколько = ПрочестьЧисло(per);
        return json(лента_.Отбор(health, q, стр && стр.знач > 0 ? static_cast<std::size_t>(стр.знач) : 1,
                                 поСколько && поСколько.знач > 0 ? static_cast<std::size_t>(std::min<std::int64_t>(поСколько.знач, 1000))
                                                                : кРядовСтраницы));
    }

    // The list's answers, gzip made once, kept per since until the rows are read again: pages
    // open at the same version all ask the same.
    Ответ лента(const std::string& since) {
        // Comes before the kept answers are searched, as a new read makes them stale and the
        // counter then differs.
        лента_.ЕслиПора();
        if (лента_.Чтений() != чтениеОтветов_) {
            ответыЛенты_.clear();
            чтениеОтветов_ = лента_.Чтений();
        }
        for (const auto& [с, о] : ответыЛенты_)
            if (с == since) return о;
        Ответ о = json(лента_.Ответ(since));
        о.Сжать();  // the body and its gzip shared: a kept copy costs no copy of either
        // Once four answers are kept, further since values are still served but not stored, which
        // bounds the memory whatever clients send.
        if (ответыЛенты_.size() < кОтветовЛенты) ответыЛенты_.emplace_back(since, о);
        return о;
    }

    static constexpr std::size_t кОтветовЛенты = 4;  // the full list and a few versions: pages that keep up
    ИСервер* серв_;
    ВебПрил* прил_;
    ЛентаБотов лента_;
    std::uint64_t чтениеОтветов_ = 0;
    std::vector<std::pair<std::string, Ответ>> ответыЛенты_;
};

}  // namespace

void ПодключитьКонсоль(ИВебСервер* вс) {
    std::make_shared<Консоль>(вс)->Маршруты();
    ПодключитьДобавлениеСписком(вс);
}

}  // namespace zv
