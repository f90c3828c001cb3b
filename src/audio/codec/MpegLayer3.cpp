// MPEG audio layer III (ISO/IEC 11172-3 and 13818-3): side information, the bit
// reservoir, scale factors, Huffman decoding, dequantisation, stereo processing,
// reordering, alias reduction and the hybrid filterbank.
//
// Why this way: the decoder works a granule and channel at a time through 576 lines, in the
// standard's order, on fixed arrays in the caller's state: no allocation, so a decoder can run
// in the mixer's decode pools. The costly steps are table driven: the Huffman tables are
// flattened once into 8-bit fast steps (most codes and their signs come from one look at the
// bit window), and the 36- and 12-point transforms use cosine tables laid out in the order the
// loops read them, four lanes at a time where SSE2 is there. Sums are added in one fixed order
// on both paths, so the output does not depend on the processor.
//
// Invariants: corrupt streams stay inside the tables: Huffman decoding stops at the granule's
// part 2-3 length, the reader gives zeros past its buffer, and every band, scale-factor and
// table index from the stream is bounded. A granule's decoded line count never exceeds 576,
// and lines past it are zero, so the later steps may stop at the count.
//
// Threads: the tables are built once for the process (mpegInitTables, under std::call_once)
// and only read after; a decoder state belongs to one codec, used by one thread at a time.
#include "audio/codec/MpegInternal.h"
#include "platform/Assert.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numbers>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace SONO {

