// A PostgreSQL of the test's own (tests/pg.sh, Debian's postgresql-15) and a way to run the
// loop on the real clock until a task is done: the database's answers take real time.
#pragma once
#include "kernel/pg.hpp"
#include "runtime/runtime.hpp"

#include <boost/asio.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

namespace zv {

class БазаТеста {
public:
    БазаТеста() : каталог_(std::filesystem::temp_directory_path() / ("zv-pg-test-" + std::to_string(::getpid()))) {
        Часы::Настроить(Часы::Режим::реальный);
        адрес_ = скрипт("start");
    }
    ~БазаТеста() {
        скрипт("stop");
        std::error_code e;
        std::filesystem::remove_all(каталог_, e);
    }
    const std::string& Адрес() const { return адрес_; }
    void Стоп() { скрипт("stop"); }
    void Старт() { скрипт("start"); }
    // A statement through psql, its rows as "a|b" lines.
    std::string Sql(const std::string& sql) const {
        return вывод(fmt::format("PGOPTIONS='-c client_min_messages=warning' psql -qAt -X '{}' -c \"{}\"", адрес_, sql));
    }

private:
    std::string скрипт(const char* что) const {
        return вывод(fmt::format("bash {}/pg.sh {} {}", ZV_TESTS_DIR, что, каталог_.string()));
    }
    static std::string вывод(const std::string& команда) {
        std::string р;
        FILE* п = ::popen(команда.c_str(), "r");
        if (!п) return р;
        std::array<char, 4096> буф{};
        while (std::size_t n = std::fread(буф.data(), 1, буф.size(), п)) р.append(буф.data(), n);
        ::pclose(п);
        while (!р.empty() && р.back() == '\n') р.pop_back();
        return р;
    }
    std::filesystem::path каталог_;
    std::string адрес_;
};

// A suite on one database of its own, started once for the suite; each test begins with no
// table of the farm.
class СБазойТест : public ::testing::Test {
protected:
    static void SetUpTestSuite() { база_ = new БазаТеста(); }
    static void TearDownTestSuite() {
        delete база_;
        база_ = nullptr;
    }
    void SetUp() override {
        база_->Sql("DROP TABLE IF EXISTS zv_kv, zv_lease, zv_server, zv_status, zv_control; "
                   "DROP SEQUENCE IF EXISTS zv_status_ver");
    }
    static inline БазаТеста* база_ = nullptr;
};

// Runs the loop on the real clock until з completes (the test fails after лимит).
template <class T>
T Дождаться(Задача<T> з, std::chrono::seconds лимит = std::chrono::seconds(30)) {
    std::optional<T> итог;
    bool готово = false;
    boost::asio::co_spawn(Цикл(), std::move(з), [&](std::exception_ptr e, T т) {
        if (e) std::rethrow_exception(e);
        итог = std::move(т);
        готово = true;
    });
    const auto до = std::chrono::steady_clock::now() + лимит;
    while (!готово && std::chrono::steady_clock::now() < до) {
        Цикл().restart();
        Цикл().run_one_for(std::chrono::milliseconds(50));
    }
    if (!готово) ADD_FAILURE() << "the task did not complete in time";
    return итог ? std::move(*итог) : T{};
}
inline void Дождаться(Задача<void> з, std::chrono::seconds лимит = std::chrono::seconds(30)) {
    Дождаться([](Задача<void> з) -> Задача<int> {
        co_await std::move(з);
        co_return 0;
    }(std::move(з)), лимит);
}
// Runs the loop for d of real time.
inline void Крутить(std::chrono::milliseconds d) {
    const auto до = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < до) {
        Цикл().restart();
        Цикл().run_one_for(std::chrono::milliseconds(20));
    }
}

}  // namespace zv
