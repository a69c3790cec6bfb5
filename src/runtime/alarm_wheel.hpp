// Alarms by the tick they are due, in a hierarchical wheel: setting one, taking it off and
// firing it cost the same however many wait. A heap of timers pays its depth in cache misses
// for every alarm that fires, and a farm keeps tens of thousands waiting.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace zv {

class КолесоСроков;

// One alarm's place in a wheel; its owner takes it off before it goes.
class УзелСрока {
public:
    УзелСрока() = default;
    УзелСрока(const УзелСрока&) = delete;
    УзелСрока& operator=(const УзелСрока&) = delete;
    bool Стоит() const { return стоит_; }

private:
    friend class КолесоСроков;
    УзелСрока* пред_ = nullptr;
    УзелСрока* след_ = nullptr;
    std::int64_t срок_ = 0;
    std::uint16_t слот_ = 0;
    std::uint8_t уровень_ = 0;
    bool стоит_ = false;
    std::function<void()> f_;
};

class КолесоСроков {
public:
    // Ticks up to сейчас count as done.
    explicit КолесоСроков(std::int64_t сейчас = 0) : текущий_(сейчас) {}
    КолесоСроков(const КолесоСроков&) = delete;
    КолесоСроков& operator=(const КолесоСроков&) = delete;

    // f runs at the first Собрать that reaches срок; a срок already done runs at the next tick.
    // A node already set is taken off first (its old call dropped).
    void Поставить(УзелСрока& у, std::int64_t срок, std::function<void()> f);
    // Takes the node off; its call is handed back, so that the caller chooses when what the call
    // holds goes (it may hold the node's owner).
    std::function<void()> Снять(УзелСрока& у);
    // Runs, in the order of their ticks, the call of every node due by сейчас, each taken off
    // before it runs (it may set its node again, or any other). Returns how many ran.
    std::size_t Собрать(std::int64_t сейчас);
    // The tick by which Собрать must next run: the earliest a node may fall due, or a tick at
    // which one moves nearer; nothing when none is set.
    std::optional<std::int64_t> Ближайший() const;
    // The ticks changed their length: the wheel goes on from сейчас, every node set again at
    // the tick новый(its срок) gives.
    void Перевести(std::int64_t сейчас, const std::function<std::int64_t(std::int64_t)>& новый);
    // An empty wheel starts again from сейчас (ticks up to it done): the next node is placed by
    // its distance from now, not from the wheel's last sweep.
    void СначалаПустое(std::int64_t сейчас) {
        if (всего_ == 0) текущий_ = сейчас;
    }
    bool Пусто() const { return всего_ == 0; }
    std::size_t Всего() const { return всего_; }
    std::int64_t Текущий() const { return текущий_; }

private:
    // Level 0 has a slot a tick for 256 ticks; each level above has 64 slots, each as long as the
    // whole level below.
    static constexpr int кУровней = 6;
    static constexpr int кБит0 = 8, кБит = 6;
    static constexpr int сдвиг(int к) { return к == 0 ? 0 : кБит0 + кБит * (к - 1); }
    static constexpr int слотов(int к) { return к == 0 ? 1 << кБит0 : 1 << кБит; }
    // How far from the current tick a node of level к may fall due.
    static constexpr std::int64_t охват(int к) { return std::int64_t{слотов(к)} << сдвиг(к); }

    struct Слот {
        УзелСрока* голова = nullptr;
        УзелСрока* хвост = nullptr;
    };
    struct Уровень {
        std::array<Слот, 1 << кБит0> слоты{};  // level 0 uses all, the others the first 64
        std::array<std::uint64_t, 4> занято{};
    };

    void вставить(УзелСрока& у);  // by срок_ against текущий_, which it must not precede
    void изСлота(УзелСрока& у);
    void каскад();
    // The first occupied slot of level 0 in [от, до], or -1.
    int занятыйВ0(int от, int до) const;

    std::array<Уровень, кУровней> уровни_{};
    std::int64_t текущий_;
    std::size_t всего_ = 0;
};

}  // namespace zv
