// IDatabaseProvider::Create: a provider from its engine name.
#include "database/providers/databaseprovider.h"

#include "base/runtime/vexception.h"
#include "database/providers/mysqlprovider.h"

std::unique_ptr<IDatabaseProvider> IDatabaseProvider::Create(const std::wstring& name) {
  if (name == L"MySQL" || name.empty()) return std::make_unique<MySQLDatabaseProvider>();
  if (name == L"MSSQL" || name == L"Jet")
    // The ADO engines are named but not part of this build yet: say so instead of pretending.
    throw vexception(L"Unable to build database provider " + name + L": the engine is not available yet",
                     SourceLocation(L"", "IDatabaseProvider::Create", 110));
  throw vexception(L"Unable to build database provider " + name, SourceLocation(L"", "IDatabaseProvider::Create", 110));
}
