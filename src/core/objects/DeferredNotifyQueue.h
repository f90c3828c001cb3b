#pragma once
#include "core/objects/SafeId.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vossik {

class CMDBASE;
struct ATTINFO;

// One text on its way to an object's attribute.
struct DEFERREDNOTIFY {
    std::u16string text;
    bool done = false;
    bool result = false;
    SAFEID target;                     // held by handle: a target deleted meanwhile is skipped
    const ATTINFO* attribute = nullptr; // null when the target has no attribute of that name
    uint32_t element = 0;
};

// Notifications posted during a frame and delivered as its very last step: each writes a text
// into an attribute of an object. Main thread only.
class DEFERREDNOTIFYQUEUE {
public:
    DEFERREDNOTIFYQUEUE() = default;
    DEFERREDNOTIFYQUEUE(const DEFERREDNOTIFYQUEUE&) = delete;
    DEFERREDNOTIFYQUEUE& operator=(const DEFERREDNOTIFYQUEUE&) = delete;
    // Pending entries are dropped undelivered.
    ~DEFERREDNOTIFYQUEUE();

    // A null or empty text posts nothing. The target is held by handle: one that goes away
    // meanwhile is skipped.
    void Post(const char16_t* text, uint32_t element, CMDBASE* target, const char* attributeName);
    // Delivers the newest entry first until none is pending, so of two posts to one attribute
    // the first posted stays; entries posted meanwhile are delivered in the same pass.
    void Process();
    size_t PendingCount() const { return m_pending.size(); }

    // Each entry is owned once: none null, none on both lists or twice on one, none pending that
    // was delivered or holds no text, and nothing in delivery outside Process. False (with a
    // reason) when not.
    bool Validate(const char** why = nullptr) const;

protected: // the lists, for the tests that break them
    static void Complete(DEFERREDNOTIFY& entry);

    std::vector<DEFERREDNOTIFY*> m_pending;    // owned; delivered from the back
    std::vector<DEFERREDNOTIFY*> m_processing; // owned; the entries Process is delivering
    int m_processDepth = 0;                    // Process calls running (a setter may post and process)
};

// Steps the pending asynchronous file operations; none exist in this program.
inline void UpdateAsyncFileOperations() {}

// Created by the kernel's constructor, processed at the end of every frame, deleted by the kernel.
extern DEFERREDNOTIFYQUEUE* g_DeferredNotify;

} // namespace vossik
