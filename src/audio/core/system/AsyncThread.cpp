// The one background thread of the process that opens non-blocking sounds and carries out their
// seeks, so the application thread never waits for a file.
#include "audio/core/system/AsyncThread.h"
#include "audio/core/channels/ChannelStream.h"
#include "audio/core/base/Globals.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/base/OsMisc.h"
#include "audio/core/base/SonoString.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/sounds/Stream.h"
#include "audio/core/system/SystemI.h"
#include "platform/Assert.h"

#include <cstring>
#include <new>

namespace SONO {

namespace {

// The loader threads of the process, guarded by the globals' loader lock.
constinit LinkedListNode gLoaders;
// Set on the loader thread, so a wait from inside the loader (a callback) does not wait on itself.
thread_local bool tOnLoader = false;
// The request the loader is working on, while it works on it.
thread_local AsyncRequest* tWorking = nullptr;

char* copyText(const char* s)
{
    return s ? SONO_strdup(s) : nullptr;
}

} // namespace

// Copies everything the open needs, as the caller's name, record and arrays may be gone when the
// loader runs. The sound keeps the request for its later seeks.
Result AsyncRequest::create(SoundI* sound, const void* nameOrData, uint32_t mode, const CreateSoundInfo* info,
                            AsyncRequest** out)
{
    void* p = SONO_CALLOC(sizeof(AsyncRequest));
    if (!p)
        return ERR_MEMORY;
    AsyncRequest* r = new (p) AsyncRequest;
    r->data = r;
    r->sound = sound;
    r->mode = mode;
    if (mode & (MODE_OPEN_MEMORY | MODE_MEMORY_IN_PLACE)) {
        r->memory = nameOrData;
    } else if (nameOrData && (mode & MODE_WIDE_NAME)) {
        SONO_strncpyW(reinterpret_cast<char16_t*>(r->name), static_cast<const char16_t*>(nameOrData), 255);
    } else if (nameOrData) {
        SONO_strncpy(r->name, static_cast<const char*>(nameOrData), 255);
    }
    r->haveName = nameOrData != nullptr;
    if (info) {
        r->info = *info;
        r->haveInfo = true;
        // The caller's arrays and texts may be gone before the loader runs: keep copies.
        bool ok = true;
        if (info->inclusionList && info->inclusionListCount > 0) {
            r->inclusionList = static_cast<int*>(SONO_ALLOC(sizeof(int) * size_t(info->inclusionListCount)));
            if ((ok = r->inclusionList != nullptr))
                std::memcpy(r->inclusionList, info->inclusionList, sizeof(int) * size_t(info->inclusionListCount));
        }
        if (ok && info->dlsName)
            ok = (r->dlsName = copyText(info->dlsName)) != nullptr;
        if (ok && info->encryptionKey)
            ok = (r->encryptionKey = copyText(info->encryptionKey)) != nullptr;
        r->info.inclusionList = r->inclusionList;
        r->info.dlsName = r->dlsName;
        r->info.encryptionKey = r->encryptionKey;
        if (!ok) {
            r->release();
            return ERR_MEMORY;
        }
    }
    sound->asyncRequest = r;
    *out = r;
    return RESULT_OK;
}

void AsyncRequest::release()
{
    if (this == tWorking) {
        // The caller's callback released its sound: the loader still writes to the request
        // after the callback returns, so it frees it then.
        if (sound && sound->asyncRequest == this)
            sound->asyncRequest = nullptr;
        sound = nullptr;
        releaseOnReturn = true;
        return;
    }
    VSK_ASSERT(!pending.load(), "a request freed while queued or in the loader's hands");
    if (sound && sound->asyncRequest == this)
        sound->asyncRequest = nullptr;
    if (inclusionList)
        SONO_FREE(inclusionList);
    if (dlsName)
        SONO_FREE(dlsName);
    if (encryptionKey)
        SONO_FREE(encryptionKey);
    removeNode();
    this->~AsyncRequest();
    SONO_FREE(this);
}

// Waits until the loader has finished the request; polled every 2 ms.
void AsyncRequest::waitIdle() const
{
    while (pending.load() && !tOnLoader)
        osSleep(2);
}

Result AsyncThread::getAsyncThread(SoundI* sound)
{
    if (!sound || !sound->asyncRequest || !gGlobal->loaderLock)
        return ERR_INVALID_PARAM;
    CriticalSectionLock lock(gGlobal->loaderLock);
    AsyncThread* t = gLoaders.isEmpty() ? nullptr : static_cast<AsyncThread*>(gLoaders.next);
    if (t) {
        // A pass in progress finishes its queue step first.
        osCriticalSectionEnter(t->lock_);
        osCriticalSectionLeave(t->lock_);
    } else {
        void* p = SONO_CALLOC(sizeof(AsyncThread));
        if (!p)
            return ERR_MEMORY;
        t = new (p) AsyncThread;
        Result r = t->init(0, sound->system);
        if (r != RESULT_OK) {
            t->release();
            return r;
        }
        t->addToTail(gLoaders);
    }
    sound->asyncRequest->thread = t;
    return RESULT_OK;
}

// The loader thread sleeps until a request wakes it.
Result AsyncThread::init(int kind, SystemI*)
{
    data = this;
    kind_ = kind;
    Result r = osCriticalSectionCreate(&lock_);
    if (r != RESULT_OK)
        return r;
    return thread_.initThread("SONO thread for SONO_NONBLOCKING", &AsyncThread::entry, this, 1, nullptr, 49152, true, 0,
                              nullptr);
}

// Closes the thread; requests still queued are marked failed so their sounds do not wait for ever.
Result AsyncThread::release()
{
    VSK_ASSERT(osCriticalSectionHeldByCaller(gGlobal->loaderLock), "a loader leaves the loaders' list without its lock");
    if (thread_.running())
        thread_.closeThread();
    // What never ran stays unopened, and nobody waits for it.
    while (!queue_.isEmpty()) {
        AsyncRequest* r = static_cast<AsyncRequest*>(queue_.next);
        r->removeNode();
        if (r->sound && r->sound->openState != OPENSTATE_READY)
            r->sound->openState = OPENSTATE_ERROR;
        r->pending = false;
    }
    if (lock_)
        osCriticalSectionFree(lock_);
    lock_ = nullptr;
    removeNode();
    this->~AsyncThread();
    SONO_FREE(this);
    return RESULT_OK;
}

Result AsyncThread::queue(AsyncRequest* request)
{
    if (!request || !request->thread)
        return ERR_INVALID_PARAM;
    AsyncThread* t = request->thread;
    {
        CriticalSectionLock lock(t->lock_);
        request->pending = true;
        request->removeNode();
        request->addToTail(t->queue_);
    }
    return t->thread_.wakeupThread();
}

Result AsyncThread::queueSetPosition(SoundI* stream, uint32_t position, uint32_t unit)
{
    AsyncRequest* r = stream ? stream->asyncRequest : nullptr;
    if (!r || !r->thread)
        return ERR_INVALID_PARAM;
    r->seekPosition = position;
    r->seekUnit = unit;
    return queue(r);
}

// The shared loader is never marked, so it outlives every update.
Result AsyncThread::update()
{
    if (!gGlobal->loaderLock)
        return RESULT_OK;
    CriticalSectionLock lock(gGlobal->loaderLock);
    for (LinkedListNode* n = gLoaders.next; n != &gLoaders;) {
        AsyncThread* t = static_cast<AsyncThread*>(n);
        n = n->next;
        if (t->remove_)
            t->release();
    }
    return RESULT_OK;
}

Result AsyncThread::shutdown()
{
    CriticalSectionLock lock(gGlobal->loaderLock);
    while (!gLoaders.isEmpty())
        static_cast<AsyncThread*>(gLoaders.next)->release();
    return RESULT_OK;
}

bool AsyncThread::running()
{
    CriticalSectionLock lock(gGlobal->loaderLock);
    return !gLoaders.isEmpty();
}

void AsyncThread::entry(void* self) { static_cast<AsyncThread*>(self)->threadFunc(); }

// One pass of the loader:
//   1. the next request taken off the queue (none: nothing to do);
//   2. by the sound's open state: the open itself, a subsound switch, or a position change
//      (after the stream thread has seen it), under the stream locks it needs;
//   3. the result stored, the open state set (error or ready) for the sound, its parent and
//      the subsound waiting on it;
//   4. the caller's callback, then the request released.
void AsyncThread::threadFunc()
{
    if (!thread_.running())
        return;
    AsyncRequest* req = nullptr;
    {
        CriticalSectionLock lock(lock_);
        if (queue_.isEmpty())
            return;
        req = static_cast<AsyncRequest*>(queue_.next);
        req->removeNode();
        busy_ = true;
    }
    tOnLoader = true;
    tWorking = req;
    SoundI* s = req->sound;
    Result r = RESULT_OK;
    int state = s->openState;
    SoundI* waiting = s->subsounds && s->subsoundIndex >= 0 && s->subsoundIndex < s->numSubsounds
                          ? s->subsounds[s->subsoundIndex]
                          : nullptr;
    // 2. The work.
    if (state == OPENSTATE_LOADING) {
        const void* name = req->memory ? req->memory : (req->haveName ? static_cast<const void*>(req->name) : nullptr);
        SoundI* out = nullptr;
        r = req->system->createSoundInternal(name, req->mode, req->haveInfo ? &req->info : nullptr, &out, s);
    } else if (state == OPENSTATE_SEEKING && s->isStream()) {
        // getSubSound's switch, or a new sentence: the subsound waiting on it is told too.
        waiting = s->sentence && s->sentenceCount > 0 ? s->sentenceSound(0) : waiting;
        r = static_cast<Stream*>(s)->restartSubSound();
    } else if (state == OPENSTATE_SETPOSITION && s->isStream()) {
        Stream* st = static_cast<Stream*>(s);
        ChannelStream* cs = st->channel;
        SystemI* sys = st->system;
        // Wait until the stream thread has seen the request (or the stream stopped).
        for (;;) {
            bool seen;
            {
                CriticalSectionLock lock(sys->streamRealChanLock());
                seen = (st->state & (Stream::STATE_SETPOS_PENDING | Stream::STATE_FINISHED)) || !cs || cs->finished;
            }
            if (!seen) { // out of the stream thread's list: a play links the channel under the list lock
                CriticalSectionLock lock(sys->streamListLock());
                seen = cs->listNode.isEmpty();
            }
            if (seen)
                break;
            osSleep(10);
        }
        bool over = (st->state & Stream::STATE_FINISHED) || !cs || cs->finished;
        if (!over) {
            r = cs->setPositionEx(req->seekPosition, req->seekUnit, true);
            if (r == ERR_INVALID_HANDLE)
                r = RESULT_OK; // stopped meanwhile
            if (r == RESULT_OK) {
                CriticalSectionLock lock(sys->streamRealChanLock());
                cs->status &= ~ChannelStream::STATUS_SEEK_PENDING;
                bool paused = cs->status & ChannelReal::STATUS_PAUSED;
                for (int i = 0; i < cs->realCount; ++i)
                    if (cs->real[i])
                        cs->real[i]->setPaused(paused);
            }
        } else if (cs) {
            CriticalSectionLock lock(sys->streamRealChanLock());
            cs->status &= ~ChannelStream::STATUS_SEEK_PENDING;
        }
    }
    req->result = r;
    if (s->isStream())
        static_cast<Stream*>(s)->openResult = r;
    s->openState = r != RESULT_OK ? OPENSTATE_ERROR : OPENSTATE_READY;
    if (s->parent)
        s->parent->openState = s->openState.load();
    if (waiting)
        waiting->openState = s->openState.load();
    busy_ = false;
    if (req->haveInfo && req->info.nonBlockCallback) {
        s->userData = req->info.userData;
        req->info.nonBlockCallback(s->handle(), r);
    }
    if (kind_ != 0)
        remove_ = true; // the shared loader stays
    tWorking = nullptr;
    // Read before the request is let go: once it is not pending its sound may free it.
    const bool releaseNow = req->releaseOnReturn;
    req->pending = false;
    if (releaseNow)
        req->release();
    tOnLoader = false;
}

} // namespace SONO
