// The HTML pages: every NAME.tmpl.html of the template directory, loaded once, each one also
// a partial by its name ({{>head}}); values are HTML-escaped by the template engine.
#pragma once
#include "kernel/errors.hpp"
#include "web/web_app.hpp"

#include <kainjow/mustache.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace zv {

namespace мус = kainjow::mustache;

class Виды {
public:
    static constexpr std::string_view кРасширение = ".tmpl.html";

    // Reads every template of каталог; a missing directory or a template that does not parse
    // is an error naming it.
    static Рез<Виды> Загрузить(const std::filesystem::path& каталог);
    // An empty set: every page answers the error it was made with.
    explicit Виды(std::string ош = {}) : ошЗагрузки_(std::move(ош)) {}

    bool Есть(std::string_view имя) const { return шаблоны_.count(std::string(имя)) > 0; }
    // The data every page shares (the banner of the head): it sets them on a page's data when
    // given one, and answers a text that changes with them (for the pages kept rendered).
    using Общие = std::function<std::string(мус::data*)>;
    void ОбщиеУст(Общие ф) { общие_ = std::move(ф); }
    std::string КлючОбщих() const { return общие_ ? общие_(nullptr) : std::string(); }
    // The page имя rendered with данные (plus every template as a partial, and "page_" + имя
    // set, for the navigation and the title), or status 500 (the error logged) when it cannot
    // be rendered.
    Ответ Показать(std::string_view имя, мус::data данные) const;

private:
    struct Шаблон {
        std::string текст;
        // Warning: kainjow renders through a non-const object; one loop thread uses it.
        std::unique_ptr<мус::mustache> разбор;
    };
    std::map<std::string, Шаблон, std::less<>> шаблоны_;
    std::string ошЗагрузки_;
    Общие общие_;
};

// The "not_found" page with the words что and status 404; a plain text where it is missing.
Ответ СтраницаНеНайдена(const Виды& виды, std::string_view что);

}  // namespace zv
