#pragma once

// Salted password hashes (PBKDF2-HMAC-SHA256) for the user list:
// "$pbkdf2-sha256$<iterations>$<salt, base64>$<key, base64>".

#include <QString>

QString HashPassword(const QString& password);
bool IsPasswordHash(const QString& stored);
// Constant-time check of a password against a stored hash; a stored text that is
// no hash never matches.
bool VerifyPassword(const QString& password, const QString& stored);

// The cost of new hashes (existing hashes keep their own). Tests lower it.
int PasswordHashIterations();
void SetPasswordHashIterations(int iterations);
