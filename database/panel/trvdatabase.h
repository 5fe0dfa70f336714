// TRVDatabase: the accessor of the panel's own database.
#pragma once

#include <memory>
#include <string>

#include "database/providers/recordset.h"
#include "database/providers/vdatabase.h"

class TRVDatabase {
public:
  // The configured engine; COM is initialised for the thread; connects when asked to.
  explicit TRVDatabase(bool connectNow);
  // The given engine in place of the configured one (tests give their own).
  TRVDatabase(std::unique_ptr<IDatabaseProvider> provider, bool connectNow);

  TRVDatabase(const TRVDatabase&) = delete;
  TRVDatabase& operator=(const TRVDatabase&) = delete;

  // Nothing when already connected. Otherwise the configured login, then the fallback logins on
  // the local server; the last failure leaves. The password of a fallback that worked is kept
  // by the panel service for the next connect.
  void connect();

  std::wstring escape(const std::wstring& value);
  VRecordSet query(const std::wstring& sql);

  VDatabase& database() { return m_database; }

private:
  void initialize(bool connectNow);
  VDatabase m_database;
};
