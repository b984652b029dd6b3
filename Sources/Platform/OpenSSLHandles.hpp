#pragma once

// OpenSSL's handle types, declared exactly as OpenSSL declares them, so that a
// platform header can name a handle without including OpenSSL: code above the
// platform layer passes these pointers along but never looks inside them.

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;
struct stack_st_X509; // STACK_OF(X509)
