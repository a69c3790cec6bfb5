// zv-pages: reads saved game pages with the scenes' own descriptions and says, for each, which
// of its scene's markers it finds at which line, what the scene would read there, and whether
// the page reads. Exit status 1 when a page of a named scene does not read.
#include "pages/scenes.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace zv;

namespace {

// Exit statuses beside 0: the first is for a page that was read from disk but does not fit its
// scene, the second for bad arguments, a file whose scene is unknown and a path that cannot be
// opened.
constexpr int кНеЧитается = 1;
constexpr int кОшибка = 2;

// Goes to stderr even for --help, so stdout carries only page readings and the --list table.
void справка() {
    std::fputs(
        "zv-pages [--scene СЦЕНА] ФАЙЛ|ПАПКА...\n"
        "  читает сохранённые страницы игры так, как их читают сцены этой сборки;\n"
        "  сцена страницы берётся из начала имени файла (angar-3-….txt, Ангар.html) или из --scene\n"
        "  (имя сцены или её код); выход 1, когда страница названной сцены не читается\n"
        "zv-pages --list\n"
        "  сцены (код, имя, страница) и строки, без которых страница сцены не читается\n",
        stderr);
}

// The word shown in brackets before a marker's value; a marker that is merely present has no value
// and so no word.
const char* вид(МеткаСцены::Вид в) {
    switch (в) {
    case МеткаСцены::Вид::есть: return "";
    case МеткаСцены::Вид::число: return "число";
    case МеткаСцены::Вид::ссылка: return "ссылка";
    case МеткаСцены::Вид::время: return "время";
    case МеткаСцены::Вид::текст: return "текст";
    }
    return "";
}

// The scene a file's name starts with: its code or name followed by anything but a letter.
const ОписаниеСцены* сценаИзИмени(const std::string& имя) {
    const ОписаниеСцены* лучшая = nullptr;
    std::size_t длина = 0;
    auto пробовать = [&](const ОписаниеСцены* о, const std::string& начало) {
        // On equal length the scene tried first stays.
        if (начало.empty() || !имя.starts_with(начало) || начало.size() <= длина) return;
        if (имя.size() > начало.size()) {
            // A digit continues the word just as a letter does: "angar-3.txt" can match a code
            // "angar", "angar3.txt" cannot. Bytes from 0x80 up belong to non-ASCII UTF-8
            // characters such as Cyrillic letters, which isalnum would not reliably recognise; the
            // unsigned cast keeps them in its valid range.
            const unsigned char c = static_cast<unsigned char>(имя[начало.size()]);
            if (std::isalnum(c) || c >= 0x80) return;
        }
        лучшая = о;
        длина = начало.size();
    };
    for (const auto* о : ВсеСцены()) {
        пробовать(о, о->код);
        пробовать(о, о->имя);
    }
    // These names are looked up separately; one that finds no scene is passed over.
    for (const char* п : {"Ожидание сражения", "Ход сражения", "Исполнитель сражения"})
        if (const auto* о = НайтиСцену(п)) пробовать(о, о->имя);
    return лучшая;
}

// An empty file counts as read and gives an empty body; if the file does not open, the body is
// left untouched.
bool прочестьФайл(const fs::path& путь, std::string& тело) {
    std::ifstream ф(путь, std::ios::binary);
    if (!ф) return false;
    std::ostringstream с;
    с << ф.rdbuf();
    тело = с.str();
    return !ф.bad();
}

// Prints one page's reading; true when it reads.
bool показать(const std::string& имя, const ОписаниеСцены& о, const Страница& стр) {
    const auto ч = ПрочестьСтраницу(о, стр);
    fmt::print("{}: {} ({}), строк {}\n", имя, о.имя, о.путь, стр.size());
    if (ч.контроль >= 0) fmt::print("  строка {}: контроль {}\n", ч.контроль + 1, о.контроль);
    else fmt::print("  НЕТ контроля: {}\n", о.контроль);
    for (const auto& н : ч.метки) {
        const auto& м = *н.метка;
        if (н.строка < 0) {
            // A required marker without text of its own is shown by its base instead.
            if (м.нужна) fmt::print("  НЕТ «{}»: {}\n", м.имя, м.метка.empty() ? м.база : м.метка);
            else fmt::print("  нет «{}»\n", м.имя);
            continue;
        }
        std::string т = fmt::format("  строка {}: {}", н.строка + 1, м.имя);
        if (м.вид != МеткаСцены::Вид::есть) т += fmt::format(" ({}) = {}", вид(м.вид), н.знач);
        if (!н.ошибка.empty()) т += "  НЕ ЧИТАЕТСЯ: " + н.ошибка;
        if (!н.замечание.empty()) т += "  (" + н.замечание + ")";
        fmt::print("{}\n", т);
    }
    if (ч.Читается()) fmt::print("  читается\n");
    else fmt::print("  НЕ ЧИТАЕТСЯ: {}\n", ч.Чего());
    return ч.Читается();
}

// Tab-separated, five columns in every row; the control row has a fixed word where the others have
// the marker's name. Required markers with empty text are left out.
void список() {
    for (const auto* о : ВсеСцены()) {
        fmt::print("{}\t{}\t{}\tконтроль\t{}\n", о->код, о->имя, о->путь, о->контроль);
        for (const auto& м : о->метки)
            if (м.нужна && !м.метка.empty()) fmt::print("{}\t{}\t{}\t{}\t{}\n", о->код, о->имя, о->путь, м.имя, м.метка);
    }
}

}  // namespace

