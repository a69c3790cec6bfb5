// The profiling listener: CPU profile, heap sample and process figures over HTTP.
#pragma once

namespace zv {

// Serves on ZELVARK_PROFILE_ADDR (loopback by default) at the STAGE port, retrying each second.
void ПускПрофиль();

}  // namespace zv
