// A proxy's address: checked and written one way, shown without its credentials, and kept out of
// every text that leaves the process (a proxy URL with "user:password@" is a secret).
#pragma once
#include "kernel/errors.hpp"

#include <string>
#include <string_view>

namespace zv {

struct АдресПрокси {
    std::string адрес;  // scheme://[user[:password]@]host:port, as curl takes it (a secret)
    std::string показ;  // scheme://host:port: all the operator ever sees of it
};

// Parses an operator's text: "http://", "https://", "socks5://" or "socks5h://", optional
// "user:password@" (percent-encoded), a host and a port (curl's default when left out: 443 for
// https, 1080 otherwise), nothing after. The error never repeats the text.
Рез<АдресПрокси> РазобратьПрокси(std::string_view текст);

// scheme://host:port of an address РазобратьПрокси made; empty for an empty one.
std::string ПоказПрокси(std::string_view адрес);

// текст with the address shown as ПоказПрокси shows it; запасной when any part of its
// credentials still shows in it (a short password may hide in any text).
std::string СкрытьПрокси(std::string текст, std::string_view адрес, std::string_view запасной);

}  // namespace zv
