/*
 * Loads the page templates once and renders them on request. Загрузить fills a map from name to
 * source text and parsed form; Показать adds the partials, the page mark and the banners to the
 * caller's data, then renders. Any failure on that way becomes the server error answer, and
 * СтраницаНеНайдена builds on Показать.
 */
#include "web/web_views.hpp"

#include <fstream>
#include <sstream>

namespace zv {

namespace fs = std::filesystem;

Рез<Виды> Виды::Загрузить(const fs::path& каталог) {
    std::error_code ec;
    fs::directory_iterator it(каталог, ec);
    if (ec)
        return Ош("Виды.Загрузить(): при чтении каталога шаблонов {}, ош=\n\t{}", Кав(каталог.string()),
                  ec.message());
    Виды в;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string файл = it->path().filename().string();
        if (!файл.ends_with(кРасширение) || !it->is_regular_file(ec)) continue;
        std::ifstream ф(it->path(), std::ios::binary);
        std::stringstream текст;
        текст << ф.rdbuf();
        // Fails when the file could not be opened; an empty file marks only the stream текст.
        if (!ф)
            return Ош("Виды.Загрузить(): при чтении шаблона {}", Кав(it->path().string()));
        // The source is kept beside the parsed form because partials are handed to the engine as
        // text.
        Шаблон ш{текст.str(), std::make_unique<мус::mustache>(текст.str())};
        if (!ш.разбор->is_valid())
            return Ош("Виды.Загрузить(): при разборе шаблона {}, ош=\n\t{}", Кав(файл),
                      ш.разбор->error_message());
        // "head.tmpl.html" is stored as "head", the name pages and partials use.
        в.шаблоны_.emplace(файл.substr(0, файл.size() - кРасширение.size()), std::move(ш));
    }
    return в;
}

Ответ Виды::Показать(std::string_view имя, мус::data данные) const {
    auto ошибка = [имя](std::string т) { return ОшибкаСервера(fmt::format("страница {}", Кав(имя)), т); };
    auto it = шаблоны_.find(имя);
    // After a failed load the map is empty, so each page reports the load error rather than a
    // missing template.
    if (it == шаблоны_.end())
        return ошибка(ошЗагрузки_.empty() ? fmt::format("Виды.Показать(): нет шаблона {}", Кав(имя))
                                          : ошЗагрузки_);
    for (const auto& [имяЧасти, часть] : шаблоны_) {
        // The pointer stays valid through the render: map nodes do not move and the map is not
        // changed here.
        const std::string* текст = &часть.текст;
        данные.set(имяЧасти, мус::partial([текст] { return *текст; }));
    }
    данные.set("page_" + std::string(имя), true);
    if (плашки_ && имя != "login" && имя != "not_found") {
        мус::data список{мус::data::type::list};
        for (const auto& п : плашки_()) {
            мус::data д;
            д.set("text", п.текст);
            д.set("kind", п.вид);
            // Keys without a value are left unset, so a template section on them is skipped.
            if (!п.ссылка.empty()) {
                д.set("link", п.ссылка);
                д.set("link_text", п.подписьСсылки);
            }
            if (!п.закрыть.empty()) д.set("dismiss", п.закрыть);
            список.push_back(std::move(д));
        }
        данные.set("banners", std::move(список));
    }
    std::string html = it->second.разбор->render(данные);
    // Checked again after parsing succeeded, because rendering records its own errors in the same
    // object.
    if (!it->second.разбор->is_valid())
        return ошибка(fmt::format("Виды.Показать(): при отрисовке {}, ош=\n\t{}", Кав(имя),
                                  it->second.разбор->error_message()));
    return Ответ::Html(std::move(html));
}

std::string Виды::КлючПлашек() const {
    std::string к;
    if (плашки_)
        for (const auto& п : плашки_()) к.append(п.текст).append(1, '\0').append(п.ссылка).append(1, '\0');
    return к;
}

Ответ СтраницаНеНайдена(const Виды& виды, std::string_view что) {
    Ответ о;
    if (виды.Есть("not_found")) {
        мус::data д;
        д.set("Title", "ZelVark");
        д.set("what", std::string(что));
        о = виды.Показать("not_found", std::move(д));
    } else {
        о = Ответ::Текст("404 Not Found");
    }
    // Only a 200 becomes 404, so the 500 of a "not_found" page that failed to render is kept.
    if (о.статус.status_code().raw_code() == 200) о.статус = restinio::status_not_found();
    return о;
}

}  // namespace zv
