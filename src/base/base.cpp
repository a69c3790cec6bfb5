// The base: the scene of "/buildings" that owns the buildings, starts them and every two
// minutes keeps their state up to date from the overview page.
#include "base/base.hpp"

#include "arena/arena.hpp"
#include "base/arsenal.hpp"
#include "base/bank.hpp"
#include "base/building.hpp"
#include "base/fuel_store.hpp"
#include "base/labor.hpp"
#include "base/market.hpp"
#include "base/mine.hpp"
#include "base/polygon.hpp"
#include "net/arena_net.hpp"

#include <mutex>

namespace zv {
namespace {

constexpr Длит кПаузаЦикла = 120s;

ОписаниеСцены описание() {
    ОписаниеСцены о{.имя = "База", .код = "buildings", .путь = "/buildings", .контроль = "<title>База</title>"};
    о.метки = МеткиЗапасовШахты();
    auto здание = [&о](std::string_view имя, const ЗданиеОпис& з, bool уровеньНужен) {
        for (auto& м : МеткиЗданияНаБазе(имя, з, уровеньНужен)) о.метки.push_back(std::move(м));
    };
    здание("шахта", ОписаниеШахты(), true);
    здание("банк", ОписаниеБанка(), true);
    // The arsenal's level line names it "Оружейная" only once it is built.
    здание("арсенал", ОписаниеАрсенала(), false);
    здание("полигон", ОписаниеПолигона(), true);
    здание("рынок", ОписаниеРынка(), true);
    здание("склад топлива", ОписаниеСкладаТоплива(), true);
    return о;
}

class База final : public Арена, public ИБаза, public std::enable_shared_from_this<База> {
public:
    explicit База(ИАнгар& ангар)
        : Арена(&ангар.Бот(), ОписаниеБазы()), бот_(&ангар.Бот()),
          сеть_(НовАренаСеть(this, Настр().игра + ОписаниеБазы().путь)) {}

    // The buildings in the order of the page; each is given the base.
    Рез<> создатьЗдания() {
        auto арсенал = НовАрсенал(this);
        if (!арсенал) return Ош("NewBase(): in create IArsenal, err=\n\t{}", арсенал.error().текст);
        арсенал_ = std::move(*арсенал);
        auto банк = НовБанк(this);
        if (!банк) return Ош("NewBase(): in create IBank, err=\n\t{}", банк.error().текст);
        банк_ = std::move(*банк);
        auto шахта = НовШахта(this);
        if (!шахта) return Ош("NewBase(): in create IMine, err=\n\t{}", шахта.error().текст);
        шахта_ = std::move(*шахта);
        auto рынок = НовРынок(this);
        if (!рынок) return Ош("NewBase(): при создании IMarket, err=\n\t{}", рынок.error().текст);
        рынок_ = std::move(*рынок);
        auto полигон = НовПолигон(this);
        if (!полигон) return Ош("NewBase(): in create IPolygon, err=\n\t{}", полигон.error().текст);
        полигон_ = std::move(*полигон);
        auto лаборатория = НоваяЛаборатория(бот_);
        if (!лаборатория) return Ош("НовБаза(): при создании лаборатории, err=\n\t{}", лаборатория.error().текст);
        лаборатория_ = std::move(*лаборатория);
        auto склад = НовСкладТоплива(this);
        if (!склад) return Ош("НовБаза(): при создании склада топлива, err=\n\t{}", склад.error().текст);
        складТоплива_ = std::move(*склад);
        return {};
    }

    ИАрсенал* Арсенал() override { return арсенал_.get(); }
    ИБанк* Банк() override {
        std::lock_guard з(блокЗданий_);
        return банк_.get();
    }
    ИБазаПолигон* Полигон() override { return полигон_.get(); }
    ИБазаШахта* Шахта() override { return шахта_.get(); }
    ИРынок* Рынок() override { return рынок_.get(); }
    ИСкладТоплива* СкладТоплива() override { return складТоплива_.get(); }
    ИЛаборатория* Лаборатория() override { return лаборатория_.get(); }

