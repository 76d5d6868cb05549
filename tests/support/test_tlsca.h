#pragma once

// A throwaway certificate authority for TLS tests, made by openssl in a folder: the CA
// ("ca.pem"), a server certificate for 127.0.0.1 and localhost signed by it ("srv.pem",
// "srv.key"), and a second CA that signed nothing the servers use ("other.pem"), for
// the untrusted case.
#include <QString>

namespace TestTlsCa {

// Makes the files in ADir unless they are there; false (with the test failed) on error.
bool Make(const QString& ADir);

} // namespace TestTlsCa
