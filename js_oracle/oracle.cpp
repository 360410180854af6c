#include "js_oracle/oracle.h"

#include <duktape.h>

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "js_oracle/esprima_source.h"

namespace korvo::js::oracle {

namespace {

// The parser runs in one duktape heap, made on first use and kept for the life of
// the process. Its allocations are counted and capped (a 64 KiB expression needs
// less than 20 MiB), so that a runaway parse ends in an allocation error inside
// the engine instead of exhausting the process.
constexpr std::size_t kHeapLimit = std::size_t{64} << 20;

// Longer expressions are refused unparsed: the parser runs interpreted, at some
// 50 KB a second, and slower than linearly on long string and regular-expression
// literals; this length keeps one check within about two seconds.
constexpr std::size_t kMaxExpressionSize = 64 << 10;

// See kCheckerSource: 256 group levels take some 60 KiB of C stack, and compiling
// patterns of 1,000,000 size units takes some 0.2 s and 20 MiB.
constexpr int kMaxGroupDepth = 256;
constexpr int kMaxPatternSize = 1000000;

// Built once from esprima; the function it returns is called with the source
// text and returns [kind, line, column, description, more errors, tolerant
// completed, later syntax], kind 0 for valid, 1 for an error, 2 when a limit of
// the engine's regular-expression compiler was reached. The line and column are
// computed from the error's index the way our checker counts them (esprima's own
// column is off for a token on a later line than the token before it). Tolerant
// mode goes on after the errors it can recover from and, when it reaches the
// end, lists them all. A failure of the engine itself (recursion or memory
// limit) is thrown on.
//
// esprima checks a regular-expression literal by building it with the global
// RegExp, which is replaced here by one that refuses, before duktape's pattern
// compiler sees them, patterns that would exhaust it: the compiler recurses on the
// C stack once per group level, and it copies a quantified group once per
// repetition (up to 1000 times), so nested quantifiers multiply. Patterns nested
// more than maxGroupDepth deep, or whose estimated compiled size adds up to more
// than maxPatternSize within one parse, are refused as limits of the engine.
constexpr char kCheckerSource[] = R"js(function (global, maxGroupDepth, maxPatternSize) {
  'use strict';
  var esprima = global.window.esprima;
  delete global.window;

  // The decimal number at source[i], at most 1e6, and the index after it.
  function number(source, i) {
    var value = 0;
    for (; source.charAt(i) >= '0' && source.charAt(i) <= '9'; i++) {
      value = Math.min(value * 10 + source.charCodeAt(i) - 48, 1e6);
    }
    return [value, i];
  }

  // For a quantifier {n}, {n,} or {n,m} at source[i]: the number of copies it
  // makes of a group (one too many, to be safe) and the index of its '}'.
  function braces(source, i) {
    var min = number(source, i + 1), max = min;
    if (min[1] === i + 1) return null;
    if (source.charAt(min[1]) === ',') max = number(source, min[1] + 1);
    if (source.charAt(max[1]) !== '}') return null;
    var copies = Math.max(min[0], max[0]);
    return [copies > 1000 ? 1 : copies + 1, max[1]];  // more are refused without work
  }

  var limited = false;  // a limit of the engine was reached

  function compiledSize(source) {
    var groups = [0];  // the size so far of each open group, the whole pattern first
    var last = 0;      // the size of the latest atom if it is a group, else 0
    for (var i = 0; i < source.length; i++) {
      var c = source.charAt(i), copies = 0, quantifier;
      if (c === '(') {
        if (groups.length > maxGroupDepth) {
          limited = true;
          throw new SyntaxError('groups nested too deeply');
        }
        groups.push(0);
        last = 0;
        continue;
      }
      if (c === ')' && groups.length > 1) {
        last = groups.pop() + 1;
        groups[groups.length - 1] += last;
        continue;
      }
      if (c === '*' || c === '?') {
        copies = 1;
      } else if (c === '+') {
        copies = 2;
      } else if (c === '{' && (quantifier = braces(source, i))) {
        copies = quantifier[0];
        i = quantifier[1];
      }
      if (copies > 0) {
        groups[groups.length - 1] += last * (copies - 1);
        last *= copies;
        continue;
      }
      if (c === '\\') {
        i++;
      } else if (c === '[') {
        while (++i < source.length && source.charAt(i) !== ']') {
          if (source.charAt(i) === '\\') i++;
        }
      }
      groups[groups.length - 1]++;
      last = 0;
    }
    var size = 0;
    for (var k = 0; k < groups.length; k++) size += groups[k];
    return size;
  }

