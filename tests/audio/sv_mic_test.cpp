// The microphone's voice gate over peak sequences with a clock of the test's own.
#include "audio/sv_mic.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct TGateStep
{
    int64_t At;  // ms after Start
    float Peak;  // linear
    TMicGate::TDecision Expect;
};

struct TGateCase
{
    const char* Name;
    double ThresholdDb;
    std::vector<TGateStep> Steps;
};

TEST(MicGate, DecisionsOverPeakSequences)
{
    constexpr auto N = TMicGate::gdNone, O = TMicGate::gdOpen, C = TMicGate::gdClose;
    // Attack 100 ms, release 500 ms; -20 dBFS is a peak of 0.1.
    const TGateCase cases[] = {
        {"silence closes the gate release ms after Start",
         -20,
         {{0, 0, N}, {250, 0, N}, {500, 0, N}, {501, 0, C}, {900, 0, N}}},
        {"speech keeps it open; a pause restarts the release",
         -20,
         {{0, 0.5f, N}, {400, 0, N}, {800, 0.5f, N}, {900, 0, N}, {1400, 0, N}, {1401, 0, C}}},
        {"a short cough opens it attack ms later though the level dropped",
         -20,
         {{0, 0, N}, {501, 0, C}, {600, 0.5f, N}, {650, 0, N}, {700, 0, N}, {701, 0, O}}},
        {"after opening, the release runs anew",
         -20,
         {{0, 0, N}, {501, 0, C}, {600, 0.9f, N}, {701, 0, O}, {702, 0, N}, {1202, 0, N}, {1203, 0, C}}},
        // 0 dBFS is exactly 1.0: a peak there is neither below nor above it.
        {"a peak at the threshold starts no release",
         0,
         {{0, 1.0f, N}, {5000, 1.0f, N}}},
        {"a peak at the threshold starts no attack",
         0,
         {{0, 0.5f, N}, {501, 0.5f, C}, {600, 1.0f, N}, {5000, 1.0f, N}}},
        {"just above the threshold holds the gate open",
         -20,
         {{0, 0.1001f, N}, {5000, 0.1001f, N}}},
    };
    for (const TGateCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TMicGate gate;
        gate.Reset(c.ThresholdDb, 100, 500);
        EXPECT_TRUE(gate.Open());
        const int64_t start = 10000; // tick counts are never 0, which means "not running"
        for (const TGateStep& s : c.Steps) {
            SCOPED_TRACE(s.At);
            const TMicGate::TDecision d = gate.Step(s.Peak, start + s.At);
            EXPECT_EQ(d, s.Expect);
            if (d != N) {
                EXPECT_EQ(gate.Open(), d == O);
            }
        }
    }
}

} // namespace
