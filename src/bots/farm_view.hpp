// One console over a farm of several servers: every server writes its own bots' figures to the
// status table in batches (at most one row a bot every 5 s, one statement a second) and reads
// the others' from it, and an operator's control on a bot another server plays is queued for
// that server (LISTEN/NOTIFY) and answered once done there.
#pragma once
#include "bots/remote_bot.hpp"
#include "types/types.hpp"

#include <memory>
#include <vector>

namespace zv {

class ХранилищеPg;

class ОбзорФермы {
public:
    // What the overview needs of its farm.
    class Ферма {
    public:
        virtual ~Ферма() = default;
        virtual std::vector<std::shared_ptr<ИБот>> Свои() = 0;
        virtual bool Своя(БотНомер бот) = 0;
        // Another server gave this one a bot, or gave some back: a lease step now.
        virtual void ШагАренд() = 0;
    };

    ОбзорФермы(ИСервер* серв, ХранилищеPg& хран, Ферма& ферма);
    ~ОбзорФермы();
    // Its tasks: the rows written, the others' read, the notifications listened to.
    void Пуск();
    // The farm's bots that another server plays (or none does), by number.
    std::vector<std::shared_ptr<ИБот>> Чужие() const;
    std::shared_ptr<БотУдалённый> Чужой(БотНомер бот) const;
    std::size_t СколькоЧужих() const;
    // Queues the control for the bot's owner and completes with its answer (or an error when
    // no server plays the bot, or its server did not answer in 30 s).
    [[nodiscard]] Задача<Рез<std::string>> Передать(БотНомер бот, std::string действие, std::string данные);
    // How this server carries out the controls queued for it.
    void Исполнять(ИБотоФерма::Исполнитель исполнитель);
    // Every server steps its leases now (this one gave some bots back).
    void ВсемШаг();

    struct Данные;

private:
    std::shared_ptr<Данные> д_;
};

}  // namespace zv
