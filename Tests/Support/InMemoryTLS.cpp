/*
 * Runs a TLS handshake between two OpenSSL connections joined by a BIO pair, giving each side a
 * turn per round for at most 20 rounds.
 */
#include "Support/InMemoryTLS.hpp"

namespace zentotest {

bool handshakeInMemory(SSL* client, SSL* server) {
    BIO* clientSide = nullptr;
    BIO* serverSide = nullptr;
    if (BIO_new_bio_pair(&clientSide, 0, &serverSide, 0) != 1) return false;
    SSL_set_bio(client, clientSide, clientSide);
    SSL_set_bio(server, serverSide, serverSide);
    SSL_set_connect_state(client);
    SSL_set_accept_state(server);
    bool clientDone = false;
    bool serverDone = false;
    for (int step = 0; step < 20 && !(clientDone && serverDone); ++step) {
        // A result other than 1 can just mean that this side waits for the other's bytes, so it is
        // tried again.
        clientDone = clientDone || SSL_do_handshake(client) == 1;
        serverDone = serverDone || SSL_do_handshake(server) == 1;
    }
    return clientDone && serverDone;
}

} // namespace zentotest
