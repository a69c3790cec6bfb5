#include "bots/proxy_pool.hpp"

#include "net/bot_net.hpp"
#include "runtime/proxy.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace zv {

ПулПрокси::ПулПрокси(ИХранилище& хран, int наПрокси) : хран_(хран), наПрокси_(std::max(1, наПрокси)) {}

Рез<> ПулПрокси::Загрузить() {
    auto з = хран_.Получ(кКлюч);
    std::vector<Запись> записи;
    std::int64_t следующий = 1;
    if (!з) {
        if (!з.error().Содержит("not found")) return Ош("ПулПрокси.Загрузить(): err=\n\t{}", з.error().текст);
    } else {
        auto j = nlohmann::json::parse(*з, nullptr, false);
        if (!j.is_object() || !j.value("proxies", nlohmann::json()).is_array())
            return Ош("ПулПрокси.Загрузить(): the stored pool is not a JSON object with \"proxies\"");
        for (const auto& э : j["proxies"]) {
            if (!э.is_object() || !э.value("url", nlohmann::json()).is_string() ||
                !э.value("id", nlohmann::json()).is_number_integer())
                return Ош("ПулПрокси.Загрузить(): a stored entry is not {{\"id\", \"url\"}}");
            auto а = РазобратьПрокси(э["url"].get<std::string>());
            if (!а) return Ош("ПулПрокси.Загрузить(): entry {}, err=\n\t{}", э["id"].get<std::int64_t>(), а.error().текст);
            записи.push_back({э["id"].get<std::int64_t>(), std::move(а->адрес)});
            следующий = std::max(следующий, записи.back().номер + 1);
        }
    }
    std::lock_guard з2(блок_);
    записи_ = std::move(записи);
    следующий_ = следующий;
    прочитан_ = true;
    return {};
}

Рез<> ПулПрокси::сохр(const std::vector<Запись>& записи, std::int64_t следующий) {
    nlohmann::json список = nlohmann::json::array();
    for (const auto& з : записи) список.push_back({{"id", з.номер}, {"url", з.адрес}});
    nlohmann::json j = {{"next", следующий}, {"proxies", std::move(список)}};
    if (auto р = хран_.Уст(кКлюч, j.dump()); !р) return Ош("ПулПрокси.сохр(): err=\n\t{}", р.error().текст);
    return {};
}

Рез<std::size_t> ПулПрокси::Добавить(std::string_view текст) {
    std::lock_guard з(блок_);
    if (!прочитан_) return Ош("ПулПрокси.Добавить(): пул прокси не прочитан из хранилища");
    auto записи = записи_;
    auto следующий = следующий_;
    std::size_t новых = 0, номерСтроки = 0;
    while (!текст.empty()) {
        const auto конец = текст.find('\n');
        std::string_view с = текст.substr(0, конец);
        текст = конец == std::string_view::npos ? std::string_view{} : текст.substr(конец + 1);
        ++номерСтроки;
        while (!с.empty() && (с.back() == '\r' || с.back() == ' ' || с.back() == '\t')) с.remove_suffix(1);
        while (!с.empty() && (с.front() == ' ' || с.front() == '\t')) с.remove_prefix(1);
        if (с.empty()) continue;
        auto а = РазобратьПрокси(с);
        if (!а) return Ош("строка {}: {}", номерСтроки, а.error().текст);
        if (std::ranges::any_of(записи, [&](const Запись& з) { return з.адрес == а->адрес; })) continue;
        записи.push_back({следующий++, std::move(а->адрес)});
        ++новых;
    }
    if (новых == 0) return новых;
    if (auto р = сохр(записи, следующий); !р) return std::unexpected(р.error());
    записи_ = std::move(записи);
    следующий_ = следующий;
    return новых;
}

Рез<> ПулПрокси::Убрать(std::int64_t номер) {
    std::lock_guard з(блок_);
    if (!прочитан_) return Ош("ПулПрокси.Убрать(): пул прокси не прочитан из хранилища");
    auto записи = записи_;
    const auto было = записи.size();
    std::erase_if(записи, [&](const Запись& з) { return з.номер == номер; });
    if (записи.size() == было) return Ош("ПулПрокси.Убрать(): в пуле нет прокси {}", номер);
    if (auto р = сохр(записи, следующий_); !р) return р;
    записи_ = std::move(записи);
    return {};
}

std::vector<ПулПрокси::Запись> ПулПрокси::Записи() const {
    std::lock_guard з(блок_);
    return записи_;
}

Рез<std::string> ПулПрокси::Выбрать(const std::map<std::string, int>& занято) const {
    std::lock_guard з(блок_);
    if (!прочитан_) return Ош("прокси: пул прокси не прочитан из хранилища");
    if (записи_.empty()) return Ош("прокси: пул прокси пуст");
    const Запись* лучший = nullptr;
    int меньше = наПрокси_;
    for (const auto& запись : записи_) {
        auto it = занято.find(запись.адрес);
        const int ботов = it == занято.end() ? 0 : it->second;
        if (ботов < меньше) {
            меньше = ботов;
            лучший = &запись;
        }
    }
    if (!лучший) return Ош("прокси: в пуле нет свободного прокси (на каждом уже {} ботов)", наПрокси_);
    return лучший->адрес;
}

Рез<std::string> ПулПрокси::Адрес(const std::string& текст, БотНомер кроме) {
    if (текст.empty()) return std::string();
    if (!ИзПула(текст)) {
        auto а = РазобратьПрокси(текст);
        if (!а) return std::unexpected(а.error());
        return std::move(а->адрес);
    }
    // Every bot's proxy is beside its record, whether the bot plays here or not.
    const std::string префикс(кПрефиксПрокси);
    auto ключи = хран_.Найти(префикс);
    if (!ключи) return Ош("прокси: пул прокси: ключи ботов не прочитаны, ош=\n\t{}", ключи.error().текст);
    std::map<std::string, int> занято;
    for (const auto& к : *ключи) {
        if (!к.starts_with(префикс)) break;
        if (к == КлючПрокси(кроме)) continue;
        if (auto а = хран_.Получ(к)) ++занято[*а];
    }
    return Выбрать(занято);
}

}  // namespace zv
