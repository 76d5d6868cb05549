#pragma once

// Stands between a library thread's callbacks and the object they serve, for objects that may go while that
// thread still runs: a JACK client or stream kept (not closed) after its server went away goes on calling
// back. Close turns later callbacks away and waits for those under way, which are short (real-time work).
#include <atomic>
#include <thread>

class TSndCallbackGate
{
public:
    // One callback: Open is false once the gate is closed.
    class TScope
    {
    public:
        explicit TScope(TSndCallbackGate& gate) : FGate(gate)
        {
            FGate.FBusy.fetch_add(1, std::memory_order_seq_cst);
            Open = !FGate.FClosed.load(std::memory_order_seq_cst);
        }
        ~TScope() { FGate.FBusy.fetch_sub(1, std::memory_order_release); }
        TScope(const TScope&) = delete;
        TScope& operator=(const TScope&) = delete;
        bool Open = false;

    private:
        TSndCallbackGate& FGate;
    };

    // Never from inside a callback of this gate.
    void Close()
    {
        FClosed.store(true, std::memory_order_seq_cst);
        while (FBusy.load(std::memory_order_seq_cst) != 0)
            std::this_thread::yield();
    }

private:
    std::atomic<bool> FClosed{false};
    std::atomic<int> FBusy{0};
};
