#include "web/web_server.hpp"

#include "web/restinio_fwd.hpp"

#include <cstdlib>

namespace zv {

std::string ПортПоStage(const char* stage) {
    std::string s = stage ? stage : "";
    if (s == "prod") return "18060";
    if (s == "local") return "18061";
    if (s == "prod2") return "18062";
    return "";
}

namespace {

class СервВебРеал final : public СервВеб {
public:
    explicit СервВебРеал(ИСервер* серв) : серв_(серв) {
        лог_.Инфо("НовСервВеб()\n");
        лог_.Проверить(серв != nullptr, "НовСервВеб(): ИСервер==nil");
    }

    void Пуск() override {
        порт_ = ПортПоStage(std::getenv("STAGE"));
        лог_.Проверить(!порт_.empty(), "СервВеб.Пуск(): не установлена переменная STAGE");
        лог_.Инфо("СервВеб.Пуск().фнПуск(): порт={}\n", Кав(порт_));
        auto маршруты = std::make_unique<Маршрутизатор>();
        сервер_ = std::make_unique<ВебСерверHttp>(
            restinio::external_io_context(Цикл()),
            restinio::server_settings_t<ВебТрейты>{}
                .port(static_cast<std::uint16_t>(std::stoi(порт_)))
                .protocol(restinio::asio_ns::ip::tcp::v4())
                .request_handler(std::move(маршруты)));
        сервер_->open_async([] {},
                            [this](std::exception_ptr e) {
                                std::string т = "unknown error";
                                try {
                                    std::rethrow_exception(e);
                                } catch (const std::exception& ex) {
                                    т = ex.what();
                                }
                                лог_.паника(fmt::format("СервВеб.Пуск(): при работе веб-сервера, ош=\n\t{}\n", т));
                            });
    }
    const std::string& Порт() const override { return порт_; }

private:
    ИСервер* серв_;
    std::string порт_;
    std::unique_ptr<ВебСерверHttp> сервер_;
    Логгер лог_{"СервВеб"};
};

}  // namespace

std::unique_ptr<СервВеб> НовСервВеб(ИСервер* серв) { return std::make_unique<СервВебРеал>(серв); }

}  // namespace zv
