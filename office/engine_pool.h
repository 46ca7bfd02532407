// The office service's engines, apart from the bus: which engine serves which client, when an
// engine starts, how long a free one stays, when a call has taken too long, when a grown engine is
// replaced, and the engines that render a client's next documents ahead. The bus adaptor
// (office/office_service.cpp) only translates calls into this class; its tests drive it with a
// scripted engine and a clock of their own.
//
// The rules:
// - Each client gets one engine for all its objects, never shared with another client while it
//   holds objects; a client that holds nothing leaves its engine free for the next one.
// - An engine starts on the first application object that needs it.
// - A free engine ends once it has been free for the idle time and has nothing left to do.
// - An engine call that outlives the call time-out kills the engine; it and every later call on
//   objects of that engine answer ServerGone, and the client's next object gets a new engine.
//   Only the engine's own time counts (Engine::busySince), not its caller's time around it.
// - An engine that dies is retired the same way.
// - Before a document opens on an engine whose resident size has passed the limit, the engine
//   ends and a fresh one takes its place; the old one goes first, so the two never hold their
//   memory at once.
// - Documents a client names ahead are rendered on a second engine of the client's while its
//   own works (office/prepared_prints.h keeps the newest few); the client's prints take them.
// - The pool is empty once no engine and no object is left; tick() says when it has been empty
//   for the exit delay.
//
// Threading: the public members are called from one thread (the service's event loop); each
// engine's calls run on a worker thread of its own, where the callbacks given here run too.
#pragma once

#include "office/engine.h"
#include "office/office_model.h"
#include "office/prepared_prints.h"
#include "platform/automation/automation.h"
#include "platform/core/result.h"
#include "platform/printer/printer_layer.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vh::office {

// One engine of the pool with its worker thread, and that thread (engine_pool.cpp).
struct PoolSlot;
class PoolWorker;

using PoolClock = std::function<std::chrono::steady_clock::time_point()>;

struct PoolOptions {
    std::chrono::milliseconds callTimeout {120000};
    std::chrono::milliseconds idleTime {60000};
    std::chrono::milliseconds exitDelay {5000};
    long engineLimitMb = 400; // 0: engines are never replaced
    bool renderAhead = false;
    std::string scratchFolder; // print files; without one nothing is rendered ahead
    printer::PrinterLayer* printers = nullptr;
};

class EnginePool {
public:
    using Starter = std::function<Result<std::unique_ptr<Engine>>()>;
    // `start` starts one engine (on an engine's worker thread); `now` is the pool's clock, the
    // one the engines' busySince() reads too.
    EnginePool(PoolOptions options, Starter start, PoolClock now = std::chrono::steady_clock::now);
    // Ends every engine and waits for their workers; a print waiting for a rendering ahead goes
    // on at once.
    ~EnginePool();
    EnginePool(const EnginePool&) = delete;
    EnginePool& operator=(const EnginePool&) = delete;

    // What every call on an object of an engine that has gone answers (ServerGone).
    static Error applicationGone();

    struct Created {
        std::string handle;
        automation::ObjectPtr object;
    };
    // Makes an application object on the client's engine (its own, a free one, or a new one).
    // `done` runs on the engine's thread with the object and its handle, or with CantCreateObject
    // when no engine starts, or ServerGone when the engine died after it was chosen.
    void createApplication(
        const std::string& client, ApplicationKind kind, std::function<void(Result<Created>)> done);

    // What a call on one object may do with the client's other objects, on the engine's thread.
    class Objects {
    public:
        // The client's object, or ServerGone for a handle it does not hold.
        Result<automation::ObjectPtr> find(const std::string& handle) const;
        // A new handle for an object the call hands back.
        std::string add(const automation::ObjectPtr& object);

    private:
        friend class EnginePool;
        Objects(EnginePool& pool, std::string client, std::shared_ptr<PoolSlot> slot);
        EnginePool& m_pool;
        std::string m_client;
        std::shared_ptr<PoolSlot> m_slot;
    };
    using Work = std::function<void(Result<automation::ObjectPtr> object, Objects& objects)>;
    // Runs `work` on the thread of the engine of the client's object `handle`, with the object, or
    // with ServerGone when that engine has gone meanwhile. Fails at once with ServerGone, running
    // nothing, when the handle names no object of the client or its engine has been retired.
    Result<void> onObject(const std::string& client, const std::string& handle, Work work);

    // The client lets go of one object; with its last one on its engine, the engine is free.
    void release(const std::string& client, const std::string& handle);
    // Whether documents named ahead are rendered at all.
    bool rendersAhead() const { return m_options.renderAhead && !m_options.scratchFolder.empty(); }
    // The client names the document it prints next. False when nothing is rendered for it (the
    // pool renders nothing ahead, or the document is already named).
    bool prepare(const std::string& client, DocumentKind kind, const std::string& path);
    // The client has left: its objects go and its engines are free.
    void clientGone(const std::string& client);

    // The watchdog, called every few hundred milliseconds: retires engines that hung, died, or
    // were free for the idle time. True once the pool has been empty for the exit delay.
    bool tick();

    // Engines in the pool that have not been retired, and of those the ones whose thread has work
    // in hand or waiting (for logs and tests).
    std::size_t engineCount();
    std::size_t busyEngines();

private:
    using SlotPtr = std::shared_ptr<PoolSlot>;
    struct Entry {
        std::string client;
        SlotPtr slot;
        automation::ObjectPtr object;
    };
    // The client's engine slot: the one it has, a free one, or a new one.
    SlotPtr slotFor(const std::string& client);
    std::string addHandle(
        const std::string& client, const SlotPtr& slot, const automation::ObjectPtr& object);
    // On the slot's worker: starts its engine. Fails when the engine does not start or the slot
    // was retired meanwhile.
    Result<void> startEngine(PoolSlot& slot);
    // On the slot's worker, between documents: replaces an engine past the memory limit.
    Result<void> renewEngine(const std::weak_ptr<PoolSlot>& weak);
    // On the ahead engine's worker: renders the documents named for `store` until none waits.
    void renderAhead(PoolSlot& slot, PreparedPrints& store);
    void releaseClient(const std::string& client, const SlotPtr& slot);
    // The print files made ahead for a client (the caller holds m_mutex).
    std::shared_ptr<PreparedPrints> aheadFor(const std::string& client);
    // Drops what was made ahead for the client and frees its engine (the caller holds m_mutex).
    void dropAhead(const std::string& client);
    // Ends a slot's engine and its worker (the caller holds m_mutex); the worker is joined
    // elsewhere, handed to `joinHere` when given, else on a thread of its own.
    void retire(const SlotPtr& slot, std::vector<std::shared_ptr<PoolWorker>>* joinHere = nullptr);

    PoolOptions m_options;
    Starter m_start;
    PoolClock m_now;
    std::mutex m_mutex;
    std::vector<SlotPtr> m_slots;
    std::map<std::string, Entry> m_entries;
    std::map<std::string, std::shared_ptr<PreparedPrints>> m_ahead;
    long m_nextHandle = 0;
    std::chrono::steady_clock::time_point m_emptySince;
    // Workers of retired engines being joined on threads of their own; the pool's end waits.
    std::condition_variable m_retired;
    int m_retiring = 0;
};

} // namespace vh::office
