// The profiling listener: CPU profile, heap sample and process figures over HTTP.
#pragma once

namespace zv {

class ИСервер;

// Serves on ZELVARK_PROFILE_ADDR (loopback by default) at the STAGE port, retrying each second.
void ПускПрофиль();
// The server whose bots "/metrics" counts and whose store "/healthz" looks at; nullptr before
// it is built and once it is gone.
void ПрофильСервер(ИСервер* серв);

}  // namespace zv
