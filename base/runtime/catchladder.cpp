// The catch ladder's conversion of the exception being handled into a vexception.
#include "base/runtime/catchladder.h"

#include <comdef.h>

#include <exception>

#include "base/runtime/codepage.h"

namespace vladder {

vexception currentAsVexception(const char* function, int line, LazyContext context) {
  try {
    throw;
  } catch (const ThreadCancelation::ThreadUnwind&) {
    throw;
  } catch (const std::exception& e) {
    return vexception(wstr(std::string(e.what()), CP_ACP), SourceLocation(context(), function, line));
  } catch (vexception& e) {
    // The copy is of the base class: the code and the subclass stay below this ladder.
    e.addLocation(SourceLocation(context(), function, line));
    return vexception(e);
  } catch (const _com_error& e) {
    return vexception(e, context(), function, line);
  } catch (...) {
    return vexception(L"Unexpected error", SourceLocation(context(), function, line));
  }
}

void rethrowAsVexception(const char* function, int line, LazyContext context) {
  throw currentAsVexception(function, line, context);
}

} // namespace vladder
