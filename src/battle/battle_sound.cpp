#include "battle/battle_sound.hpp"

namespace zv {

BattleSound::BattleSound(std::shared_ptr<ИТон> тон, Контекст кнт) : тон_(std::move(тон)), кнт_(std::move(кнт)) {}

std::shared_ptr<BattleSound> NewBattleSound(Контекст кнт, std::shared_ptr<ИТон> тон) {
    return std::make_shared<BattleSound>(std::move(тон), std::move(кнт));
}

void BattleSound::Play() {
    if (isPlay_.Get()) return;
    // Set here as well, so that a second call before the task runs starts nothing.
    isPlay_.Set();
    Запустить(play(shared_from_this()));
}

Задача<void> BattleSound::play(std::shared_ptr<BattleSound> сам) {
    isPlay_.Set();
    for (int i = 0; i < кНапевов && !кнт_.Завершён(); ++i) {
        co_await sound::Battle(тон_);
        (void)co_await Ждать(кнт_, 1s);
    }
    (void)co_await Ждать(кнт_, кТишина);
    isPlay_.Reset();
}

}  // namespace zv
