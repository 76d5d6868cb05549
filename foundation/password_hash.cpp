/*
 * Turns passwords into self-contained text records and checks passwords against them. HashPassword
 * draws a fresh random salt, derives a key and writes iteration count, salt and key into one text.
 * VerifyPassword takes that text apart and derives again with the count and salt found there, so a
 * changed Iterations setting leaves older records verifiable. Both go through Derive, whose result
 * for the same input must not change, or stored records stop matching.
 */
#include "foundation/password_hash.h"

#include <QByteArray>
#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <atomic>
#include <stdexcept>

namespace {

const QString Prefix = QStringLiteral("$pbkdf2-sha256$");
constexpr int SaltBytes = 16;
constexpr int KeyBytes = 32;
std::atomic<int> Iterations{600000};

QByteArray Derive(const QString& password, const QByteArray& salt, int iterations)
{
    const QByteArray utf8 = password.toUtf8();
    QByteArray key(KeyBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(utf8.constData(), int(utf8.size()), reinterpret_cast<const unsigned char*>(salt.constData()),
                          int(salt.size()), iterations, EVP_sha256(), KeyBytes,
                          reinterpret_cast<unsigned char*>(key.data())) != 1)
        throw std::runtime_error("Password hashing failed");
    return key;
}

} // namespace

int PasswordHashIterations()
{
    return Iterations;
}

void SetPasswordHashIterations(int iterations)
{
    Iterations = iterations < 1 ? 1 : iterations;
}

QString HashPassword(const QString& password)
{
    QByteArray salt(SaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), SaltBytes) != 1)
        throw std::runtime_error("No random numbers for the password salt");
    // Read once: the setting may change in another thread, and the count written must be the one
    // used for the key.
    const int iterations = Iterations;
    return Prefix + QString::number(iterations) + u'$' + QString::fromLatin1(salt.toBase64()) + u'$' +
           QString::fromLatin1(Derive(password, salt, iterations).toBase64());
}

bool IsPasswordHash(const QString& stored)
{
    return stored.startsWith(Prefix);
}

bool VerifyPassword(const QString& password, const QString& stored)
{
    if (!IsPasswordHash(stored))
        return false;
    // Base64 has no "$", so a well-formed record splits into exactly three parts.
    const QStringList parts = stored.mid(Prefix.size()).split(u'$');
    if (parts.size() != 3)
        return false;
    bool ok = false;
    const int iterations = parts[0].toInt(&ok);
    const QByteArray salt = QByteArray::fromBase64(parts[1].toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts[2].toLatin1());
    // The upper limit bounds the time of one check; the key size must match because the compare
    // below reads KeyBytes from both buffers.
    if (!ok || iterations < 1 || iterations > 10000000 || salt.isEmpty() || expected.size() != KeyBytes)
        return false;
    const QByteArray key = Derive(password, salt, iterations);
    return CRYPTO_memcmp(key.constData(), expected.constData(), KeyBytes) == 0;
}