namespace {

// Huffman codes of the standard's tables, each entry (length << 16) | code, row-major
// by the first value.
const uint32_t kHuff1[4] = {
    0x10001, 0x30001, 0x20001, 0x30000,
};
const uint32_t kHuff2[9] = {
    0x10001, 0x30002, 0x60001, 0x30003, 0x30001, 0x50001, 0x50003, 0x50002,
    0x60000,
};
const uint32_t kHuff3[9] = {
    0x20003, 0x20002, 0x60001, 0x30001, 0x20001, 0x50001, 0x50003, 0x50002,
    0x60000,
};
const uint32_t kHuff5[16] = {
    0x10001, 0x30002, 0x60006, 0x70005, 0x30003, 0x30001, 0x60004, 0x70004,
    0x60007, 0x60005, 0x70007, 0x80001, 0x70006, 0x60001, 0x70001, 0x80000,
};
const uint32_t kHuff6[16] = {
    0x30007, 0x30003, 0x50005, 0x70001, 0x30006, 0x20002, 0x40003, 0x50002,
    0x40005, 0x40004, 0x50004, 0x60001, 0x60003, 0x50003, 0x60002, 0x70000,
};
const uint32_t kHuff7[36] = {
    0x10001, 0x30002, 0x6000a, 0x80013, 0x80010, 0x9000a, 0x30003, 0x40003,
    0x60007, 0x7000a, 0x70005, 0x80003, 0x6000b, 0x50004, 0x7000d, 0x80011,
    0x80008, 0x90004, 0x7000c, 0x7000b, 0x80012, 0x9000f, 0x9000b, 0x90002,
    0x70007, 0x70006, 0x80009, 0x9000e, 0x90003, 0xa0001, 0x80006, 0x80004,
    0x90005, 0xa0003, 0xa0002, 0xa0000,
};
const uint32_t kHuff8[36] = {
    0x20003, 0x30004, 0x60006, 0x80012, 0x8000c, 0x90005, 0x30005, 0x20001,
    0x40002, 0x80010, 0x80009, 0x80003, 0x60007, 0x40003, 0x60005, 0x8000e,
    0x80007, 0x90003, 0x80013, 0x80011, 0x8000f, 0x9000d, 0x9000a, 0xa0004,
    0x8000d, 0x70005, 0x80008, 0x9000b, 0xa0005, 0xa0001, 0x9000c, 0x80004,
    0x90004, 0x90001, 0xb0001, 0xb0000,
};
const uint32_t kHuff9[36] = {
    0x30007, 0x30005, 0x50009, 0x6000e, 0x8000f, 0x90007, 0x30006, 0x30004,
    0x40005, 0x50005, 0x60006, 0x80007, 0x40007, 0x40006, 0x50008, 0x60008,
    0x70008, 0x80005, 0x6000f, 0x50006, 0x60009, 0x7000a, 0x70005, 0x80001,
    0x7000b, 0x60007, 0x70009, 0x70006, 0x80004, 0x90001, 0x8000e, 0x70004,
    0x80006, 0x80002, 0x90006, 0x90000,
};
const uint32_t kHuff10[64] = {
    0x10001, 0x30002, 0x6000a, 0x80017, 0x90023, 0x9001e, 0x9000c, 0xa0011,
    0x30003, 0x40003, 0x60008, 0x7000c, 0x80012, 0x90015, 0x8000c, 0x80007,
    0x6000b, 0x60009, 0x7000f, 0x80015, 0x90020, 0xa0028, 0x90013, 0x90006,
    0x7000e, 0x7000d, 0x80016, 0x90022, 0xa002e, 0xa0017, 0x90012, 0xa0007,
    0x80014, 0x80013, 0x90021, 0xa002f, 0xa001b, 0xa0016, 0xa0009, 0xa0003,
    0x9001f, 0x90016, 0xa0029, 0xa001a, 0xb0015, 0xb0014, 0xa0005, 0xb0003,
    0x8000e, 0x8000d, 0x9000a, 0xa000b, 0xa0010, 0xa0006, 0xb0005, 0xb0001,
    0x90009, 0x80008, 0x90007, 0xa0008, 0xa0004, 0xb0004, 0xb0002, 0xb0000,
};
const uint32_t kHuff11[64] = {
    0x20003, 0x30004, 0x5000a, 0x70018, 0x80022, 0x90021, 0x80015, 0x9000f,
    0x30005, 0x30003, 0x40004, 0x6000a, 0x80020, 0x80011, 0x7000b, 0x8000a,
    0x5000b, 0x50007, 0x6000d, 0x70012, 0x8001e, 0x9001f, 0x80014, 0x80005,
    0x70019, 0x6000b, 0x70013, 0x9003b, 0x8001b, 0xa0012, 0x8000c, 0x90005,
    0x80023, 0x80021, 0x8001f, 0x9003a, 0x9001e, 0xa0010, 0x90007, 0xa0005,
    0x8001c, 0x8001a, 0x90020, 0xa0013, 0xa0011, 0xb000f, 0xa0008, 0xb000e,
    0x8000e, 0x7000c, 0x70009, 0x8000d, 0x9000e, 0xa0009, 0xa0004, 0xa0001,
    0x8000b, 0x70004, 0x80006, 0x90006, 0xa0006, 0xa0003, 0xa0002, 0xa0000,
};
const uint32_t kHuff12[64] = {
    0x40009, 0x30006, 0x50010, 0x70021, 0x80029, 0x90027, 0x90026, 0x9001a,
    0x30007, 0x30005, 0x40006, 0x50009, 0x70017, 0x70010, 0x8001a, 0x8000b,
    0x50011, 0x40007, 0x5000b, 0x6000e, 0x70015, 0x8001e, 0x7000a, 0x80007,
    0x60011, 0x5000a, 0x6000f, 0x6000c, 0x70012, 0x8001c, 0x8000e, 0x80005,
    0x70020, 0x6000d, 0x70016, 0x70013, 0x80012, 0x80010, 0x80009, 0x90005,
    0x80028, 0x70011, 0x8001f, 0x8001d, 0x80011, 0x9000d, 0x80004, 0x90002,
    0x8001b, 0x7000c, 0x7000b, 0x8000f, 0x8000a, 0x90007, 0x90004, 0xa0001,
    0x9001b, 0x8000c, 0x80008, 0x9000c, 0x90006, 0x90003, 0x90001, 0xa0000,
};
const uint32_t kHuff13[256] = {
    0x10001, 0x40005, 0x6000e, 0x70015, 0x80022, 0x90033, 0x9002e, 0xa0047,
    0x9002a, 0xa0034, 0xb0044, 0xb0034, 0xc0043, 0xc002c, 0xd002b, 0xd0013,
    0x30003, 0x40004, 0x6000c, 0x70013, 0x8001f, 0x8001a, 0x9002c, 0x90021,
    0x9001f, 0x90018, 0xa0020, 0xa0018, 0xb001f, 0xc0023, 0xc0016, 0xc000e,
    0x6000f, 0x6000d, 0x70017, 0x80024, 0x9003b, 0x90031, 0xa004d, 0xa0041,
    0x9001d, 0xa0028, 0xa001e, 0xb0028, 0xb001b, 0xc0021, 0xd002a, 0xd0010,
    0x70016, 0x70014, 0x80025, 0x9003d, 0x90038, 0xa004f, 0xa0049, 0xa0040,
    0xa002b, 0xb004c, 0xb0038, 0xb0025, 0xb001a, 0xc001f, 0xd0019, 0xd000e,
    0x80023, 0x70010, 0x9003c, 0x90039, 0xa0061, 0xa004b, 0xb0072, 0xb005b,
    0xa0036, 0xb0049, 0xb0037, 0xc0029, 0xc0030, 0xd0035, 0xd0017, 0xe0018,
    0x9003a, 0x8001b, 0x90032, 0xa0060, 0xa004c, 0xa0046, 0xb005d, 0xb0054,
    0xb004d, 0xb003a, 0xc004f, 0xb001d, 0xd004a, 0xd0031, 0xe0029, 0xe0011,
    0x9002f, 0x9002d, 0xa004e, 0xa004a, 0xb0073, 0xb005e, 0xb005a, 0xb004f,
    0xb0045, 0xc0053, 0xc0047, 0xc0032, 0xd003b, 0xd0026, 0xe0024, 0xe000f,
    0xa0048, 0x90022, 0xa0038, 0xb005f, 0xb005c, 0xb0055, 0xc005b, 0xc005a,
    0xc0056, 0xc0049, 0xd004d, 0xd0041, 0xd0033, 0xe002c, 0x10002b, 0x10002a,
    0x9002b, 0x80014, 0x9001e, 0xa002c, 0xa0037, 0xb004e, 0xb0048, 0xc0057,
    0xc004e, 0xc003d, 0xc002e, 0xd0036, 0xd0025, 0xe001e, 0xf0014, 0xf0010,
    0xa0035, 0x90019, 0xa0029, 0xa0025, 0xb002c, 0xb003b, 0xb0036, 0xd0051,
    0xc0042, 0xd004c, 0xd0039, 0xe0036, 0xe0025, 0xe0012, 0x100027, 0xf000b,
    0xa0023, 0xa0021, 0xa001f, 0xb0039, 0xb002a, 0xc0052, 0xc0048, 0xd0050,
    0xc002f, 0xd003a, 0xe0037, 0xd0015, 0xe0016, 0xf001a, 0x100026, 0x110016,
    0xb0035, 0xa0019, 0xa0017, 0xb0026, 0xc0046, 0xc003c, 0xc0033, 0xc0024,
    0xd0037, 0xd001a, 0xd0022, 0xe0017, 0xf001b, 0xf000e, 0xf0009, 0x100007,
    0xb0022, 0xb0020, 0xb001c, 0xc0027, 0xc0031, 0xd004b, 0xc001e, 0xd0034,
    0xe0030, 0xe0028, 0xf0034, 0xf001c, 0xf0012, 0x100011, 0x100009, 0x100005,
    0xc002d, 0xb0015, 0xc0022, 0xd0040, 0xd0038, 0xd0032, 0xe0031, 0xe002d,
    0xe001f, 0xe0013, 0xe000c, 0xf000f, 0x10000a, 0xf0007, 0x100006, 0x100003,
    0xd0030, 0xc0017, 0xc0014, 0xd0027, 0xd0024, 0xd0023, 0xf0035, 0xe0015,
    0xe0010, 0x110017, 0xf000d, 0xf000a, 0xf0006, 0x110001, 0x100004, 0x100002,
    0xc0010, 0xc000f, 0xd0011, 0xe001b, 0xe0019, 0xe0014, 0xf001d, 0xe000b,
    0xf0011, 0xf000c, 0x100010, 0x100008, 0x130001, 0x120001, 0x130000, 0x100001,
};
const uint32_t kHuff15[256] = {
    0x30007, 0x4000c, 0x50012, 0x70035, 0x7002f, 0x8004c, 0x9007c, 0x9006c,
    0x90059, 0xa007b, 0xa006c, 0xb0077, 0xb006b, 0xb0051, 0xc007a, 0xd003f,
    0x4000d, 0x30005, 0x50010, 0x6001b, 0x7002e, 0x70024, 0x8003d, 0x80033,
    0x8002a, 0x90046, 0x90034, 0xa0053, 0xa0041, 0xa0029, 0xb003b, 0xb0024,
    0x50013, 0x50011, 0x5000f, 0x60018, 0x70029, 0x70022, 0x8003b, 0x80030,
    0x80028, 0x90040, 0x90032, 0xa004e, 0xa003e, 0xb0050, 0xb0038, 0xb0021,
    0x6001d, 0x6001c, 0x60019, 0x7002b, 0x70027, 0x8003f, 0x80037, 0x9005d,
    0x9004c, 0x9003b, 0xa005d, 0xa0048, 0xa0036, 0xb004b, 0xb0032, 0xb001d,
    0x70034, 0x60016, 0x7002a, 0x70028, 0x80043, 0x80039, 0x9005f, 0x9004f,
    0x90048, 0x90039, 0xa0059, 0xa0045, 0xa0031, 0xb0042, 0xb002e, 0xb001b,
    0x8004d, 0x70025, 0x70023, 0x80042, 0x8003a, 0x80034, 0x9005b, 0x9004a,
    0x9003e, 0x90030, 0xa004f, 0xa003f, 0xb005a, 0xb003e, 0xb0028, 0xc0026,
    0x9007d, 0x70020, 0x8003c, 0x80038, 0x80032, 0x9005c, 0x9004e, 0x90041,
    0x90037, 0xa0057, 0xa0047, 0xa0033, 0xb0049, 0xb0033, 0xc0046, 0xc001e,
    0x9006d, 0x80035, 0x80031, 0x9005e, 0x90058, 0x9004b, 0x90042, 0xa007a,
    0xa005b, 0xa0049, 0xa0038, 0xa002a, 0xb0040, 0xb002c, 0xb0015, 0xc0019,
    0x9005a, 0x8002b, 0x80029, 0x9004d, 0x90049, 0x9003f, 0x90038, 0xa005c,
    0xa004d, 0xa0042, 0xa002f, 0xb0043, 0xb0030, 0xc0035, 0xc0024, 0xc0014,
    0x90047, 0x80022, 0x90043, 0x9003c, 0x9003a, 0x90031, 0xa0058, 0xa004c,
    0xa0043, 0xb006a, 0xb0047, 0xb0036, 0xb0026, 0xc0027, 0xc0017, 0xc000f,
    0xa006d, 0x90035, 0x90033, 0x9002f, 0xa005a, 0xa0052, 0xa003a, 0xa0039,
    0xa0030, 0xb0048, 0xb0039, 0xb0029, 0xb0017, 0xc001b, 0xd003e, 0xc0009,
    0xa0056, 0x9002a, 0x90028, 0x90025, 0xa0046, 0xa0040, 0xa0034, 0xa002b,
    0xb0046, 0xb0037, 0xb002a, 0xb0019, 0xc001d, 0xc0012, 0xc000b, 0xd000b,
    0xb0076, 0xa0044, 0x9001e, 0xa0037, 0xa0032, 0xa002e, 0xb004a, 0xb0041,
    0xb0031, 0xb0027, 0xb0018, 0xb0010, 0xc0016, 0xc000d, 0xd000e, 0xd0007,
    0xb005b, 0xa002c, 0xa0027, 0xa0026, 0xa0022, 0xb003f, 0xb0034, 0xb002d,
    0xb001f, 0xc0034, 0xc001c, 0xc0013, 0xc000e, 0xc0008, 0xd0009, 0xd0003,
    0xc007b, 0xb003c, 0xb003a, 0xb0035, 0xb002f, 0xb002b, 0xb0020, 0xb0016,
    0xc0025, 0xc0018, 0xc0011, 0xc000c, 0xd000f, 0xd000a, 0xc0002, 0xd0001,
    0xc0047, 0xb0025, 0xb0022, 0xb001e, 0xb001c, 0xb0014, 0xb0011, 0xc001a,
    0xc0015, 0xc0010, 0xc000a, 0xc0006, 0xd0008, 0xd0006, 0xd0002, 0xd0000,
};
const uint32_t kHuff16[256] = {
    0x10001, 0x40005, 0x6000e, 0x8002c, 0x9004a, 0x9003f, 0xa006e, 0xa005d,
    0xb00ac, 0xb0095, 0xb008a, 0xc00f2, 0xc00e1, 0xc00c3, 0xd0178, 0x90011,
    0x30003, 0x40004, 0x6000c, 0x70014, 0x80023, 0x9003e, 0x90035, 0x9002f,
    0xa0053, 0xa004b, 0xa0044, 0xb0077, 0xc00c9, 0xb006b, 0xc00cf, 0x80009,
    0x6000f, 0x6000d, 0x70017, 0x80026, 0x90043, 0x9003a, 0xa0067, 0xa005a,
    0xb00a1, 0xa0048, 0xb007f, 0xb0075, 0xb006e, 0xc00d1, 0xc00ce, 0x90010,
    0x8002d, 0x70015, 0x80027, 0x90045, 0x90040, 0xa0072, 0xa0063, 0xa0057,
    0xb009e, 0xb008c, 0xc00fc, 0xc00d4, 0xc00c7, 0xd0183, 0xd016d, 0xa001a,
    0x9004b, 0x80024, 0x90044, 0x90041, 0xa0073, 0xa0065, 0xb00b3, 0xb00a4,
    0xb009b, 0xc0108, 0xc00f6, 0xc00e2, 0xd018b, 0xd017e, 0xd016a, 0x90009,
    0x90042, 0x8001e, 0x9003b, 0x90038, 0xa0066, 0xb00b9, 0xb00ad, 0xc0109,
    0xb008e, 0xc00fd, 0xc00e8, 0xd0190, 0xd0184, 0xd017a, 0xe01bd, 0xa0010,
    0xa006f, 0x90036, 0x90034, 0xa0064, 0xb00b8, 0xb00b2, 0xb00a0, 0xb0085,
    0xc0101, 0xc00f4, 0xc00e4, 0xc00d9, 0xd0181, 0xd016e, 0xe02cb, 0xa000a,
    0xa0062, 0x90030, 0xa005b, 0xa0058, 0xb00a5, 0xb009d, 0xb0094, 0xc0105,
    0xc00f8, 0xd0197, 0xd018d, 0xd0174, 0xd017c, 0xf0379, 0xf0374, 0xa0008,
    0xa0055, 0xa0054, 0xa0051, 0xb009f, 0xb009c, 0xb008f, 0xc0104, 0xc00f9,
    0xd01ab, 0xd0191, 0xd0188, 0xd017f, 0xe02d7, 0xe02c9, 0xe02c4, 0xa0007,
    0xb009a, 0xa004c, 0xa0049, 0xb008d, 0xb0083, 0xc0100, 0xc00f5, 0xd01aa,
    0xd0196, 0xd018a, 0xd0180, 0xe02df, 0xd0167, 0xe02c6, 0xd0160, 0xb000b,
    0xb008b, 0xb0081, 0xa0043, 0xb007d, 0xc00f7, 0xc00e9, 0xc00e5, 0xc00db,
    0xd0189, 0xe02e7, 0xe02e1, 0xe02d0, 0xf0375, 0xf0372, 0xe01b7, 0xa0004,
    0xc00f3, 0xb0078, 0xb0076, 0xb0073, 0xc00e3, 0xc00df, 0xd018c, 0xe02ea,
    0xe02e6, 0xe02e0, 0xe02d1, 0xe02c8, 0xe02c2, 0xd00df, 0xe01b4, 0xb0006,
    0xc00ca, 0xc00e0, 0xc00de, 0xc00da, 0xc00d8, 0xd0185, 0xd0182, 0xd017d,
    0xd016c, 0xf0378, 0xe01bb, 0xe02c3, 0xe01b8, 0xe01b5, 0x1006c0, 0xb0004,
    0xe02eb, 0xc00d3, 0xc00d2, 0xc00d0, 0xd0172, 0xd017b, 0xe02de, 0xe02d3,
    0xe02ca, 0x1006c7, 0xf0373, 0xf036d, 0xf036c, 0x110d83, 0xf0361, 0xb0002,
    0xd0179, 0xd0171, 0xb0066, 0xc00bb, 0xe02d6, 0xe02d2, 0xd0166, 0xe02c7,
    0xe02c5, 0xf0362, 0x1006c6, 0xf0367, 0x110d82, 0xf0366, 0xe01b2, 0xb0000,
    0x9000c, 0x8000a, 0x80007, 0x9000b, 0x9000a, 0xa0011, 0xa000b, 0xa0009,
    0xb000d, 0xb000c, 0xb000a, 0xb0007, 0xb0005, 0xb0003, 0xb0001, 0x80003,
};
const uint32_t kHuff24[256] = {
    0x4000f, 0x4000d, 0x6002e, 0x70050, 0x80092, 0x90106, 0x900f8, 0xa01b2,
    0xa01aa, 0xb029d, 0xb028d, 0xb0289, 0xb026d, 0xb0205, 0xc0408, 0x90058,
    0x4000e, 0x4000c, 0x50015, 0x60026, 0x70047, 0x80082, 0x8007a, 0x900d8,
    0x900d1, 0x900c6, 0xa0147, 0xa0159, 0xa013f, 0xa0129, 0xa0117, 0x8002a,
    0x6002f, 0x50016, 0x60029, 0x7004a, 0x70044, 0x80080, 0x80078, 0x900dd,
    0x900cf, 0x900c2, 0x900b6, 0xa0154, 0xa013b, 0xa0127, 0xb021d, 0x70012,
    0x70051, 0x60027, 0x7004b, 0x70046, 0x80086, 0x8007d, 0x80074, 0x900dc,
    0x900cc, 0x900be, 0x900b2, 0xa0145, 0xa0137, 0xa0125, 0xa010f, 0x70010,
    0x80093, 0x70048, 0x70045, 0x80087, 0x8007f, 0x80076, 0x80070, 0x900d2,
    0x900c8, 0x900bc, 0xa0160, 0xa0143, 0xa0132, 0xa011d, 0xb021c, 0x7000e,
    0x90107, 0x70042, 0x80081, 0x8007e, 0x80077, 0x80072, 0x900d6, 0x900ca,
    0x900c0, 0x900b4, 0xa0155, 0xa013d, 0xa012d, 0xa0119, 0xa0106, 0x7000c,
    0x900f9, 0x8007b, 0x80079, 0x80075, 0x80071, 0x900d7, 0x900ce, 0x900c3,
    0x900b9, 0xa015b, 0xa014a, 0xa0134, 0xa0123, 0xa0110, 0xb0208, 0x7000a,
    0xa01b3, 0x80073, 0x8006f, 0x8006d, 0x900d3, 0x900cb, 0x900c4, 0x900bb,
    0xa0161, 0xa014c, 0xa0139, 0xa012a, 0xa011b, 0xb0213, 0xb017d, 0x80011,
    0xa01ab, 0x900d4, 0x900d0, 0x900cd, 0x900c9, 0x900c1, 0x900ba, 0x900b1,
    0x900a9, 0xa0140, 0xa012f, 0xa011e, 0xa010c, 0xb0202, 0xb0179, 0x80010,
    0xa014f, 0x900c7, 0x900c5, 0x900bf, 0x900bd, 0x900b5, 0x900ae, 0xa014d,
    0xa0141, 0xa0131, 0xa0121, 0xa0113, 0xb0209, 0xb017b, 0xb0173, 0x8000b,
    0xb029c, 0x900b8, 0x900b7, 0x900b3, 0x900af, 0xa0158, 0xa014b, 0xa013a,
    0xa0130, 0xa0122, 0xa0115, 0xb0212, 0xb017f, 0xb0175, 0xb016e, 0x8000a,
    0xb028c, 0xa015a, 0x900ab, 0x900a8, 0x900a4, 0xa013e, 0xa0135, 0xa012b,
    0xa011f, 0xa0114, 0xa0107, 0xb0201, 0xb0177, 0xb0170, 0xb016a, 0x80006,
    0xb0288, 0xa0142, 0xa013c, 0xa0138, 0xa0133, 0xa012e, 0xa0124, 0xa011c,
    0xa010d, 0xa0105, 0xb0200, 0xb0178, 0xb0172, 0xb016c, 0xb0167, 0x80004,
    0xb026c, 0xa012c, 0xa0128, 0xa0126, 0xa0120, 0xa011a, 0xa0111, 0xa010a,
    0xb0203, 0xb017c, 0xb0176, 0xb0171, 0xb016d, 0xb0169, 0xb0165, 0x80002,
    0xc0409, 0xa0118, 0xa0116, 0xa0112, 0xa010b, 0xa0108, 0xa0103, 0xb017e,
    0xb017a, 0xb0174, 0xb016f, 0xb016b, 0xb0168, 0xb0166, 0xb0164, 0x80000,
    0x8002b, 0x70014, 0x70013, 0x70011, 0x7000f, 0x7000d, 0x7000b, 0x70009,
    0x70007, 0x70006, 0x70004, 0x80007, 0x80005, 0x80003, 0x80001, 0x40003,
};
const uint32_t kHuffA[16] = {
    0x10001, 0x40005, 0x40004, 0x50005, 0x40006, 0x60005, 0x50004, 0x60004,
    0x40007, 0x50003, 0x50006, 0x60000, 0x50007, 0x60002, 0x60003, 0x60001,
};

// A Huffman code table: its codes, how many, and how many values a row holds (the largest value
// of the pair plus one).
struct CodeTable {
    const uint32_t* codes;
    int count;
    int width; // values per row
};

const CodeTable kCodeTables[16] = {
    {kHuff1, 4, 2},     {kHuff2, 9, 3},     {kHuff3, 9, 3},     {kHuff5, 16, 4},    {kHuff6, 16, 4},   {kHuff7, 36, 6},
    {kHuff8, 36, 6},    {kHuff9, 36, 6},    {kHuff10, 64, 8},   {kHuff11, 64, 8},   {kHuff12, 64, 8},  {kHuff13, 256, 16},
    {kHuff15, 256, 16}, {kHuff16, 256, 16}, {kHuff24, 256, 16}, {kHuffA, 16, 16},
};
// Code table (into kCodeTables, -1 none) and linbits of each of the 32 table selections.
const int8_t kTableOf[32] = {-1, 0, 1, 2, -1, 3, 4, 5, 6, 7, 8, 9, 10, 11, -1, 12,
                             13, 13, 13, 13, 13, 13, 13, 13, 14, 14, 14, 14, 14, 14, 14, 14};
const uint8_t kLinbits[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                              1, 2, 3, 4, 6, 8, 10, 13, 4, 5, 6, 7, 8, 9, 11, 13};
// The quad table A's index in kCodeTables; table B is a plain 4-bit value.
constexpr int kCount1A = 15;

// 9 rates: the three MPEG-1 rates, the three MPEG-2 (half) rates, the three MPEG-2.5 (quarter)
// rates, the last with its own band layout.
// Scale-factor band boundaries in lines, by frequency index.
const uint16_t kLongBands[9][23] = {
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 52, 62, 74, 90, 110, 134, 162, 196, 238, 288, 342, 418, 576},
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 42, 50, 60, 72, 88, 106, 128, 156, 190, 230, 276, 330, 384, 576},
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 54, 66, 82, 102, 126, 156, 194, 240, 296, 364, 448, 550, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 114, 136, 162, 194, 232, 278, 332, 394, 464, 540, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 12, 24, 36, 48, 60, 72, 88, 108, 132, 160, 192, 232, 280, 336, 400, 476, 566, 568, 570, 572, 574, 576},
};
const uint16_t kShortBands[9][14] = {
    {0, 4, 8, 12, 16, 22, 30, 40, 52, 66, 84, 106, 136, 192}, {0, 4, 8, 12, 16, 22, 28, 38, 50, 64, 80, 100, 126, 192},
    {0, 4, 8, 12, 16, 22, 30, 42, 58, 78, 104, 138, 180, 192}, {0, 4, 8, 12, 18, 24, 32, 42, 56, 74, 100, 132, 174, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 136, 180, 192}, {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192}, {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
    {0, 8, 16, 24, 36, 52, 72, 96, 124, 160, 162, 164, 166, 192},
};
// Bits of the two scale-factor groups per scalefac_compress value (MPEG-1); the pre-emphasis
// added to the high long bands when preflag is set.
const uint8_t kSlen[2][16] = {{0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4}, {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3}};
const uint8_t kPretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};
// Low-rate scale-factor partitions: [table][long, short, mixed][partition].
const uint8_t kPartitions[6][3][4] = {
    {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},    {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
    {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}}, {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
    {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},  {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}},
};
// The alias-reduction butterflies' coefficients, from which cs and ca are worked out.
const float kAliasC[8] = {-0.6f, -0.535f, -0.33f, -0.185f, -0.095f, -0.041f, -0.0142f, -0.0037f};

