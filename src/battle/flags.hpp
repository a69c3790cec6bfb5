// The battle's guarded flags: whether a shot is on, a maneuver wanted, the alarm playing.
#pragma once
#include "types/types.hpp"

namespace zv {

// A guarded boolean with the Get/Set/Reset of the battle's flags; false at creation.
class БоевойФлаг {
public:
    bool Get() const { return val_.Получ(); }
    void Set() { val_.Уст(); }
    void Reset() { val_.Сброс(); }

private:
    БезопБул val_;
};

// The action's shot flag (offered through ВыстрелБлок; nothing sets it).
class IsShot final : public БоевойФлаг, public ИЕслиВыстрел {};
// Set: a maneuver is wanted (at the start and after every successful shot).
class IsManevr final : public БоевойФлаг {};
// Set: the alarm is playing or its quiet period runs.
class IsPlay final : public БоевойФлаг {};

}  // namespace zv