    Задача<Рез<>> Пуск() override {
        Плог("Base.Run()\n");
        if (auto р = runComponent(); !р) co_return Ош("Base.Run(): run, err=\n\t{}", р.error().текст);
        Повторять(Контекст(), 0ms, [сам = shared_from_this()] { return сам->проход(); });
        co_return Рез<>{};
    }

private:
    // Starts the buildings that do not start themselves (the arsenal and the mine do).
    Рез<> runComponent() {
        Плог("Base.runComponent()\n");
        std::lock_guard з(блокЗданий_);
        if (auto р = банк_->Пуск(); !р) return Ош("Base.runComponent(): in run IBank, err=\n\t{}", р.error().текст);
        if (auto р = рынок_->Пуск(); !р) return Ош("Base.runComponent(): in run IMarket, err=\n\t{}", р.error().текст);
        if (auto р = полигон_->Пуск(); !р)
            return Ош("Base.runComponent(): in run IPolygon, err=\n\t{}", р.error().текст);
        if (auto р = складТоплива_->Пуск(); !р)
            return Ош("Base.runComponent(): при запуске склада топлива, err=\n\t{}", р.error().текст);
        лаборатория_->Пуск();
        return {};
    }

    // One cycle; the loop holds the base and its pause ends early when the base's context
    // ends, so a stopping bot does not keep its base for up to two minutes. The first cycle
    // comes at once (the buildings use its stocks); the first pause is a random part of the two
    // minutes, so that the farm's requests spread.
    Задача<std::optional<Длит>> проход() {
        Плог("База.пуск()\n");
        co_await сеть_->Обновить();
        co_await ПроверитьПолигонУсиление(*this, *сеть_, *полигон_);
        co_await ПроверитьБанк(*this, *сеть_, *банк_);
        co_await ПроверитьАрсенал(*this, *сеть_, *арсенал_);
        co_await ПроверитьШахту(*this, *сеть_, *шахта_);
        setCountDown();
        СтрСжать();
        const Длит пауза = первый_ ? кПаузаЦикла - СлучайноеСмещение(кПаузаЦикла) : Разброс(кПаузаЦикла);
        первый_ = false;
        co_return пауза;
    }
    bool первый_ = true;

    // The smallest set countdown of the bank, the arsenal and the mine becomes the base's own.
    void setCountDown() {
        auto т = НаименьшийОтсчёт({&банк_->ВремяОстат(), &арсенал_->ВремяОстат(), &шахта_->ВремяОстат()});
        if (!т) return;
        if (auto р = ОбратВремяУст(*т); !р) {
            Плог("ERRO Base.setCountDown(): при установке обратного отсчёта времени, err=\n\t{}\n",
                 р.error().текст);
            Отмена();
        }
    }

    ИБот* бот_;
    std::unique_ptr<ИАренаСеть> сеть_;
    std::shared_ptr<zv::Арсенал> арсенал_;
    std::shared_ptr<zv::Банк> банк_;
    std::shared_ptr<ИБазаШахта> шахта_;
    std::shared_ptr<zv::Рынок> рынок_;
    std::shared_ptr<zv::Полигон> полигон_;
    std::shared_ptr<zv::СкладТоплива> складТоплива_;
    std::shared_ptr<zv::Лаборатория> лаборатория_;
    std::mutex блокЗданий_;  // held while the buildings start and while the bank is read
};

}  // namespace

const ОписаниеСцены& ОписаниеБазы() {
    static const ОписаниеСцены о = описание();
    return о;
}

Рез<std::shared_ptr<ИБаза>> НовБаза(ИАнгар* ангар) {
    if (!ангар) return Ош("НовБаза(): ИАнгар == nil");
    Плог("НовБаза(): {}\n", Кав(ангар->Бот().Имя()));
    auto база = std::make_shared<База>(*ангар);
    if (auto р = база->создатьЗдания(); !р) return std::unexpected(р.error());
    return std::shared_ptr<ИБаза>(std::move(база));
}

}  // namespace zv