  var NativeRegExp = global.RegExp, spent = 0;
  global.RegExp = function RegExp(pattern, flags) {
    spent += compiledSize(String(pattern));
    if (spent > maxPatternSize) {
      limited = true;
      throw new SyntaxError('regular expressions too large');
    }
    try {
      return new NativeRegExp(pattern, flags);
    } catch (e) {
      if (!(e instanceof SyntaxError)) limited = true;  // duktape's RangeErrors: copies, recursion
      throw e;
    }
  };

  function isParseError(e) {
    return e !== null && typeof e === 'object' && typeof e.description === 'string' &&
        typeof e.index === 'number';
  }

  function position(source, index) {
    var line = 1, column = 1;
    if (index > source.length) index = source.length;
    for (var i = 0; i < index; i++) {
      var c = source.charCodeAt(i);
      if (c === 13 && source.charCodeAt(i + 1) === 10) {
        if (i + 1 === index) column++;
        continue;
      }
      if (c === 10 || c === 13 || c === 0x2028 || c === 0x2029) {
        line++;
        column = 1;
      } else {
        column++;
      }
    }
    return [line, column];
  }

  var laterPunctuators = {'=>': 1, '...': 1, '**': 1, '**=': 1};
  var laterKeywords = {'let': 1, 'const': 1, 'class': 1, 'extends': 1, 'super': 1, 'import': 1,
                       'export': 1, 'yield': 1};
  var laterNodes = {ArrowFunctionExpression: 1, ClassDeclaration: 1, ClassExpression: 1,
                    TemplateLiteral: 1, TaggedTemplateExpression: 1, SpreadElement: 1, RestElement: 1,
                    ObjectPattern: 1, ArrayPattern: 1, AssignmentPattern: 1, ForOfStatement: 1,
                    MetaProperty: 1, Super: 1, YieldExpression: 1, AwaitExpression: 1};

  function validFlags(flags) {
    for (var i = 0; i < flags.length; i++) {
      var c = flags.charAt(i);
      if ((c !== 'g' && c !== 'i' && c !== 'm') || flags.indexOf(c) !== i) return false;
    }
    return true;
  }

  // Tokens of later editions, or a trailing comma before ')'.
  function laterTokens(source) {
    var later = false, previous = null;
    try {
      esprima.tokenize(source, {tolerant: true}, function (token) {
        var v = token.value;
        if ((token.type === 'Punctuator' && laterPunctuators[v] === 1) || token.type === 'Template' ||
            (token.type === 'Keyword' && laterKeywords[v] === 1) ||
            (token.type === 'Numeric' && /^0[bBoO]/.test(v)) || v.indexOf('\\u{') >= 0 ||
            (token.type === 'RegularExpression' && !validFlags(token.regex.flags)) ||
            (token.type === 'Punctuator' && v === ')' && previous === ',')) {
          later = true;
        }
        previous = token.type === 'Punctuator' ? v : null;
        return token;
      });
    } catch (e) {
      // the tokens before the failure were seen
    }
    return later;
  }

  function laterTree(tree) {
    var stack = [tree];
    while (stack.length > 0) {
      var n = stack.pop();
      if (n === null || typeof n !== 'object') continue;
      if (typeof n.type === 'string') {
        if (laterNodes[n.type] === 1) return true;
        if (n.type === 'VariableDeclaration' && n.kind !== 'var') return true;
        if ((n.type === 'FunctionDeclaration' || n.type === 'FunctionExpression') && (n.generator || n.async)) return true;
        if (n.type === 'Property' && (n.computed || n.method || n.shorthand)) return true;
      }
      for (var k in n) {
        if (Object.prototype.hasOwnProperty.call(n, k) && typeof n[k] === 'object') stack.push(n[k]);
      }
    }
    return false;
  }

  return function (source) {
    var first = null, tree = null;
    limited = false;
    spent = 0;
    try {
      tree = esprima.parseScript(source);
    } catch (e) {
      if (!isParseError(e)) throw e;
      first = e;
    }
    if (limited) return [2, 0, 0, 'regular-expression limits of the engine', 0, false, false];
    var later = laterTokens(source) || (tree !== null && laterTree(tree));
    if (first === null) return [0, 0, 0, '', 0, true, later];
    var more = 0, completed = false;
    try {
      spent = 0;
      var tolerant = esprima.parseScript(source, {tolerant: true});
      more = Math.max(0, tolerant.errors.length - 1);
      completed = true;
      later = later || laterTree(tolerant);
    } catch (e) {
      more = 0;
    }
    var at = position(source, first.index);
    return [1, at[0], at[1], first.description, more, completed, later];
  };
})js";

