#include "kernel/kernel.hpp"

#include "runtime/sync.hpp"

#include <boost/asio.hpp>

#include <csignal>

namespace zv {

// ---- WgName ----

WgName::WgName() : chEnd_(zv::Контекст::Фон().Дочерний()) { isWork_.Уст(); }

Рез<> WgName::Add(const std::string& имя) {
    std::lock_guard з(block_);
    if (dictName_.contains(имя)) return Ош("WgName.Add(): name {} already exists", Кав(имя));
    dictName_.insert(имя);
    return {};
}

Рез<> WgName::Done(const std::string& имя) {
    std::lock_guard з(block_);
    if (!dictName_.erase(имя)) return Ош("WgName.Done(): name {} not exists", Кав(имя));
    if (isWork_.Получ() && dictName_.empty()) {
        isWork_.Сброс();
        chEnd_.Отменить();
    }
    return {};
}

Задача<void> WgName::Wait() { co_await chEnd_.Done(); }

// ---- Сторож ----

namespace {
const char* имяСигнала(int сиг) {
    switch (сиг) {
    case SIGINT: return "interrupt";
    case SIGHUP: return "hangup";
    case SIGUSR1: return "user defined signal 1";
    case SIGUSR2: return "user defined signal 2";
    default: return "terminated";
    }
}
}  // namespace

// Turns SIGINT, SIGTERM and SIGHUP (the terminal or the supervisor gone) into a cancellation
// of the application context, so that every way of being stopped closes the store. A SIGHUP
// that the process was started ignoring (nohup) stays ignored. SIGUSR1 and SIGUSR2 (whose
// default would end the process with the store open) are logged and otherwise ignored.
class Сторож {
public:
    explicit Сторож(ИЯдро* ядро)
        : kernel_(ядро), слог_(ядро->Слог()), chSys_(3), сигналы_(Цикл(), SIGINT, SIGTERM),
          польз_(Цикл(), SIGUSR1, SIGUSR2) {
        struct sigaction было {};
        if (::sigaction(SIGHUP, nullptr, &было) == 0 && было.sa_handler != SIG_IGN) сигналы_.add(SIGHUP);
    }
    ~Сторож() {
        сигналы_.cancel();
        польз_.cancel();
    }

    void Пуск() {
        ждатьСигнал();
        ждатьПольз();
        Запустить(run());
    }

private:
    void ждатьПольз() {
        польз_.async_wait([this](const boost::system::error_code& e, int сиг) {
            if (e) return;
            слог_.Инфо("Keeper.run(): сигнал {} не останавливает сервер\n", имяСигнала(сиг));
            ждатьПольз();
        });
    }
    void ждатьСигнал() {
        сигналы_.async_wait([this](const boost::system::error_code& e, int сиг) {
            if (e) return;
            if (chSys_.Размер() < chSys_.Ёмкость())
                Запустить([](ОчередьСиг& о, int с) -> Задача<void> { co_await о.Послать(с); }(chSys_, сиг));
            ждатьСигнал();
        });
    }
    Задача<void> run() {
        слог_.Инфо("Keeper.run()\n");
        auto сиг = co_await chSys_.Принять(kernel_->Контекст());
        if (сиг) {
            kernel_->Отменить();
            слог_.Инфо("Keeper.run(): sys_sig={}\n", имяСигнала(*сиг));
            // A second signal is the operator insisting: let it end the process the default way
            // (after writing out the log lines gathered so far).
            сигналы_.clear();
            ЛогСбросПриСигнале({SIGINT, SIGTERM, SIGHUP});
        } else {
            // Stopping on its own: a signal now is still caught and changes nothing.
            слог_.Инфо("Keeper.run(): intern_sig={{}}\n");
        }
        слог_.Инфо("Keeper.run(): end\n");
        if (auto р = kernel_->Wg().Done("сторож"); !р)
            слог_.Ошибка("Keeper.run(): при удалении группы ожидания, ош=\n\t{}", р.error().текст);
    }

    ИЯдро* kernel_;
    const Логгер& слог_;
    ОчередьСиг chSys_;
    boost::asio::signal_set сигналы_;
    boost::asio::signal_set польз_;  // SIGUSR1, SIGUSR2
};

std::unique_ptr<Сторож> НовСторож(ИЯдро* ядро) {
    if (!ядро) Логгер("").паника("GetKeeper(): IKernel is nil");
    auto с = std::make_unique<Сторож>(ядро);
    if (auto р = ядро->Wg().Add("сторож"); !р)
        ядро->Слог().паника(fmt::format("НовСторож(): при добавлении группы ожидания {}, ош=\n\t{}\n",
                                        Кав("сторож"), р.error().текст));
    с->Пуск();
    ядро->Слог().Отладка("NewKeeper()\n");
    return с;
}

// ---- Ядро ----

Ядро::Ядро() : ctxBg_(zv::Контекст::Фон()), ctxApp_(ctxBg_.Дочерний()) {}
Ядро::~Ядро() = default;

std::unique_ptr<Ядро> Ядро::НовЯдро(const std::string& dir, const std::string& сервер) {
    Логгер лог("Ядро");
    лог.Инфо("НовЯдро()\n");
    std::unique_ptr<Ядро> я(new Ядро());
    auto хран = НовХранилище(я.get(), dir, сервер);
    лог.Проверить(хран.has_value(), "НовЯдро(): in creste IStore, ош=\n\t{}\n",
                  хран ? std::string() : хран.error().текст);
    я->хран_ = std::move(*хран);
    лог.Отладка("НовЯдро()");
    я->keeper_ = НовСторож(я.get());
    return я;
}

Задача<void> Ядро::Done() { co_await ctxApp_.Done(); }

void Ядро::Отменить() {
    std::lock_guard з(блок_);
    лог_.Инфо("Kernel.CancelApp()\n");
    ctxApp_.Отменить();
}

}  // namespace zv
