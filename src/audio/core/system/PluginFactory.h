#pragma once
#include <cstdint>
#include "audio/core/base/LinkedListNode.h"
#include "audio/core/system/Plugin.h"

namespace SONO {

class SystemI;

// Per-system registry of codec, DSP and output descriptions. Handles count up from 1
// across the three kinds; codecs are kept sorted by priority, the probe order.
class PluginFactory {
public:
    PluginFactory();
    ~PluginFactory();

    static Result create(PluginFactory** out);

    void setSystem(SystemI* system) { system_ = system; }
    Result setPluginPath(const char* path);
    const char* pluginPath() const { return path_; }

    Result registerCodec(const CodecDescription* d, uint32_t* handle, uint32_t priority);
    Result registerDSP(const DSPDescription* d, uint32_t* handle);
    Result registerOutput(const OutputDescription* d, uint32_t* handle);

    Result getNumCodecs(int* n) const;
    Result getNumDSPs(int* n) const;
    Result getNumOutputs(int* n) const;
    Result getCodecHandle(int index, uint32_t* handle) const;
    Result getDSPHandle(int index, uint32_t* handle) const;
    Result getOutputHandle(int index, uint32_t* handle) const;
    Result getCodec(uint32_t handle, CodecDescription** d) const;
    // The codecs' descriptions in the order they are tried, from one walk of the list: the first
    // `most` go to out; returns how many are registered.
    int codecsInOrder(CodecDescription** out, int most) const;
    Result getDSP(uint32_t handle, DSPDescription** d) const;
    Result getOutput(uint32_t handle, OutputDescription** d) const;
    uint32_t codecPriority(uint32_t handle) const;
    // The first registered description of a type (null when none).
    OutputDescription* findOutputByType(int type) const;
    DSPDescription* findDSPByType(int type) const;

    Result createCodec(const CodecDescription* d, Codec** codec);
    Result createDSP(const DSPDescription* d, DSPI** unit);
    Result createOutput(const OutputDescription* d, Output** output);

    Result unloadPlugin(uint32_t handle);
    Result release(); // unloads every plug-in, then frees the registry itself

private:
    struct CodecEntry : SortedLinkedListNode { CodecDescription d; };
    struct DSPEntry : LinkedListNode { DSPDescription d; };
    struct OutputEntry : LinkedListNode { OutputDescription d; };

    template <class E> static E* at(const LinkedListNode& head, int index);
    template <class E> static E* find(const LinkedListNode& head, uint32_t handle);

    char path_[256] = {};
    LinkedListNode dsps_;
    SortedLinkedListNode codecs_;
    LinkedListNode outputs_;
    SystemI* system_ = nullptr;
    uint32_t nextHandle_ = 1;
};

} // namespace SONO
