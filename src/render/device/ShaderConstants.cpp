// The one block every shader value lives in: the platform uploads the fields a program uses by
// matching its uniform names with the names below, so fields, order and offsets are fixed.
#include "render/device/ShaderConstants.h"

#include <cstring>

namespace vossik {

namespace {

// A field's name, byte offset and size in the block.
#define VSK_FIELD(Name) {#Name, uint32_t(offsetof(SHADERCONSTANTS, Name)), uint32_t(sizeof(SHADERCONSTANTS::Name))}
// Element i of an array field, under the name the shader sources give it.
#define VSK_ELEMENT(Name, Array, I)                                                                                    \
    {Name, uint32_t(offsetof(SHADERCONSTANTS, Array) + (I) * sizeof(SHADERCONSTANTS::Array[0])),                        \
     uint32_t(sizeof(SHADERCONSTANTS::Array[0]))}

} // namespace

// The upload table, in the order kShaderConstantNames repeats; array fields are listed element by
// element under the names the program texts use.
const SHADERCONSTANTFIELD kShaderConstantFields[kShaderConstantFieldCount] = {
    VSK_FIELD(g_matWorld),
    VSK_FIELD(g_matView),
    VSK_FIELD(g_matProjection),
    VSK_FIELD(g_matWorldViewIT),
    VSK_FIELD(g_matWorldTR),
    VSK_FIELD(g_matWorldView),
    VSK_FIELD(g_matWorldIT),
    VSK_FIELD(g_matWorldViewProjection),
    VSK_FIELD(g_matViewProjection),
    VSK_FIELD(g_ambient),
    VSK_ELEMENT("g_lightDirection0", g_lightDirection, 0),
    VSK_ELEMENT("g_lightDirection1", g_lightDirection, 1),
    VSK_ELEMENT("g_lightDirection2", g_lightDirection, 2),
    VSK_ELEMENT("g_lightDirection3", g_lightDirection, 3),
    VSK_ELEMENT("g_lightPosition0", g_lightPosition, 0),
    VSK_ELEMENT("g_lightPosition1", g_lightPosition, 1),
    VSK_ELEMENT("g_lightPosition2", g_lightPosition, 2),
    VSK_ELEMENT("g_lightPosition3", g_lightPosition, 3),
    VSK_ELEMENT("g_lightColor0", g_lightColor, 0),
    VSK_ELEMENT("g_lightColor1", g_lightColor, 1),
    VSK_ELEMENT("g_lightColor2", g_lightColor, 2),
    VSK_ELEMENT("g_lightColor3", g_lightColor, 3),
    VSK_ELEMENT("g_lightSpecular0", g_lightSpecular, 0),
    VSK_ELEMENT("g_lightSpecular1", g_lightSpecular, 1),
    VSK_ELEMENT("g_lightSpecular2", g_lightSpecular, 2),
    VSK_ELEMENT("g_lightSpecular3", g_lightSpecular, 3),
    VSK_FIELD(g_cameraPos),
    VSK_FIELD(g_diffuseColor),
    VSK_FIELD(g_ambientColor),
    VSK_FIELD(g_specularColor),
    VSK_FIELD(g_emissiveColor),
    VSK_FIELD(g_kernelValues),
    VSK_FIELD(g_matTextureProjection),
    VSK_FIELD(g_matTextureProjectionAdj),
    VSK_FIELD(g_matTextureReflection),
    VSK_ELEMENT("g_matTexture0", g_matTexture, 0),
    VSK_ELEMENT("g_matTexture1", g_matTexture, 1),
    VSK_ELEMENT("g_matTexture2", g_matTexture, 2),
    VSK_ELEMENT("g_matTexture3", g_matTexture, 3),
    VSK_ELEMENT("g_specialColor1", g_specialColor, 0),
    VSK_ELEMENT("g_specialColor2", g_specialColor, 1),
    VSK_ELEMENT("g_specialColor3", g_specialColor, 2),
    VSK_ELEMENT("g_specialVector1", g_specialVector, 0),
    VSK_ELEMENT("g_specialVector2", g_specialVector, 1),
    VSK_ELEMENT("g_specialVector3", g_specialVector, 2),
    VSK_ELEMENT("g_specialVector4", g_specialVector, 3),
    VSK_ELEMENT("g_specialVector5", g_specialVector, 4),
    VSK_ELEMENT("g_specialVector6", g_specialVector, 5),
    VSK_ELEMENT("g_texelSize01", g_texelSize, 0),
    VSK_ELEMENT("g_texelSize23", g_texelSize, 1),
    VSK_ELEMENT("g_texelSize45", g_texelSize, 2),
    VSK_ELEMENT("g_texelSize67", g_texelSize, 3),
    VSK_ELEMENT("g_texelSize89", g_texelSize, 4),
    VSK_ELEMENT("g_texelSize1011", g_texelSize, 5),
    VSK_ELEMENT("g_texelSize1213", g_texelSize, 6),
    VSK_ELEMENT("g_texelSize1415", g_texelSize, 7),
    VSK_ELEMENT("g_textureTransform0", g_textureTransform, 0),
    VSK_ELEMENT("g_textureTransform1", g_textureTransform, 1),
    VSK_ELEMENT("g_textureTransform2", g_textureTransform, 2),
    VSK_ELEMENT("g_textureTransform3", g_textureTransform, 3),
    VSK_ELEMENT("g_textureTransform4", g_textureTransform, 4),
    VSK_ELEMENT("g_textureTransform5", g_textureTransform, 5),
    VSK_ELEMENT("g_textureTransform6", g_textureTransform, 6),
    VSK_ELEMENT("g_textureTransform7", g_textureTransform, 7),
    VSK_ELEMENT("g_textureTransform8", g_textureTransform, 8),
    VSK_ELEMENT("g_textureTransform9", g_textureTransform, 9),
    VSK_ELEMENT("g_textureTransform10", g_textureTransform, 10),
    VSK_ELEMENT("g_textureTransform11", g_textureTransform, 11),
    VSK_ELEMENT("g_textureTransform12", g_textureTransform, 12),
    VSK_ELEMENT("g_textureTransform13", g_textureTransform, 13),
    VSK_ELEMENT("g_textureTransform14", g_textureTransform, 14),
    VSK_ELEMENT("g_textureTransform15", g_textureTransform, 15),
    VSK_ELEMENT("g_textureTransformExt0", g_textureTransformExt, 0),
    VSK_ELEMENT("g_textureTransformExt1", g_textureTransformExt, 1),
    VSK_ELEMENT("g_textureTransformExt2", g_textureTransformExt, 2),
    VSK_ELEMENT("g_textureTransformExt3", g_textureTransformExt, 3),
    VSK_ELEMENT("g_textureTransformExt4", g_textureTransformExt, 4),
    VSK_ELEMENT("g_textureTransformExt5", g_textureTransformExt, 5),
    VSK_ELEMENT("g_textureTransformExt6", g_textureTransformExt, 6),
    VSK_ELEMENT("g_textureTransformExt7", g_textureTransformExt, 7),
    VSK_ELEMENT("g_textureTransformExt8", g_textureTransformExt, 8),
    VSK_ELEMENT("g_textureTransformExt9", g_textureTransformExt, 9),
    VSK_ELEMENT("g_textureTransformExt10", g_textureTransformExt, 10),
    VSK_ELEMENT("g_textureTransformExt11", g_textureTransformExt, 11),
    VSK_ELEMENT("g_textureTransformExt12", g_textureTransformExt, 12),
    VSK_ELEMENT("g_textureTransformExt13", g_textureTransformExt, 13),
    VSK_ELEMENT("g_textureTransformExt14", g_textureTransformExt, 14),
    VSK_ELEMENT("g_textureTransformExt15", g_textureTransformExt, 15),
    VSK_FIELD(g_skinMatrix),
    VSK_FIELD(g_compositePixelOptions),
    VSK_FIELD(g_multilayerTextureOptions),
    VSK_FIELD(g_verticalFogColor),
    VSK_FIELD(g_verticalFogValues),
    VSK_FIELD(g_shadowmapOptions),
    VSK_FIELD(g_pixelFogColor),
    VSK_FIELD(g_pixelFogOptions),
    VSK_FIELD(g_shadowLightPosW),
    VSK_FIELD(g_cameraDir),
    VSK_FIELD(g_NearFarClipDist),
    VSK_FIELD(g_screenSize),
    VSK_FIELD(g_enviromentTransform),
    VSK_FIELD(g_enviromentColor),
    VSK_FIELD(g_cameraLightColor),
    VSK_FIELD(g_zBlurOptions),
    VSK_FIELD(g_screenFilterValues),
    VSK_FIELD(g_screenFilterValues4),
    VSK_FIELD(g_screenFilterValues16),
    VSK_FIELD(g_bloomBrightness),
    VSK_FIELD(g_bloomRenderOptions),
    VSK_FIELD(g_auxiliary0),
    VSK_FIELD(g_displacementMapInfo),
    VSK_FIELD(g_parallaxScale),
    VSK_ELEMENT("g_gpuAux0", g_gpuAux, 0),
    VSK_ELEMENT("g_gpuAux1", g_gpuAux, 1),
    VSK_ELEMENT("g_gpuAux2", g_gpuAux, 2),
    VSK_ELEMENT("g_gpuAux3", g_gpuAux, 3),
    VSK_ELEMENT("g_gpuAux4", g_gpuAux, 4),
    VSK_ELEMENT("g_gpuAux5", g_gpuAux, 5),
    VSK_ELEMENT("g_gpuAux6", g_gpuAux, 6),
    VSK_ELEMENT("g_gpuAux7", g_gpuAux, 7),
    VSK_ELEMENT("g_gpuAuxMat1", g_gpuAuxMat, 0),
    VSK_ELEMENT("g_gpuAuxMat2", g_gpuAuxMat, 1),
    VSK_ELEMENT("g_gpuAuxMat3", g_gpuAuxMat, 2),
    VSK_ELEMENT("g_gpuAuxMat4", g_gpuAuxMat, 3),
    VSK_FIELD(g_gpuBloomOptions),
    VSK_FIELD(g_lightMapColor),
    VSK_FIELD(g_RimFading),
    VSK_FIELD(g_TaperOrigin),
    VSK_FIELD(g_TaperDir),
    VSK_FIELD(g_PixelAlphaTesting),
};
#undef VSK_ELEMENT
#undef VSK_FIELD

namespace {

// Names past the fields, which older program files use for constants of no fixed field.
const char* const kMarkers[5] = {"UNDEFINEDVECTOR4", "UNDEFINEDINT4", "UNDEFINEDBOOL", "UNDEFINED", "EXTENDED"};

} // namespace

// Index i is the field of kShaderConstantFields[i], followed by the markers.
const char* const kShaderConstantNames[kShaderConstantNameCount] = {
#define N(i) kShaderConstantFields[i].name
    N(0),   N(1),   N(2),   N(3),   N(4),   N(5),   N(6),   N(7),   N(8),   N(9),   N(10),  N(11),  N(12),  N(13),
    N(14),  N(15),  N(16),  N(17),  N(18),  N(19),  N(20),  N(21),  N(22),  N(23),  N(24),  N(25),  N(26),  N(27),
    N(28),  N(29),  N(30),  N(31),  N(32),  N(33),  N(34),  N(35),  N(36),  N(37),  N(38),  N(39),  N(40),  N(41),
    N(42),  N(43),  N(44),  N(45),  N(46),  N(47),  N(48),  N(49),  N(50),  N(51),  N(52),  N(53),  N(54),  N(55),
    N(56),  N(57),  N(58),  N(59),  N(60),  N(61),  N(62),  N(63),  N(64),  N(65),  N(66),  N(67),  N(68),  N(69),
    N(70),  N(71),  N(72),  N(73),  N(74),  N(75),  N(76),  N(77),  N(78),  N(79),  N(80),  N(81),  N(82),  N(83),
    N(84),  N(85),  N(86),  N(87),  N(88),  N(89),  N(90),  N(91),  N(92),  N(93),  N(94),  N(95),  N(96),  N(97),
    N(98),  N(99),  N(100), N(101), N(102), N(103), N(104), N(105), N(106), N(107), N(108), N(109), N(110), N(111),
    N(112), N(113), N(114), N(115), N(116), N(117), N(118), N(119), N(120), N(121), N(122), N(123), N(124), N(125),
    N(126), N(127), N(128), N(129), kMarkers[0], kMarkers[1], kMarkers[2], kMarkers[3], kMarkers[4],
#undef N
};

// Linear search: the table is read only when programs are made, not per draw.
int32_t FindShaderConstant(const char* name)
{
    // A null name gets the same -1 as an unknown one, so callers have a single failure value to
    // test. The check has to come first because strcmp must not be handed a null pointer.
    if (!name)
        return -1;
    // The search runs over the markers as well as the fields, and the first exact, case-sensitive
    // match wins. "g_matView" gives 1, while "UNDEFINEDVECTOR4" gives 130, the first index past
    // the fields N(0) to N(129). A result of 130 or more is therefore a known name with no entry
    // in kShaderConstantFields, and must not be used to index that table. The null test skips
    // entries that hold no name, which strcmp could not compare.
    for (int32_t i = 0; i < kShaderConstantNameCount; ++i)
        if (kShaderConstantNames[i] && std::strcmp(kShaderConstantNames[i], name) == 0)
            return i;
    return -1;
}

// Builds a block that can be uploaded before anything has been set. The order matters: the memset
// wipes the whole object, so each non-zero start value has to be written after it.
SHADERCONSTANTS::SHADERCONSTANTS()
{
    // Zero everything, the skin and auxiliary matrices included, so that no upload reads
    // garbage; then the matrix slots and the two fields with their own start values.
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    // Only the matrices TransformSlot knows by id become identity; g_skinMatrix and g_gpuAuxMat
    // are not among them and stay zero. The bound keeps id inside the matrix range, so the slot is
    // never null here. The cast turns the pointer to the first float back into its matrix, which
    // holds only while m sits at the very start of MATRIX4.
    for (int32_t id = 0; id < TRANSFORM_MATRIXCOUNT; ++id)
        *reinterpret_cast<MATRIX4*>(TransformSlot(*this, id)) = MATRIX4::Identity();
    g_pixelFogOptions = VECTOR4(0.0f, 1000.0f, 1000.0f, 0.0f);
    // Width and height, then their reciprocals: 1/800 is 0.00125 and 1/600 is about 0.00167. Code
    // that changes the size has to rewrite all four values together, or the second pair no longer
    // matches the first.
    g_screenSize = VECTOR4(800.0f, 600.0f, 1.0f / 800.0f, 1.0f / 600.0f);
}

// Turns a transform id into the address of its first float inside b. The ids form four consecutive
// ranges: matrices, texture transforms, their Ext counterparts, then texel sizes. The pointer
// carries no length, so the caller must write a whole matrix for ids below TRANSFORM_MATRIXCOUNT
// and only one vector for the rest. It points into b itself and is valid only as long as that
// block lives.
float* TransformSlot(SHADERCONSTANTS& b, int32_t id)
{
    // The order here is that of the transform ids, not of the upload table: id 3 is g_matWorldTR,
    // while entry 3 of kShaderConstantFields is g_matWorldViewIT. The two kinds of index must not
    // be mixed, and a new matrix id needs its entry at the same position in this list.
    MATRIX4* const matrices[TRANSFORM_MATRIXCOUNT] = {
        &b.g_matWorld,          &b.g_matView,          &b.g_matProjection,
        &b.g_matWorldTR,        &b.g_matWorldView,     &b.g_matWorldViewIT,
        &b.g_matWorldViewProjection, &b.g_matWorldIT,  &b.g_matViewProjection,
        &b.g_matTextureProjection,   &b.g_matTextureProjectionAdj, &b.g_matTextureReflection,
        &b.g_matTexture[0],     &b.g_matTexture[1],    &b.g_matTexture[2],
        &b.g_matTexture[3],
    };
    // Both ends are checked once here, so the range tests below need only an upper bound each.
    if (id < 0 || id >= TRANSFORM_COUNT)
        return nullptr;
    if (id < TRANSFORM_MATRIXCOUNT)
        return matrices[id]->m;
    // Subtracting the first id of the range gives the array element: TRANSFORM_TEXTURETRANSFORM0 +
    // 5 leads to g_textureTransform[5]. This works only while the ids of a range stay consecutive
    // and the ranges keep their order.
    if (id < TRANSFORM_TEXTURETRANSFORMEXT0)
        return &b.g_textureTransform[id - TRANSFORM_TEXTURETRANSFORM0].x;
    if (id < TRANSFORM_TEXELSIZE01)
        return &b.g_textureTransformExt[id - TRANSFORM_TEXTURETRANSFORMEXT0].x;
    // What is left are the texel size ids. The second of them gives g_texelSize[1], which is
    // uploaded as g_texelSize23, since each element's name covers two texture numbers.
    return &b.g_texelSize[id - TRANSFORM_TEXELSIZE01].x;
}

// Light ids count through four lights of one kind before moving on to the next kind. They run in
// the same order as the light entries of the upload table, which start there at index 10.
VECTOR4* LightSlot(SHADERCONSTANTS& b, int32_t id)
{
    // Negative ids have to be refused before the arithmetic: -1 / 4 is 0 and -1 % 4 is -1, which
    // would point just before g_lightDirection.
    if (id < 0 || id >= 16)
        return nullptr;
    VECTOR4* const kinds[4] = {b.g_lightDirection, b.g_lightPosition, b.g_lightColor, b.g_lightSpecular};
    // The quotient picks the kind and the remainder the light: id 6 gives 6 / 4 = 1 and 6 % 4 = 2,
    // so g_lightPosition[2].
    return &kinds[id / 4][id % 4];
}

// Row vectors, so world x view is world then view.
void UpdateTransforms(SHADERCONSTANTS& b)
{
    // World, view and projection are the inputs and everything written here is derived from them,
    // so this has to run again after any of the three changes and before the derived matrices are
    // used. This product comes first because two later steps read g_matWorldView.
    MATRIX4::Multiply(b.g_matWorld, b.g_matView, b.g_matWorldView);
    // Reuses the world-view product just made, giving world x view x projection with one more
    // multiplication.
    MATRIX4::Multiply(b.g_matWorldView, b.g_matProjection, b.g_matWorldViewProjection);
    // Does not depend on the world matrix, so it suits positions that are already in world space.
    MATRIX4::Multiply(b.g_matView, b.g_matProjection, b.g_matViewProjection);
    MATRIX4::GetInverse(b.g_matWorld, b.g_matWorldIT);
    MATRIX4::GetTranspose(b.g_matWorld, b.g_matWorldTR);
    // Holds the plain inverse between the two steps, so that the block receives only the finished
    // matrix.
    MATRIX4 inverse;
    MATRIX4::GetInverse(b.g_matWorldView, inverse);
    // The inverse transpose keeps normals perpendicular under uneven scaling. With x scaled by 2,
    // a surface direction (1, 1, 0) becomes (2, 1, 0) and its normal (1, -1, 0) becomes (0.5, -1,
    // 0), whose dot product is still 0; the plain matrix would give (2, -1, 0) and a dot product
    // of 3. It takes a world-view matrix that can be inverted, so no axis may be scaled to zero.
    MATRIX4::GetTranspose(inverse, b.g_matWorldViewIT);
}

} // namespace vossik
