/*
 * Runs the fuel attack as a chain of page fetches: each step searches the page it was given for a
 * button, cuts the link out and returns the answer as the next step's page. Цикл() drives the
 * chain from the fuel check to the two shots and stops on an error. A button or opponent line that
 * cannot be read goes to сбой(), which writes a report and hands back an empty page rather than an
 * error, so the chain still runs on to the later steps.
 */
#include "angar/fuel_attack.hpp"

#include "net/arena_net.hpp"
#include "runtime/files.hpp"

namespace zv {

// A shot: the button it presses, the end of that button's link, and its fault report.
struct ОписВыстрела {
    std::string_view кнопка;
    std::string_view конец;
    int шаг;                    // the report's number: attack_shoot<шаг>.html
    const char* ошибкаGet;
    bool безКнопкиДальше;       // no button: the lines go on unchanged (else a fault)
};

namespace {

constexpr std::string_view кВбой = "<span>В бой!</span>";
constexpr std::string_view кВбойНачало = "<a class=\"simple-but border mb1\" href=\"";
constexpr std::string_view кВбойКонец = "\"><span><span>В бой!</span></span></a>";
constexpr std::string_view кСоперник = "opponents-opponents-0";
constexpr std::string_view кСоперникНачало = "<td class=\"cntr\"><a href=\"";
constexpr std::string_view кСоперникКонец = "\"><img class=\"tank-img\" alt=\"tank\" src=\"/tankimg?";
constexpr std::string_view кКнопкаНачало = "<a class=\"simple-but border\" href=\"";
constexpr std::string_view кРеванш = "<span>Взять реванш</span>";
constexpr std::string_view кРеваншКонец = "\"><span><span>Взять реванш</span></span></a>";

const ОписВыстрела кПервый{"<span>Добить</span>", "\"><span><span>Добить</span></span></a>", 2,
                           "ТопливоБой.makeShooting(): in Get-response shoot2, err=\n\t{}", true};
const ОписВыстрела кВторой{"<span>Уничтожить</span>", "\"><span><span>Уничтожить</span></span></a>", 3,
                           "ТопливоБой.makeShooting(): in Get-response shoot3, err=\n\t{}", false};

struct ШагОтчёта {
    const char* имя;
    const char* функция;
};
// Indexed by шаг - 1, so the order must match the step numbers 1 to 3 used by the reports.
const ШагОтчёта кШаги[] = {
    {"fnShoot1", "\tNetClient.makeSelectBattle().fnShoot1()\n"},
    {"fnShoot2", "\tNetClient.makeShooting().fnShoot2()\n"},
    {"fnShoot3", "\tNetClient.makeShooting().fnShoot3()\n"},
};

std::string адрес(std::string_view ссылка) { return Настр().игра + "/" + std::string(ссылка); }

// The report, written off the loop; readable by the server's user alone.
Задача<Рез<>> записатьВне(std::string каталог, std::string путь, std::string текст) {
    Рез<> р;
    // The lambda refers to this coroutine's own parameters and locals, which stay alive in its
    // frame while it is suspended; taking the strings by value is what puts them there.
    co_await НаФайловомПотоке([&] { р = ЗаписатьЗакрытыйФайл(каталог, путь, текст); });
    if (!р) co_return Ош("ТопливоБой.отчёт(): {}", р.error().текст);
    co_return р;
}

}  // namespace

МеткаСцены МеткаВбой() {
    return МеткаЕсли("в бой за топливо", std::string(кВбой), МеткаСцены::Вид::ссылка, std::string(кВбойНачало),
                     std::string(кВбойКонец));
}

std::string ТекстОтчёта(int шаг, std::string_view время, std::string_view описание, std::string_view строка) {
    const auto& ш = кШаги[шаг - 1];
    std::string т = fmt::format("{} {}\n{}", время, ш.имя, ш.функция);
    auto строкой = [&т](std::string_view с) {
        if (!с.empty()) т.append("\t").append(с).append("\n");
    };
    // The bound is <= because p steps past each newline: for "a\nb" (size 3) p goes 0, 2, 4 and
    // stops after two lines. An empty description makes one pass that appends nothing.
    for (std::size_t p = 0; p <= описание.size();) {
        auto q = описание.find('\n', p);
        if (q == std::string_view::npos) q = описание.size();
        строкой(описание.substr(p, q - p));
        p = q + 1;
    }
    строкой(строка);
    return т;
}

ТопливоБой::ТопливоБой(ИАнгар* ангар, std::string каталог)
    : сеть_(НовАренаСеть(ангар, Настр().игра + "/battle", false)), ангар_(ангар), каталог_(std::move(каталог)),
      кнтБота_(ангар->Бот().Контекст()) {}

Рез<std::shared_ptr<ТопливоБой>> НовТопливоБой(ИАнгар* ангар, std::string каталог) {
    if (!ангар) return Ош("НовТопливоБой(): ИАнгар == nil");
    return std::make_shared<ТопливоБой>(ангар, std::move(каталог));
}

// Every 30 seconds; the loop holds the fuel attack and ends with the bot rather than never, so
// a stopped bot does not keep fighting with failing fetches.
Рез<> ТопливоБой::Пуск() {
    Повторять(кнтБота_, 30s, [сам = shared_from_this()] { return сам->проход(); });
    return {};
}

Задача<std::optional<Длит>> ТопливоБой::проход() {
    co_await Цикл();
    co_return 30s;
}

Задача<void> ТопливоБой::Цикл() {
    const auto топливо = ангар_->Топливо();
    // The threshold is inclusive: 298 ends the cycle, 299 starts a fight. Two answered shots then
    // take 299 to 239, below the threshold again.
    if (!топливо || топливо->Получ() < кПорог) co_return;
    Плог("Fuel.Run: val={}\n", топливо->Получ());
    auto бой = co_await начатьБой();
    // Errors of the first two steps end the cycle without a log line here; only the shots' errors
    // are logged.
    if (!бой) co_return;
    auto выбор = co_await выбратьБойСлабый(std::move(*бой));
    if (!выбор) co_return;
    auto р = co_await сделатьВыстрелы(std::move(*выбор));
    if (!р) Плог("ERRO ТопливоБой.findFuel(): in make shooting, err=\n\t{}\n", р.error().текст);
}

Задача<Рез<Страница>> ТопливоБой::начатьБой() {
    const auto строки = ангар_->СписПолучить();
    std::string_view ссылка;
    if (!текст::Вырезать(строки.ПерваяС(кВбой), кВбойНачало, кВбойКонец, ссылка))
        co_return Ош("ТопливоБой.начатьБой(): список строк для атаки пустой");
    auto стр = co_await сеть_->Get(адрес(ссылка));
    if (!стр) co_return Ош("ТопливоБой.начатьБой(): in make GET-request to battle, err=\n\t{}", стр.error().текст);
    co_return std::move(*стр);
}

Задача<Рез<Страница>> ТопливоБой::выбратьБойСлабый(Страница строки) {
    const auto i = строки.Найти(кСоперник);
    // A page without an opponent list is not a fault: the shots then look for their buttons on the
    // page already at hand.
    if (i < 0) co_return строки;
    const auto строка = строки[static_cast<std::size_t>(i)];
    std::string_view ссылка;
    if (!текст::Вырезать(строка, кСоперникНачало, кСоперникКонец, ссылка))
    {
        // An empty page comes back once the report is written. The first shot passes it through
        // and the second finds no button, so a fault here also leaves a report for step 3.
        auto р = co_await сбой(1, "в строке первого соперника нет ссылки на бой", std::string(строка));
        co_return р;
    }
    auto стр = co_await сеть_->Get(адрес(ссылка));
    if (!стр)
        co_return Ош("ТопливоБой.makeSelectBattle(): in GET-response select battle tank, err=\n\t{}", стр.error().текст);
    co_return std::move(*стр);
}

Задача<Рез<>> ТопливоБой::сделатьВыстрелы(Страница строки) {
    auto первый = co_await выстрел(кПервый, std::move(строки));
    if (!первый) co_return std::unexpected(первый.error());
    auto второй = co_await выстрел(кВторой, std::move(*первый));
    if (!второй) co_return std::unexpected(второй.error());
    // Reached only when neither shot returned an error; a fault whose report was written counts as
    // no error, so the refresh still happens.
    co_await ангар_->РесурсыОбновить();
    co_return Рез<>{};
}

Задача<Рез<Страница>> ТопливоБой::выстрел(ОписВыстрела о, Страница строки) {
    auto i = строки.Найти(о.кнопка);
    auto конец = о.конец;
    if (i < 0) {
        // The rematch button stands in for either shot's own button; its link ends differently, so
        // the closing text changes with it.
        i = строки.Найти(кРеванш);
        конец = кРеваншКонец;
    }
    if (i < 0) {
        if (о.безКнопкиДальше) co_return строки;
        auto описание = fmt::format("на странице боя нет кнопки выстрела\nстрок на странице: {}", строки.size());
        auto р = co_await сбой(о.шаг, std::move(описание), "");
        co_return р;
    }
    const auto строка = строки[static_cast<std::size_t>(i)];
    std::string_view ссылка;
    if (!текст::Вырезать(строка, кКнопкаНачало, конец, ссылка)) {
        auto р = co_await сбой(о.шаг, "в строке кнопки выстрела нет ссылки", std::string(строка));
        co_return р;
    }
    auto стр = co_await сеть_->Get(адрес(ссылка));
    // fmt::runtime is needed because the format string comes from a field, not a compile-time
    // constant.
    if (!стр) co_return Ош(fmt::runtime(о.ошибкаGet), стр.error().текст);
    // Lowered only after the fetch has succeeded, and by the same amount for a rematch link.
    if (auto топливо = ангар_->Топливо()) топливо->Уст(топливо->Получ() - кЗаВыстрел);
    co_return std::move(*стр);
}

Задача<Рез<Страница>> ТопливоБой::сбой(int шаг, std::string описание, std::string строка) {
    const auto время = МестноеВремя("%Y-%m-%d %H:%M:%S", true);
    auto путь = fmt::format("{}/attack_shoot{}.html", каталог_, шаг);
    auto отчёт = ТекстОтчёта(шаг, время, описание, строка);
    auto р = co_await записатьВне(каталог_, std::move(путь), std::move(отчёт));
    // A failed write is passed on as an error, which ends the cycle.
    if (!р) co_return std::unexpected(р.error());
    co_return Страница{};
}

}  // namespace zv
