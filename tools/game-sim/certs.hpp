// The site's own certificate authority and server certificate, made fresh at every start.
#pragma once

#include <filesystem>
#include <string>

namespace game_sim {

// Writes DIR/ca.pem (the authority), DIR/cert.pem (the server's certificate for 127.0.0.1 and
// localhost, signed by the authority) and DIR/key.pem (the server's key, mode 0600).
// Returns an error text, empty on success.
std::string write_certificates(const std::filesystem::path& dir);

}  // namespace game_sim
