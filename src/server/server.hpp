// The server object: owns the kernel, the bot farm, the web server and the statistics.
#pragma once
#include "types/types.hpp"

#include <memory>

namespace zv {

class СервВеб;
class Графики;
class Оповещения;
class ИзвестныеЦифры;
class ЖурналСобытий;
class Разметка;

class Сервер final : public ИСервер {
public:
    // Builds the kernel (store, keeper), loads every stored bot, prepares the web server
    // and the statistics.
    [[nodiscard]] static Задача<std::unique_ptr<Сервер>> НовСервер();
    ~Сервер() override;

    Задача<void> Done() override { return ядро_->Done(); }
    IWgName& Wg() override { return ядро_->Wg(); }
    zv::Контекст Контекст() override { return ядро_->Контекст(); }
    void Отменить() override { ядро_->Отменить(); }
    const Логгер& Слог() override { return ядро_->Слог(); }
    ИХранилище& Хранилище() override { return ядро_->Хранилище(); }
    ИБотоФерма& ServBots() override { return *ботоФерма_; }
    ИСерверСтат& Стат() override { return *сервСтат_; }
    Задача<Рез<>> Пуск() override;
    ИСобытия* События() override;
    ИГрафики* Графики() override;
    ИЦифрыБотов* Цифры() override;
    ИОповещения* СписокОповещений() override;
    ИРазметка* Разметка() override;

private:
    Сервер() = default;
    std::unique_ptr<ИЯдро> ядро_;
    std::unique_ptr<ЖурналСобытий> события_;
    std::unique_ptr<ИзвестныеЦифры> цифры_;
    std::unique_ptr<zv::Разметка> разметка_;
    std::unique_ptr<zv::Графики> графики_;
    std::unique_ptr<Оповещения> оповещения_;
    std::unique_ptr<ИБотоФерма> ботоФерма_;
    std::unique_ptr<СервВеб> сервВеб_;
    std::unique_ptr<ИСерверСтат> сервСтат_;
    Логгер лог_{"Сервер"};
};

// The statistics of starts and running time, kept in the store under "server_stat".
std::unique_ptr<ИСерверСтат> НовСерверСтат(ИСервер* серв);

}  // namespace zv
