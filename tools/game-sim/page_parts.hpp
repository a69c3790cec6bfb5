// The pieces every page of the simulated site is made of: the page under construction, its
// head and foot, a plain button.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace game_sim::pages {

// A page under construction: one entry per line.
struct Page {
  std::vector<std::string> lines;

  Page& operator<<(std::string line) {
    lines.push_back(std::move(line));
    return *this;
  }
  std::string str() const {
    std::string s;
    for (const auto& l : lines) {
      s += l;
      s += '\n';
    }
    return s;
  }
};

inline void open_page(Page& p, std::string_view title) {
  p << "<!DOCTYPE html>"
    << "<html>"
    << "<head>"
    << "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"/>"
    << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>"
    << fmt::format("<title>{}</title>", title)
    << "<link rel=\"stylesheet\" type=\"text/css\" href=\"/css/main.css?2\"/>"
    << "</head>"
    << "<body>"
    << "<div class=\"page\">";
}

inline void close_page(Page& p) {
  p << "<div class=\"foot cntr small gray1\">"
    << "<a class=\"gray1\" href=\"/\">Главная</a>"
    << "</div>"
    << "</div>"
    << "</body>"
    << "</html>";
}

inline std::string button(std::string_view href, std::string_view text) {
  return fmt::format("<a class=\"simple-but\" href=\"{}\"><span><span>{}</span></span></a>", href,
                     text);
}

}  // namespace game_sim::pages
