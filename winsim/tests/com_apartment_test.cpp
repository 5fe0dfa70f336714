// COM initialisation of a thread: counted per thread, one model per thread.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <thread>

TEST(ComApartment, FirstInitialisationIsOkLaterOnesAreFalse) {
  EXPECT_EQ(S_OK, CoInitialize(nullptr));
  EXPECT_EQ(S_FALSE, CoInitialize(nullptr));
  EXPECT_EQ(S_FALSE, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
  // Another model on the same thread is refused and does not count.
  EXPECT_EQ(RPC_E_CHANGED_MODE, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  CoUninitialize();
  CoUninitialize();
  CoUninitialize();
  // Balanced: the thread may choose again.
  EXPECT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  EXPECT_EQ(RPC_E_CHANGED_MODE, CoInitialize(nullptr));
  CoUninitialize();
}

TEST(ComApartment, EachThreadHasItsOwnModel) {
  ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  HRESULT first = E_FAIL;
  HRESULT second = E_FAIL;
  std::thread other([&] {
    first = CoInitialize(nullptr);
    second = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (SUCCEEDED(first)) CoUninitialize();
  });
  other.join();
  EXPECT_EQ(S_OK, first);
  EXPECT_EQ(RPC_E_CHANGED_MODE, second);
  EXPECT_EQ(S_FALSE, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  CoUninitialize();
  CoUninitialize();
}
