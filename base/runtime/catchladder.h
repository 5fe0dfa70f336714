// The catch ladder: V_TRY { body } V_CATCH("Class::function", context) turns whatever the body
// throws into a vexception carrying the operation's location (built only when something is caught).
#pragma once

#include <string>

#include "base/runtime/cancelunwind.h"
#include "base/runtime/threadcancelation.h"
#include "base/runtime/format.h"
#include "base/runtime/vexception.h"

namespace vladder {

// A context text computed only when a failure is caught.
struct LazyContext {
  const void* object;
  std::wstring (*make)(const void*);
  std::wstring operator()() const { return make(object); }
};

template <class F>
LazyContext lazy(const F& f) {
  return LazyContext{&f, [](const void* o) -> std::wstring { return (*static_cast<const F*>(o))(); }};
}

// Called inside a catch block: the exception being handled as a vexception with the location
// appended (a std::exception's text from the ANSI code page, a COM error's text, or "Unexpected
// error"). A ThreadCancelation::ThreadUnwind is rethrown untouched.
vexception currentAsVexception(const char* function, int line, LazyContext context);

// Called inside a catch block: throws currentAsVexception(...).
[[noreturn]] void rethrowAsVexception(const char* function, int line, LazyContext context);

} // namespace vladder

// The body runs inside a deferred cancellation scope, which lives until the handlers are done: a
// cancel requested meanwhile ends the thread when the scope closes.
#define V_TRY                                                                                             \
  if (::ThreadCancelation::CancelationPoint vCancelationPoint_(::ThreadCancelation::deferred); false) { \
  } else                                                                                                \
    try

#define V_CATCH(function, context)                                                          \
  catch (const ThreadCancelation::ThreadUnwind&) {                                          \
    throw;                                                                                  \
  }                                                                                         \
  catch (...) {                                                                             \
    auto vLadderContext_ = [&]() -> std::wstring { return (context); };                     \
    ::vladder::rethrowAsVexception((function), __LINE__, ::vladder::lazy(vLadderContext_)); \
  }
