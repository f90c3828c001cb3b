#pragma once
#include <vector>

// Drives morph targets: entry j pairs core mesh id j with morph target id j.
class SkelCoreMorphAnimation {
public:
    bool AddMorphTarget(int coreMeshId, int morphTargetId)
    {
        m_vectorCoreMeshId.push_back(coreMeshId);
        m_vectorMorphTargetId.push_back(morphTargetId);
        return true;
    }
    const std::vector<int>& GetVectorCoreMeshId() const { return m_vectorCoreMeshId; }
    const std::vector<int>& GetVectorMorphTargetId() const { return m_vectorMorphTargetId; }

private:
    std::vector<int> m_vectorCoreMeshId;
    std::vector<int> m_vectorMorphTargetId;
};
