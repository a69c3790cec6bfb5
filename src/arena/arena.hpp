// The scene base every game screen embeds: context, state, web log, countdown, page lines.
#pragma once
#include "arena/scene_page.hpp"
#include "runtime/sync.hpp"
#include "types/types.hpp"

#include <memory>
#include <shared_mutex>
#include <string>

namespace zv {

// A scene's state and work names (read by the web interface while the scene writes them).
class АренаСостояние {
public:
    std::string РаботаИмя() const;
    void РаботаИмяУст(std::string имя);
    std::string Работа() const { return РаботаИмя(); }
    void РаботаУст(std::string имя) { РаботаИмяУст(std::move(имя)); }
    АренаРежимНомер РежимНомер() const;
    std::string Состояние() const;
    void СостояниеУст(std::string имя);

private:
    std::string состояниеИмя_ = "старт";
    std::string работаИмя_;
    АренаРежимНомер режимНомер_ = 0;
    mutable ЛёгкийЗамок block_;
};

class АренаКонтекст {
public:
    АренаКонтекст(ИБот* бот, std::string имя);
    АренаСостояние& Состояние() { return состояние_; }
    ИБот& Бот() { return *бот_; }
    ИВебЛог ВебЛог() { return вЛог_; }
    const std::string& Имя() const { return аренаИмя_; }
    zv::Контекст Контекст() const { return кнт_; }
    void Отмена() { кнт_.Отменить(); }

private:
    Логгер лог_;  // first: the constructor logs before it checks the bot
    ИБот* бот_;
    std::string аренаИмя_;
    zv::Контекст кнт_;
    АренаСостояние состояние_;
    ИВебЛог вЛог_;
};

// Page lines that accept only a page holding the scene's control text.
class АренаСтроки {
public:
    explicit АренаСтроки(std::string strControl);
    Страница Get() const;
    Рез<> Set(const Страница* строки);
    void Сбросить();
    // Keeps of the page the lines read so far (Страница::Прочитанное).
    void Оставить();
    const std::string& Контроль() const { return strControl_; }

private:
    Страница val_;
    std::string strControl_;
    mutable ЛёгкийЗамок block_;
};

// Parsers of a remaining-time text ("01:00", "1:02:03", "5") into milliseconds.

// One part of the text (hours, minutes or seconds), guarded; the parts differ in their checks
// and messages.
template <std::uint64_t МсВЕдинице>
class ЧастьВремени {
public:
    std::uint64_t Получ() const {
        std::shared_lock з(блок_);
        return знач_;
    }
    std::uint64_t ПолучМилСек() const { return Получ() * МсВЕдинице; }
    void Сброс() {
        std::unique_lock з(блок_);
        знач_ = 0;
    }
    std::string String() const { return fmt::format("{:02d}", Получ()); }

protected:
    std::uint64_t знач_ = 0;
    mutable ЛёгкийЗамок блок_;
};

class ПарсерЧас : public ЧастьВремени<3600000> {
public:
    Рез<> Уст(std::string_view т);
    Рез<> УстЧас(long long ч);
private:
    Рез<> уст(long long ч);
};
class ПарсерМинут : public ЧастьВремени<60000> {
public:
    Рез<> Уст(std::string_view т);
    Рез<> УстМин(long long м);
private:
    Рез<> уст(long long м);
};
class ПарсерСекунд : public ЧастьВремени<1000> {
public:
    Рез<> Уст(std::string_view т);
    Рез<> УстСек(long long с);
private:
    Рез<> уст(long long с);
};

class ПарсерВремя {
public:
    Рез<> Уст(std::string_view т);
    std::uint64_t ПолучМилСек() const;
    void Сброс();  // the parts go to 0; the total stays
    std::string String() const;
    ПарсерЧас& Час() { return час_; }
    ПарсерМинут& Мин() { return мин_; }
    ПарсерСекунд& Сек() { return сек_; }
private:
    МилСек всегоМилСек_;
    ПарсерЧас час_;
    ПарсерМинут мин_;
    ПарсерСекунд сек_;
    mutable ЛёгкийЗамок блок_;
};

// The countdown: after Уст with period P it signals once P has run out, then every P. It keeps
// its deadline and works the remaining time out when asked; one callback timer waits for the
// next signal (no task). Signals come on the one-second beat of its creation.
class ВремОбрат final : public ИВремяОстат, public std::enable_shared_from_this<ВремОбрат> {
public:
    // Arms the timer; the first signal may come after первая (on the first beat after it).
    static std::shared_ptr<ВремОбрат> НовВремОбрат(АренаКонтекст* сцена, Длит первая);
    std::string String() override;
    ОчередьСиг& КаналСиг() override { return канВызов_; }
    std::int64_t ПолучМилСек() override;
    void Сброс() override;
    Рез<> Уст(const Время& т) override;
    void Стоп() { кнт_.Отменить(); }
    bool Работает() const { return еслиРаботает_.Получ(); }
    ПарсерВремя& Парсер() { return остатПарсер_; }

