#include "audio/dsp/DSPI.h"
#include "audio/core/MemoryManager.h"
#include "audio/core/SystemI.h"

namespace SONO {

void DSPI::destroy(DSPI* unit)
{
    if (!unit)
        return;
    unit->~DSPI();
    SONO_FREE(unit);
}

Result DSPI::alloc(const DSPDescription* d)
{
    if (!d)
        return ERR_INVALID_PARAM;
    description = *d;
    description.name[31] = 0;
    state.instance = this;
    flags = 0;
    return RESULT_OK;
}

Result DSPI::release()
{
    if (system)
        system->flushDSPConnectionRequests(true);
    disconnectAllInternal(true, true);
    if (description.release) {
        state.instance = this;
        description.release(&state);
    }
    destroy(this);
    return RESULT_OK;
}

Result DSPI::reset()
{
    ++resetCount;
    if (description.reset)
        return description.reset(&state);
    return RESULT_OK;
}

Result DSPI::addInput(DSPI* target, bool checkLoop)
{
    if (!target || !system)
        return ERR_INVALID_PARAM;
    return system->queueDSPConnectionRequest(checkLoop ? 1 : 0, this, target);
}

Result DSPI::disconnectFrom(DSPI* target)
{
    if (!system)
        return ERR_INVALID_PARAM;
    (target ? target : this)->setFlag(FLAG_DISCONNECT_PENDING, true);
    return system->queueDSPConnectionRequest(2, this, target);
}

Result DSPI::disconnectAll(bool ins, bool outs)
{
    if (!system || (!ins && !outs))
        return ins || outs ? ERR_INVALID_PARAM : RESULT_OK;
    if (outs)
        setFlag(FLAG_DISCONNECT_PENDING, true);
    return system->queueDSPConnectionRequest(ins && outs ? 5 : (ins ? 3 : 4), this, nullptr);
}

Result DSPI::insertAfter(DSPI* target, bool chain)
{
    if (!target || !system)
        return ERR_INVALID_PARAM;
    return system->queueDSPConnectionRequest(chain ? 7 : 6, this, target);
}

Result DSPI::requestUpdate()
{
    if (!system)
        return ERR_INVALID_PARAM;
    return system->queueDSPConnectionRequest(8, this, nullptr);
}

bool DSPI::hasInput(const DSPI* u) const
{
    for (int i = 0; i < inputCount; ++i)
        if (inputs[i] == u)
            return true;
    return false;
}

bool DSPI::reaches(const DSPI* target) const
{
    if (this == target)
        return true;
    for (int i = 0; i < inputCount; ++i)
        if (inputs[i]->reaches(target))
            return true;
    return false;
}

Result DSPI::addInputInternal(DSPI* target, bool checkLoop)
{
    if (!target)
        return ERR_INVALID_PARAM;
    if (checkLoop && target->reaches(this))
        return ERR_DSP_CONNECTION;
    if (inputCount >= kMaxLinks || target->outputCount >= kMaxLinks)
        return ERR_MEMORY;
    inputs[inputCount++] = target;
    target->outputs[target->outputCount++] = this;
    return RESULT_OK;
}

void DSPI::unlinkInput(DSPI* target)
{
    for (int i = 0; i < inputCount; ++i)
        if (inputs[i] == target) {
            inputs[i] = inputs[--inputCount];
            break;
        }
    for (int i = 0; i < target->outputCount; ++i)
        if (target->outputs[i] == this) {
            target->outputs[i] = target->outputs[--target->outputCount];
            break;
        }
}

Result DSPI::disconnectFromInternal(DSPI* target)
{
    if (!target)
        return disconnectAllInternal(true, true);
    if (hasInput(target))
        unlinkInput(target);
    else if (target->hasInput(this))
        target->unlinkInput(this);
    return RESULT_OK;
}

Result DSPI::disconnectAllInternal(bool ins, bool outs)
{
    if (ins)
        while (inputCount)
            unlinkInput(inputs[inputCount - 1]);
    if (outs)
        while (outputCount)
            outputs[outputCount - 1]->unlinkInput(this);
    return RESULT_OK;
}

Result DSPI::insertInternal(DSPI* target, bool chain)
{
    // target goes between this unit and its inputs
    if (chain) {
        while (inputCount) {
            DSPI* in = inputs[inputCount - 1];
            unlinkInput(in);
            target->addInputInternal(in, false);
        }
    }
    Result r = addInputInternal(target, false);
    target->setFlag(FLAG_INSERTED | FLAG_ACTIVE, true);
    target->reset();
    return r;
}

} // namespace SONO
