/*
 * Serves uniform random numbers from one process-wide 64-bit Mersenne Twister, seeded on first
 * use; a lock is held for each draw or reseed because the engine's state is shared.
 */
#include "foundation/random.h"

#include <mutex>
#include <random>

namespace {
std::mutex GRandomLock;
std::mt19937_64& Generator()
{
    static std::mt19937_64 gen{std::random_device{}()};
    return gen;
}
} // namespace

void Randomize(unsigned seed)
{
    std::lock_guard lock(GRandomLock);
    Generator().seed(seed);
}

int Random(int n)
{
    if (n <= 0)
        return 0;
    std::lock_guard lock(GRandomLock);
    return static_cast<int>(std::uniform_int_distribution<int>(0, n - 1)(Generator()));
}

double RandomReal()
{
    std::lock_guard lock(GRandomLock);
    return std::uniform_real_distribution<double>(0.0, 1.0)(Generator());
}
