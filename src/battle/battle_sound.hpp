// The battle alarm: seven tunes on the tone program, then about ten minutes of quiet during
// which further calls to play are ignored.
#pragma once
#include "battle/flags.hpp"
#include "battle/sound.hpp"

#include <memory>

namespace zv {

class BattleSound final : public std::enable_shared_from_this<BattleSound> {
public:
    static constexpr int кНапевов = 7;
    static constexpr Длит кТишина = 601s;
    // The alarm ends early when кнт does (the bot stops).
    BattleSound(std::shared_ptr<ИТон> тон, Контекст кнт);
    // Starts an alarm unless one is playing or quiet; returns at once.
    void Play();
    bool Играет() const { return isPlay_.Get(); }

private:
    Задача<void> play(std::shared_ptr<BattleSound> сам);

    IsPlay isPlay_;
    std::shared_ptr<ИТон> тон_;
    Контекст кнт_;
};

std::shared_ptr<BattleSound> NewBattleSound(Контекст кнт = Контекст::Фон(),
                                            std::shared_ptr<ИТон> тон = ТонПрограмма());

}  // namespace zv
