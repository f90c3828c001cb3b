#pragma once

namespace vossik {

// The Lua source the interpreter's Init runs once, after the binding has registered its
// functions: the metatables of object tables, array tables and boxed values, custom attributes,
// and the conversion functions for scripts. It only defines globals and touches no engine object
// while it runs.
const char* LuaPreludeText();

} // namespace vossik
