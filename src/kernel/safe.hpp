// Guarded values shared between tasks, named statistic parameters and the named value types.
#pragma once
#include "kernel/errors.hpp"

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>

namespace zv {

using Сек = std::uint64_t;
using Мин = std::uint64_t;
using Час = std::uint64_t;
using Время = std::string;
using АренаИмя = std::string;
using АренаСостояниеИмя = std::string;
using АренаРаботаИмя = std::string;
using АренаРежимНомер = std::int64_t;
using БотНомер = std::int64_t;

struct МилСек {
    std::uint64_t знач = 0;
    Сек ВСек() const { return знач / 1000; }
};

template <class T>
class Безоп {
public:
    Безоп() = default;
    explicit Безоп(T з) : знач_(std::move(з)) {}
    T Получ() const {
        std::shared_lock з(блок_);
        return знач_;
    }
    void Уст(T з) {
        std::unique_lock б(блок_);
        знач_ = std::move(з);
    }
protected:
    mutable std::shared_mutex блок_;
    T знач_{};
};

// Guarded flag: Уст sets it, Сброс clears it.
class БезопБул : Безоп<bool> {
public:
    using Безоп::Получ;
    void Уст() { Безоп::Уст(true); }
    void Сброс() { Безоп::Уст(false); }
};

class БезопЦелое : public Безоп<std::int64_t> {
public:
    void Сброс() { Уст(0); }
};

using БезопСтрока = Безоп<std::string>;

// A named guarded integer; the name never changes.
class СтатПарам {
public:
    const std::string& Имя() const { return имя_; }
    std::int64_t Получ() const { return знач_.Получ(); }
    void Уст(std::int64_t з) { знач_.Уст(з); }
    explicit СтатПарам(std::string имя) : имя_(std::move(имя)) {}
private:
    std::string имя_;
    Безоп<std::int64_t> знач_;
};
using ИСтатПарам = std::shared_ptr<СтатПарам>;

inline Рез<ИСтатПарам> НовСтатПарам(std::string имя) {
    if (имя.empty()) return Ош("НовСтатПарам(): name is empty");
    return std::make_shared<СтатПарам>(std::move(имя));
}

}  // namespace zv