constexpr int kFatal = -1;  // a result of Guarded besides DUK_EXEC_SUCCESS and DUK_EXEC_ERROR

struct Engine {
  duk_context* ctx = nullptr;
  std::size_t used = 0;                  // bytes allocated by the heap
  std::jmp_buf* fatal_exit = nullptr;    // set while an engine call runs
  char fatal_message[DUK_USE_FATAL_MAXLEN + 1] = {};
};

// Every block carries its size in front, for the accounting.
struct alignas(std::max_align_t) BlockHeader {
  std::size_t size;
};

void* Allocate(void* udata, duk_size_t size) {
  auto* engine = static_cast<Engine*>(udata);
  if (size > kHeapLimit - engine->used) return nullptr;
  auto* block = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
  if (block == nullptr) return nullptr;
  block->size = size;
  engine->used += size;
  return block + 1;
}

void Free(void* udata, void* ptr) {
  if (ptr == nullptr) return;
  auto* block = static_cast<BlockHeader*>(ptr) - 1;
  static_cast<Engine*>(udata)->used -= block->size;
  std::free(block);
}

void* Reallocate(void* udata, void* ptr, duk_size_t size) {
  if (ptr == nullptr) return Allocate(udata, size);
  if (size == 0) {
    Free(udata, ptr);
    return nullptr;
  }
  auto* engine = static_cast<Engine*>(udata);
  auto* block = static_cast<BlockHeader*>(ptr) - 1;
  const std::size_t old_size = block->size;
  if (size > old_size && size - old_size > kHeapLimit - engine->used) return nullptr;
  block = static_cast<BlockHeader*>(std::realloc(block, sizeof(BlockHeader) + size));
  if (block == nullptr) return nullptr;
  block->size = size;
  engine->used = engine->used - old_size + size;
  return block + 1;
}

// Duktape must not return from a fatal error; leave the engine call instead.
[[noreturn]] void OnFatal(void* udata, const char* message) {
  auto* engine = static_cast<Engine*>(udata);
  std::snprintf(engine->fatal_message, sizeof engine->fatal_message, "%s",
                message != nullptr ? message : "fatal error");
  if (engine->fatal_exit != nullptr) std::longjmp(*engine->fatal_exit, 1);
  std::abort();  // not reached: every engine call runs under a fatal exit
}

// Runs fn as a protected call that leaves nrets values on the value stack.
// Returns DUK_EXEC_SUCCESS, DUK_EXEC_ERROR (the error first of the nrets values) or kFatal,
// after which the heap is unusable.
int Guarded(Engine& engine, duk_safe_call_function fn, void* udata, duk_idx_t nrets) {
  std::jmp_buf exit;
  int rc = kFatal;
  engine.fatal_exit = &exit;
  if (setjmp(exit) == 0) rc = duk_safe_call(engine.ctx, fn, udata, 0, nrets);
  engine.fatal_exit = nullptr;
  return rc;
}

// Evaluates esprima's source (which publishes itself as window.esprima when no
// module system is present) and keeps the checker built on it in the stash.
duk_ret_t Load(duk_context* ctx, void*) {
  duk_push_object(ctx);
  duk_put_global_string(ctx, "window");
  duk_push_string(ctx, "esprima.js");
  duk_compile_lstring_filename(ctx, 0, reinterpret_cast<const char*>(kEsprimaSource), kEsprimaSourceSize);
  duk_call(ctx, 0);
  duk_pop(ctx);

  duk_push_global_stash(ctx);
  duk_push_string(ctx, "checker");
  duk_compile_lstring_filename(ctx, DUK_COMPILE_FUNCTION, kCheckerSource, sizeof kCheckerSource - 1);
  duk_push_global_object(ctx);
  duk_push_int(ctx, kMaxGroupDepth);
  duk_push_int(ctx, kMaxPatternSize);
  duk_call(ctx, 3);
  duk_put_prop_string(ctx, -2, "check");
  return 0;
}

// The length of the valid UTF-8 sequence at text[i], or 0 when it is not valid.
std::size_t Utf8SequenceLength(const std::string& text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t size = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3;
    if (lead == 0xE0) low = 0xA0;  // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (text.size() - i < size || byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < size; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return size;
}

// Duktape takes any bytes as a string but gives some invalid sequences a meaning
// of their own (a leading 0xFF or 0x80 to 0x82 byte makes a symbol), so every byte
// that is not part of valid UTF-8 is passed on as U+FFFD.
std::string ValidUtf8(const std::string& text) {
  std::string valid;
  valid.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t size = Utf8SequenceLength(text, i); size > 0) {
      valid.append(text, i, size);
      i += size;
    } else {
      valid += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return valid;
}