// Tables filled once by mpegInitLayer3Tables: the decoding trees and the lookup tables made from
// them, x^(4/3) for every quantised value, the alias butterflies, the cosine tables of the 36- and
// 12-point transforms by line, and the four block types' windows.
constexpr int kMaxQuantised = 8207; // 15 + 2^13 - 1, the largest value with linbits
int16_t gTree[16][512][2];          // children: > 0 a node, <= 0 the leaf -(value)

// Big-values lookup: a table's first entries are indexed by its next `bits` bits. An entry is a
// leaf, (y << 12) | (x << 8) | the code's length, or a link to a second-level table for codes
// longer than the first level: kLink | (its first entry << 8) | the bits that index it. Leaves of
// a second level hold the code's whole length.
constexpr uint32_t kLink = 0x80000000u;
struct LookupTable {
    int first; // into gLookup
    int bits;
};
LookupTable gLookupTables[15];
constexpr int kLookupEntries = 1 << 16;
uint32_t gLookup[kLookupEntries];
// Count1 quadruples by the next 10 bits: their code, then the signs of the values that are not
// 0, as the length of both in the low 4 bits and each value's 2-bit two's complement from bit 8
// up (table A by its code, table B by its 4 bits).
uint16_t gQuads[2][1024];
float gPow43[kMaxQuantised + 1];
// 2^(k / 4) for the exponents a band's gain can have: the global gain less 210, less the scale
// factor with pre-emphasis and the subblock gain (at most 18 x 4 and 7 x 8 + 15 x 4 quarters).
constexpr int kGainLow = -210 - 7 * 8 - 15 * 4, kGainHigh = 255 - 210;
float gGains[kGainHigh - kGainLow + 1];
float gCs[8], gCa[8];
float gCos36[36][18];
constexpr int kImdctLanes = 12; // the 9 sums of each half, padded to whole vectors
alignas(16) float gCos36ByLine[18][2][kImdctLanes];
// The same sums in the eight-lane kernel's order: a 0-7, b 0-7, then a 8, b 8 (b = the second half).
alignas(32) float gCos36Wide[18][24]; // [line][first or second half][sum]: gCos36[i or 18 + i][line]
float gCos12[12][6];
alignas(16) float gCos12ByLine[6][12]; // gCos12 by line, then sum
alignas(16) float gWindows[4][36]; // by block type; type 2 holds the 12-point window in its first 12

