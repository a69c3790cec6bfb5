#include "runtime/alarm_wheel.hpp"

#include <algorithm>
#include <bit>
#include <utility>
#include <vector>

namespace zv {

void КолесоСроков::Поставить(УзелСрока& у, std::int64_t срок, std::function<void()> f) {
    auto старый = Снять(у);  // goes when this returns: it may hold the node's owner
    у.срок_ = std::max(срок, текущий_ + 1);
    у.f_ = std::move(f);
    вставить(у);
}

std::function<void()> КолесоСроков::Снять(УзелСрока& у) {
    if (у.стоит_) изСлота(у);
    return std::exchange(у.f_, {});
}

void КолесоСроков::вставить(УзелСрока& у) {
    const std::int64_t разница = у.срок_ - текущий_;
    int к = 0;
    while (к < кУровней - 1 && разница >= охват(к)) ++к;
    // Beyond the top level's reach a node waits in its farthest slot and moves on from there.
    const std::int64_t место = разница < охват(к) ? у.срок_ : текущий_ + охват(к) - 1;
    const int слот = static_cast<int>((место >> сдвиг(к)) & (слотов(к) - 1));
    auto& ур = уровни_[static_cast<std::size_t>(к)];
    auto& с = ур.слоты[static_cast<std::size_t>(слот)];
    у.уровень_ = static_cast<std::uint8_t>(к);
    у.слот_ = static_cast<std::uint16_t>(слот);
    у.след_ = nullptr;
    у.пред_ = с.хвост;
    if (с.хвост) с.хвост->след_ = &у;
    else с.голова = &у;
    с.хвост = &у;
    ур.занято[static_cast<std::size_t>(слот / 64)] |= std::uint64_t{1} << (слот % 64);
    у.стоит_ = true;
    ++всего_;
}

void КолесоСроков::изСлота(УзелСрока& у) {
    auto& ур = уровни_[у.уровень_];
    auto& с = ур.слоты[у.слот_];
    if (у.пред_) у.пред_->след_ = у.след_;
    else с.голова = у.след_;
    if (у.след_) у.след_->пред_ = у.пред_;
    else с.хвост = у.пред_;
    у.пред_ = у.след_ = nullptr;
    if (!с.голова) ур.занято[у.слот_ / 64u] &= ~(std::uint64_t{1} << (у.слот_ % 64u));
    у.стоит_ = false;
    --всего_;
}

// At the start of each window of level 0, the level above moves its slot for that window down;
// at the start of its own last slot's window the level above that does, and so on.
void КолесоСроков::каскад() {
    for (int к = 1; к < кУровней; ++к) {
        const int слот = static_cast<int>((текущий_ >> сдвиг(к)) & (слотов(к) - 1));
        auto& ур = уровни_[static_cast<std::size_t>(к)];
        auto& с = ур.слоты[static_cast<std::size_t>(слот)];
        УзелСрока* у = std::exchange(с.голова, nullptr);
        с.хвост = nullptr;
        ур.занято[0] &= ~(std::uint64_t{1} << слот);
        while (у) {
            УзелСрока* след = у->след_;
            --всего_;
            вставить(*у);
            у = след;
        }
        if (слот != 0) break;
    }
}

int КолесоСроков::занятыйВ0(int от, int до) const {
    const auto& з = уровни_[0].занято;
    for (int с = от; с <= до;) {
        const int слово = с / 64;
        std::uint64_t биты = з[static_cast<std::size_t>(слово)] >> (с % 64);
        if (биты) {
            const int найден = с + std::countr_zero(биты);
            return найден <= до ? найден : -1;
        }
        с = (слово + 1) * 64;
    }
    return -1;
}

std::size_t КолесоСроков::Собрать(std::int64_t сейчас) {
    std::size_t n = 0;
    // From one tick with something to do to the next: a slot to run or one to move down.
    while (текущий_ < сейчас) {
        const auto след = Ближайший();
        if (!след || *след > сейчас) {
            текущий_ = сейчас;
            break;
        }
        текущий_ = *след;
        if ((текущий_ & 255) == 0) каскад();
        auto& с = уровни_[0].слоты[static_cast<std::size_t>(текущий_ & 255)];
        while (с.голова) {
            auto f = Снять(*с.голова);
            ++n;
            if (f) f();
        }
    }
    return n;
}

std::optional<std::int64_t> КолесоСроков::Ближайший() const {
    if (всего_ == 0) return std::nullopt;
    const int i = static_cast<int>(текущий_ & 255);
    if (i != 255)
        if (const int j = занятыйВ0(i + 1, 255); j >= 0) return (текущий_ & ~std::int64_t{255}) + j;
    const std::int64_t конецОкна = (текущий_ | 255) + 1;
    if (занятыйВ0(0, i) >= 0) return конецОкна;  // nodes of the next window
    std::optional<std::int64_t> лучший;
    for (int к = 1; к < кУровней; ++к) {
        const std::uint64_t биты = уровни_[static_cast<std::size_t>(к)].занято[0];
        if (!биты) continue;
        const std::int64_t блок = текущий_ >> сдвиг(к);
        // The first occupied slot after the current block's, going round: that many blocks on.
        const int шагов = std::countr_zero(std::rotr(биты, static_cast<int>(((блок & 63) + 1) & 63))) + 1;
        const std::int64_t тик = (блок + шагов) << сдвиг(к);
        if (!лучший || тик < *лучший) лучший = тик;
    }
    return лучший;
}

void КолесоСроков::Перевести(std::int64_t сейчас, const std::function<std::int64_t(std::int64_t)>& новый) {
    std::vector<УзелСрока*> узлы;
    узлы.reserve(всего_);
    for (auto& ур : уровни_) {
        for (auto& с : ур.слоты) {
            for (УзелСрока* у = с.голова; у; у = у->след_) узлы.push_back(у);
            с = {};
        }
        ур.занято = {};
    }
    всего_ = 0;
    текущий_ = сейчас;
    for (УзелСрока* у : узлы) {
        у->срок_ = std::max(новый(у->срок_), текущий_ + 1);
        вставить(*у);
    }
}

}  // namespace zv
