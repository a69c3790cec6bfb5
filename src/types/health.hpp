// A bot's health as the operator sees it: whether it is logged in and playing, why not, the
// time of its last good game page and its last error. Written by the bot's login, its page
// fetcher and its scenes; read by the web pages at any time.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zv {

enum class ВидЗдоровья {
    вход,               // logging in
    играет,             // logged in and started
    входНеУдался,       // the login failed; tried again after a pause
    сессияПотеряна,     // the game dropped the session; logging in again
    страницаНечитаема,  // a scene's marker keeps missing: the game's layout changed
    остановлен,         // not started, or stopped by the operator
    спит,               // outside its hours of play: it sends nothing until they open
};

// Why a login failed; decides the pause before the next try.
enum class ПричинаВхода {
    нет,
    отказ,     // the game refused the login or password
    сайт,      // the game site did not answer (connection, time limit, 5xx)
    страница,  // the walk met a page it does not know
    прокси,    // the bot's proxy did not answer, or refused the connection or its credentials
};

// A scene's marker missing this many pages in a row marks the page unreadable.
inline constexpr int кПромаховДоНечитаемой = 3;

struct СнимокЗдоровья {
    ВидЗдоровья здоровье = ВидЗдоровья::вход;
    ПричинаВхода причинаВхода = ПричинаВхода::нет;
    std::string причина;              // in words, empty when there is nothing to say
    std::int64_t последняяСтраницаМс = 0;  // clock ms of the last good game page; 0: none yet
    std::int64_t следующийВходМс = 0;      // when a failed login is tried again; 0: not waiting
    std::string последняяОшибка;
    bool сайтНеОтвечает = false;      // the last fetch found the game site not answering
    bool оператором = false;          // stopped by the operator (not merely not started)
    std::int64_t отказПароляМс = 0;   // when the game last refused the password; 0: it took the last one
    std::int64_t ошибок = 0;          // failed fetches and logins since the bot was made
    bool проксиНеОтвечает = false;    // the last fetch or login failed at the bot's own proxy

    // Whether the bot's view of the game site counts for the farm's: it works, and its own way
    // to the site (its proxy) works.
    bool ВидитСайт() const {
        return здоровье != ВидЗдоровья::остановлен && здоровье != ВидЗдоровья::спит && !проксиНеОтвечает;
    }

    // The machine name and the words of the health, for the API and the pages.
    static std::string_view Код(ВидЗдоровья з);
    static std::string_view Слова(ВидЗдоровья з);
    static std::string_view Слова(ПричинаВхода п);
};

class ЗдоровьеБота {
public:
    // Told of every change worth an event: its kind ("login", "login_failed", "session_lost",
    // "page_unreadable", "started", "stopped", "proxy_down", "proxy_up", "sleep", "wake") and its
    // words. Called without the lock held.
    using Наблюдатель = std::function<void(std::string_view вид, std::string текст)>;
    void Наблюдать(Наблюдатель н);

    // Login. поПаролю: by the login walk (the password was taken), not by a saved session.
    void Вход();
    void Вошёл(bool поПаролю = true);
    void ВходНеУдался(ПричинаВхода п, std::string ошибка, std::int64_t следующийМс);
    void СессияПотеряна();
    // Started (the hangar runs) or stopped.
    void Запущен(bool да);
    void Остановлен();
    // Outside its hours: как says until when ("спит до 08:30"); back inside them.
    void Спит(std::string как);
    void Проснулся();

    // Page fetches: a good page, or a failed fetch (сайт: the site did not answer).
    void СтраницаПолучена();
    void ОшибкаЗагрузки(std::string ошибка, bool сайт);
    // A fetch failed at the bot's own proxy.
    void ОшибкаПрокси(std::string ошибка);
    // A scene's marker found or missed on its page; место names the scene and the marker.
    void Попадание(const std::string& место);
    void Промах(const std::string& место, std::string что);

    // The refusal of the password kept from before a restart (0: none).
    void ОтказПароляУст(std::int64_t мс);

    СнимокЗдоровья Снимок() const;
    // A bot another server plays: from now on its health is what that server last told.
    void Принять(СнимокЗдоровья с);

private:
    void сообщить(std::string_view вид, std::string текст);
    Наблюдатель наблюдатель_;
    mutable std::mutex блок_;
    enum class Вход_ { идёт, готов, неУдался, потерян } вход_ = Вход_::идёт;
    ПричинаВхода причинаВхода_ = ПричинаВхода::нет;
    std::string ошибкаВхода_;
    std::int64_t следующийВходМс_ = 0;
    bool запущен_ = false;
    bool остановлен_ = false;
    std::string сон_;  // while asleep, until when; empty: awake
    bool сайтНеОтвечает_ = false;
    bool проксиНеОтвечает_ = false;
    std::int64_t последняяСтраницаМс_ = 0;
    std::int64_t отказПароляМс_ = 0;
    std::int64_t ошибок_ = 0;
    std::string последняяОшибка_;
    struct Промахи {
        int подряд = 0;
        std::string что;
    };
    std::map<std::string, Промахи, std::less<>> промахи_;
    std::optional<СнимокЗдоровья> принят_;
};

}  // namespace zv