// Builds a table's decoding tree from its codes: each code's bits walk down from the root,
// making nodes as needed, and its last bit points at the value's leaf.
void buildTree(int t)
{
    const CodeTable& c = kCodeTables[t];
    int nodes = 1;
    for (int v = 0; v < c.count; ++v) {
        int length = int(c.codes[v] >> 16), code = int(c.codes[v] & 0xFFFF), n = 0;
        for (int b = length - 1; b > 0; --b) {
            int bit = (code >> b) & 1;
            if (gTree[t][n][bit] <= 0 && nodes < 512)
                gTree[t][n][bit] = int16_t(nodes++);
            n = gTree[t][n][bit];
        }
        gTree[t][n][code & 1] = int16_t(-v);
    }
}

// One granule of one channel's side information; scale is scalefac_scale, region1 and region2
// the lines where the big values' second and third regions start.
struct Granule {
    int part23, bigValues, globalGain, compress, switching, blockType, mixed;
    int table[3], subblockGain[3], region1, region2, preflag, scale, count1Table;
};

struct SideInfo {
    int mainDataBegin;
    int select[2];
    Granule gr[2][2];
};

// Scale factors of one granule and channel: long bands, then short bands by window.
struct ScaleFactors {
    int l[23];
    int s[13][3];
    int intensityMax[23]; // the illegal intensity position of each long band (low rates)
};

// Reads a granule's side information. Region boundaries come from the region counts (long
// blocks) or are fixed for short ones, each bounded by the band table.
Result readGranule(MpegDecoderState* st, MpegBitReader& in, Granule& g)
{
    const uint16_t* longBands = kLongBands[st->frequencyIndex];
    g.part23 = int(in.get(12));
    g.bigValues = int(in.get(9));
    g.globalGain = int(in.get(8));
    g.compress = int(in.get(st->lowRate ? 9 : 4));
    g.switching = int(in.get(1));
    if (g.switching) {
        g.blockType = int(in.get(2));
        g.mixed = int(in.get(1));
        g.table[0] = int(in.get(5));
        g.table[1] = int(in.get(5));
        g.table[2] = 0;
        for (int& gain : g.subblockGain)
            gain = int(in.get(3));
        if (g.blockType == 0)
            return ERR_FILE_BAD;
        g.region1 = g.blockType == 2 ? 3 * kShortBands[st->frequencyIndex][3] : longBands[8];
        g.region2 = 576;
    } else {
        g.blockType = g.mixed = 0;
        for (int& table : g.table)
            table = int(in.get(5));
        int r0 = int(in.get(4)), r1 = int(in.get(3));
        g.region1 = longBands[std::min(r0 + 1, 22)];
        g.region2 = longBands[std::min(r0 + r1 + 2, 22)];
        g.subblockGain[0] = g.subblockGain[1] = g.subblockGain[2] = 0;
    }
    g.preflag = st->lowRate ? 0 : int(in.get(1));
    g.scale = int(in.get(1));
    g.count1Table = int(in.get(1));
    if (g.bigValues > 288 || (!st->lowRate && g.part23 > 4096))
        return ERR_FILE_BAD;
    return RESULT_OK;
}

// The frame's side information: the reservoir back-pointer, the scale-factor sharing flags
// (MPEG-1) and every granule of every channel.
Result readSideInfo(MpegDecoderState* st, MpegBitReader& in, SideInfo& si)
{
    int channels = st->channels, granules = st->lowRate ? 1 : 2;
    si.mainDataBegin = int(in.get(st->lowRate ? 8 : 9));
    in.get(st->lowRate ? channels : (channels == 1 ? 5 : 3));
    for (int ch = 0; ch < channels; ++ch)
        si.select[ch] = st->lowRate ? 0 : int(in.get(4));
    for (int gr = 0; gr < granules; ++gr)
        for (int ch = 0; ch < channels; ++ch) {
            Result r = readGranule(st, in, si.gr[gr][ch]);
            if (r != RESULT_OK)
                return r;
        }
    return RESULT_OK;
}

// The side information's bytes at the start of a body (after the CRC).
int sideInfoBytes(const MpegDecoderState* st)
{
    return st->lowRate ? (st->channels == 1 ? 9 : 17) : (st->channels == 1 ? 17 : 32);
}

bool shortBlock(const Granule& g) { return g.switching && g.blockType == 2; }

// MPEG-1 scale factors: four groups of long bands, each either read or, in the second granule,
// taken over from the first when its select bit is set; short blocks read all windows.
void readScaleFactors1(MpegBitReader& in, const Granule& g, int select, int gr, ScaleFactors& sf)
{
    int slen1 = kSlen[0][g.compress & 15], slen2 = kSlen[1][g.compress & 15];
    if (shortBlock(g)) {
        int first = 0;
        if (g.mixed) {
            for (int sfb = 0; sfb < 8; ++sfb)
                sf.l[sfb] = int(in.get(slen1));
            first = 3;
        }
        for (int sfb = first; sfb < 12; ++sfb)
            for (int w = 0; w < 3; ++w)
                sf.s[sfb][w] = int(in.get(sfb < 6 ? slen1 : slen2));
        for (int w = 0; w < 3; ++w)
            sf.s[12][w] = 0;
        return;
    }
    static const int kGroups[5] = {0, 6, 11, 16, 21};
    for (int i = 0; i < 4; ++i) {
        if (gr == 1 && (select & (8 >> i)))
            continue; // the first granule's factors are kept
        for (int sfb = kGroups[i]; sfb < kGroups[i + 1]; ++sfb)
            sf.l[sfb] = int(in.get(i < 2 ? slen1 : slen2));
    }
    sf.l[21] = sf.l[22] = 0;
}

