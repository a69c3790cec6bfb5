#include "net/bot_net.hpp"

#include "net/web_worker.hpp"
#include "runtime/http.hpp"

namespace zv {
namespace {

// The cookie list of a bot: the site's own cookies live in the client's jar; this list holds
// the one cookie the browser's page script would add.
class BotCookie final : public ИБотКуки {
public:
    std::vector<Кука> Получ() override {
        std::shared_lock з(block_);
        return cookie_;
    }
    Рез<> Уст(const std::vector<Кука>* куки) override {
        std::unique_lock з(block_);
        if (!куки) return Ош("NetCookie.Уст(): cookie is nil");
        cookie_ = {Кука{"_ym_visorc", "w"}};
        return {};
    }
private:
    std::vector<Кука> cookie_;
    std::shared_mutex block_;
};

struct БотВебСокет {
    HttpКлиент клиент;
    BotCookie куки;
};

class ЗелБотСеть final : public ИБотСеть {
public:
    explicit ЗелБотСеть(ИБот* бот) : бот_(бот), ctx_(бот->Контекст().Дочерний()) {
        вебВоркер_ = НовВебВоркер(this, &вебСокет_.клиент);
    }
    ИБот& Бот() override { return *бот_; }
    ИВебВоркер& ВебВоркер() override { return *вебВоркер_; }
    БезопБул& ЕслиОнлайн() override { return еслиОнлайн_; }
    zv::Контекст Контекст() override { return ctx_; }
    ИБотКуки& Куки() override { return вебСокет_.куки; }
    void Отмена() override { ctx_.Отменить(); }
    HttpКлиент& Клиент() { return вебСокет_.клиент; }

private:
    ИБот* бот_;
    БотВебСокет вебСокет_;
    БезопБул еслиОнлайн_;
    zv::Контекст ctx_;
    std::unique_ptr<ИВебВоркер> вебВоркер_;
};

// The browser-like login walk: main page, sign-in link, login form, form post.
class БотСетьЛогин {
public:
    БотСетьЛогин(ЗелБотСеть* сеть, HttpКлиент* conn) : сеть_(сеть), conn_(conn), куки_(&сеть->Куки()) {}

    Задача<Рез<>> подключить() {
        auto ссылка = co_await получСтрГлав();
        if (!ссылка)
            co_return Ош("БотСетьЛогин.подключить(): при получении главной страницы, err=\n\t{}",
                         ссылка.error().текст);
        if (!ссылка->empty()) {
            auto стр = co_await получСтрЛогин(*ссылка);
            if (!стр)
                co_return Ош("БотСетьЛогин.подключить(): при получении страницы логина, err=\n\t{}",
                             стр.error().текст);
            if (auto р = co_await выполнитьЛогин(*стр); !р)
                co_return Ош("БотСетьЛогин.подключить(): при выполнении логина, err=\n\t{}", р.error().текст);
            co_return Рез<>{};
        }
        // No sign-in link: the jar's session is taken as signed in.
        auto ответ = co_await conn_->Get(сеть_->Контекст(), игра() + "/angar");
        if (!ответ)
            co_return Ош("БотСетьЛогин.подключить(): in make request, err=\n\t{}", ответ.error().текст);
        co_return Рез<>{};
    }

private:
    static const std::string& игра() { return Настр().игра; }

    // The sign-in link of the main page, or empty when the page has none.
    Задача<Рез<std::string>> получСтрГлав() {
        auto ответ = co_await conn_->Get(сеть_->Контекст(), игра() + "/");
        if (!ответ) co_return Ош("БотСетьЛогин.получСтрГлав(): err=\n\t{}", ответ.error().текст);
        if (!ответ->куки.empty()) {
            std::vector<ИБотКуки::Кука> принятые;
            for (auto& к : ответ->куки) принятые.push_back({к.substr(0, к.find('=')), ""});
            if (auto р = куки_->Уст(&принятые); !р)
                co_return Ош("БотСетьЛогин.получСтрГлав(): при установки куки, err=\n\t{}", р.error().текст);
        }
        Страница стр(std::move(ответ->тело));
        auto строка = стр.ПерваяС("w:id=\"showSigninLink\"");
        if (строка.empty()) co_return std::string();
        auto p = строка.find("href=\"");
        if (p == std::string_view::npos)
            co_return Ош("БотСетьЛогин.получСтрГлав(): в строке входа нет href=\"");
        auto путь = строка.substr(p + 6);
        путь = путь.substr(0, путь.find("\"><span><span>"));
        co_return игра() + "/" + std::string(путь);
    }

    Задача<Рез<std::string>> получСтрЛогин(const std::string& ссылка) {
        auto ответ = co_await conn_->Get(сеть_->Контекст(), ссылка);
        if (!ответ)
            co_return Ош("БотСетьЛогин.получСтрЛогин(): in mske GET-request for send login page, err=\n\t{}",
                         ответ.error().текст);
        co_return std::move(ответ->тело);
    }

    Задача<Рез<>> выполнитьЛогин(const std::string& страница) {
        Страница стр(страница);
        auto строка = стр.ПерваяС("<form w:id=\"loginForm\" id=");
        if (строка.empty()) co_return Ош("БотСетьЛогин.выполнитьЛогин(): на странице нет формы входа");
        auto p = строка.find(" action=\"");
        if (p == std::string_view::npos)
            co_return Ош("БотСетьЛогин.выполнитьЛогин(): в форме входа нет action=\"");
        auto действие = строка.substr(p + 9);
        действие = действие.substr(0, действие.find("\"><div style="));
        auto& бот = сеть_->Бот();
        // Built before the co_await: g++ 12 mishandles braced lists inside co_await expressions.
        std::vector<std::pair<std::string, std::string>> поля{
            {"id1_hf_0", ""}, {"login", бот.Имя()}, {"password", бот.Пароль()}};
        auto ответ = co_await conn_->PostForm(сеть_->Контекст(), игра() + "/" + std::string(действие),
                                              std::move(поля));
        if (!ответ)
            co_return Ош("БотСетьЛогин.makePostLogin(): in get POST-login response, err=\n\t{}",
                         ответ.error().текст);
        for (auto& к : куки_->Получ()) conn_->КукаВБанку(игра() + "/", к.имя, к.знач);
        co_return Рез<>{};
    }

    ЗелБотСеть* сеть_;
    HttpКлиент* conn_;
    ИБотКуки* куки_;
};

}  // namespace

Задача<Рез<std::unique_ptr<ИБотСеть>>> НовЗелБотСеть(ИБот* бот) {
    if (!бот) co_return Ош("НовЗелБотСеть(): IBot == nil");
    Плог("НовЗелБотСеть(): имя={}\n", Кав(бот->Имя()));
    auto сеть = std::make_unique<ЗелБотСеть>(бот);
    БотСетьЛогин логин(сеть.get(), &сеть->Клиент());
    if (auto р = co_await логин.подключить(); !р)
        co_return Ош("НовЗелБотСеть(): при создании BotNetLogin, err=\n\t{}",
                     fmt::format("НовБотСетьЛогин() in connect to server, err=\n\t{}", р.error().текст));
    сеть->ЕслиОнлайн().Уст();
    co_return std::unique_ptr<ИБотСеть>(std::move(сеть));
}

}  // namespace zv
