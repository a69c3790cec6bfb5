// libcurl's multi interface driven by the Asio loop: curl tells which sockets to watch and when
// its next timeout is due; the loop reports readiness back with curl_multi_socket_action. One
// multi handle for the process; the HTTP client adds its easy handles to it.
// Warning: for the HTTP client only (it brings curl's header).
#pragma once
#include <curl/curl.h>

namespace zv::мульти {

// Adds a transfer; rc is curl's answer. Пнуть right after starts it on the caller's step.
void Добавить(CURL* e, CURLMcode& rc);
void Пнуть();
// Takes a transfer off, done or not.
void Снять(CURL* e);
// The easy handle's sockets are opened and closed through the driver, so that a connection
// stays registered with the loop between its transfers.
void СвоиСокеты(CURL* e);

// Ends the transfer that curl reports done: польз is its handle's CURLINFO_PRIVATE (given by
// the HTTP client).
void ЗавершитьПередачу(void* польз, CURLcode рез);

}  // namespace zv::мульти