// Low rates: slen and partition table from the compress value; the right channel of an
// intensity-coded frame has its own set.
void readScaleFactors2(MpegBitReader& in, Granule& g, bool intensityRight, ScaleFactors& sf)
{
    // 1. The four partitions' bit widths and the table of their lengths, packed in the compress
    // value in ranges (mixed radix within each).
    int slen[4] = {}, table;
    int c = g.compress;
    if (!intensityRight) {
        if (c < 400) {
            slen[0] = (c >> 4) / 5, slen[1] = (c >> 4) % 5, slen[2] = (c & 15) >> 2, slen[3] = c & 3, table = 0;
        } else if (c < 500) {
            c -= 400;
            slen[0] = (c >> 2) / 5, slen[1] = (c >> 2) % 5, slen[2] = c & 3, table = 1;
        } else {
            c -= 500;
            slen[0] = c / 3, slen[1] = c % 3, table = 2;
            g.preflag = 1;
        }
    } else {
        c >>= 1;
        if (c < 180) {
            slen[0] = c / 36, slen[1] = (c % 36) / 6, slen[2] = (c % 36) % 6, table = 3;
        } else if (c < 244) {
            c -= 180;
            slen[0] = (c % 64) >> 4, slen[1] = (c % 16) >> 2, slen[2] = c % 4, table = 4;
        } else {
            c -= 244;
            slen[0] = c / 3, slen[1] = c % 3, table = 5;
        }
    }
    // 2. Every factor read in partition order; its largest value is kept, since intensity stereo
    // treats a factor at its maximum as "no position".
    int kind = shortBlock(g) ? (g.mixed ? 2 : 1) : 0;
    int values[40] = {}, limits[40] = {}, n = 0;
    for (int p = 0; p < 4; ++p)
        for (int i = 0; i < kPartitions[table][kind][p] && n < 40; ++i, ++n) {
            values[n] = int(in.get(slen[p]));
            limits[n] = (1 << slen[p]) - 1;
        }
    // 3. The values dealt to the bands: long blocks in order; short blocks by band then window,
    // after the six long bands of a mixed block.
    std::memset(&sf, 0, sizeof sf);
    if (kind == 0) {
        for (int sfb = 0; sfb < 21; ++sfb)
            sf.l[sfb] = values[sfb], sf.intensityMax[sfb] = limits[sfb];
        sf.intensityMax[21] = limits[20];
        sf.l[21] = 0;
        return;
    }
    int k = 0, firstShort = 0;
    if (kind == 2) {
        for (; k < 6; ++k)
            sf.l[k] = values[k], sf.intensityMax[k] = limits[k];
        firstShort = 3;
    }
    for (int sfb = firstShort; sfb < 12; ++sfb)
        for (int w = 0; w < 3; ++w, ++k) {
            sf.s[sfb][w] = k < n ? values[k] : 0;
            sf.intensityMax[sfb] = k < n ? limits[k] : 0;
        }
}

// Table t's tree walked from node n along the high bits of `pattern` (`bits` of them): the
// value of the leaf reached, with the bits taken; -1 when the bits end first. A missing child
// is the leaf of value 0.
int walkTree(int t, int n, uint32_t pattern, int bits, int* taken)
{
    for (int b = 0; b < bits; ++b) {
        const int next = gTree[t][n][(pattern >> (bits - 1 - b)) & 1];
        if (next <= 0) {
            *taken = b + 1;
            return -next;
        }
        n = next;
    }
    return -1;
}

// The bits the longest walk from node n takes.
int treeDepth(int t, int n)
{
    int depth = 0;
    for (int bit = 0; bit < 2; ++bit) {
        const int next = gTree[t][n][bit];
        depth = std::max(depth, next > 0 ? 1 + treeDepth(t, next) : 1);
    }
    return depth;
}

// Table t's lookup entries from its tree: a first level of up to 10 bits, and a second level
// for each node the first level stops at. Returns the next free entry.
int buildLookup(int t, int first)
{
    const int depth = treeDepth(t, 0), bits = std::min(depth, 10), width = kCodeTables[t].width;
    gLookupTables[t] = LookupTable{first, bits};
    auto leaf = [width](int value, int length) {
        return uint32_t((value % width) << 12 | (value / width) << 8 | length);
    };
    int free = first + (1 << bits);
    for (uint32_t p = 0; p < (1u << bits); ++p) {
        int taken = 0, value = walkTree(t, 0, p, bits, &taken);
        if (value >= 0) {
            gLookup[first + int(p)] = leaf(value, taken);
            continue;
        }
        // The node the first level's bits lead to.
        int n = 0;
        for (int b = 0; b < bits; ++b)
            n = gTree[t][n][(p >> (bits - 1 - b)) & 1];
        const int more = treeDepth(t, n);
        VSK_ASSERT(free + (1 << more) <= kLookupEntries, "the decode tables outgrow the lookup: they are not the standard's");
        if (free + (1 << more) > kLookupEntries)
            return free;
        gLookup[first + int(p)] = kLink | uint32_t(free) << 8 | uint32_t(more);
        for (uint32_t s = 0; s < (1u << more); ++s) {
            value = walkTree(t, n, s, more, &taken);
            gLookup[free + int(s)] = leaf(value, bits + taken);
        }
        free += 1 << more;
    }
    return free;
}

// The count1 quadruples of both tables with their signs, by the next 10 bits.
void buildQuads()
{
    for (int table = 0; table < 2; ++table)
        for (uint32_t p = 0; p < 1024; ++p) {
            int taken = 4, v = 15 - int(p >> 6);
            if (table == 0)
                v = walkTree(kCount1A, 0, p, 10, &taken);
            uint32_t entry = 0;
            for (int k = 0; k < 4; ++k) {
                if (!((v >> (3 - k)) & 1))
                    continue;
                const bool negative = (p >> (9 - taken)) & 1;
                ++taken;
                entry |= (negative ? 3u : 1u) << (8 + 2 * k);
            }
            gQuads[table][p] = uint16_t(entry | uint32_t(taken));
        }
}

// Pairs of lines [i, regionEnd) by one lookup table, until the granule's bits end; false then.
// With linbits, values of 15 take that many bits more; each value other than 0 takes a sign bit,
// 1 for negative. No branches on the data but the rare second-level lookup.
template <bool kLinbits>
SONO_MPEG_BITS inline bool readPairs(CachedBits& in, const LookupTable& table, int linbits, int64_t end, float* xr, int& i,
                                     int regionEnd)
{
    const uint32_t* first = gLookup + table.first;
    const int bits = table.bits;
    for (; i < regionEnd; i += 2) {
        if (in.position() >= end)
            return false;
        in.refill();
        const uint64_t c = in.cache();
        uint32_t e = first[c >> (64 - bits)];
        if (e & kLink)
            e = gLookup[((e & ~kLink) >> 8) + uint32_t((c << bits) >> (64 - (e & 31)))];
        const int length = int(e & 31);
        int x = int(e >> 8) & 15, y = int(e >> 12) & 15;
        uint64_t rest = c << length;
        int used = length;
        if constexpr (kLinbits) {
            // (rest >> 1) >> (63 - n) is the top n bits, and 0 for n = 0.
            const int xMore = x == 15 ? linbits : 0;
            x += int((rest >> 1) >> (63 - xMore));
            rest <<= xMore;
            used += xMore;
        }
        const int xTakes = x != 0;
        const int xNegative = int(rest >> 63) & xTakes;
        rest <<= xTakes;
        used += xTakes;
        if constexpr (kLinbits) {
            const int yMore = y == 15 ? linbits : 0;
            y += int((rest >> 1) >> (63 - yMore));
            rest <<= yMore;
            used += yMore;
        }
        const int yTakes = y != 0;
        const int yNegative = int(rest >> 63) & yTakes;
        used += yTakes;
        in.take(used);
        xr[i] = std::bit_cast<float>(std::bit_cast<uint32_t>(gPow43[x]) | uint32_t(xNegative) << 31);
        xr[i + 1] = std::bit_cast<float>(std::bit_cast<uint32_t>(gPow43[y]) | uint32_t(yNegative) << 31);
    }
    return true;
}

// Quantised lines of one granule and channel as |q|^(4/3) with q's sign; returns the count of
// lines decoded (lines of regions without a table are 0, those past the count are not written).
// Steps:
//   1. the big values, pairs coded by the table of each of the three regions, with linbits
//      for values of 15 and more;
//   2. the count1 part, quadruples of 0 or 1, until the granule's bits end;
//   3. a quadruple that ran past the granule's end dropped (its bits stay read).
int readHuffmanLines(CachedBits& in, const Granule& g, int64_t end, float* xr)
{
    int bigEnd = std::min(g.bigValues * 2, 576);
    int i = 0;
    for (int region = 0; region < 3 && i < bigEnd; ++region) {
        int regionEnd = std::min(region == 0 ? g.region1 : region == 1 ? g.region2 : 576, bigEnd);
        int table = kTableOf[g.table[region] & 31], linbits = kLinbits[g.table[region] & 31];
        if (table < 0) { // the region's lines are all 0
            for (; i < regionEnd; ++i)
                xr[i] = 0.0f;
            continue;
        }
        const bool more = linbits ? readPairs<true>(in, gLookupTables[table], linbits, end, xr, i, regionEnd)
                                  : readPairs<false>(in, gLookupTables[table], 0, end, xr, i, regionEnd);
        if (!more)
            return i;
    }
    // 2. Table B is four bits inverted; table A a Huffman code.
    const uint16_t* quads = gQuads[g.count1Table & 1];
    while (i + 4 <= 576 && in.position() < end) {
        in.refill();
        const uint32_t e = quads[in.cache() >> 54];
        in.take(int(e & 15));
        if (in.position() > end)
            break; // the last quadruple ran past the granule: dropped
        for (int k = 0; k < 4; ++k) // 1^(4/3) is 1
            xr[i + k] = float(int32_t(e << (22 - 2 * k)) >> 30);
        i += 4;
    }
    return i;
}

// The lines of a granule from the main data reader, which is left behind them; the lines past
// the count are 0.
int readHuffman(MpegBitReader& in, const Granule& g, int64_t end, float* xr)
{
    CachedBits bits(in.begin(), in.end(), in.position());
    const int count = readHuffmanLines(bits, g, end, xr);
    in.setPosition(bits.position());
    std::memset(xr + count, 0, size_t(576 - count) * sizeof(float));
    return count;
}