// Arguments are all parsed before any file is opened, so --scene holds for every path wherever it
// stands, and the last one given wins.
int main(int argc, char** argv) {
    std::vector<std::string> а(argv + 1, argv + argc);
    const ОписаниеСцены* сцена = nullptr;
    std::vector<fs::path> пути;
    for (std::size_t i = 0; i < а.size(); ++i) {
        if (а[i] == "--list") {
            список();
            return 0;
        }
        if (а[i] == "-h" || а[i] == "--help") {
            справка();
            return 0;
        }
        if (а[i] == "--scene") {
            if (i + 1 >= а.size()) {
                справка();
                return кОшибка;
            }
            // Steps over the value too, so that the loop does not take it for a path.
            сцена = НайтиСцену(а[++i]);
            if (!сцена) {
                std::fprintf(stderr, "zv-pages: нет сцены %s (zv-pages --list называет их)\n", а[i].c_str());
                return кОшибка;
            }
            continue;
        }
        пути.emplace_back(а[i]);
    }
    if (пути.empty()) {
        справка();
        return кОшибка;
    }
    // A folder stands for the files in it, in the order of their names.
    std::vector<fs::path> файлы;
    int итог = 0;
    for (const auto& п : пути) {
        std::error_code ec;
        // Only regular files directly in the folder are taken, not those in subfolders. Sorting is
        // needed because directory iteration has no set order; paths from the command line keep
        // theirs.
        if (fs::is_directory(п, ec)) {
            std::vector<fs::path> в;
            for (const auto& e : fs::directory_iterator(п, ec))
                if (e.is_regular_file(ec)) в.push_back(e.path());
            std::sort(в.begin(), в.end());
            файлы.insert(файлы.end(), в.begin(), в.end());
        } else {
            файлы.push_back(п);
        }
        // A folder that cannot be opened lists nothing and leaves its error here; the remaining
        // paths are still processed.
        if (ec) {
            std::fprintf(stderr, "zv-pages: %s: %s\n", п.string().c_str(), ec.message().c_str());
            итог = кОшибка;
        }
    }
    bool всеЧитаются = true;
    for (const auto& ф : файлы) {
        // A scene from --scene overrides the file name; otherwise only the last path component is
        // examined, never the folder's name.
        const auto* о = сцена ? сцена : сценаИзИмени(ф.filename().string());
        if (!о) {
            std::fprintf(stderr, "zv-pages: %s: сцена не названа (имя файла с кода сцены или --scene)\n",
                         ф.string().c_str());
            итог = кОшибка;
            continue;
        }
        std::string тело;
        if (!прочестьФайл(ф, тело)) {
            std::fprintf(stderr, "zv-pages: %s: не прочитан\n", ф.string().c_str());
            итог = кОшибка;
            continue;
        }
        if (!показать(ф.string(), *о, Страница(std::move(тело)))) всеЧитаются = false;
    }
    std::fflush(stdout);
    // A page that does not read outweighs other errors: one such page plus one missing file gives
    // 1, the missing file alone 2.
    return всеЧитаются ? итог : кНеЧитается;
}
