#pragma once

#include <openssl/ssl.h>

namespace zentotest {

// Joins two connections in memory and runs the handshake between them (the
// first as client, the second as server); true when both ends finished it.
bool handshakeInMemory(SSL* client, SSL* server);

} // namespace zentotest
