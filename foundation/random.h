#pragma once

// The program's random generator (process-wide, thread-safe).
void Randomize(unsigned seed);      // fixed seed, for tests
int Random(int n);                  // uniform in 0 .. n-1; 0 when n <= 0
double RandomReal();                // uniform in [0, 1)