// 2^(quarters / 4) as std::exp2 gives it for that float.
float bandGain(int quarters)
{
    if (quarters >= kGainLow && quarters <= kGainHigh)
        return gGains[quarters - kGainLow];
    return std::exp2(0.25f * float(quarters));
}

// Lines [from, to) of one band times the band's gain.
SONO_MPEG_NUMERIC_KERNEL
void scaleLines(float* xr, int from, int to, float gain)
{
    for (int i = from; i < to; ++i)
        xr[i] *= gain;
}

// Dequantised lines in bitstream order (short bands: band, window, line), in place over the
// Huffman decoder's |q|^(4/3) (0 past the count).
void dequantize(const MpegDecoderState* st, const Granule& g, const ScaleFactors& sf, int count, float* xr)
{
    const uint16_t* longBands = kLongBands[st->frequencyIndex];
    const uint16_t* shortBands = kShortBands[st->frequencyIndex];
    // The exponent in quarters: the global gain less 210, less the scale factor in halves or
    // wholes, less twice the subblock gain.
    const int shift = g.scale ? 2 : 1, base = g.globalGain - 210;
    int i = 0;
    if (!shortBlock(g) || g.mixed) {
        int lastLong = shortBlock(g) ? 36 : 576;
        for (int sfb = 0; sfb < 22 && i < count && longBands[sfb] < lastLong; ++sfb) {
            const float gain = bandGain(base - ((sf.l[sfb] + (g.preflag ? kPretab[sfb] : 0)) << shift));
            const int stop = std::min(int(longBands[sfb + 1]), count);
            scaleLines(xr, longBands[sfb], stop, gain);
            i = std::max(int(longBands[sfb]), stop); // where the band's loop left off
        }
        if (!shortBlock(g))
            return;
        // At 8 kHz the short bands of a mixed block start past line 36: the lines between carry nothing.
        for (int k = 36; k < std::min(3 * int(shortBands[3]), count); ++k)
            xr[k] = 0.0f;
        i = 36;
    }
    for (int sfb = g.mixed ? 3 : 0; sfb < 13; ++sfb) {
        int width = shortBands[sfb + 1] - shortBands[sfb];
        for (int w = 0; w < 3; ++w) {
            const int start = 3 * shortBands[sfb] + w * width, stop = std::min(start + width, count);
            if (start >= stop)
                continue;
            const float gain = bandGain(base - 8 * g.subblockGain[w] - (sf.s[sfb][w] << shift));
            scaleLines(xr, start, stop, gain);
        }
    }
}

// Mid/side to left/right over lines [from, to): l = (m + s) / sqrt 2, r = (m - s) / sqrt 2.
void midSide(float* l, float* r, int from, int to)
{
    const float k = float(M_SQRT1_2);
    for (int i = from; i < to; ++i) {
        float m = l[i], s = r[i];
        l[i] = (m + s) * k;
        r[i] = (m - s) * k;
    }
}

// Intensity factors of a position; false for the illegal one.
bool intensityFactors(const MpegDecoderState* st, const Granule& right, int position, int illegal, float* kl, float* kr)
{
    if (position == illegal)
        return false;
    if (!st->lowRate) {
        if (position >= 7)
            return false;
        float ratio = float(std::tan(position * std::numbers::pi / 12.0));
        *kl = ratio / (1.0f + ratio);
        *kr = 1.0f / (1.0f + ratio);
        if (position == 6)
            *kl = 1.0f, *kr = 0.0f;
        return true;
    }
    float io = (right.compress & 1) ? float(M_SQRT1_2) : 0.840896415f; // 2^-0.5 or 2^-0.25
    *kl = *kr = 1.0f;
    if (position & 1)
        *kl = std::pow(io, float((position + 1) / 2));
    else if (position)
        *kr = std::pow(io, float(position / 2));
    return true;
}

// Stereo processing of one granule; count[] are the decoded line counts. Steps:
//   1. without intensity stereo: mid/side only, over the longer channel's lines;
//   2. with it: where the right channel's last data lies (per window for short blocks);
//   3. the bands before it mid/side as coded, the bands after it panned from the left by their
//      intensity positions;
//   4. both channels' line counts brought to the processed end.
void stereo(const MpegDecoderState* st, const Granule& right, const ScaleFactors& sfRight, float* l, float* r, int* count)
{
    bool ms = st->mode == MPEG_MODE_JOINT_STEREO && (st->modeExtension & MPEG_EXT_MIDSIDE);
    bool intensity = st->mode == MPEG_MODE_JOINT_STEREO && (st->modeExtension & MPEG_EXT_INTENSITY);
    int end = std::max(count[0], count[1]);
    if (!intensity) {
        if (ms)
            midSide(l, r, 0, end);
        count[0] = count[1] = end;
        return;
    }
    const uint16_t* longBands = kLongBands[st->frequencyIndex];
    int lastRight = count[1];
    while (lastRight > 0 && r[lastRight - 1] == 0.0f)
        --lastRight;
    if (shortBlock(right)) {
        // Short blocks in bitstream order: decide band by band whether the right channel has data.
        const uint16_t* sb = kShortBands[st->frequencyIndex];
        if (ms)
            midSide(l, r, 0, std::min(lastRight, end));
        for (int sfb = right.mixed ? 3 : 0; sfb < 13; ++sfb) {
            int width = sb[sfb + 1] - sb[sfb];
            for (int w = 0; w < 3; ++w) {
                int start = 3 * sb[sfb] + w * width;
                if (start + width <= lastRight)
                    continue;
                int position = sfRight.s[std::min(sfb, 11)][w];
                int illegal = st->lowRate ? sfRight.intensityMax[std::min(sfb, 11)] : 7;
                float kl, kr;
                if (!intensityFactors(st, right, position, illegal, &kl, &kr))
                    continue;
                for (int k = start; k < start + width && k < 576; ++k) {
                    float m = l[k];
                    l[k] = m * kl;
                    r[k] = m * kr;
                }
            }
        }
        count[0] = count[1] = 576;
        return;
    }
    int firstBand = 0;
    while (firstBand < 22 && longBands[firstBand + 1] <= lastRight)
        ++firstBand;
    if (lastRight > 0)
        ++firstBand; // the band holding the last right-channel line is coded normally
    int isStart = firstBand < 22 ? longBands[firstBand] : 576;
    if (ms)
        midSide(l, r, 0, std::min(isStart, end));
    for (int sfb = firstBand; sfb < 22; ++sfb) {
        int band = std::min(sfb, 20);
        int position = sfRight.l[band];
        int illegal = st->lowRate ? sfRight.intensityMax[band] : 7;
        float kl, kr;
        if (!intensityFactors(st, right, position, illegal, &kl, &kr)) {
            if (ms)
                midSide(l, r, longBands[sfb], longBands[sfb + 1]);
            continue;
        }
        for (int k = longBands[sfb]; k < longBands[sfb + 1]; ++k) {
            float m = l[k];
            l[k] = m * kl;
            r[k] = m * kr;
        }
    }
    count[0] = count[1] = std::max(end, count[0]);
    if (end < 576 && isStart < 576)
        count[0] = count[1] = 576;
}

// Short bands into frequency order, three windows interleaved line by line. A band's
// lines spread over the whole band, so the decoded count grows to the band's end.
void reorder(const MpegDecoderState* st, const Granule& g, float* xr, int* count)
{
    if (!shortBlock(g))
        return;
    const uint16_t* sb = kShortBands[st->frequencyIndex];
    if (*count > 36 || !g.mixed)
        for (int sfb = 0; sfb < 13; ++sfb)
            if (*count > 3 * sb[sfb] && *count < 3 * sb[sfb + 1])
                *count = 3 * sb[sfb + 1];
    // Bands past the decoded lines hold zeros in either order. The last band ends at line 576.
    float tmp[576];
    std::memcpy(tmp, xr, size_t(*count) * sizeof(float));
    for (int sfb = g.mixed ? 3 : 0; sfb < 13 && 3 * sb[sfb] < *count; ++sfb) {
        const int width = sb[sfb + 1] - sb[sfb], start = 3 * sb[sfb];
        const float* from = tmp + start;
        float* to = xr + start;
        for (int k = 0; k < width; ++k) {
            to[3 * k] = from[k];
            to[3 * k + 1] = from[width + k];
            to[3 * k + 2] = from[2 * width + k];
        }
    }
}

// The butterflies across the boundaries below subbands 1 to limit.
SONO_MPEG_NUMERIC_KERNEL
void butterflies(float* xr, int limit)
{
    for (int sb = 1; sb <= limit; ++sb)
        for (int i = 0; i < 8; ++i) {
            float a = xr[18 * sb - 1 - i], b = xr[18 * sb + i];
            xr[18 * sb - 1 - i] = a * gCs[i] - b * gCa[i];
            xr[18 * sb + i] = b * gCs[i] + a * gCa[i];
        }
}

// The butterflies between neighbouring subbands of long blocks (and the long part of mixed ones).
void antialias(const Granule& g, float* xr, int count)
{
    if (shortBlock(g) && !g.mixed)
        return;
    butterflies(xr, shortBlock(g) ? 1 : std::min(31, (count + 17) / 18));
}

