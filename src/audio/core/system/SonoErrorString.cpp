// The texts of the result codes, stored exactly as the table gives them (tabs included).
#include "audio/api/Sono.h"

namespace {

// Turns a numeric result code into an English sentence by scanning a constant table of code and
// text pairs. Each row carries its own code because the numbering has gaps, so a row's position
// can't stand in for it: codes 0 to 20 sit at indexes 0 to 20, but index 21 holds code 22. The
// lookup compares codes only, so rows may be added in any order, though a repeated code would
// leave the later row unreachable. Nothing here is written after start-up, so lookups need no lock
// and no engine set up beforehand.
struct ResultText {
    // The text is returned as it is, never copied.
    int code;
    // Points at a string literal, which the row does not own and which lasts as long as the
    // program. A caller may therefore keep the pointer, but must not free it or write through it.
    // A new row needs text with the same lifetime, since a pointer to a temporary buffer would
    // dangle in callers' hands. Trailing blanks reach the caller too: code 0 ends in a space, code
    // 5 in a tab, and code 28 right at its full stop, so code that joins these texts to others
    // can't count on one ending.
    const char* text;
};

// Some blanks in these texts are tabs, kept as the codes have always read.
const ResultText kResultTexts[] = {
    {0, "No errors. "},
    {1, "Tried to call lock a second\ttime before\tunlock was called. "},
    {2, "Tried to call a\tfunction on\ta data type\tthat does not allow\tthis type of functionality (ie calling Sound::lock on a\tstreaming sound). "},
    {3, "Neither\tNTSCSI nor ASPI\tcould be initialised. "},
    {4, "An error occurred while\tinitialising the CDDA subsystem. "},
    {5, "Couldn't find the specified\tdevice.\t"},
    {6, "No audio tracks\ton the specified disc. "},
    {7, "No CD/DVD devices were found. "},
    {8, "No disc\tpresent\tin the specified drive.\t"},
    {9, "A CDDA read\terror occurred.\t"},
    {10, "Error trying to\tallocate a channel.\t"},
    {11, "The\tspecified channel has been reused to play another sound. "},
    {12, "A Win32\tCOM\trelated\terror occured. COM failed to initialize\tor a QueryInterface\tfailed meaning a Windows codec or driver was not installed properly. "},
    {13, "DMA\tFailure. See debug output for more information.\t"},
    {14, "DSP\tconnection error. Connection possibly caused a cyclic dependancy. "},
    {15, "DSP\tFormat error. A\tDSP\tunit may have attempted\tto connect to this network with\tthe\twrong format. "},
    {16, "DSP\tconnection error. Couldn't find\tthe\tDSP\tunit specified.\t"},
    {17, "DSP\terror. Cannot perform this operation while the network is in the middle\tof running.\tThis will most likely happen if\ta connection or\tdisconnection is attempted in a\tDSP\tcallback. "},
    {18, "DSP\tconnection error. The unit being connected to or disconnected should only have 1 input or output. "},
    {19, "Error loading file.\t"},
    {20, "Couldn't perform seek operation. This is a limitation of the medium\t(ie\tnetstreams)\tor the file\tformat.\t"},
    {22, "End\tof file\tunexpectedly reached while trying to read essential\tdata (truncated\tdata?).\t"},
    {23, "File not found.\t"},
    {25, "Unsupported\tfile or\taudio format. "},
    {26, "A HTTP error occurred. This\tis a catch-all for HTTP\terrors not listed elsewhere. "},
    {27, "The\tspecified resource requires\tauthentication or is forbidden.\t"},
    {28, "Proxy authentication is\trequired to\taccess the specified resource."},
    {29, "A HTTP server error\toccurred. "},
    {30, "The\tHTTP request timed out.\t"},
    {31, "SONO was not initialized correctly to support this function. "},
    {32, "Cannot call\tthis command after System::init. "},
    {33, "An error occured that wasnt\tsupposed to. Contact support. "},
    {36, "An invalid object handle was used. "},
    {37, "An invalid parameter was passed\tto this\tfunction. "},
    {39, "An invalid speaker was passed to this function based on\tthe\tcurrent\tspeaker\tmode. "},
    {40, "The syncpoint did not come from this sound handle."},
    {42, "PS2\tonly. sono.irx failed\tto initialize. This\tis most\tlikely because you forgot to load it. "},
    {44, "Not\tenough memory or resources.\t"},
    {46, "PS2\tonly. Not enough memory\tor resources on\tPlayStation\t2 IOP ram. "},
    {47, "Not\tenough memory or resources on console sound\tram."},
    {48, "Tried to call a\tcommand\ton a 3d\tsound when the command was meant for 2d\tsound. "},
    {49, "Tried to call a\tcommand\ton a 2d\tsound when the command was meant for 3d\tsound. "},
    {50, "Tried to use a feature that\trequires hardware support. (ie trying to play a\tVAG\tcompressed sound in\tsoftware on\tPS2). "},
    {51, "Tried to use a feature that\trequires the software engine. Software engine has either been turned off, or command was executed on a hardware\tchannel\twhich does not support this\tfeature. "},
    {52, "Couldn't connect to\tthe\tspecified host.\t"},
    {53, "A socket error occurred. This is a catch-all for socket-related\terrors not listed elsewhere. "},
    {54, "The\tspecified URL couldn't be resolved.\t"},
    {56, "Operation could\tnot\tbe performed because specified sound is\tnot\tready. "},
    {57, "Error initializing output device, but more specifically, the output\tdevice is already in use and cannot\tbe reused. "},
    {58, "Error creating hardware\tsound buffer. "},
    {59, "A call to a\tstandard soundcard driver failed, which\tcould possibly mean\ta bug in the driver\tor resources were missing or exhausted.\t"},
    {61, "Soundcard does not support the minimum features\tneeded for this\tsoundsystem\t(16bit stereo output). "},
    {62, "Error initializing output device. "},
    {63, "SONO_HARDWARE was specified\tbut\tthe\tsound card does\tnot\thave the resources nescessary to play it. "},
    {64, "Attempted to create\ta software sound but no\tsoftware channels were specified in\tSystem::init. "},
    {65, "Panning\tonly works with\tmono or\tstereo sound sources. "},
    {66, "An unspecified error has been returned from\ta 3rd party\tplugin.\t"},
    {68, "A requested\toutput,\tdsp\tunit type or codec was not available. "},
    {69, "A resource that\tthe\tplugin requires\tcannot be found. (ie the DLS file for MIDI playback) "},
    {72, "An error occured trying\tto initialize the recording\tdevice.\t"},
    {73, "Specified Instance in SONO_REVERB_PROPERTIES couldn't be set. Most likely because another application has locked the EAX4 FX slot. "},
    {74, "This subsound is already being used\tby another sound, you cannot have more than\tone\tparent to a\tsound. Null\tout\tthe\tother parent's entry first.\t"},
    {78, "The\tspecified tag could\tnot\tbe found or\tthere are no tags. "},
    {79, "The\tsound created exceeds the allowable\tinput channel count. This can be increased with\tSystem::setMaxInputChannels. "},
    {80, "Something in SONO hasn't been implemented when it should be! contact support! "},
    {81, "This command failed\tbecause\tSystem::init or\tSystem::setDriver was not called. "},
    {82, "A command issued was not supported by this object. Possibly\ta plugin without certain callbacks specified. "},
    {83, "On PS2,\tSystem::update was called twice\tin a row when System::updateFinished must be called\tfirst. "},
    {84, "The\tversion\tnumber of this file\tformat is not supported."},
    {92, "Tried to call a function on a complex event that's only supported by simple events."},
    {93, "An event with the same GUID already exists."},
    {95, "Music system is not initialized probably because no music data is loaded."},
};

} // namespace

// Walks the rows from the top and returns the text of the first whose code equals the argument.
// For 25 it passes codes 0 to 20, then 22 and 23, and stops at index 23 with the text about an
// unsupported file or audio format. The argument is a plain int and is never used as an index, so
// negative or very large values can't read outside the table; they just match no row.
const char* SONO_ErrorString(int result)
{
    // A linear search: the table is short and the call rare.
    for (const ResultText& r : kResultTexts)
        if (r.code == result)
            return r.text;
    // Reached when no row matches: for a gap such as 21 or 24, a negative number, or anything
    // above 95. Returning a literal here, as the rows do, means the caller gets a valid string for
    // every int and can print it without a null check. Success does not end up here, as 0 has its
    // own row. A result code added elsewhere without a row still compiles and shows up as this
    // text, so the table has to be extended along with the codes.
    return "Unknown error";
}
