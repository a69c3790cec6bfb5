/*
 * Answers GET requests with content from one directory: a file, one byte range of it, or an HTML
 * listing. СтатикаОтвет refuses hidden separators, decodes the path, strips the prefix, joins the
 * remaining parts to the canonical root and follows links before comparing the result with that
 * root; the containment check relies on this order. The path it settles on goes to файлОтвет or
 * списокОтвет, which build the response from the disk anew on each request. ПодключитьСтатику
 * binds this to the routes.
 */
#include "web/web_static.hpp"

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

namespace zv {
namespace {

namespace fs = std::filesystem;

Ответ статус(restinio::http_status_line_t с, std::string текст) {
    Ответ о = Ответ::Текст(std::move(текст));
    о.статус = std::move(с);
    return о;
}
Ответ ненайдено() { return статус(restinio::status_not_found(), "404 Not Found"); }
Ответ плохой() { return статус(restinio::status_bad_request(), "400 Bad Request"); }

int цифра16(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoding of a path ("+" stays "+"); nothing on a broken escape or a NUL.
std::optional<std::string> раскодировать(std::string_view т) {
    std::string р;
    р.reserve(т.size());
    for (std::size_t i = 0; i < т.size(); ++i) {
        char c = т[i];
        if (c == '%') {
            // An escape needs two more characters, so "a%4" is refused here before т[i + 2] could
            // read past the end.
            if (i + 2 >= т.size()) return std::nullopt;
            const int в = цифра16(т[i + 1]), н = цифра16(т[i + 2]);
            if (в < 0 || н < 0) return std::nullopt;
            // "%41" gives 4 * 16 + 1 = 65, "A". The result is not decoded a second time: "%252e"
            // becomes the literal text "%2e".
            c = static_cast<char>(в * 16 + н);
            i += 2;
        }
        // Tested after decoding, so that "%00" is caught as well as a raw NUL; system calls would
        // cut the path at that byte.
        if (c == '\0') return std::nullopt;
        р.push_back(c);
    }
    return р;
}

// An encoded "/" or "\" would hide a separator from the checks below.
bool кодированныйРазделитель(std::string_view т) {
    // Works on the raw text, because after decoding "%2F" looks the same as a real slash.
    for (std::size_t i = 0; i + 2 < т.size(); ++i)
        if (т[i] == '%' && ((т[i + 1] == '2' && (т[i + 2] == 'f' || т[i + 2] == 'F')) ||
                            (т[i + 1] == '5' && (т[i + 2] == 'c' || т[i + 2] == 'C'))))
            return true;
    return false;
}

// Compares whole components, not characters: with the root /srv/www, the path /srv/www/a is inside
// but /srv/www2 is not. The root itself counts as inside. Both paths must already be canonical,
// since ".." and links are not resolved here.
bool внутри(const fs::path& корень, const fs::path& путь) {
    auto [к, п] = std::mismatch(корень.begin(), корень.end(), путь.begin(), путь.end());
    return к == корень.end();
}

std::string типПо(const fs::path& файл) {
    static const std::vector<std::pair<std::string_view, std::string_view>> типы = {
        {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},   {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"}, {".json", "application/json"},
        {".map", "application/json"},          {".txt", "text/plain; charset=utf-8"},
        {".svg", "image/svg+xml"},             {".png", "image/png"},
        {".jpg", "image/jpeg"},                {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},                 {".webp", "image/webp"},
        {".ico", "image/x-icon"},              {".woff", "font/woff"},
        {".woff2", "font/woff2"},              {".ttf", "font/ttf"},
        {".wasm", "application/wasm"},         {".mp3", "audio/mpeg"},
        {".wav", "audio/wav"},                 {".xml", "application/xml"},
    };
    // Only the last extension counts, lowercased to match the table: "A.PNG" is image/png, while
    // "a.tar.gz" looks up ".gz" and falls through to the default.
    std::string р = файл.extension().string();
    std::transform(р.begin(), р.end(), р.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto& [расш, тип] : типы)
        if (расш == р) return std::string(тип);
    return "application/octet-stream";
}

// Escapes both kinds of quotes, so the result fits inside a quoted attribute as well as in text.
std::string экранHtml(std::string_view т) {
    std::string р;
    for (char c : т) {
        switch (c) {
        case '&': р += "&amp;"; break;
        case '<': р += "&lt;"; break;
        case '>': р += "&gt;"; break;
        case '"': р += "&quot;"; break;
        case '\'': р += "&#39;"; break;
        default: р.push_back(c);
        }
    }
    return р;
}

struct Диапазон {
    std::uint64_t начало = 0, конец = 0;  // both included
};
// A single "bytes=" range of a file of размер bytes: nullopt inside means "not satisfiable";
// no value at all means the header is absent, malformed or asks several ranges (whole file).
std::optional<std::optional<Диапазон>> разобратьRange(std::string_view т, std::uint64_t размер) {
    constexpr std::string_view приставка = "bytes=";
    if (т.size() < приставка.size() || !restinio::impl::is_equal_caseless(т.substr(0, приставка.size()), приставка))
        return std::nullopt;
    т.remove_prefix(приставка.size());
    if (т.find(',') != std::string_view::npos) return std::nullopt;
    auto тире = т.find('-');
    if (тире == std::string_view::npos) return std::nullopt;
    auto число = [](std::string_view ч) -> std::optional<std::uint64_t> {
        // Eighteen digits at most stay below 10^18, so the sum in в cannot overflow 64 bits. A
        // longer number makes the header malformed, which means the whole file.
        if (ч.empty() || ч.size() > 18) return std::nullopt;
        std::uint64_t в = 0;
        for (char c : ч) {
            if (c < '0' || c > '9') return std::nullopt;
            в = в * 10 + static_cast<std::uint64_t>(c - '0');
        }
        return в;
    };
    auto а = т.substr(0, тире), б = т.substr(тире + 1);
    // The suffix form asks for the last n bytes: "bytes=-500" of 2000 gives 1500-1999, and of a
    // 300-byte file 0-299.
    if (а.empty()) {
        auto n = число(б);
        if (!n) return std::nullopt;
        // Must come before the subtraction below: with размер 0, размер - 1 would wrap around.
        if (*n == 0 || размер == 0) return std::optional<Диапазон>{};
        return std::optional<Диапазон>{Диапазон{размер - std::min(*n, размер), размер - 1}};
    }
    auto н = число(а);
    if (!н) return std::nullopt;
    std::uint64_t к = размер == 0 ? 0 : размер - 1;
    if (!б.empty()) {
        auto кк = число(б);
        // The end is compared as sent, before clamping, so "5-2" is malformed, while "2500-3000"
        // of 2000 bytes is well formed and ends up not satisfiable below.
        if (!кк || *кк < *н) return std::nullopt;
        // An end past the file is cut to its last byte: "1500-9999" of 2000 bytes gives 1500-1999.
        к = std::min(*кк, к);
    }
    // Also catches each start in an empty file, where к is only a placeholder 0.
    if (*н >= размер) return std::optional<Диапазон>{};
    return std::optional<Диапазон>{Диапазон{*н, к}};
}

Ответ файлОтвет(const fs::path& файл, std::string_view range) {
    std::ifstream ф(файл, std::ios::binary);
    std::stringstream ss;
    ss << ф.rdbuf();
    // ф fails when the file cannot be opened. An empty file sets the fail bit on ss instead, so it
    // is still served, with an empty body.
    if (!ф) return ненайдено();
    std::string тело = ss.str();
    Ответ о;
    о.тип = типПо(файл);
    о.Заг(restinio::http_field::cache_control, "max-age=3600");
    о.Заг(restinio::http_field::accept_ranges, "bytes");
    // The outer optional tells whether a range applies at all, the inner one whether it can be
    // met: no outer value skips this block and sends the whole file, an empty inner one answers
    // 416 with the full size and no body.
    if (auto д = разобратьRange(range, тело.size())) {
        if (!*д) {
            о.статус = restinio::status_requested_range_not_satisfiable();
            о.тип.clear();
            о.Заг(restinio::http_field::content_range, fmt::format("bytes */{}", тело.size()));
            return о;
        }
        const auto [н, к] = **д;
        о.статус = restinio::status_partial_content();
        о.Заг(restinio::http_field::content_range, fmt::format("bytes {}-{}/{}", н, к, тело.size()));
        // Both ends are included, hence the + 1: 1500-1999 is 500 bytes. The Content-Range header
        // above needs the full size, so it is written before the body is cut.
        тело = тело.substr(н, к - н + 1);
    }
    о.тело = std::move(тело);
    return о;
}

Ответ списокОтвет(const fs::path& корень, const fs::path& каталог, std::string_view префикс) {
    std::vector<std::string> имена;
    std::error_code ec;
    // Uses the forms that report through ec instead of throwing; an error ends the loop and the
    // names gathered so far are listed.
    for (fs::directory_iterator it(каталог, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // Links that point out of the directory are not shown: they would not be served.
        std::error_code ек;
        auto цель = fs::canonical(it->path(), ек);
        if (ек || !внутри(корень, цель)) continue;
        // A link keeps its own name but gets its "/" from what it points to. The loop that builds
        // the links reads this mark again.
        имена.push_back(it->path().filename().string() + (fs::is_directory(цель, ек) ? "/" : ""));
    }
    std::sort(имена.begin(), имена.end());
    std::string база(префикс);
    // For каталог root/a/b and the prefix "/s" this builds "/s/a/b". Components are encoded one by
    // one so that the slashes between them stay; the root itself gives ".", which is skipped.
    for (const auto& ч : fs::relative(каталог, корень)) {
        if (ч == ".") continue;
        база += "/" + КодUrl(ч.string());
    }
    const std::string заголовок = экранHtml(база + "/");
    std::string html = fmt::format(
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>{0}</title></head>\n<body><h1>{0}</h1>\n<ul>\n",
        заголовок);
    for (const auto& имя : имена) {
        const bool кат = имя.ends_with("/");
        const std::string голое = кат ? имя.substr(0, имя.size() - 1) : имя;
        // Links are absolute because the directory answers with and without a final slash, and a
        // relative link would resolve differently in the two cases. The name is URL-encoded first,
        // then HTML-escaped for the attribute.
        html += fmt::format("<li><a href=\"{}\">{}</a></li>\n", экранHtml(база + "/" + КодUrl(голое) + (кат ? "/" : "")),
                            экранHtml(имя));
    }
    html += "</ul>\n</body></html>\n";
    return Ответ::Html(std::move(html)).Заг(restinio::http_field::cache_control, "max-age=3600");
}

}  // namespace

Ответ СтатикаОтвет(const fs::path& корень, std::string_view префикс, std::string_view путь,
                   std::string_view range) {
    if (кодированныйРазделитель(путь)) return плохой();
    auto расш = раскодировать(путь);
    if (!расш) return плохой();
    std::string_view ост = *расш;
    if (!ост.starts_with(префикс)) return ненайдено();
    ост.remove_prefix(префикс.size());
    // With the prefix "/static", "/staticx" leaves "x" and is refused. For the same reason префикс
    // must not end in "/": the rest would then lack its leading slash.
    if (!ост.empty() && ост.front() != '/') return ненайдено();

    std::error_code ec;
    // The root is resolved too; otherwise a link within its own path would make внутри reject
    // everything below it.
    const fs::path кор = fs::canonical(корень, ec);
    if (ec) return ненайдено();
    fs::path цель = кор;
    // Empty parts and "." are dropped, so "/a//./b" becomes a/b. A ".." is refused even where it
    // would stay inside. No part can begin with "/", which matters because /= with an absolute
    // path replaces the whole of цель.
    while (!ост.empty()) {
        auto конец = ост.find('/');
        std::string_view часть = ост.substr(0, конец);
        ост = конец == std::string_view::npos ? std::string_view{} : ост.substr(конец + 1);
        if (часть.empty() || часть == ".") continue;
        if (часть == "..") return ненайдено();
        цель /= std::string(часть);
    }
    // The last word on where a path leads: links are followed and the result must stay inside.
    const fs::path настоящий = fs::canonical(цель, ec);
    if (ec || !внутри(кор, настоящий)) return ненайдено();
    if (fs::is_directory(настоящий, ec)) {
        // index.html may itself be a link, so it is resolved and checked again; if it is missing,
        // leads outside or is not a regular file, the listing is sent.
        const fs::path индекс = fs::canonical(настоящий / "index.html", ec);
        if (!ec && внутри(кор, индекс) && fs::is_regular_file(индекс, ec)) return файлОтвет(индекс, range);
        return списокОтвет(кор, настоящий, префикс);
    }
    // Leaves out pipes, sockets and devices, whose opening or reading could block.
    if (!fs::is_regular_file(настоящий, ec)) return ненайдено();
    // Warning: reads on the loop; the operator's static files are a few small local files.
    return файлОтвет(настоящий, range);
}

void ПодключитьСтатику(ВебПрил& прил, std::string_view префикс, const fs::path& каталог) {
    // The handler owns copies of both values, since the префикс view may be gone when a request
    // arrives.
    auto отдать = [корень = каталог, префикс = std::string(префикс)](const Запрос& з) {
        return СтатикаОтвет(корень, префикс, з.зап->header().path(), з.Заг(restinio::http_field::range));
    };
    прил.Get(префикс, отдать);
    прил.Get(std::string(префикс) + "/:path(.*)", отдать);
}

}  // namespace zv
