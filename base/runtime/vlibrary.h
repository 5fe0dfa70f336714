// VLibrary: an owned loaded module, unloaded when the object ends.
#pragma once

#include <windows.h>

#include <string>

class VLibrary {
public:
  VLibrary() = default;
  // Clears the name and unloads the module; a failed unload is logged, not thrown.
  virtual ~VLibrary();
  VLibrary(const VLibrary&) = delete;
  VLibrary& operator=(const VLibrary&) = delete;

  // Unloads the current module and clears the name, then loads the named one and keeps the name.
  void load(const std::wstring& name);
  // The loaded module's file name.
  virtual std::wstring fileName();

  HMODULE module() const { return m_module; }
  const std::wstring& name() const { return m_name; }

  // LoadLibraryW; a failure raises vosexception ("LoadLibrary(name)").
  static void load(const std::wstring& name, HMODULE& module);
  // FreeLibrary (nothing for null); a failure raises vosexception ("FreeLibrary(file name)").
  static void unload(HMODULE module);

private:
  std::wstring m_name;
  HMODULE m_module = nullptr;
};
