// The one-line command language (script type 0, "vsk"): commands separated by ';', each a name
// (optionally behind an object path ending in '.') and blank-separated arguments.
#include "core/script/ScriptInterpreterVossik.h"

#include "core/objects/CmdArgs.h"
#include "core/objects/CmdBase.h"
#include "core/base/ErrorLog.h"
#include "core/text/GenString.h"
#include "core/kernel/KernelCommands.h"
#include "core/objects/RunnerRegistry.h"
#include "core/objects/SResult.h"
#include "core/objects/ScriptValue.h"
#include "platform/Assert.h"
#include "platform/MainThread.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace vossik {

namespace {

// Argument arrays of up to this many tokens live on the stack.
constexpr int32_t kInlineArgs = 16;
// Commands nested in commands (braces, parenthesised arguments) beyond this depth are refused
// rather than run the stack out.
constexpr int kMaxNesting = 256;
int g_nesting = 0; // main thread only

// Counts the depth of EvaluateCommand for as long as one call lasts.
struct NESTING {
    NESTING()
    {
        VSK_ASSERT(OnMainThread(), "a one-line command ran off the main thread");
        ++g_nesting;
    }
    ~NESTING() { --g_nesting; }
    NESTING(const NESTING&) = delete;
    NESTING& operator=(const NESTING&) = delete;
};

// An attribute element index from text, saturated to the int range.
int32_t ParseElement(const char* text)
{
    const long long v = std::strtoll(text, nullptr, 10);
    return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : int32_t(v));
}

// Runs a command row with every token as a string argument (the command evaluates the ones it
// wants as numbers or vectors); token 0 is the command's own name.
SRESULT CallCommand(CMDBASE* object, const CMDINFO& row, const GENSTRING& tokens, const SAFEID& context)
{
    const int32_t n = tokens.TokenCount();
    SRESULT inlineArgs[kInlineArgs];
    std::unique_ptr<SRESULT[]> heapArgs;
    SRESULT* args = inlineArgs;
    if (n > kInlineArgs) {
        heapArgs.reset(new SRESULT[size_t(n)]);
        args = heapArgs.get();
    }
    for (int32_t i = 0; i < n; ++i)
        args[i].SetString(tokens.GetToken(i));
    const CMDARGS list(args, uint32_t(n), kScriptTypeVossik, context);
    SRESULT result;
    object->RunCommand(result, row, list);
    return result;
}

} // namespace

// The language has no compiled form and no suspension: a script is its text, run at once.
bool SCRIPTINTERPRETERVOSSIK::RunScript(SCRIPTVALUE& script, const SAFEID& context, uint32_t*)
{
    return RunCommandScript(script.source.CStr(), context);
}

SRESULT& SCRIPTINTERPRETERVOSSIK::EvaluateExpression(SRESULT& result, SCRIPTVALUE& script, const SAFEID& context)
{
    if (script.IsEmpty())
        result.Clear();
    else
        result = EvaluateCommand(script.source.CStr(), context);
    return result;
}

bool RunCommandScript(const char* text, const SAFEID& context)
{
    GENSTRING pieces;
    pieces.Split(text ? text : "", ";");
    GENSTRING work;
    bool ok = true;
    for (int32_t i = 0; i < pieces.TokenCount();) {
        const char* piece = pieces.GetToken(i);
        bool unclosedBrace = false;
        if (work.Tokenize(piece, &unclosedBrace)) {
            if (EvaluateCommand(piece, context).Is(SRKIND::NOTSET)) {
                ERRORLOG::LogError("Vossik> Error in \"%s\" ", piece);
                ok = false;
            }
        } else if (unclosedBrace && i + 1 < pieces.TokenCount()) {
            pieces.JoinTokens(i, i + 1);
            continue; // the same piece again, now reaching past the ';'
        } else {
            ERRORLOG::LogError("Parse error in \"%s\" , command skipped", piece);
            ok = false;
        }
        ++i;
    }
    return ok;
}

SRESULT EvaluateCommand(const char* text, const SAFEID& context)
{
    SRESULT result;
    if (!text)
        text = "";
    const NESTING nesting;
    if (g_nesting > kMaxNesting) {
        ERRORLOG::LogError("EvaluateCommand> commands nested deeper than %d, command skipped", kMaxNesting);
        return result;
    }
    const char first = text[0];
    if (first == 0 || first == '#' || first == '/') {
        result.SetBool(true);
        return result;
    }
    if ((first >= '0' && first <= '9') || first == '+' || first == '-') {
        result.SetFloat(float(std::atof(text)));
        return result;
    }
    if (first == '@') {
        result.SetString(text + 1);
        return result;
    }
    const size_t length = std::strlen(text);
    if (first == '{' && text[length - 1] == '}' && length >= 2) {
        const std::string inner(text + 1, length - 2);
        if (RunCommandScript(inner.c_str(), context))
            result.SetBool(true);
        return result;
    }
    GENSTRING tokens;
    if (!tokens.Tokenize(text))
        return result;
    if (tokens.TokenCount() == 0) {
        result.SetString("");
        return result;
    }
    // Element 0 keeps only the path when the command stands behind one.
    char* head = tokens.Text() + (tokens.GetToken(0) - tokens.CStr());
    char* dot = std::strrchr(head, '.');
    CMDBASE* object = g_KernelCommands;
    const char* name = head;
    if (dot) {
        *dot = 0;
        name = dot + 1;
        object = g_KernelCommands ? g_KernelCommands->ResolvePath(head, context) : nullptr;
    }
    if (!object)
        return result;
    const int32_t classId = object->GetTypeId();
    if (classId == kUndefinedClassId) {
        ERRORLOG::LogError("scripting object without base type??");
        return result;
    }
    if (const CMDINFO* row = FindCommandRow(classId, name, tokens.TokenCount()))
        return CallCommand(object, *row, tokens, context);
    if (const ATTINFO* attribute = object->FindAttribute(name, classId)) {
        const int32_t element = tokens.TokenCount() > 1 ? ParseElement(tokens.GetToken(1)) : 0;
        object->GetPropValue(result, *attribute, element);
    }
    return result;
}

const CMDINFO* FindCommandRow(int32_t classId, const char* name, int32_t tokenCount)
{
    const CMDINFO* row = FindCommand(classId, name);
    if (!row)
        return nullptr;
    const int32_t n = tokenCount - 1;
    if (n < row->minArgs) {
        ERRORLOG::LogError("Too few parameters: '%s'", name);
        return nullptr;
    }
    if (row->maxArgs != kUnlimitedArgs && n > row->maxArgs) {
        ERRORLOG::LogError("Too many parameters: '%s'", name);
        return nullptr;
    }
    return row;
}

} // namespace vossik