// One subband: 18 lines into 18 samples, the overlap kept for the next granule. Steps:
//   1. short blocks: three 12-point transforms, windowed and overlapped into the 36 outputs;
//   2. long blocks: one 36-point transform from its 18 distinct sums, windowed by block type;
//   3. the first half plus the previous overlap out, the second half kept as the next overlap.
SONO_MPEG_NUMERIC_KERNEL
void imdctSubband(const float* x, int blockType, float* overlap, float* out)
{
    float y[36];
    if (blockType == 2) {
        // 1. Each window's 12 sums side by side, each adding its 6 terms in line order, four at a
        // time; the windowed sums then add onto the previous window's in the same order, onto
        // outputs that start at 0.
#if defined(__SSE2__)
        __m128 ws[3][3];
        for (int w = 0; w < 3; ++w) {
            __m128 s0 = _mm_setzero_ps(), s1 = s0, s2 = s0;
            for (int k = 0; k < 6; ++k) {
                const __m128 xk = _mm_set1_ps(x[3 * k + w]);
                const float* c = gCos12ByLine[k];
                s0 = _mm_add_ps(s0, _mm_mul_ps(xk, _mm_load_ps(c)));
                s1 = _mm_add_ps(s1, _mm_mul_ps(xk, _mm_load_ps(c + 4)));
                s2 = _mm_add_ps(s2, _mm_mul_ps(xk, _mm_load_ps(c + 8)));
            }
            ws[w][0] = _mm_mul_ps(s0, _mm_load_ps(gWindows[2]));
            ws[w][1] = _mm_mul_ps(s1, _mm_load_ps(gWindows[2] + 4));
            ws[w][2] = _mm_mul_ps(s2, _mm_load_ps(gWindows[2] + 8));
        }
        // y 6-29 in registers, window w's 12 values from y 6 + 6w. The second window's start two
        // lanes into a register; where a window does not reach, 0 is added to a sum that began
        // at 0, which leaves it as it is.
        const __m128 zero = _mm_setzero_ps();
        auto halves = [](__m128 low, __m128 high) { return _mm_shuffle_ps(low, high, _MM_SHUFFLE(1, 0, 3, 2)); };
        const __m128 y6 = _mm_add_ps(zero, ws[0][0]);
        const __m128 y10 = _mm_add_ps(_mm_add_ps(zero, ws[0][1]), halves(zero, ws[1][0]));
        const __m128 y14 = _mm_add_ps(_mm_add_ps(zero, ws[0][2]), halves(ws[1][0], ws[1][1]));
        const __m128 y18 = _mm_add_ps(_mm_add_ps(zero, halves(ws[1][1], ws[1][2])), ws[2][0]);
        const __m128 y22 = _mm_add_ps(_mm_add_ps(zero, halves(ws[1][2], zero)), ws[2][1]);
        const __m128 y26 = _mm_add_ps(zero, ws[2][2]);
        // 3. The first half (0 up to 6) plus the overlap out, the second (0 from 30) kept.
        _mm_storeu_ps(out, _mm_add_ps(zero, _mm_loadu_ps(overlap)));
        out[4] = 0.0f + overlap[4];
        out[5] = 0.0f + overlap[5];
        _mm_storeu_ps(out + 6, _mm_add_ps(y6, _mm_loadu_ps(overlap + 6)));
        _mm_storeu_ps(out + 10, _mm_add_ps(y10, _mm_loadu_ps(overlap + 10)));
        _mm_storeu_ps(out + 14, _mm_add_ps(y14, _mm_loadu_ps(overlap + 14)));
        _mm_storeu_ps(overlap, y18);
        _mm_storeu_ps(overlap + 4, y22);
        _mm_storeu_ps(overlap + 8, y26);
        _mm_storeu_ps(overlap + 12, zero);
        overlap[16] = overlap[17] = 0.0f;
        return;
#else
        for (int i = 0; i < 36; ++i)
            y[i] = 0.0f;
        for (int w = 0; w < 3; ++w) {
            float sum[12] = {};
            for (int k = 0; k < 6; ++k) {
                const float xk = x[3 * k + w];
                for (int i = 0; i < 12; ++i)
                    sum[i] += xk * gCos12ByLine[k][i];
            }
            for (int i = 0; i < 12; ++i)
                y[6 + 6 * w + i] += sum[i] * gWindows[2][i];
        }
#endif
    } else {
        // 2. y[17 - i] = -y[i] and y[53 - i] = y[i]: 18 of the 36 sums are needed. Each sum
        // adds its 18 terms in line order; the 18 sums run side by side, four at a time.
        alignas(16) float a[kImdctLanes], b[kImdctLanes];
#if defined(__SSE2__)
        __m128 a0 = _mm_setzero_ps(), a1 = a0, a2 = a0, b0 = a0, b1 = a0, b2 = a0;
        for (int k = 0; k < 18; ++k) {
            const __m128 xk = _mm_set1_ps(x[k]);
            const float* c = gCos36ByLine[k][0];
            a0 = _mm_add_ps(a0, _mm_mul_ps(xk, _mm_load_ps(c)));
            a1 = _mm_add_ps(a1, _mm_mul_ps(xk, _mm_load_ps(c + 4)));
            a2 = _mm_add_ps(a2, _mm_mul_ps(xk, _mm_load_ps(c + 8)));
            b0 = _mm_add_ps(b0, _mm_mul_ps(xk, _mm_load_ps(c + kImdctLanes)));
            b1 = _mm_add_ps(b1, _mm_mul_ps(xk, _mm_load_ps(c + kImdctLanes + 4)));
            b2 = _mm_add_ps(b2, _mm_mul_ps(xk, _mm_load_ps(c + kImdctLanes + 8)));
        }
        _mm_store_ps(a, a0);
        _mm_store_ps(a + 4, a1);
        _mm_store_ps(a + 8, a2);
        _mm_store_ps(b, b0);
        _mm_store_ps(b + 4, b1);
        _mm_store_ps(b + 8, b2);
#else
        for (int i = 0; i < kImdctLanes; ++i)
            a[i] = b[i] = 0.0f;
        for (int k = 0; k < 18; ++k) {
            const float xk = x[k];
            for (int i = 0; i < kImdctLanes; ++i) {
                a[i] += xk * gCos36ByLine[k][0][i];
                b[i] += xk * gCos36ByLine[k][1][i];
            }
        }
#endif
        for (int i = 0; i < 9; ++i) {
            y[i] = a[i];
            y[17 - i] = -a[i];
            y[18 + i] = b[i];
            y[35 - i] = b[i];
        }
        for (int i = 0; i < 36; ++i)
            y[i] *= gWindows[blockType][i];
    }
    for (int i = 0; i < 18; ++i) {
        out[i] = y[i] + overlap[i];
        overlap[i] = y[18 + i];
    }
}

#if defined(__SSE2__)
// N neighbouring long-block subbands (their lines, overlaps and outputs one after another) eight
// lanes at a time: each of the 18 sums adds its terms in line order as imdctSubband does, side
// by side for the subbands; then y = a 0-8, -a 8-0, b 0-8, b 8-0 windowed, the first half plus
// the overlap out and the second half kept, the same products and sums as there.
template <int N>
SONO_MPEG_NUMERIC_KERNEL __attribute__((target("avx")))
void imdctLongAvx(const float* x, const float* window, float* overlap, float* out)
{
    __m256 sa[N], sb[N];
    __m128 sc[N];
    for (int n = 0; n < N; ++n) {
        sa[n] = sb[n] = _mm256_setzero_ps();
        sc[n] = _mm_setzero_ps();
    }
    for (int k = 0; k < 18; ++k) {
        const float* c = gCos36Wide[k];
        const __m256 ca = _mm256_load_ps(c), cb = _mm256_load_ps(c + 8);
        const __m128 cc = _mm_load_ps(c + 16);
        for (int n = 0; n < N; ++n) {
            const __m256 xk = _mm256_broadcast_ss(x + 18 * n + k);
            sa[n] = _mm256_add_ps(sa[n], _mm256_mul_ps(xk, ca));
            sb[n] = _mm256_add_ps(sb[n], _mm256_mul_ps(xk, cb));
            sc[n] = _mm_add_ps(sc[n], _mm_mul_ps(_mm256_castps256_ps128(xk), cc));
        }
    }
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const float* w = window;
    for (int n = 0; n < N; ++n) {
        float* ov = overlap + 18 * n;
        float* o = out + 18 * n;
        // Lanes reversed: the halves swapped, then each half's four.
        const __m256 ra = _mm256_xor_ps(_mm256_permute_ps(_mm256_permute2f128_ps(sa[n], sa[n], 1), _MM_SHUFFLE(0, 1, 2, 3)), sign);
        const __m256 rb = _mm256_permute_ps(_mm256_permute2f128_ps(sb[n], sb[n], 1), _MM_SHUFFLE(0, 1, 2, 3));
        alignas(16) float c[4];
        _mm_store_ps(c, sc[n]);
        _mm256_storeu_ps(o, _mm256_add_ps(_mm256_mul_ps(sa[n], _mm256_loadu_ps(w)), _mm256_loadu_ps(ov)));
        _mm256_storeu_ps(o + 10, _mm256_add_ps(_mm256_mul_ps(ra, _mm256_loadu_ps(w + 10)), _mm256_loadu_ps(ov + 10)));
        o[8] = c[0] * w[8] + ov[8];
        o[9] = -c[0] * w[9] + ov[9];
        _mm256_storeu_ps(ov, _mm256_mul_ps(sb[n], _mm256_loadu_ps(w + 18)));
        _mm256_storeu_ps(ov + 10, _mm256_mul_ps(rb, _mm256_loadu_ps(w + 28)));
        ov[8] = c[1] * w[26];
        ov[9] = c[1] * w[27];
    }
}
#endif

// A subband with no decoded lines: its overlap alone comes out, and none is kept.
SONO_MPEG_NUMERIC_KERNEL
void overlapAlone(float* overlap, float* out)
{
    for (int i = 0; i < 18; ++i) {
        out[i] = overlap[i];
        overlap[i] = 0.0f;
    }
}

