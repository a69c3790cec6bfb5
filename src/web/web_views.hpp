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

// A banner at the top of every page behind the login while its cause lasts (the store's state,
// a change of the game's pages, an alert).
struct Плашка {
    std::string текст;
    std::string вид = "error";  // "error" or "warn": its colour
    std::string ссылка, подписьСсылки;  // an optional link to more
    std::string закрыть;  // a POST route that dismisses it; empty when only its cause can end it
};

class Виды {
public:
    static constexpr std::string_view кРасширение = ".tmpl.html";

    // Reads every template of каталог; a missing directory or a template that does not parse
    // is an error naming it.
    static Рез<Виды> Загрузить(const std::filesystem::path& каталог);
    // An empty set: every page answers the error it was made with.
    explicit Виды(std::string ош = {}) : ошЗагрузки_(std::move(ош)) {}

    bool Есть(std::string_view имя) const { return шаблоны_.count(std::string(имя)) > 0; }
    // The page имя rendered with данные (plus every template as a partial, and "page_" + имя
    // set, for the navigation and the title), or status 500 (the error logged) when it cannot
    // be rendered.
    Ответ Показать(std::string_view имя, мус::data данные) const;
    // Where the banners come from, asked at each page; none by default. The login and
    // not-found pages, which anyone may see, show none.
    void ПлашкиИз(std::function<std::vector<Плашка>()> f) { плашки_ = std::move(f); }
    // A text that changes with the banners, for a page kept rendered.
    std::string КлючПлашек() const;

private:
    struct Шаблон {
        std::string текст;
        // Warning: kainjow renders through a non-const object; one loop thread uses it.
        std::unique_ptr<мус::mustache> разбор;
    };
    std::map<std::string, Шаблон, std::less<>> шаблоны_;
    std::string ошЗагрузки_;
    std::function<std::vector<Плашка>()> плашки_;
};

// The "not_found" page with the words что and status 404; a plain text where it is missing.
Ответ СтраницаНеНайдена(const Виды& виды, std::string_view что);

}  // namespace zv
