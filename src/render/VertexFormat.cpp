/*
 * Answers name and stride queries from one constant table indexed by format code.
 */
#include "render/VertexFormat.h"

namespace vossik {

namespace {

struct FORMATINFO {
    const char* name;
    uint32_t stride;
};

// Rows must stay in VERTEXFORMAT order, since the code is the index. The array size rejects
// surplus rows, but a missing one would leave a null name at the end.
const FORMATINFO kFormats[VF_COUNT] = {
    {"NullVertex", 0},
    {"NonLighted3D", 24},
    {"Lighted3D", 32},
    {"ColorLighted3D", 36},
    {"Screen", 28},
    {"LightMapColor", 32},
    {"LightMapNormalColor", 44},
    {"ScreenNoColor", 24},
    {"Lighted3DTG", 48},
    {"ColorLighted3DTG", 52},
    {"Lighted3DTGSkin", 80},
    {"LightMapNormalColorTG", 60},
    {"ColorSpecularLighted3DTG", 56},
    {"NonLighted3D32", 32},
    {"Lighted3DTG3", 44},
    {"Lighted3DTG3Skin", 76},
    {"ColorLighted3DTGSkin", 84},
    {"PointSprite", 24},
    {"Pos", 12},
    {"PosDiffuse3D", 16},
    {"PosNormal", 24},
    {"PosTex", 20},
    {"PosTex2", 28},
    {"PosNormalTex2", 40},
};

} // namespace

const char* GetVertexFormatName(int32_t code) { return code >= 0 && code < VF_COUNT ? kFormats[code].name : ""; }

// Code 2 gives 32; -1 and 24 fail the range check and give 0.
uint32_t GetVertexFormatStride(int32_t code) { return code >= 0 && code < VF_COUNT ? kFormats[code].stride : 0; }

} // namespace vossik