// A subband's 18 samples into the synthesis slots by time. Frequency inversion: odd samples of
// odd subbands change sign.
SONO_MPEG_NUMERIC_KERNEL
void intoSlots(const float* out, int ch, int sb, float (*slots)[2][32])
{
    if (sb & 1)
        for (int i = 0; i < 18; i += 2) {
            slots[i][ch][sb] = out[i];
            slots[i + 1][ch][sb] = -out[i + 1];
        }
    else
        for (int i = 0; i < 18; ++i)
            slots[i][ch][sb] = out[i];
}

// Every subband's 18 lines through the IMDCT and window (long bands of a mixed block as long), the
// overlap with the last granule added, then into the synthesis slots by sample time.
void hybrid(MpegDecoderState* st, const Granule& g, int ch, const float* xr, int count, float (*slots)[2][32])
{
    // Alias reduction reaches 8 lines into the subband after the last decoded one.
    const int used = std::min(32, (count + 17) / 18 + 1);
    // The long subbands of a mixed block are decoded whatever the count.
    const int mixedLong = shortBlock(g) && g.mixed ? 2 : 0;
    const int type = g.switching ? g.blockType : 0;
#if defined(__SSE2__)
    const bool eight = mpegEightLanes();
#endif
    for (int sb = 0; sb < 32;) {
        float out[2][18];
        if (sb >= used && sb >= mixedLong) {
            overlapAlone(st->overlap[ch][sb], out[0]); // nothing decoded here
            intoSlots(out[0], ch, sb, slots);
            ++sb;
            continue;
        }
        const int blockType = sb < mixedLong ? 0 : type;
#if defined(__SSE2__)
        // Two subbands at a time where the next one is decoded with the same window.
        if (eight && blockType != 2) {
            if (sb + 1 < std::max(used, mixedLong) && (sb + 1 < mixedLong ? 0 : type) == blockType) {
                imdctLongAvx<2>(xr + 18 * sb, gWindows[blockType], st->overlap[ch][sb], out[0]);
                intoSlots(out[0], ch, sb, slots);
                intoSlots(out[1], ch, sb + 1, slots);
                sb += 2;
            } else {
                imdctLongAvx<1>(xr + 18 * sb, gWindows[blockType], st->overlap[ch][sb], out[0]);
                intoSlots(out[0], ch, sb, slots);
                ++sb;
            }
            continue;
        }
#endif
        imdctSubband(xr + 18 * sb, blockType, st->overlap[ch][sb], out[0]);
        intoSlots(out[0], ch, sb, slots);
        ++sb;
    }
}

// Main data: the reservoir's last bytes, then this frame's; false when the frame cannot
// be decoded from what is kept.
const uint8_t* assembleMainData(MpegDecoderState* st, const uint8_t* data, int size, int mainDataBegin, const uint8_t** end)
{
    uint8_t* previous = st->buffers[st->currentBuffer];
    st->currentBuffer ^= 1;
    uint8_t* buffer = st->buffers[st->currentBuffer];
    int kept = st->previousBody < 0 ? 0 : std::min(st->reservoirBytes, kMpegReservoirRoom);
    VSK_ASSERT(!kept || (st->reservoirBytes <= st->mainEnd && st->mainEnd <= kMpegBufferBytes),
               "the reservoir's kept bytes lie outside the last frame's buffer");
    if (kept)
        std::memmove(buffer + kMpegReservoirRoom - kept, previous + st->mainEnd - kept, size_t(kept));
    size = std::clamp(size, 0, kMpegBufferBytes - kMpegReservoirRoom);
    std::memcpy(buffer + kMpegReservoirRoom, data, size_t(size));
    st->mainEnd = kMpegReservoirRoom + size;
    st->reservoirBytes = kept + size;
    *end = buffer + st->mainEnd;
    // After a reset, or with less kept than asked for, the frame starts from its own data.
    int back = mainDataBegin <= kept ? mainDataBegin : 0;
    return buffer + kMpegReservoirRoom - back;
}

} // namespace

// Builds the tables once for every decoder; safe to call again.
void mpegInitLayer3Tables()
{
    for (int t = 0; t < 16; ++t)
        buildTree(t);
    for (int t = 0, free = 0; t < kCount1A; ++t)
        free = buildLookup(t, free);
    buildQuads();
    for (int i = 0; i <= kMaxQuantised; ++i)
        gPow43[i] = float(std::pow(double(i), 4.0 / 3.0));
    for (int k = kGainLow; k <= kGainHigh; ++k)
        gGains[k - kGainLow] = std::exp2(0.25f * float(k));
    for (int i = 0; i < 8; ++i) {
        double c = kAliasC[i], d = std::sqrt(1.0 + c * c);
        gCs[i] = float(1.0 / d);
        gCa[i] = float(c / d);
    }
    for (int i = 0; i < 36; ++i)
        for (int k = 0; k < 18; ++k)
            gCos36[i][k] = float(std::cos(std::numbers::pi / 72.0 * (2 * i + 1 + 18) * (2 * k + 1)));
    for (int k = 0; k < 18; ++k)
        for (int i = 0; i < 9; ++i) {
            gCos36ByLine[k][0][i] = gCos36[i][k];
            gCos36ByLine[k][1][i] = gCos36[18 + i][k];
        }
    for (int k = 0; k < 18; ++k) {
        for (int i = 0; i < 8; ++i) {
            gCos36Wide[k][i] = gCos36[i][k];
            gCos36Wide[k][8 + i] = gCos36[18 + i][k];
        }
        gCos36Wide[k][16] = gCos36[8][k];
        gCos36Wide[k][17] = gCos36[26][k];
    }
    for (int i = 0; i < 12; ++i)
        for (int k = 0; k < 6; ++k)
            gCos12ByLine[k][i] = gCos12[i][k] = float(std::cos(std::numbers::pi / 24.0 * (2 * i + 1 + 6) * (2 * k + 1)));
    for (int i = 0; i < 36; ++i) {
        double s = std::sin(std::numbers::pi / 36.0 * (i + 0.5));
        gWindows[0][i] = float(s);
        gWindows[1][i] = float(i < 18 ? s : i < 24 ? 1.0 : i < 30 ? std::sin(std::numbers::pi / 12.0 * (i - 18 + 0.5)) : 0.0);
        gWindows[3][i] = float(i < 6 ? 0.0 : i < 12 ? std::sin(std::numbers::pi / 12.0 * (i - 6 + 0.5)) : i < 18 ? 1.0 : s);
        gWindows[2][i] = i < 12 ? float(std::sin(std::numbers::pi / 12.0 * (i + 0.5))) : 0.0f;
    }
}

// Decodes one layer III frame body into 16-bit samples: the side information, the main data from
// the reservoir, then per granule and channel the scale factors, the Huffman-coded lines, the
// dequantisation; stereo processing, reordering, alias reduction and the hybrid filterbank; and
// the polyphase synthesis, 32 samples a slot.
Result mpegDecodeLayer3(MpegDecoderState* st, const uint8_t* body, int size, int16_t* out, int stride, uint32_t* bytes)
{
    *bytes = 0;
    int channels = st->channels, granules = st->lowRate ? 1 : 2;
    const int sideBytes = sideInfoBytes(st);
    if (size < sideBytes)
        return ERR_FILE_BAD;
    SideInfo si;
    MpegBitReader side(body, body + sideBytes);
    Result r = readSideInfo(st, side, si);
    if (r != RESULT_OK) {
        st->previousBody = st->bodySize;
        return r;
    }
    const uint8_t* end = nullptr;
    const uint8_t* main = assembleMainData(st, body + sideBytes, size - sideBytes, si.mainDataBegin, &end);
    st->previousBody = st->bodySize;
    MpegBitReader in(main, end);
    ScaleFactors sf[2] = {};
    float xr[2][576];
    for (int gr = 0; gr < granules; ++gr) {
        int count[2] = {};
        for (int ch = 0; ch < channels; ++ch) {
            Granule& g = si.gr[gr][ch];
            int64_t start = in.position();
            if (st->lowRate)
                readScaleFactors2(in, g, ch == 1 && st->mode == MPEG_MODE_JOINT_STEREO && (st->modeExtension & MPEG_EXT_INTENSITY), sf[ch]);
            else
                readScaleFactors1(in, g, si.select[ch], gr, sf[ch]);
            int64_t partEnd = start + g.part23;
            count[ch] = readHuffman(in, g, partEnd, xr[ch]);
            if (in.position() < partEnd) // stuffing bits
                in.setPosition(partEnd);
            dequantize(st, g, sf[ch], count[ch], xr[ch]);
        }
        if (channels == 2)
            stereo(st, si.gr[gr][1], sf[1], xr[0], xr[1], count);
        float slots[18][2][32];
        for (int ch = 0; ch < channels; ++ch) {
            const Granule& g = si.gr[gr][ch];
            reorder(st, g, xr[ch], &count[ch]);
            antialias(g, xr[ch], count[ch]);
            hybrid(st, g, ch, xr[ch], count[ch], slots);
        }
        for (int t = 0; t < 18; ++t) {
            mpegSynthesize(st, slots[t], channels, out, stride);
            out += 32 * stride;
        }
    }
    *bytes = uint32_t(576 * granules * channels * 2);
    return RESULT_OK;
}

uint32_t mpegLayer3Yield(MpegDecoderState* st, const uint8_t* body, int size)
{
    const int sideBytes = sideInfoBytes(st);
    if (size < sideBytes)
        return 0;
    SideInfo si;
    MpegBitReader side(body, body + sideBytes);
    if (readSideInfo(st, side, si) != RESULT_OK)
        return 0;
    return uint32_t(576 * (st->lowRate ? 1 : 2) * st->channels * 2);
}

} // namespace SONO