constexpr duk_idx_t kResults = 7;  // the elements of the checker's result

// Parses the source text (a std::string, passed as a string value, never as code)
// and leaves the kResults elements of the checker's result on the stack.
duk_ret_t CheckSource(duk_context* ctx, void* udata) {
  const auto* source = static_cast<const std::string*>(udata);
  duk_push_global_stash(ctx);
  duk_get_prop_string(ctx, -1, "check");
  duk_push_lstring(ctx, source->data(), source->size());
  duk_call(ctx, 1);
  const duk_idx_t result = duk_get_top_index(ctx);
  for (duk_uarridx_t i = 0; i < static_cast<duk_uarridx_t>(kResults); ++i) duk_get_prop_index(ctx, result, i);
  return kResults;
}

Engine& TheEngine() {
  static Engine engine;  // its heap is never destroyed: it lives as long as the process
  return engine;
}

std::mutex& EngineMutex() {
  static std::mutex mutex;
  return mutex;
}

Verdict EngineFailure(const std::string& what) {
  Verdict v;
  v.kind = Verdict::kEngineFailure;
  v.message = what;
  return v;
}

// Makes the heap and loads the parser, once; returns a failure otherwise.
std::optional<Verdict> Start(Engine& engine) {
  if (engine.ctx != nullptr) return std::nullopt;
  engine.used = 0;
  engine.ctx = duk_create_heap(Allocate, Reallocate, Free, &engine, OnFatal);
  if (engine.ctx == nullptr) return EngineFailure("cannot create the JavaScript engine");
  const int rc = Guarded(engine, Load, nullptr, 1);
  if (rc == kFatal) {
    engine.ctx = nullptr;  // abandoned: a heap after a fatal error cannot even be destroyed
    return EngineFailure(engine.fatal_message);
  }
  std::string failure;
  if (rc != DUK_EXEC_SUCCESS) failure = duk_safe_to_string(engine.ctx, -1);
  duk_pop(engine.ctx);
  if (failure.empty()) return std::nullopt;
  duk_destroy_heap(engine.ctx);
  engine.ctx = nullptr;
  return EngineFailure("cannot load the parser: " + failure);
}

// Frees what a parse left for the collector (its syntax tree holds cycles), so that each check
// gives back the memory it took: the fuzz target's leak check then has nothing to look into (it
// scans the whole heap after each input that frees less than it allocates, and that costs ten times
// the check itself). Twice, as the engine finalises in one pass and frees in the next.
void CollectGarbage(duk_context* ctx) {
  duk_gc(ctx, 0);
  duk_gc(ctx, 0);
}

Verdict Parse(Engine& engine, std::string_view source) {
  if (source.size() > kMaxExpressionSize) {
    return EngineFailure("longer than " + std::to_string(kMaxExpressionSize) + " bytes");
  }
  if (auto failure = Start(engine)) return *failure;
  duk_context* ctx = engine.ctx;
  std::string valid = ValidUtf8(std::string(source));
  const int rc = Guarded(engine, CheckSource, &valid, kResults);
  if (rc == kFatal) {
    engine.ctx = nullptr;  // abandoned; the next call starts a fresh engine
    return EngineFailure(engine.fatal_message);
  }
  if (rc != DUK_EXEC_SUCCESS) {  // the error first, then padding
    Verdict v = EngineFailure(duk_safe_to_string(ctx, -kResults));
    duk_pop_n(ctx, kResults);
    CollectGarbage(ctx);
    return v;
  }
  Verdict v;
  const auto at = [&](int i) { return -kResults + i; };
  const int kind = duk_get_int(ctx, at(0));
  v.kind = kind == 0 ? Verdict::kValid : kind == 1 ? Verdict::kInvalid : Verdict::kEngineFailure;
  v.line = static_cast<std::size_t>(duk_get_int(ctx, at(1)));
  v.column = static_cast<std::size_t>(duk_get_int(ctx, at(2)));
  duk_size_t size = 0;
  const char* description = duk_get_lstring_default(ctx, at(3), &size, "", 0);
  v.message.assign(description, size);
  v.more_errors = static_cast<std::size_t>(duk_get_int(ctx, at(4)));
  v.tolerant_completed = duk_get_boolean(ctx, at(5)) != 0;
  v.later_syntax = duk_get_boolean(ctx, at(6)) != 0;
  duk_pop_n(ctx, kResults);
  CollectGarbage(ctx);
  return v;
}

}  // namespace

Verdict Check(std::string_view source) {
  std::lock_guard<std::mutex> lock(EngineMutex());
  return Parse(TheEngine(), source);
}

}  // namespace korvo::js::oracle