    explicit ВремОбрат(zv::Контекст кнт);

private:
    // Waits for the next signal, or sends it when it is due.
    void взвести();
    // Sends the signal due at когда, waiting for room when the queue is full.
    void послать(std::shared_ptr<ВремОбрат> сам, std::int64_t когда, std::uint64_t поколение);
    // The signal is in the queue: the next one a period later.
    void послан(std::int64_t когда, std::uint64_t поколение);
    // The first beat at or after мс.
    std::int64_t бит(std::int64_t мс) const;

    ПарсерВремя остатПарсер_;
    std::int64_t старт_ = 0;    // clock ms of the creation: the beats' phase
    std::int64_t цель_ = 0;     // clock ms when the remaining time reaches 0
    std::int64_t сигнал_ = 0;   // clock ms the next signal is due at (on the beat after it)
    std::int64_t последний_ = 0;  // the beat of the last signal sent
    std::uint64_t поколение_ = 0;  // counts the deadlines set: one set while a signal waits for room wins
    bool ждётМеста_ = false;    // a due signal waits for room in the queue
    БезопБул еслиРаботает_;
    ОчередьСиг канВызов_{2};
    zv::Контекст кнт_;
    Будильник будильник_;
    ЛёгкийЗамок блок_;
    // Last: the end of the context closes the queue and marks the countdown stopped.
    Контекст::Подписка закрытие_;
};

// The scene base. Scenes derive from it and from their own interface (which derives from
// ИАрена), so these operations are theirs.
class Арена : public virtual ИАрена {
public:
    Арена(ИБот* бот, std::string имя, std::string стрКонтроль);
    // A scene with a description: its name and control text, and the markers every page it
    // takes is judged by. Warning: the description must outlive the scene (the scenes' are static).
    Арена(ИБот* бот, const ОписаниеСцены& опис);
    ~Арена() override;

    ИАренаСостояние& АренаСостояние() override { return контекст_.Состояние(); }
    ИБот& Бот() override { return контекст_.Бот(); }
    ИВебЛог ВебЛог() override { return контекст_.ВебЛог(); }
    ИВремяОстат& ВремяОстат() override;
    std::string Имя() override { return контекст_.Имя(); }
    zv::Контекст Контекст() override { return контекст_.Контекст(); }
    void Отмена() override { контекст_.Отмена(); }
    Страница СписПолучить() override { return списСтр_.Get(); }
    Рез<> СтрОбновить(Страница строки) override;
    Рез<> ОбратВремяУст(const Время& т) override;
    // Lets the page go once nothing will read it before the next fetch: a bot keeps many
    // scenes, and a page no one reads again need not stay until the scene's next pass.
    void СтрОтпустить() { списСтр_.Сбросить(); }
    void СтрОставить() override { списСтр_.Оставить(); }
    const ОписаниеСцены* Описание() const { return опис_; }

protected:
    АренаКонтекст контекст_;
    std::shared_ptr<ВремОбрат> времяОстат_;
    АренаСтроки списСтр_;
    ЛёгкийЗамок блок_;
    const ОписаниеСцены* опис_ = nullptr;
};

}  // namespace zv
