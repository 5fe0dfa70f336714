// VLibrary.
#include "base/runtime/vlibrary.h"

#include "base/runtime/catchladder.h"
#include "base/runtime/format.h"
#include "base/runtime/logger.h"
#include "base/runtime/modulename.h"
#include "base/runtime/raise.h"

VLibrary::~VLibrary() {
  m_name.clear();
  HMODULE module = m_module;
  m_module = nullptr;
  // A destructor cannot pass the failure on: it is logged. No cancellation scope here: one whose
  // close ended the thread would throw out of this destructor.
  try {
    unload(module);
  }
  V_CATCH_LOG("VLibrary::~VLibrary", std::wstring());
}

void VLibrary::load(const std::wstring& name) {
  HMODULE previous = m_module;
  m_module = nullptr;
  m_name.clear();
  unload(previous);
  load(name, m_module);
  m_name = name;
}

std::wstring VLibrary::fileName() {
  return moduleName(m_module);
}

void VLibrary::load(const std::wstring& name, HMODULE& module) {
  module = LoadLibraryW(name.c_str());
  if (module == nullptr) {
    DWORD error = GetLastError();
    raiseOsError(format(L"LoadLibrary(%s)", name.c_str()).c_str(), error,
                 SourceLocation(L"", "VLibrary::load", __LINE__));
  }
}

void VLibrary::unload(HMODULE module) {
  if (module == nullptr) return;
  if (FreeLibrary(module)) return;
  DWORD error = GetLastError();
  std::wstring file;
  try {
    file = moduleName(module);
  } catch (const vexception&) {
    file.clear();
  }
  raiseOsError(format(L"FreeLibrary(%s)", file.c_str()).c_str(), error,
               SourceLocation(L"", "VLibrary::unload", __LINE__));
}
