// InheritanceQuery: the run-as service's kind-7 request, where the inherited entries of a path's
// access-control list come from.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dirwarden/app/runasclient.h"

class InheritanceQuery : public RunAsServiceRequest {
public:
  explicit InheritanceQuery(std::wstring path) : m_path(std::move(path)) {}

  // The (number, text) pairs of the reply, in the order received.
  std::vector<std::pair<std::int32_t, std::wstring>> query();

  const std::wstring& path() const { return m_path; }

private:
  std::wstring m_path;
};
