// Leases of bots to servers against a real PostgreSQL, with the lease's timing made short (the
// protocol is the same at any length): servers share the bots by their shares, one that joins
// gets its share, no bot is ever played by two at once, and without the database every server
// stops its bots before their leases can pass, then plays them again under the same epochs.
#include "bots/leases.hpp"
#include "fakes.hpp"
#include "kernel/kernel.hpp"
#include "kernel/store_pg.hpp"
#include "pg_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

namespace zv {
namespace {

using Реально = std::chrono::steady_clock;
constexpr ВремяАренды кВремя{std::chrono::milliseconds(300), std::chrono::milliseconds(1500),
                             std::chrono::milliseconds(900)};

// Who plays what, across the servers of a test: a bot taken while another plays it fails.
struct Мир {
    std::map<БотНомер, std::string> играет;
    std::vector<std::string> нарушения;
};

class Арендатор final : public ИАрендатор {
public:
    Арендатор(Мир& мир, std::string имя) : мир_(мир), имя_(std::move(имя)) {}
    Задача<void> Взять(std::vector<Бот> боты) override {
        for (auto& б : боты) {
            if (auto it = мир_.играет.find(б.номер); it != мир_.играет.end() && it->second != имя_)
                мир_.нарушения.push_back(fmt::format("бот {}: {} взял, пока играет {}", б.номер, имя_, it->second));
            мир_.играет[б.номер] = имя_;
            свои.insert(б.номер);
        }
        co_return;
    }
    void Остановить(const std::vector<БотНомер>& боты) override {
        for (auto б : боты) {
            if (свои.erase(б)) мир_.играет.erase(б);
            остановлено = Реально::now();
        }
    }
    std::vector<БотНомер> КОтдаче(std::size_t n) override {
        std::vector<БотНомер> р(свои.rbegin(), свои.rend());
        if (р.size() > n) р.resize(n);
        return р;
    }
    std::set<БотНомер> свои;
    Реально::time_point остановлено{};

private:
    Мир& мир_;
    std::string имя_;
};

// One server: its store, its leases and what it plays.
struct Сервер {
    Сервер(const std::string& адрес, const std::string& имя, Мир& мир) : арендатор(мир, имя) {
        ядро = Ядро::НовЯдро(адрес, имя);
        хран = &dynamic_cast<ХранилищеPg&>(ядро->Хранилище());
        Дождаться(хран->Загружено());
        аренды = std::make_unique<Аренды>(&серв, *хран, арендатор, 0, кВремя);
        хран->Оградить([this](БотНомер б) { return аренды->Эпоха(б); });
        Дождаться(аренды->Пуск());
    }
    ~Сервер() {
        серв.Отменить();
        ядро->Отменить();
        Дождаться(серв.Wg().Wait());
        Дождаться(ядро->Wg().Wait());
    }
    фейк::Сервер серв;
    std::unique_ptr<Ядро> ядро;
    ХранилищеPg* хран = nullptr;
    Арендатор арендатор;
    std::unique_ptr<Аренды> аренды;
};

class АрендыТест : public СБазойТест {
protected:
    // A farm of n bots in the table (as zv-store copy leaves it: no leases yet).
    void ферма(int n) {
        auto ядро = Ядро::НовЯдро(база_->Адрес());
        auto& х = dynamic_cast<ХранилищеPg&>(ядро->Хранилище());
        Дождаться(х.Загружено());
        std::string список;
        for (int i = 1; i <= n; ++i) список += (i > 1 ? ";" : "") + std::to_string(i);
        ASSERT_TRUE(х.Уст("/bots/list", список));
        ASSERT_TRUE(Дождаться(х.Записано(std::chrono::seconds(10))));
        ядро->Отменить();
        Дождаться(ядро->Wg().Wait());
    }
    Сервер& сервер(const std::string& имя) {
        серверы_.push_back(std::make_unique<Сервер>(база_->Адрес(), имя, мир_));
        return *серверы_.back();
    }
    // Runs the loop until every server holds its count (or the time is up).
    bool дождатьсяДолей(std::vector<std::size_t> доли, std::chrono::milliseconds лимит = std::chrono::seconds(10)) {
        const auto до = Реально::now() + лимит;
        while (Реально::now() < до) {
            bool все = true;
            for (std::size_t i = 0; i < доли.size(); ++i) все = все && серверы_[i]->арендатор.свои.size() == доли[i];
            if (все) return true;
            Крутить(std::chrono::milliseconds(50));
        }
        return false;
    }

    Мир мир_;
    std::vector<std::unique_ptr<Сервер>> серверы_;
};

TEST_F(АрендыТест, СерверыДелятБотовИПришедшийПолучаетДолю) {
    ферма(12);
    сервер("a");
    сервер("b");
    EXPECT_TRUE(дождатьсяДолей({6, 6}));
    сервер("c");
    EXPECT_TRUE(дождатьсяДолей({4, 4, 4}));
    EXPECT_THAT(мир_.нарушения, ::testing::IsEmpty());
    EXPECT_EQ(база_->Sql("SELECT owner, count(*) FROM zv_lease GROUP BY owner ORDER BY owner"), "a|4\nb|4\nc|4");
}

TEST_F(АрендыТест, БезБДБотыОстанавливаютсяДоСрокаИИграютСноваПодТемиЖеЭпохами) {
    ферма(6);
    сервер("a");
    сервер("b");
    ASSERT_TRUE(дождатьсяДолей({3, 3}));
    const auto эпохи = база_->Sql("SELECT bot, owner, epoch FROM zv_lease ORDER BY bot");
    const auto стоп = Реально::now();
    база_->Стоп();
    // Each stops its bots before the leases could expire: within стоп of the last renewal.
    ASSERT_TRUE(дождатьсяДолей({0, 0}, кВремя.стоп + кВремя.продление + std::chrono::milliseconds(500)));
    for (auto& с : серверы_) EXPECT_LT(с->арендатор.остановлено - стоп, кВремя.стоп + кВремя.продление);
    Крутить(кВремя.срок);  // the leases have expired meanwhile
    база_->Старт();
    ASSERT_TRUE(дождатьсяДолей({3, 3}));
    // Taken back by their own servers, under the epochs their waiting writes carry.
    EXPECT_EQ(база_->Sql("SELECT bot, owner, epoch FROM zv_lease ORDER BY bot"), эпохи);
    EXPECT_THAT(мир_.нарушения, ::testing::IsEmpty());
}

TEST_F(АрендыТест, ЗанятоеИмяНеБерётБотов) {
    ферма(4);
    сервер("a");
    ASSERT_TRUE(дождатьсяДолей({4}));
    // A second process under the same name waits while the first one lives.
    auto& второй = сервер("a");
    Крутить(кВремя.продление * 4);
    EXPECT_TRUE(второй.арендатор.свои.empty());
    EXPECT_EQ(серверы_[0]->арендатор.свои.size(), 4u);
    EXPECT_THAT(мир_.нарушения, ::testing::IsEmpty());
}

}  // namespace
}  // namespace zv
