#include "battle/battle_worker.hpp"

#include "battle/battle_page.hpp"
#include "net/arena_net.hpp"

namespace zv {

constexpr Длит кНачалоБоя = 10s;

СхваткаИсполнитель::СхваткаИсполнитель(ИБот* бот, ИСтатПарам еслиНачало, std::shared_ptr<BattleSound> sound)
    : Арена(бот, ОписаниеБоя("Ход сражения")), бот_(бот),
      сеть_(НовАренаСеть(this, Настр().игра + "/pve")), еслиНачало_(std::move(еслиНачало)),
      sound_(std::move(sound)) {}

Рез<std::unique_ptr<СхваткаИсполнитель>> НовСражениеИсполнитель(ИБот* бот, std::shared_ptr<ИТон> тон) {
    auto тревога = НовСтатПарам("alarm");
    if (!тревога) return Ош("NewBattleWorker(): при создании стат еслиНачало, err=\n\t{}", тревога.error().текст);
    return std::make_unique<СхваткаИсполнитель>(бот, std::move(*тревога),
                                                 NewBattleSound(бот->Контекст(), std::move(тон)));
}

Задача<void> СхваткаИсполнитель::Танковать() {
    // The previous fight has ended before a new one is made.
    действие_ = НовСражениеДействие(бот_);
    sound_->Play();
    (void)co_await Ждать(бот_->Контекст(), кНачалоБоя);
    co_await действие_->Контекст().Done();
    // The fight is over: its counts stay for the summary, its page is read no more.
    действие_->СтрОтпустить();
    if (бот_->Контекст().Завершён()) co_return;
    auto& счёт = действие_->Счёт();
    СобытиеБота(*бот_, "battle", fmt::format("выстрелов {}, ремонтов {}, манёвров {}", счёт.выстрелов.Получ(),
                                            счёт.ремонтов.Получ(), счёт.манёвров.Получ()));
}

}  // namespace zv
