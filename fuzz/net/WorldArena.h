#pragma once
// Memory of its own for a fuzz target's world, so the world can be copied back to a recorded state
// before each input instead of being built again: the target builds it once (managers, transports,
// a handshake) inside a WORLDARENA::SCOPE, saves the arena, and restores it at the start of every
// input. Every operator new of the program, and every allocation of OpenSSL, comes from the arena
// while a scope is on for the calling thread, and from the heap otherwise; a block is given back to
// whichever it came from.
//
// Design. The arena is one mapping reserved once. A block is a chunk of a size class (16-byte steps
// to 2 KB, then powers of two): a 16-byte header, the bytes asked for, and a red zone behind them.
// Freed chunks wait in a first-in first-out list of their class, so a freed block is reused as late
// as possible. Under AddressSanitizer the headers, red zones, free chunks and the space past the
// top are poisoned, so an overrun, an underrun or a use after free inside the world is still
// reported; a save keeps the sanitizer's state of the arena with its bytes, and a restore puts
// both back. Saving copies the arena up to its top; restoring copies that back and poisons what
// the input used beyond it. Pointers from the world to memory outside it (C malloc, the engine's
// pools) survive a restore only when the world held them when it was saved and the input did not
// free them: the target keeps such objects out of its saved state.
// Main thread of the target only: other threads always use the heap.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vossik_fuzz {

class WORLDARENA {
public:
    // Routes OpenSSL's allocations through the arena's rule; call before the library allocates
    // anything. False when it already had (its blocks would then live outside any saved state).
    static bool Install();

    // While one lives, this thread allocates from the arena (on) or from the heap (off); the
    // previous rule comes back with its end.
    class SCOPE {
    public:
        explicit SCOPE(bool on);
        ~SCOPE();
        SCOPE(const SCOPE&) = delete;
        SCOPE& operator=(const SCOPE&) = delete;

    private:
        bool m_was;
    };

    // The arena's bytes up to its top, their sanitizer state and the allocator's lists; kept on
    // the heap.
    struct SAVED {
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> shadow; // one byte per 8 of bytes; empty without AddressSanitizer
        std::vector<uint8_t> lists;  // the allocator's top and free lists
    };
    static void Save(SAVED& out);
    // Blocks handed out since the save are gone, the saved ones hold their saved bytes again.
    static void Restore(const SAVED& saved);
    // Bytes from the arena's start to its top.
    static size_t Used();
};

} // namespace vossik_fuzz
