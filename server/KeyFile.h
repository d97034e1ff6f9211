#pragma once

#include "netlib/Crypto.h"

#include <string>

namespace lobbyd {

// The server's key pair from its key file (mode 0600), made and written whole at the first
// run. False, with the reason in *error, when the file exists but holds no usable key (it is
// never replaced, since clients have pinned the key it held), is no regular file, or cannot
// be made.
bool LoadOrCreateKey(const std::string& path, TNL::RefPtr<TNL::AsymmetricKey>* key, std::string* error = nullptr);

} // namespace lobbyd
