// The Lua source run once at start-up: the metatables of object tables, array tables and boxed
// values, custom attributes and the conversion functions for scripts.
#include "core/script/LuaPrelude.h"

namespace vossik {

namespace {

// The prelude in Lua. What it sets up, in order:
// - ___SresultMetatable: the operators and fields of boxed engine values, each forwarding to the
// binding's C functions (___AddSresult and the others);
// - ___VossikMetatableArray: the view of an array attribute, indexed by element;
// - ___CustomAttsMetatable: the attributes scripts add to objects, keyed by the object's handle
// text, dropped by the interpreter's sweep when the object goes;
// - ___VossikMetatable: the metatable of object tables. A read looks, in order, at the custom
// attribute methods (AddProp and the like), the object's custom attributes, what earlier reads
// built for this handle (cached in C by the binding), then the class's command and attribute
// table (a command becomes a bound method, a single attribute is read at once, an array gets
// its view), and last the object's own context for a child object of that name. A write sets a
// registered attribute or a custom one; anything else is reported with tlog;
// - __AddAtt, __DelAtt, __ExistAtt, __ClearAtts: the custom attribute operations;
// - the conversion helpers scripts use (V3ToString, ToNumber, ToBool and the like) and Copy, a
// deep copy of tables that keeps their metatables and copies boxed values.
// An object removed from the scene has its class set to -88 and reads as itself, with a warning.
const char kPrelude[] = R"LUA(
local rawget, rawset, setmetatable, getmetatable, type, pairs, next, tostring, tonumber =
      rawget, rawset, setmetatable, getmetatable, type, pairs, next, tostring, tonumber
local G = _G
local CallMethod, GetAttribute, SetAttribute, GetObject, GetSafeId, BindMethod, BuiltFor =
      ___CallMethod, ___GetAttribute, ___SetAttribute, ___GetObject, ___GetSafeId, ___BindMethod, ___BuiltFor

___SresultMetatable = {
  __gc = ___DestroySresult,
  __index = ___GetSresultField,
  __newindex = function(v, k, n) ___SetSresultField(v, k, n) end,
  __add = function(a, b) return ___AddSresult(a, b) end,
  __sub = function(a, b) return ___SubSresult(a, b) end,
  __mul = function(a, b) return ___MulSresult(a, b) end,
  __div = function(a, b) return ___DivSresult(a, b) end,
  __mod = function(a, b) return ___ModSresult(a, b) end,
  __pow = function(a, b) return ___PowSresult(a, b) end,
  __eq = function(a, b) return ___EqSresult(a, b) end,
  __lt = function(a, b) return ___LtSresult(a, b) end,
  __le = function(a, b) return ___LeSresult(a, b) end,
}

___VossikMetatableArray = {
  __index = function(a, k) return ___GetAttribute(rawget(a, "varId"), rawget(a, "objId"), k) end,
  __newindex = function(a, k, v) ___SetAttribute(rawget(a, "varId"), rawget(a, "objId"), k, v) end,
}

___CustomAttsMetatable = {}

-- The custom attributes of an object, or nil.
local function customs(o)
  if next(___CustomAttsMetatable) == nil then return nil end
  return ___CustomAttsMetatable[GetSafeId(rawget(o, "___id"))]
end

local function entry(o, k)
  local class = ___datas[rawget(o, "___data_type")]
  return class and class[k]
end

local props = { AddProp = "__AddAtt", DelProp = "__DelAtt", ExistProp = "__ExistAtt", ClearProps = "__ClearAtts" }

local function index(o, k)
  local class = rawget(o, "___data_type")
  if class == -88 then
    tlog("LUA WARNING: ___VossikMetatable.__index: object was removed")
    return o
  end
  local p = props[k]
  if p then
    return function(...) return G[p](o, ...) end
  end
  local c = customs(o)
  if c then
    local v = c[k]
    if v ~= nil then return v end
  end
  -- What earlier reads built for o's handle box (the binding answers its hits in C).
  local id = rawget(o, "___id")
  local b = BuiltFor(id, class)
  local v = b and b[k]
  if v ~= nil then
    if type(v) == "number" then return GetAttribute(v, id, 0) end
    return v
  end
  local e = entry(o, k)
  if e then
    local s, row = e.varSize, e.id
    if s == 0 then
      v = BindMethod(row, id)
    elseif s == 1 then
      v = row
    else
      v = setmetatable({ varId = row, objId = id, max = s }, ___VossikMetatableArray)
    end
    if b then b[k] = v end
    if s == 1 then return GetAttribute(row, id, 0) end
    return v
  end
  return GetObject(k, id)
end

___VossikMetatable = {
  __index = index,

  __newindex = function(o, k, v)
    if rawget(o, "___data_type") == -88 then
      tlog("LUA WARNING: ___VossikMetatable.__newindex: object was removed")
      return
    end
    local e = entry(o, k)
    if e then
      local s = e.varSize
      if s == 0 then
        tlog("error: " .. tostring(k) .. " is a registered function and cannot be overridden")
      elseif s == 1 then
        SetAttribute(e.id, rawget(o, "___id"), 0, v)
      else
        tlog("error: " .. tostring(k) .. " is an array of " .. s .. " attributes")
      end
      return
    end
    if o == G then
      rawset(o, k, v)
      return
    end
    local c = customs(o)
    if c and c[k] ~= nil then
      c[k] = v
    else
      tlog("error: " .. tostring(k) .. " is not a registered attribute")
    end
  end,
}

-- The binding answers hits of what index built in C, in front of index.
if ___MakeObjectIndex then
  ___VossikMetatable.__index = ___MakeObjectIndex(index)
end

function __AddAtt(o, name)
  if entry(o, name) == nil then
    local key = ___GetSafeId(rawget(o, "___id"))
    local c = ___CustomAttsMetatable[key]
    if not c then
      c = {}
      ___CustomAttsMetatable[key] = c
    end
    c[name] = 0
    ___RegisterCustomAttribute(rawget(o, "___id"))
  else
    tlog("error: " .. tostring(name) .. " is a reserved word")
  end
end

function __DelAtt(o, name)
  if entry(o, name) == nil then
    local c = ___CustomAttsMetatable[___GetSafeId(rawget(o, "___id"))]
    if c then c[name] = nil end
  else
    tlog("error: you cannot delete " .. tostring(name) .. " because it is a reserved word")
  end
end

function __ExistAtt(o, name)
  local c = ___CustomAttsMetatable[___GetSafeId(rawget(o, "___id"))]
  return c ~= nil and c[name] ~= nil
end

function __ClearAtts(o)
  ___CustomAttsMetatable[___GetSafeId(rawget(o, "___id"))] = nil
end

function V2ToString(v) return v.x .. "," .. v.y end
function V3ToString(v) return v.x .. "," .. v.y .. "," .. v.z end
function V4ToString(v) return v.x .. "," .. v.y .. "," .. v.z .. "," .. v.w end
function Ang3ToString(a) return a.y .. "," .. a.x .. "," .. a.z end
function RgbToString(c) return c.r .. "," .. c.g .. "," .. c.b end
function BoolToString(b) if b == true then return "true" end return "false" end
function NumToString(n) return "" .. n end
function ToNumber(v) return tonumber(v) end
function UNIToNumber(v) return ToNumber(ToString(v)) end
function ToBool(v) return v == 1 or v == "1" or v == "true" or v == true end

local function copy(x, seen)
  local t = type(x)
  if t == "userdata" then return ___CopyUserData(x) end
  if t ~= "table" then return x end
  local done = seen[x]
  if done then return done end
  local c = {}
  seen[x] = c
  for k, v in next, x do
    rawset(c, copy(k, seen), copy(v, seen))
  end
  return setmetatable(c, getmetatable(x))
end

function Copy(x) return copy(x, {}) end
)LUA";

} // namespace

const char* LuaPreludeText() { return kPrelude; }

} // namespace vossik
