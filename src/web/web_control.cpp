#include "web/web_control.hpp"

#include "arena/number.hpp"
#include "web/web_app.hpp"
#include "web/web_body.hpp"
#include "web/web_health.hpp"
#include "web/web_session.hpp"
#include "web/web_words.hpp"

namespace zv {
namespace {

struct Действие {
    std::string_view путь;  // after "/gui/bot/:number/"
    // What it does with the form's value it needs (the new password, proxy or hours); its
    // answer is the notice, or an error.
    Задача<Рез<std::string>> (*сделать)(ИСервер&, std::shared_ptr<ИБот>, std::string данные);
    std::string_view поле = {};  // the form field of that value; empty: none
};

Задача<Рез<std::string>> стоп(ИСервер&, std::shared_ptr<ИБот> б, std::string) {
    б->Закончить();
    co_return "Бот остановлен.";
}
Задача<Рез<std::string>> пуск(ИСервер& с, std::shared_ptr<ИБот> б, std::string) {
    auto р = co_await с.ServBots().Перезапустить(б->Номер());
    if (!р) co_return std::unexpected(р.error());
    co_return "Бот запущен.";
}
Задача<Рез<std::string>> автоВкл(ИСервер&, std::shared_ptr<ИБот> б, std::string) {
    б->АвтоИграУст();
    co_return "Автозапуск включён.";
}
Задача<Рез<std::string>> автоВыкл(ИСервер&, std::shared_ptr<ИБот> б, std::string) {
    б->АвтоИграСброс();
    co_return "Автозапуск выключен.";
}
Задача<Рез<std::string>> войти(ИСервер&, std::shared_ptr<ИБот> б, std::string) {
    б->ВойтиСейчас();
    co_return "Бот входит в игру заново.";
}
Задача<Рез<std::string>> пароль(ИСервер&, std::shared_ptr<ИБот> б, std::string новый) {
    auto р = co_await б->ПарольСменить(std::move(новый));
    if (!р) co_return std::unexpected(р.error());
    co_return "Пароль изменён, бот входит в игру с ним.";
}
Задача<Рез<std::string>> прокси(ИСервер& с, std::shared_ptr<ИБот> б, std::string новый) {
    auto р = co_await с.ServBots().ПроксиБота(б->Номер(), std::move(новый));
    if (!р) co_return std::unexpected(р.error());
    if (р->empty()) co_return "Прокси убран: бот входит в игру напрямую.";
    co_return fmt::format("Прокси изменён: бот входит в игру через {}.", *р);
}
Задача<Рез<std::string>> часы(ИСервер&, std::shared_ptr<ИБот> б, std::string новые) {
    if (auto р = б->ЧасыСменить(std::move(новые)); !р) co_return std::unexpected(р.error());
    co_return fmt::format("Часы игры: {}.", ЧасыБотаСловами(*б));
}
Задача<Рез<std::string>> удалить(ИСервер& с, std::shared_ptr<ИБот> б, std::string) {
    auto р = co_await с.ServBots().Удалить(б->Номер());
    if (!р) co_return std::unexpected(р.error());
    co_return fmt::format("Бот {} удалён.", Кав(б->Имя()));
}

const Действие кДействия[] = {
    {"stop", стоп}, {"start", пуск}, {"auto_on", автоВкл}, {"auto_off", автоВыкл},
    {"relogin", войти}, {"password", пароль, "password"}, {"proxy", прокси, "proxy"}, {"hours", часы, "hours"},
    {"remove", удалить},
};

// The first макс characters of a UTF-8 text, with "…" when there were more.
std::string начало(std::string_view т, std::size_t макс) {
    std::size_t i = 0;
    for (std::size_t знаков = 0; i < т.size(); ++i)
        if ((static_cast<unsigned char>(т[i]) & 0xC0) != 0x80 && знаков++ == макс) break;
    return i < т.size() ? std::string(т.substr(0, i)) + "…" : std::string(т);
}

}  // namespace

Ответ СЗаметкой(Ответ о, std::string_view текст) {
    // A notice is a sentence: what it echoes (a login, an error) is cut, so the cookie stays small.
    о.Заг(restinio::http_field::set_cookie,
          fmt::format("zv_notice={}; Path=/; Max-Age=60; SameSite=Lax{}", КодUrl(начало(текст, кЗнаковЗаметки)),
                      ВебTLS() ? "; Secure" : ""));
    return о;
}

// After a 303 the browser loads куда with GET, so reloading that page doesn't repeat the action.
Ответ ПереходСЗаметкой(std::string куда, std::string_view текст) {
    return СЗаметкой(Ответ::Переход(restinio::status_see_other(), std::move(куда)), текст);
}

namespace {
// Warning: a coroutine of its own rather than a lambda coroutine; g++ 12 mishandles their captures.
Задача<Ответ> управление(ИСервер* серв, const Действие* д, Запрос з) {
    const auto номер = ПрочестьЧисло(з.Парам("number"));
    auto бот = номер ? серв->ServBots().Get(номер.знач) : nullptr;
    if (!бот) co_return ПереходСЗаметкой("/gui/list_bot", "Бот не найден.");
    const std::string страница = fmt::format("/gui/bot/{}/state", номер.знач);
    Логгер("ВебГуи").Инфо("ВебГуи.управление(): бот={} действие={}\n", Внеш(бот->Имя(), 64), д->путь);
    std::string данные;
    if (!д->поле.empty()) {
        auto ок = ПривязатьТело(з.Заг(restinio::http_field::content_type), з.Тело(), {{д->поле, д->поле, &данные}});
        if (!ок) co_return ПереходСЗаметкой(страница, ПростымиСловами("ошибка в разборе формы: " + ок.error().текст));
    }
    // A bot another server of the farm plays: done there, answered from there.
    auto там = co_await серв->ServBots().Передать(номер.знач, std::string(д->путь), данные);
    Рез<std::string> итог;
    if (там) итог = std::move(*там);
    else итог = co_await д->сделать(*серв, бот, std::move(данные));
    if (!итог) {
        // The notice in one sentence; the chain goes to the log.
        Логгер("ВебГуи").Ошибка("ВебГуи.управление(): бот={} действие={}, ош=\n\t{}\n", Внеш(бот->Имя(), 64), д->путь,
                                итог.error().текст);
        co_return ПереходСЗаметкой(страница, ПростымиСловами(итог.error().текст));
    }
    co_return ПереходСЗаметкой(д->путь == "remove" ? "/gui/list_bot" : страница, *итог);
}

// A control another server of the farm queued for a bot this one plays.
Задача<Рез<std::string>> исполнить(ИСервер* серв, БотНомер номер, std::string путь, std::string данные) {
    auto бот = серв->ServBots().Get(номер);
    if (!бот) co_return Ош("бот {} не найден", номер);
    for (const Действие& д : кДействия)
        if (д.путь == путь) co_return co_await д.сделать(*серв, бот, std::move(данные));
    co_return Ош("нет действия {}", Кав(путь));
}
}  // namespace

void ПодключитьУправление(ИВебСервер* вс) {
    ИСервер* серв = &вс->Сервер();
    серв->ServBots().Исполнять([серв](БотНомер н, std::string путь, std::string данные) {
        return исполнить(серв, н, std::move(путь), std::move(данные));
    });
    for (const Действие& д : кДействия)
        вс->Файбер().PostЖдать(fmt::format("/gui/bot/:number/{}", д.путь),
                               СВходомЖдать([серв, д = &д](Запрос з) { return управление(серв, д, std::move(з)); }));
}

}  // namespace zv
